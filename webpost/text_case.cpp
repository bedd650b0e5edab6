/*
 * Folds UTF-16 text to upper case one unit at a time, with fixed offsets per alphabet. It also
 * answers repeated forward searches for one needle from a cached result.
 */
#include "webpost/text_case.h"

namespace qor::webpost {

char16_t upper_unit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? char16_t(unit - 0x20) : unit;
  // Latin-1: à..þ without ÷, and ÿ.
  if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return char16_t(unit - 0x20);
  // The capital of ÿ lies outside Latin-1, at U+0178, so it is mapped on its own.
  if (unit == 0xFF) return 0x178;
  // Greek: α..ω without the final sigma's own place.
  if (unit >= 0x3B1 && unit <= 0x3C9) return unit == 0x3C2 ? char16_t(0x3A3) : char16_t(unit - 0x20);
  // Cyrillic: а..я and ѐ..џ.
  if (unit >= 0x430 && unit <= 0x44F) return char16_t(unit - 0x20);
  // These letters sit 0x50 above their capitals: ѐ 0x450 becomes Ѐ 0x400.
  if (unit >= 0x450 && unit <= 0x45F) return char16_t(unit - 0x50);
  return unit;
}

std::u16string upper_text(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& unit : upper) unit = upper_unit(unit);
  return upper;
}

std::size_t ForwardSearch::find(std::size_t from) {
  // Reuse is correct because no occurrence starts between cached_from_ and cached_found_; an npos
  // answer likewise holds for every later start.
  if (cached_ && from >= cached_from_ && from <= cached_found_) return cached_found_;
  cached_ = true;
  cached_from_ = from;
  cached_found_ = from > text_.size() ? npos : text_.find(needle_, from);
  return cached_found_;
}

bool ForwardSearch::find_within(std::size_t from, std::size_t end, std::size_t* at) {
  std::size_t found = find(from);
  // The occurrence must end by `end`: a needle of length 4 found at 10 fits an end of 14 but not
  // of 13.
  if (found == npos || found + needle_.size() > end) return false;
  *at = found;
  return true;
}

}  // namespace qor::webpost
