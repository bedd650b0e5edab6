#pragma once
// Turns the text of an HTML page into the fields of its forms.
//
// This is text scanning, not HTML parsing: the page is cut at every ">", and
// each piece that holds "NAME=" and the start of an INPUT, TEXTAREA or FORM
// tag (compared in upper case) gives one field. Only double-quoted attribute
// values are read. Line breaks (CR LF) are held as the marker "|RC|" in every
// recorded text.
//
//   <INPUT ...>            name and value from NAME="..." and VALUE="..."
//   <TEXTAREA ...>...</TEXTAREA>
//                          name from the start tag, value the element's
//                          content up to its first "<"
//   <FORM ... ACTION=... > the field "FORM"; its value the text after
//                          ACTION= up to the next blank, without quotes
//
// A scan stops at the first malformed tag (a quoted value without its closing
// quote inside the tag, a text area whose content never meets a "<", a form
// action with no blank after it); the fields recorded before stay, and the
// field being recorded keeps what was read of it.
//
// Time and memory are linear in the size of the page: each needle is
// searched for once over the page (ForwardSearch), and the tag of a field is
// kept as a place in the scanned text, not as a copy (text areas that never
// close would otherwise each copy the rest of the page).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::webpost {

// The line-break marker of recorded texts.
inline constexpr std::u16string_view line_break_marker = u"|RC|";

// CR LF -> "|RC|" and back.
std::u16string to_marked_lines(std::u16string_view text);
std::u16string from_marked_lines(std::u16string_view text);

// A failure of the scan, in the form of a run-time error: the number of an
// invalid argument and a description for people.
struct ScanError {
  std::int32_t number = 0;
  std::u16string description;
};

// The run-time error number of a malformed page.
inline constexpr std::int32_t malformed_page_error = 5;

struct ScannedField {
  std::u16string name;
  std::u16string value;
  // The tag's text: a place in ScanResult::text (length 0 when the scan
  // stopped before the tag was recorded).
  std::size_t tag_offset = 0;
  std::size_t tag_length = 0;
};

// A form action that was written with quotes: every "ACTION=" followed by
// `quoted` in the page is to be rewritten without them.
struct ActionRewrite {
  std::u16string quoted;
  std::u16string unquoted;
};

struct ScanResult {
  // The page as scanned: line breaks as markers, and one ">" appended (the
  // end of the last piece).
  std::u16string text;
  std::vector<ScannedField> fields;
  std::vector<ActionRewrite> rewrites;
  std::optional<ScanError> error;
};

ScanResult scan_form_page(std::u16string_view page);

// The page with every "ACTION=" (in any case) whose following text up to the
// next blank (or the end) is one of the rewrites' quoted values, in any case,
// written as "ACTION=" and the unquoted value. One pass over the page.
std::u16string rewrite_actions(std::u16string_view page, const std::vector<ActionRewrite>& rewrites);

}  // namespace qor::webpost
