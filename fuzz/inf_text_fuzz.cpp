// The native INF reader over arbitrary file bytes: no crash, no read outside
// the input, and the models it finds stay within what the file holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "usb/drivers/inf_models.h"
#include "usb/drivers/inf_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qor::usb::InfText inf;
  if (!inf.parse(bytes)) return 0;
  std::vector<qor::usb::InfModel> models = qor::usb::ModelsOf(
      [&inf](const std::u16string& section, std::vector<std::u16string>* texts) { return inf.line_texts(section, texts); });
  for (const qor::usb::InfModel& model : models) {
    if (model.hardwareId.empty()) std::abort();
    std::u16string value;
    inf.value_of(model.installSection, u"LinuxDriver", &value);
  }
  return 0;
}
