#pragma once
// What the driver installer learns from one INF file: its model lines, each
// an install section and the hardware id it supports.
#include <functional>
#include <string>
#include <vector>

namespace qor::usb {

struct InfModel {
  std::u16string installSection;
  std::u16string hardwareId;
};

// Gives the line texts of one section of an open INF file; false when the
// section is missing.
using InfSectionReader = std::function<bool(const std::u16string& section, std::vector<std::u16string>* texts)>;

// The model lines of an INF file, in order: every line of "Manufacturer"
// names a models section and its target decorations ("Models,NTx86,NTamd64"
// reads Models.NTx86 then Models.NTamd64, and "Models" alone reads Models);
// every line of those sections with an install section and a hardware id
// is one model.
std::vector<InfModel> ModelsOf(const InfSectionReader& read);

// Opens the INF file at `path` and reads its models. False when it cannot
// be opened as an INF file of the Windows 2000 style.
//   win32:  SetupAPI (SetupOpenInfFileW, line by index, line text).
//   native: our own reader (inf_text.h).
bool ReadInfModels(const std::u16string& path, std::vector<InfModel>* models);

// The text split at each comma (one empty field for an empty text).
std::vector<std::u16string> SplitAtCommas(const std::u16string& text);

}  // namespace qor::usb
