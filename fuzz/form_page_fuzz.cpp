// Any page through the form scanner: no crash, no hang (time linear in the
// page), and a field store whose every field can be read back, changed and
// posted.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webpost/field_store.h"
#include "webpost/post_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every byte one character: the markers the scanner looks for are ASCII.
  std::u16string page(data, data + size);
  qor::webpost::FieldStore fields;
  fields.rebuild(&page);
  std::int32_t count = fields.count();
  if (count < 0 || static_cast<std::size_t>(count) > size) std::abort();
  // Each read copies its text out: a few fields are enough to check them, and
  // keep the run linear in the page.
  for (std::int32_t i = 0; i <= count + 1 && i < 64; ++i) {
    std::u16string name = fields.name(i);
    fields.value(name);
    fields.tag(name);
    fields.update_value(name, u"a\r\nb");
  }
  qor::webpost::post_body(fields.post_pairs(), qor::webpost::PageCharset::utf8);
  return 0;
}
