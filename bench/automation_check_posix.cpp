/*
 * Runs Check through the library's C dispatch exports. open resolves four entry points by name,
 * creates one object and sets its Instance with a property put. by_dispid and by_name then invoke
 * Check and return its number, or -1 when the result is not a number. The destructor releases the
 * object that open created.
 */
#include "bench/automation_check.h"
#include "platform/module.h"
#include "qor/qorlinkax.h"

namespace qor::bench {

// The entry points found by open; they stay null until open runs or when a symbol is not found.
struct AutomationCheck::Object {
  decltype(&QorLinkAx_Create) create = nullptr;
  decltype(&QorDispatch_Invoke) invoke = nullptr;
  decltype(&QorDispatch_GetIdOfName) id_of = nullptr;
  decltype(&QorDispatch_Release) release = nullptr;
  QorDispatch* object = nullptr;
};

AutomationCheck::AutomationCheck() : object_(new Object) {}

bool AutomationCheck::open(const std::string& instance) {
  platform::ModuleHandle module = platform::load_module("QorLinkAx.dll");
  object_->create = reinterpret_cast<decltype(object_->create)>(platform::find_symbol(module, "QorLinkAx_Create"));
  object_->invoke = reinterpret_cast<decltype(object_->invoke)>(platform::find_symbol(module, "QorDispatch_Invoke"));
  object_->id_of = reinterpret_cast<decltype(object_->id_of)>(platform::find_symbol(module, "QorDispatch_GetIdOfName"));
  object_->release = reinterpret_cast<decltype(object_->release)>(platform::find_symbol(module, "QorDispatch_Release"));
  // All four must be present before the object is created, because each later call goes through
  // one of them.
  if (!object_->create || !object_->invoke || !object_->id_of || !object_->release) return false;
  object_->object = object_->create();
  // Widens each byte as it stands, so only ASCII instance names arrive as the same characters.
  std::u16string wide(instance.begin(), instance.end());
  QorVariant put{};
  put.type = QOR_VT_WSTR;
  // The variant borrows `wide`'s buffer, and `wide` lives until the invoke returns.
  put.text = wide.data();
  return object_->object &&
         object_->invoke(object_->object, kInstance, QOR_DISPATCH_PROPERTYPUT, &put, 1, nullptr, nullptr) == 0;
}

std::int32_t AutomationCheck::by_dispid() {
  QorVariant rc{};
  object_->invoke(object_->object, kCheck, QOR_DISPATCH_METHOD, nullptr, 0, &rc, nullptr);
  return rc.type == QOR_VT_I4 ? rc.number : -1;
}

std::int32_t AutomationCheck::by_name() {
  std::int32_t dispid = -1;
  // If the lookup writes nothing, -1 remains and is the DISPID that gets invoked.
  object_->id_of(object_->object, u"Check", &dispid);
  QorVariant rc{};
  object_->invoke(object_->object, dispid, QOR_DISPATCH_METHOD, nullptr, 0, &rc, nullptr);
  return rc.type == QOR_VT_I4 ? rc.number : -1;
}

AutomationCheck::~AutomationCheck() {
  // The object is only set after all four entry points were found, so release is there whenever an
  // object is.
  if (object_->object) object_->release(object_->object);
  delete object_;
}

}  // namespace qor::bench
