#pragma once
// A module loaded by name with its exports bound by name, as a host or a link
// server binds them, into pointers typed by the public header's declarations.
//
// The public headers list their exports (QORLINK_EXPORTS, PIPEHOST_EXPORTS,
// ...) as X(export, short name). Inside a struct,
//
//   struct QorLink {
//     QOR_BOUND_EXPORTS(QORLINK_EXPORTS)
//   };
//
// declares `module`, one pointer per export under its short name (typed
// decltype(&QORLink_Check) and so on), `load(module_name)`, which loads the
// module and binds every export, and `unload()`. Nothing is unloaded on
// destruction: a module stays loaded until unload().
#include <string>
#include <type_traits>

#include "platform/module.h"

namespace qor::platform {

// How loading a module and binding its exports went.
struct BindResult {
  std::string module_name;
  bool loaded = false;  // the module itself was found and loaded
  std::string missing;  // the first export it lacks; "" when it has them all

  bool ok() const { return loaded && missing.empty(); }
  explicit operator bool() const { return ok(); }
  // "<module> could not be loaded", "<module> has no export <name>", or ""
  // when all is bound.
  std::string message() const {
    if (!loaded) return module_name + " could not be loaded";
    if (!missing.empty()) return module_name + " has no export " + missing;
    return "";
  }
};

// Loads a module and binds exports of it one by one, noting the first that
// is missing. The module stays loaded whatever the outcome; its handle is
// module().
class ExportBinder {
 public:
  explicit ExportBinder(const std::string& module_name) : module_(load_module(module_name)) {
    result_.module_name = module_name;
    result_.loaded = module_ != nullptr;
  }

  // Points `fn` at the export `name`, or makes it null. `Declared` is the
  // type of the export's declaration, which `fn` must have.
  template <typename Declared, typename Fn>
  ExportBinder& bind(Fn& fn, const char* name) {
    static_assert(std::is_same_v<Declared, Fn>, "the pointer does not have the export's declared type");
    fn = reinterpret_cast<Fn>(find_symbol(module_, name));
    if (!fn && result_.loaded && result_.missing.empty()) result_.missing = name;
    return *this;
  }

  ModuleHandle module() const { return module_; }
  const BindResult& result() const { return result_; }

 private:
  ModuleHandle module_;
  BindResult result_;
};

}  // namespace qor::platform

// The pieces, for a struct that needs them apart (such as one set of
// pointers bound from either of two lists of the same types and short names).
#define QOR_EXPORT_POINTER(name, member) decltype(&::name) member = nullptr;
#define QOR_EXPORT_BINDING(name, member) .bind<decltype(&::name)>(member, #name)
#define QOR_EXPORT_CLEARING(name, member) member = nullptr;

// One typed pointer per export of LIST.
#define QOR_EXPORT_POINTERS(LIST) LIST(QOR_EXPORT_POINTER)
// Binds every export of LIST through `binder` (an ExportBinder) into the
// pointers of the same short names.
#define QOR_BIND_EXPORT_LIST(binder, LIST) binder LIST(QOR_EXPORT_BINDING)

// The module, its pointers, load() and unload(); see the top of this file.
#define QOR_BOUND_EXPORTS(LIST)                                      \
  ::qor::platform::ModuleHandle module = nullptr;                    \
  QOR_EXPORT_POINTERS(LIST)                                          \
  ::qor::platform::BindResult load(const std::string& module_name) { \
    ::qor::platform::ExportBinder binder(module_name);               \
    QOR_BIND_EXPORT_LIST(binder, LIST);                              \
    module = binder.module();                                        \
    return binder.result();                                          \
  }                                                                  \
  void unload() {                                                    \
    ::qor::platform::unload_module(module);                          \
    module = nullptr;                                                \
    LIST(QOR_EXPORT_CLEARING)                                        \
  }
