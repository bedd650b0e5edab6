/*
 * Parses INF bytes into named sections of optionally keyed lines and answers section and key
 * lookups the way SetupAPI does. parse decodes the bytes to UTF-16, cuts them into logical lines
 * with comments removed and continuations joined, and puts each line into the current section,
 * merging a repeated section name into the first. It then splits each line into an optional key
 * and its fields. The result is kept only when the Version signature check passes; otherwise
 * sections_ stays empty. line_texts and value_of find sections by case-folded name and expand
 * %name% tokens from Strings when they are read, not when the file is parsed.
 */
#include "usb/drivers/inf_text.h"

#include "platform/text.h"

namespace qor::usb {

namespace {

// Upper-cases ASCII a-z and the Latin-1 small letters 0xE0-0xFE by subtracting 0x20, skipping
// 0xF7; for example 0xE9 becomes 0xC9. 0xFF and everything else stay as they are.
char16_t folded(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Line ends are not blanks here because the text is already split into lines before these checks
// run.
bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

void append_utf8_char(std::u16string& out, char32_t c) {
  // Below 0x10000 the code point is one unit; otherwise a surrogate pair. For example 0x1F600
  // minus 0x10000 is 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// UTF-8 to UTF-16; a byte that does not start a well-formed sequence
// becomes U+FFFD.
std::u16string from_utf8(const std::string& bytes, std::size_t start) {
  std::u16string out;
  std::size_t i = start;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx needs 0, 110xxxxx needs 1,
    // 1110xxxx needs 2 and 11110xxx needs 3. Any other lead gets -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // A sequence that would run past the end gives U+FFFD for its lead byte alone, and decoding
    // goes on at the next byte.
    if (extra < 0 || i + extra >= bytes.size()) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // 0x3F >> extra keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool good = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next >> 6) != 2) {
        good = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Only the lead byte is consumed on failure, so the bytes after it are decoded again from the
    // start.
    if (!good || c > 0x10FFFF) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    append_utf8_char(out, c);
    i += extra + 1;
  }
  return out;
}

std::u16string decode(const std::string& bytes) {
  // Little-endian UTF-16 after its two-byte mark, built from byte pairs; an odd last byte is
  // dropped.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return from_utf8(bytes, 3);
  return platform::to_wide(bytes);
}

// The part of one physical line before its comment, without trailing blanks.
std::u16string without_comment(const std::u16string& line) {
  // quoted flips at every quote mark, so a ';' between quotes is text. A doubled "" flips twice
  // and leaves the state as it was.
  bool quoted = false;
  std::size_t end = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u';' && !quoted) {
      end = i;
      break;
    }
  }
  while (end > 0 && blank(line[end - 1])) --end;
  return line.substr(0, end);
}

std::u16string trimmed(const std::u16string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Joins continued lines: each entry is one logical line without comments.
std::vector<std::u16string> logical_lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string pending;
  bool continuing = false;
  std::size_t pos = 0;
  // The loop runs while pos <= size, so empty text still gives one (empty) line; it stops after
  // the segment that reaches the end of the text.
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string part = without_comment(text.substr(pos, end - pos));
    bool continues = !part.empty() && part.back() == u'\\';
    if (continues) part.pop_back();
    pending += part;
    continuing = continues;
    if (!continuing) {
      lines.push_back(pending);
      pending.clear();
    }
    if (end == text.size()) break;
    // A CR LF pair counts as one break, so it does not produce an extra empty line; a lone CR or
    // LF also ends a line.
    pos = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  // A backslash on the very last line still yields the text joined so far.
  if (continuing) lines.push_back(pending);
  return lines;
}

}  // namespace

