#include "automation/file_version.h"

#include "platform/module.h"

namespace qor::automation {

std::string own_library_path() { return platform::module_path_of(reinterpret_cast<const void*>(&own_library_path)); }

std::u16string own_file_version() {
  std::optional<std::u16string> value = file_version_value(own_library_path(), kFileVersionKey);
  return value ? *value : u"?.??";
}

}  // namespace qor::automation
