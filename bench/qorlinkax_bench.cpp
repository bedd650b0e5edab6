// What the automation layer adds to a call: QORLink_Check against the
// stand-in link server called directly, against the same call made through
// QorLinkAx (natively its dispatch surface, libqorlinkax.so; on Windows the
// COM object's IDispatch, created through QorLinkAx.dll's class factory) by
// DISPID, and by name: the name looked up on every call as a late-bound
// script host does. One run, rounds of the three interleaved so that the
// server's drift falls on all alike.
//
//   qorlinkax_bench [ROUNDS]      (default 400)
//
// No assertions. The goal: the dispatch layer adds less than 10% to a
// Check round trip.
#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/latency.h"
#include "platform/clock.h"
#include "platform/export_binder.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/window.h"
#include "qor/qorlink.h"
#include "qor/qorlinkax.h"

using namespace qor;
using bench::Clock;

namespace {

// Check made through QorLinkAx the way a host of this platform makes it.
class AutomationCheck {
 public:
  // Creates the object and sets its Instance. False: QorLinkAx is missing.
  bool open(const std::string& instance);
  // Check by its fixed DISPID; by name, the DISPID asked for first.
  std::int32_t by_dispid();
  std::int32_t by_name();
  ~AutomationCheck();

 private:
  static constexpr std::int32_t kInstance = 2, kCheck = 4;
#ifdef _WIN32
  IDispatch* object_ = nullptr;
#else
  decltype(&QorLinkAx_Create) create_ = nullptr;
  decltype(&QorDispatch_Invoke) invoke_ = nullptr;
  decltype(&QorDispatch_GetIdOfName) id_of_ = nullptr;
  decltype(&QorDispatch_Release) release_ = nullptr;
  QorDispatch* object_ = nullptr;
#endif
};

#ifdef _WIN32
// {6DF76B96-97DF-4745-8894-7107B8100D99}, the QorLink class.
const GUID kQorLinkClass = {0x6DF76B96, 0x97DF, 0x4745, {0x88, 0x94, 0x71, 0x07, 0xB8, 0x10, 0x0D, 0x99}};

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
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object_));
  factory->Release();
  if (!object_) return false;
  std::wstring wide(instance.begin(), instance.end());
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(wide.c_str());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &named, 1, 1};
  HRESULT hr = object_->Invoke(kInstance, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                               nullptr, nullptr);
  VariantClear(&value);
  return SUCCEEDED(hr);
}

std::int32_t AutomationCheck::by_dispid() {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT rc;
  VariantInit(&rc);
  object_->Invoke(kCheck, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &rc, nullptr, nullptr);
  return rc.vt == VT_I4 ? rc.lVal : -1;
}

std::int32_t AutomationCheck::by_name() {
  wchar_t check[] = L"Check";
  LPOLESTR names[] = {check};
  DISPID dispid = DISPID_UNKNOWN;
  object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT rc;
  VariantInit(&rc);
  object_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &rc, nullptr, nullptr);
  return rc.vt == VT_I4 ? rc.lVal : -1;
}

AutomationCheck::~AutomationCheck() {
  if (object_) object_->Release();
  CoUninitialize();
}
#else
bool AutomationCheck::open(const std::string& instance) {
  platform::ModuleHandle module = platform::load_module("QorLinkAx.dll");
  create_ = reinterpret_cast<decltype(create_)>(platform::find_symbol(module, "QorLinkAx_Create"));
  invoke_ = reinterpret_cast<decltype(invoke_)>(platform::find_symbol(module, "QorDispatch_Invoke"));
  id_of_ = reinterpret_cast<decltype(id_of_)>(platform::find_symbol(module, "QorDispatch_GetIdOfName"));
  release_ = reinterpret_cast<decltype(release_)>(platform::find_symbol(module, "QorDispatch_Release"));
  if (!create_ || !invoke_ || !id_of_ || !release_) return false;
  object_ = create_();
  std::u16string wide(instance.begin(), instance.end());
  QorVariant put{};
  put.type = QOR_VT_WSTR;
  put.text = wide.data();
  return object_ && invoke_(object_, kInstance, QOR_DISPATCH_PROPERTYPUT, &put, 1, nullptr, nullptr) == 0;
}

std::int32_t AutomationCheck::by_dispid() {
  QorVariant rc{};
  invoke_(object_, kCheck, QOR_DISPATCH_METHOD, nullptr, 0, &rc, nullptr);
  return rc.type == QOR_VT_I4 ? rc.number : -1;
}

std::int32_t AutomationCheck::by_name() {
  std::int32_t dispid = -1;
  id_of_(object_, u"Check", &dispid);
  QorVariant rc{};
  invoke_(object_, dispid, QOR_DISPATCH_METHOD, nullptr, 0, &rc, nullptr);
  return rc.type == QOR_VT_I4 ? rc.number : -1;
}

AutomationCheck::~AutomationCheck() {
  if (object_) release_(object_);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
  const std::string bin = platform::folder_of(platform::executable_path());
  const std::string instance = "QAXB" + std::to_string(platform::current_process_id());
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / instance;
  std::filesystem::create_directories(folder);
  platform::Process server = platform::start_process(
      platform::quote_argument(bin + "/qorlink") + " --instance " + instance, folder.string());
  std::uint32_t start = platform::tick_ms();
  while (platform::find_window(instance) == platform::no_window && platform::tick_ms() - start < 10500)
    platform::sleep_ms(10);

  struct {
    QOR_BOUND_EXPORTS(QORLINK_EXPORTS)
  } qorlink;
  bool loaded = qorlink.load("qorlink.dll").ok();
  AutomationCheck ax;
  if (!loaded || !ax.open(instance)) {
    std::fprintf(stderr, "qorlinkax_bench: QorLink or QorLinkAx could not be loaded\n");
    platform::ask_to_quit(server.main_thread());
    server.wait(5000);
    std::filesystem::remove_all(folder);
    return 1;
  }

  std::vector<double> direct, by_dispid, by_name;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    if (qorlink.check(".", instance.c_str()) != 1) ++failures;
    direct.push_back(bench::since(t));

    t = Clock::now();
    std::int32_t rc = ax.by_dispid();
    by_dispid.push_back(bench::since(t));
    if (rc != 1) ++failures;

    t = Clock::now();
    rc = ax.by_name();
    by_name.push_back(bench::since(t));
    if (rc != 1) ++failures;
  }
  platform::ask_to_quit(server.main_thread());
  server.wait(5000);
  std::filesystem::remove_all(folder);

  std::printf("Check round trip against the stand-in, %d rounds each (%d failed)\n", rounds, failures);
  std::printf("%-34s %8s %10s %10s %10s %9s\n", "", "n", "p50 us", "p99 us", "mean us", "vs direct");
  bench::Figures base = bench::figures(direct);
  bench::row("QORLink_Check directly", direct, base);
  bench::row("QorLinkAx Check by DISPID", by_dispid, base);
  bench::row("QorLinkAx Check by name", by_name, base);
  bench::Figures name = bench::figures(by_name);
  std::printf("added by the dispatch layer (by name, median): %+.1f%%\n",
              base.p50 > 0 ? 100.0 * (name.p50 - base.p50) / base.p50 : 0.0);
  return 0;
}