bool equal_ignoring_case(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

bool InfText::parse(const std::string& bytes) {
  sections_.clear();
  std::vector<Section> sections;
  Section* current = nullptr;
  for (const std::u16string& raw : logical_lines(decode(bytes))) {
    std::u16string line = trimmed(raw);
    if (line.empty()) continue;
    // The name is the trimmed text between '[' and the first ']', and anything after the ']' is
    // ignored. A name seen before (in any case) reopens that Section, which keeps its first
    // spelling.
    if (line[0] == u'[') {
      std::size_t close = line.find(u']');
      if (close == std::u16string::npos) return false;
      std::u16string name = trimmed(line.substr(1, close - 1));
      current = nullptr;
      for (Section& section : sections)
        if (equal_ignoring_case(section.name, name)) current = &section;
      if (!current) {
        sections.push_back(Section{name, {}});
        // push_back may move earlier sections in memory, but current is taken again right after
        // it, so it never points to a moved section.
        current = &sections.back();
      }
      continue;
    }
    // A line before any section header makes the whole parse fail.
    if (!current) return false;

    // Fields split at commas and the key at the first '=' before any comma,
    // both outside quotes. A field keeps the blanks that quotes protect.
    Line parsed;
    std::u16string field;
    std::size_t keep = 0;  // the field's length up to its last quoted character
    bool quoted = false, started = false;
    // Trailing blanks are trimmed only back to keep, so quoted blanks survive: for "a " followed
    // by spaces and a comma, the field is "a ".
    auto finish = [&](std::vector<std::u16string>& into) {
      std::size_t end = field.size();
      while (end > keep && blank(field[end - 1])) --end;
      into.push_back(field.substr(0, end));
      field.clear();
      keep = 0;
      started = false;
    };
    std::vector<std::u16string> fields;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char16_t c = line[i];
      if (quoted) {
        if (c == u'"') {
          if (i + 1 < line.size() && line[i + 1] == u'"') {
            field += u'"';
            ++i;
          } else {
            quoted = false;
          }
        } else {
          field += c;
        }
        keep = field.size();
        continue;
      }
      if (c == u'"') {
        quoted = true;
        started = true;
        keep = field.size();
      } else if (c == u'=' && !parsed.has_key && fields.empty()) {
        std::vector<std::u16string> key;
        finish(key);
        parsed.has_key = true;
        parsed.key = key.front();
      } else if (c == u',') {
        finish(fields);
      } else if (!started && blank(c)) {
        // Blanks before a field's text are not part of it.
      } else {
        started = true;
        field += c;
      }
    }
    // The last field is always closed, so "a," has two fields with the second empty, and "K =" has
    // a single empty field.
    finish(fields);
    parsed.fields = std::move(fields);
    current->lines.push_back(std::move(parsed));
  }

  // Only the Windows 2000 style opens.
  sections_ = std::move(sections);
  std::u16string signature;
  // sections_ is set first because value_of reads it; the Signature goes through substitute, so a
  // %token% there resolves through Strings.
  if (!value_of(u"Version", u"Signature", &signature) ||
      !(equal_ignoring_case(signature, u"$Chicago$") || equal_ignoring_case(signature, u"$Windows NT$"))) {
    sections_.clear();
    return false;
  }
  return true;
}

const InfText::Section* InfText::find(const std::u16string& name) const {
  for (const Section& section : sections_)
    if (equal_ignoring_case(section.name, name)) return &section;
  return nullptr;
}

// Copies text between tokens and expands each %name%. For example "Port %Name% 50%%", with Name =
// COM in Strings, gives "Port COM 50%".
std::u16string InfText::substitute(const std::u16string& field) const {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < field.size()) {
    std::size_t open = field.find(u'%', pos);
    // A '%' with no partner ends the scan, and the rest of the field is copied unchanged below.
    if (open == std::u16string::npos) break;
    std::size_t close = field.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    out += field.substr(pos, open - pos);
    if (close == open + 1) {
      out += u'%';
    } else {
      std::u16string name = field.substr(open + 1, close - open - 1);
      // The first Strings line whose key matches is used. Its value goes in as it is, without
      // expanding any tokens inside it.
      const Section* strings = find(u"Strings");
      const Line* found = nullptr;
      if (strings)
        for (const Line& line : strings->lines)
          if (line.has_key && equal_ignoring_case(line.key, name) && !found) found = &line;
      if (found && !found->fields.empty())
        out += found->fields.front();
      else
        out += field.substr(open, close - open + 1);
    }
    pos = close + 1;
  }
  out += field.substr(pos);
  return out;
}

bool InfText::line_texts(const std::u16string& section, std::vector<std::u16string>* texts) const {
  const Section* found = find(section);
  if (!found) return false;
  texts->clear();
  // The key is dropped and each field is expanded on its own before the fields are joined with
  // commas. A comma that was inside quotes can no longer be told apart in the result.
  for (const Line& line : found->lines) {
    std::u16string text;
    for (std::size_t i = 0; i < line.fields.size(); ++i) {
      if (i > 0) text += u',';
      text += substitute(line.fields[i]);
    }
    texts->push_back(text);
  }
  return true;
}

bool InfText::value_of(const std::u16string& section, const std::u16string& key, std::u16string* value) const {
  const Section* found = find(section);
  if (!found) return false;
  for (const Line& line : found->lines)
    if (line.has_key && equal_ignoring_case(line.key, key)) {
      *value = line.fields.empty() ? std::u16string() : substitute(line.fields.front());
      return true;
    }
  return false;
}

}  // namespace qor::usb
