#pragma once
// The body of a form post: name=value pairs joined by "&", each name and
// value form-encoded (application/x-www-form-urlencoded) in the character
// set of the page the form came from. Letters, digits and "*-._" stand as
// they are, a blank becomes "+", every other byte "%XX"; so a value holding
// "&", "=", "+" or "%" reaches the server as it was typed.
#include <string>
#include <string_view>
#include <vector>

#include "webpost/field_store.h"
#include "webpost/page_charset.h"

namespace qor::webpost {

inline constexpr char form_content_type[] = "application/x-www-form-urlencoded";

std::string form_encode(std::u16string_view text, PageCharset charset);
std::string post_body(const std::vector<FieldStore::Pair>& pairs, PageCharset charset);

}  // namespace qor::webpost
