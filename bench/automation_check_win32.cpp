/*
 * Runs Check through QorLinkAx.dll as a COM host would, but without the registry. open loads the
 * DLL, gets the class factory for the QorLink class from its DllGetClassObject, creates an
 * IDispatch instance and puts Instance. by_dispid and by_name invoke Check with no arguments and
 * return its VT_I4 value, or -1 otherwise. open initializes COM on this thread, and the destructor
 * uninitializes it after the interface is released.
 */
#include <ole2.h>
#include <windows.h>

#include "bench/automation_check.h"

namespace qor::bench {

struct AutomationCheck::Object {
  IDispatch* dispatch = nullptr;
};

AutomationCheck::AutomationCheck() : object_(new Object) {}

// {6DF76B96-97DF-4745-8894-7107B8100D99}, the QorLink class.
const GUID kQorLinkClass = {0x6DF76B96, 0x97DF, 0x4745, {0x88, 0x94, 0x71, 0x07, 0xB8, 0x10, 0x0D, 0x99}};

// Paired with the CoUninitialize in the destructor.
bool AutomationCheck::open(const std::string& instance) {
  CoInitialize(nullptr);
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  HMODULE module = LoadLibraryA("QorLinkAx.dll");
  auto get_class_object =
      module ? reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  IClassFactory* factory = nullptr;
  if (!get_class_object ||
      FAILED(get_class_object(kQorLinkClass, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return false;
  // The factory is released as soon as it has made the one instance. Only the instance is used
  // after open.
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object_->dispatch));
  factory->Release();
  if (!object_->dispatch) return false;
  std::wstring wide(instance.begin(), instance.end());
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(wide.c_str());
  // A property put has to pass its value as the one named argument, DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &named, 1, 1};
  HRESULT hr = object_->dispatch->Invoke(kInstance, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                         nullptr, nullptr, nullptr);
  // Frees the BSTR allocated above.
  VariantClear(&value);
  return SUCCEEDED(hr);
}

std::int32_t AutomationCheck::by_dispid() {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT rc;
  VariantInit(&rc);
  object_->dispatch->Invoke(kCheck, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &rc, nullptr, nullptr);
  // VariantInit starts rc as VT_EMPTY, so an Invoke that writes no result gives -1.
  return rc.vt == VT_I4 ? rc.lVal : -1;
}

std::int32_t AutomationCheck::by_name() {
  wchar_t check[] = L"Check";
  LPOLESTR names[] = {check};
  DISPID dispid = DISPID_UNKNOWN;
  object_->dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT rc;
  VariantInit(&rc);
  object_->dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &rc, nullptr, nullptr);
  return rc.vt == VT_I4 ? rc.lVal : -1;
}

AutomationCheck::~AutomationCheck() {
  if (object_->dispatch) object_->dispatch->Release();
  delete object_;
  // This comes last, after Release, so the interface is gone before COM is uninitialized on this
  // thread.
  CoUninitialize();
}

}  // namespace qor::bench
