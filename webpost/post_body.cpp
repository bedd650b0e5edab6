/*
 * Turns field pairs into a form-urlencoded POST body. Each name and value is first encoded in the
 * page's charset. Each resulting byte is then kept or escaped, and the pairs are joined with "&".
 */
#include "webpost/post_body.h"

namespace qor::webpost {

std::string form_encode(std::u16string_view text, PageCharset charset) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string bytes = encode_text(text, charset);
  std::string out;
  out.reserve(bytes.size());
  // Escaping works on bytes after charset encoding, so "é" in a UTF-8 page becomes "%C3%A9" and "a
  // b&c" becomes "a+b%26c".
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 byte == '*' || byte == '-' || byte == '.' || byte == '_';
    if (plain) {
      out.push_back(c);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
  }
  return out;
}

std::string post_body(const std::vector<FieldStore::Pair>& pairs, PageCharset charset) {
  std::string body;
  for (const FieldStore::Pair& pair : pairs) {
    // Pairs keep their order and their duplicates; no pairs give an empty body.
    if (!body.empty()) body.push_back('&');
    body += form_encode(pair.name, charset);
    body.push_back('=');
    body += form_encode(pair.value, charset);
  }
  return body;
}

}  // namespace qor::webpost
