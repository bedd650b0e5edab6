/*
 * Reads an INF file whole as bytes, parses it with InfText, and collects its models through
 * ModelsOf, with line_texts as the section reader.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "usb/drivers/inf_models.h"
#include "usb/drivers/inf_text.h"

namespace qor::usb {

bool ReadInfModels(const std::u16string& path, std::vector<InfModel>* models) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) return false;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  InfText inf;
  if (!inf.parse(bytes)) return false;
  *models = ModelsOf([&inf](const std::u16string& section, std::vector<std::u16string>* texts) {
    return inf.line_texts(section, texts);
  });
  return true;
}

}  // namespace qor::usb
