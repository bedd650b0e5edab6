#include "automation/client_binding.h"

#include <utility>

namespace qor::automation {

namespace {
#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif
}  // namespace

ClientBinding::ClientBinding(std::string module_name, std::string own_path)
    : module_name_(std::move(module_name)), own_path_(std::move(own_path)) {}

bool ClientBinding::bind() {
  if (module_) return true;
  platform::ModuleHandle module = platform::load_module(module_name_);
  if (!module) {
    // QorLink beside our own file. Without a folder in our path there is
    // no such place. (Native paths separate with '/'; Windows takes both.)
    std::size_t cut = own_path_.find_last_of(kSeparators);
    if (cut == std::string::npos) return false;
    module = platform::load_module(own_path_.substr(0, cut + 1) + platform::native_module_name(module_name_));
  }
  if (!module) return false;
#define QORLINKAX_BIND_ONE(name, member) \
  member = reinterpret_cast<decltype(&::name)>(platform::find_symbol(module, #name));
  QORLINKAX_CLIENT_EXPORTS(QORLINKAX_BIND_ONE)
#undef QORLINKAX_BIND_ONE
  module_ = module;
  return true;
}

__attribute__((noinline)) ClientBinding default_client_binding() {
  return ClientBinding("QorLink.dll", platform::calling_module_path());
}

}  // namespace qor::automation
