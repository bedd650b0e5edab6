// Any page through the form scanner: no crash, no hang, and a field store
// whose every field can be read back and posted.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webpost/net_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every byte one character: the markers the scanner looks for are ASCII.
  std::u16string page(data, data + size);
  qor::webpost::NetDialog dialog;
  dialog.set_html_page(page);
  dialog.get_data_line();
  std::int32_t count = dialog.nbr_field();
  if (count < 0 || static_cast<std::size_t>(count) > size) std::abort();
  for (std::int32_t i = 0; i <= count + 1; ++i) {
    std::u16string name = dialog.get_field_name(i);
    dialog.get_value(name);
    dialog.get_tag(name);
    dialog.update_value(name, u"a\r\nb");
  }
  dialog.create_post_values();
  return 0;
}
