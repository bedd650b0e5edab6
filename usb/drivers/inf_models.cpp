/*
 * Turns an INF file's Manufacturer lines into model entries through a caller-given section reader,
 * so the same rules serve every platform's reader.
 */
#include "usb/drivers/inf_models.h"

namespace qor::usb {

// Empty fields are kept: "a,,b" gives three fields, and a trailing comma gives an empty last one.
std::vector<std::u16string> SplitAtCommas(const std::u16string& text) {
  std::vector<std::u16string> fields;
  std::size_t pos = 0;
  for (;;) {
    std::size_t comma = text.find(u',', pos);
    if (comma == std::u16string::npos) {
      fields.push_back(text.substr(pos));
      return fields;
    }
    fields.push_back(text.substr(pos, comma - pos));
    pos = comma + 1;
  }
}

std::vector<InfModel> ModelsOf(const InfSectionReader& read) {
  std::vector<InfModel> models;
  std::vector<std::u16string> manufacturers;
  if (!read(u"Manufacturer", &manufacturers)) return models;
  for (const std::u16string& manufacturer : manufacturers) {
    std::vector<std::u16string> fields = SplitAtCommas(manufacturer);
    std::vector<std::u16string> sections;
    // A lone field names the section itself. With decorations, "Models,NTx86" reads only
    // Models.NTx86 and never the bare section.
    if (fields.size() == 1)
      sections.push_back(fields[0]);
    else
      for (std::size_t i = 1; i < fields.size(); ++i) sections.push_back(fields[0] + u"." + fields[i]);
    for (const std::u16string& section : sections) {
      std::vector<std::u16string> lines;
      if (!read(section, &lines)) continue;
      for (const std::u16string& line : lines) {
        std::vector<std::u16string> parts = SplitAtCommas(line);
        // parts[0] is the install section and parts[1] the hardware id. A line without an id is
        // skipped, and further fields are ignored.
        if (parts.size() < 2 || parts[1].empty()) continue;
        models.push_back(InfModel{parts[0], parts[1]});
      }
    }
  }
  return models;
}

}  // namespace qor::usb
