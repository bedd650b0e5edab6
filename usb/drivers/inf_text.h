#pragma once
// Our own reader of INF files, for the native build (the win32 build reads
// them through SetupAPI). It follows SetupAPI for what the driver installer
// reads:
//   - UTF-16 (little-endian, with its byte-order mark), UTF-8 with its mark,
//     and otherwise ANSI text (code page 1252);
//   - sections "[name]", names compared without regard to case; a section
//     that occurs twice is one section with the lines of both, in file order;
//   - ';' starts a comment outside quotes; a '\' as the last character of a
//     line (before any comment) joins the next line to it;
//   - a line is "key = field, field, ..." or just "field, field, ..."; blanks
//     around fields go, quotes group text (with "" for a quote inside) and
//     are removed;
//   - a "%name%" token in a field is replaced by the value of name in the
//     [Strings] section, "%%" by '%'; a token with no such string stays as
//     it is;
//   - only files of the Windows 2000 style open: a [Version] section whose
//     Signature is "$Chicago$" or "$Windows NT$" (any case). A line outside
//     any section makes the file invalid.
#include <string>
#include <vector>

namespace qor::usb {

class InfText {
 public:
  // Reads the bytes of an INF file. False (and nothing kept) when they are
  // not an INF file of the Windows 2000 style.
  bool parse(const std::string& bytes);

  // The text of every line of `section`, as SetupGetLineText gives it: the
  // fields after the key, joined by commas. False when there is no such
  // section.
  bool line_texts(const std::u16string& section, std::vector<std::u16string>* texts) const;

  // The first field of the first line of `section` whose key is `key` (case
  // ignored). False when there is none.
  bool value_of(const std::u16string& section, const std::u16string& key, std::u16string* value) const;

 private:
  struct Line {
    bool has_key = false;
    std::u16string key;
    std::vector<std::u16string> fields;
  };
  struct Section {
    std::u16string name;
    std::vector<Line> lines;
  };

  const Section* find(const std::u16string& name) const;
  std::u16string substitute(const std::u16string& field) const;

  std::vector<Section> sections_;
};

// True when `a` and `b` are equal without regard to case (ASCII letters and
// the Latin-1 letters, as hardware ids and section names use them).
bool equal_ignoring_case(const std::u16string& a, const std::u16string& b);

}  // namespace qor::usb
