/*
 * Decides whether page bytes are UTF-8 or ANSI and converts between those bytes and UTF-16.
 * charset_of first looks for a charset parameter in the reply's Content-Type. Failing that, it
 * looks in each <meta> tag within the page's first 1024 bytes. Only "utf-8" or "utf8" selects
 * UTF-8. decode_text and encode_text dispatch on that choice, to the UTF-8 codecs here or to the
 * platform's ANSI conversions. Both codecs replace malformed input with U+FFFD instead of failing.
 */
#include "webpost/page_charset.h"

#include <cctype>
#include <cstdint>

#include "platform/text.h"

namespace qor::webpost {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The value after "charset=" in `text` (lower case), without quotes; empty
// when there is none.
std::string charset_parameter(std::string_view text) {
  // Lower-casing keeps positions, so "Charset=UTF-8" matches and the value comes back as "utf-8".
  std::string lower = lower_ascii(text);
  std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // Skips the eight characters of "charset=", then any quotes or blanks; the value stops at the
  // first character that is not a letter, digit, "-", "_", ":" or ".", so charset="utf-8"> gives
  // "utf-8".
  std::size_t start = at + 8;
  while (start < lower.size() && (lower[start] == '"' || lower[start] == '\'' || lower[start] == ' ')) ++start;
  std::size_t end = start;
  while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || lower[end] == '-' ||
                                lower[end] == '_' || lower[end] == ':' || lower[end] == '.'))
    ++end;
  return lower.substr(start, end - start);
}

bool is_utf8_name(const std::string& name) { return name == "utf-8" || name == "utf8"; }

constexpr char16_t replacement = 0xFFFD;

void append_utf16(std::u16string& out, std::uint32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    code -= 0x10000;
    // Example: U+1F600 becomes 0xF600 after the subtraction, then 0xD800 + 0x3D = 0xD83D and
    // 0xDC00 + 0x200 = 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  }
}

}  // namespace

PageCharset charset_of(std::string_view content_type, std::string_view page) {
  std::string named = charset_parameter(content_type);
  if (named.empty()) {
    // <meta charset="utf-8"> or <meta http-equiv=... content="text/html; charset=utf-8">
    std::string head = lower_ascii(page.substr(0, 1024));
    std::size_t meta = head.find("<meta");
    while (meta != std::string::npos && named.empty()) {
      std::size_t end = head.find('>', meta);
      // Each search is limited to one tag, up to its '>' or, when there is none, to the end of the
      // head.
      named = charset_parameter(std::string_view(head).substr(meta, end == std::string::npos ? end : end - meta));
      // The loop stops at the first tag that names any charset, even one that is not UTF-8.
      meta = head.find("<meta", meta + 5);
    }
  }
  return is_utf8_name(named) ? PageCharset::utf8 : PageCharset::ansi;
}

std::u16string utf8_to_wide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three; anything else, such as a stray continuation byte, gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // A sequence cut off by the end of the input also yields U+FFFD and advances one byte only, so
    // the bytes that follow are examined again as leads.
    if (extra < 0 || i + extra >= bytes.size()) {
      out.push_back(replacement);
      ++i;
      continue;
    }
    std::uint32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      // Example: C3 A9 takes 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9, "é".
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past U+10FFFF and surrogate code points are rejected; C0 80 yields
    // two replacements, because only the lead byte is skipped.
    if (!valid || code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(replacement);
      ++i;
      continue;
    }
    append_utf16(out, code);
    i += extra + 1;
  }
  return out;
}

std::string wide_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    // A high surrogate followed by a low one becomes one code point; any unpaired surrogate is
    // written as U+FFFD, the bytes EF BF BD.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = replacement;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::u16string decode_text(std::string_view bytes, PageCharset charset) {
  return charset == PageCharset::utf8 ? utf8_to_wide(bytes) : platform::to_wide(std::string(bytes));
}

std::string encode_text(std::u16string_view text, PageCharset charset) {
  return charset == PageCharset::utf8 ? wide_to_utf8(text) : platform::to_ansi(std::u16string(text));
}

}  // namespace qor::webpost
