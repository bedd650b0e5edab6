#pragma once
// The character set of a page, and the conversions between its bytes and
// the wide text that hosts see.
//
// A page is UTF-8 when its reply says so (Content-Type "charset=utf-8"), or,
// when the reply names no character set, when a <meta> tag near its start
// does; otherwise it is text of the ANSI code page, as the platform's HTTP
// controls have always read it. The answers to a form are sent in the
// character set of the page that held the form, as browsers do.
#include <string>
#include <string_view>

namespace qor::webpost {

enum class PageCharset { ansi, utf8 };

// From the reply's Content-Type value and the first bytes of the page.
PageCharset charset_of(std::string_view content_type, std::string_view page);

std::u16string decode_text(std::string_view bytes, PageCharset charset);
std::string encode_text(std::u16string_view text, PageCharset charset);

// UTF-8 <-> UTF-16; malformed input becomes U+FFFD.
std::u16string utf8_to_wide(std::string_view bytes);
std::string wide_to_utf8(std::u16string_view text);

}  // namespace qor::webpost
