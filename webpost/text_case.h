#pragma once
// Case folding and forward searches for the form scanner.
//
// The scanner compares text in upper case, one UTF-16 unit at a time, so an
// upper-cased text has the length of its original and a position found in one
// is the same position in the other. Letters of ASCII, Latin-1, Greek and
// Cyrillic are folded; every other unit stays as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace qor::webpost {

char16_t upper_unit(char16_t unit);
std::u16string upper_text(std::u16string_view text);

// Repeated searches for one needle in one text, asked from positions that
// mostly move forward (one search per tag of a page, in page order). An
// answer is kept and reused while the next question starts before it, so a
// whole page costs one pass per needle however the tags overlap.
class ForwardSearch {
 public:
  ForwardSearch(std::u16string_view text, std::u16string_view needle) : text_(text), needle_(needle) {}

  // The first occurrence at or after `from`; npos when there is none.
  std::size_t find(std::size_t from);

  // True when an occurrence starts at or after `from` and ends by `end`;
  // its position goes to `*at`.
  bool find_within(std::size_t from, std::size_t end, std::size_t* at);

  static constexpr std::size_t npos = std::u16string_view::npos;

 private:
  std::u16string_view text_;
  std::u16string_view needle_;
  bool cached_ = false;
  std::size_t cached_from_ = 0;
  std::size_t cached_found_ = npos;
};

}  // namespace qor::webpost
