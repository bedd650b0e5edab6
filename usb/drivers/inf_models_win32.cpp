// INF files read through SetupAPI.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <setupapi.h>

#include <string>

#include "usb/drivers/inf_models.h"

namespace qor::usb {

namespace {

// wchar_t and char16_t are both 16-bit UTF-16 units on Windows, so the buffer is passed as it is.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool LineTexts(HINF inf, const std::u16string& section, std::vector<std::u16string>* texts) {
  LONG count = SetupGetLineCountW(inf, Wide(section));
  // A negative count means SetupAPI has no such section, so texts is left untouched and the result
  // is false.
  if (count < 0) return false;
  texts->clear();
  for (LONG index = 0; index < count; ++index) {
    INFCONTEXT line;
    if (!SetupGetLineByIndexW(inf, Wide(section), index, &line)) continue;
    // The whole text, however long: an id is judged by the caller, never
    // cut here.
    DWORD size = 0;
    // A call with no buffer returns only the needed size, which includes the terminating null; a
    // line that fails either call is skipped.
    if (!SetupGetLineTextW(&line, nullptr, nullptr, nullptr, nullptr, 0, &size) || size == 0) continue;
    std::u16string text(size, u'\0');
    if (!SetupGetLineTextW(&line, nullptr, nullptr, nullptr, reinterpret_cast<PWSTR>(&text[0]), size, nullptr))
      continue;
    // Drops the terminating null that size counted.
    text.resize(size - 1);
    texts->push_back(text);
  }
  return true;
}

}  // namespace

bool ReadInfModels(const std::u16string& path, std::vector<InfModel>* models) {
  HINF inf = SetupOpenInfFileW(Wide(path), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) return false;
  *models = ModelsOf([inf](const std::u16string& section, std::vector<std::u16string>* texts) {
    return LineTexts(inf, section, texts);
  });
  // The handle is closed only after ModelsOf returns, because the lambda it was given reads
  // through it.
  SetupCloseInfFile(inf);
  return true;
}

}  // namespace qor::usb
