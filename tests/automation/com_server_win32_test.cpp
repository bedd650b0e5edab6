// QorLinkAx.dll as the platform uses it: registered by regsvr32, created by
// ProgID from a JScript run by cscript, driven against the stand-in link
// server; WaitData from a C++ client through IDispatch::Invoke with
// by-reference arguments (scripting hosts cannot pass them); and the
// server's own exports (class factory, unload counts).
#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/iqorlink_win32.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/stand_in.h"
#include "tests/automation/recording_qorlink.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;
namespace fs = std::filesystem;

namespace {

const wchar_t kClassId[] = L"{6DF76B96-97DF-4745-8894-7107B8100D99}";
const wchar_t kLibraryId[] = L"{F661EEF0-026E-46B0-B621-2DF400D74AA0}";
const GUID kClass = {0x6DF76B96, 0x97DF, 0x4745, {0x88, 0x94, 0x71, 0x07, 0xB8, 0x10, 0x0D, 0x99}};

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The default (or named) value of a key under HKEY_CLASSES_ROOT; "(none)"
// when the key or value is missing, "(key)" for a key without that value.
std::wstring registry_value(const std::wstring& key, const wchar_t* name = nullptr) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return L"(none)";
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
  LONG status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return L"(key)";
  return buffer;
}

bool value_exists(const std::wstring& key, const wchar_t* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  LONG status = RegQueryValueExW(handle, name, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

int run(const std::string& command) { return std::system(("\"" + command + "\"").c_str()); }

int regsvr32(const std::string& dll, bool remove = false) {
  return run(std::string("regsvr32 /s ") + (remove ? "/u " : "") + "\"" + dll + "\"");
}

// Runs a JScript with cscript and gives its "RESULT ..." line.
std::string cscript(const std::string& script, const std::string& arguments) {
  std::string file = test::bin_dir() + "\\" + test::unique_name("ax") + ".js";
  std::string output = file + ".txt";
  std::ofstream(file, std::ios::binary) << script;
  run("cscript //nologo \"" + file + "\" " + arguments + " > \"" + output + "\" 2>&1");
  std::ifstream in(output, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(file.c_str());
  std::remove(output.c_str());
  std::size_t at = text.find("RESULT");
  if (at == std::string::npos) return "no result line: " + text;
  std::size_t end = text.find_first_of("\r\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every step is caught: an uncaught script error would end cscript silently.
const char kScriptHead[] = R"(
var out = [];
function step(name, f) {
  try { out.push(name + "=" + f()); } catch (e) { out.push(name + "!" + (e.number >>> 0).toString(16)); }
}
var ax = null;
try { ax = new ActiveXObject("QorTechnologies.QorLink"); } catch (e) {}
if (ax == null) { WScript.Echo("RESULT no object"); WScript.Quit(1); }
)";

const char kEveryMethod[] = R"(
ax.Instance = WScript.Arguments(0);
step("Check", function () { return ax.Check(); });
step("OpenPipe", function () { return ax.OpenPipe("ORDERS"); });
step("SendData", function () { return ax.SendData(5, 2000, "ORDERS", "HELLO"); });
step("SendFile", function () { return ax.SendFile(99, 2000, "a.txt", "b.txt"); });
step("ReceiveFile", function () { return ax.ReceiveFile(99, 2000, "b.txt", "a.txt"); });
step("RunScript", function () { return ax.RunScript("job", 2000, "x"); });
step("CheckTerminal", function () { return ax.CheckTerminal(5); });
step("ClosePipe", function () { return ax.ClosePipe("ORDERS"); });
step("Start", function () { return ax.Start(); });
step("Stop", function () { return ax.Stop(); });
step("Version", function () { return ax.Version; });
WScript.Echo("RESULT " + out.join(" "));
)";

std::string qorlinkax_path() { return test::bin_dir() + "\\QorLinkAx.dll"; }

}  // namespace

// One test, because registration is the prefix's shared state: the real
// server registered and driven, then a copy alone (no QorLink beside it),
// to which a QorLink without SendData and Start is added.
TEST(QorLinkAxServer, RegisteredDrivenByScriptAndUnregistered) {
  ASSERT_EQ(regsvr32(qorlinkax_path()), 0);
  const std::wstring path = wide(qorlinkax_path());
  const std::wstring key = std::wstring(L"CLSID\\") + kClassId;
  struct Expected {
    std::wstring key, value;
  };
  const Expected table[] = {
      {L"QorTechnologies.QorLink.1", L"QorLink Class"},
      {L"QorTechnologies.QorLink.1\\CLSID", kClassId},
      {L"QorTechnologies.QorLink", L"QorLink Class"},
      {L"QorTechnologies.QorLink\\CLSID", kClassId},
      {L"QorTechnologies.QorLink\\CurVer", L"QorTechnologies.QorLink.1"},
      {key, L"QorLink Class"},
      {key + L"\\ProgID", L"QorTechnologies.QorLink.1"},
      {key + L"\\VersionIndependentProgID", L"QorTechnologies.QorLink"},
      {key + L"\\Programmable", L"(key)"},
      {key + L"\\InprocServer32", path},
      {key + L"\\Control", L"(key)"},
      {key + L"\\Insertable", L"(key)"},
      {key + L"\\ToolboxBitmap32", path + L", 101"},
      {key + L"\\MiscStatus", L"0"},
      {key + L"\\MiscStatus\\1", L"132497"},
      {key + L"\\TypeLib", kLibraryId},
      {key + L"\\Version", L"1.0"},
      {std::wstring(L"TypeLib\\") + kLibraryId + L"\\1.0", L"QorLinkAx 1.0 Type Library"},
  };
  for (const Expected& e : table) EXPECT_EQ(registry_value(e.key), e.value) << std::string(e.key.begin(), e.key.end());
  EXPECT_FALSE(value_exists(key + L"\\InprocServer32", L"ThreadingModel"));

  {
    // Defaults, the refused Id, and every method against the stand-in.
    ASSERT_EQ(platform::start_sockets(), 0);
    std::string instance = test::unique_name("QX");
    test::StandIn server(instance,
                         "--terminals 5 --udp " + std::to_string(test::free_port(platform::SocketKind::datagram)),
                         {"pipe|ORDERS|ORD|000"});
    ASSERT_TRUE(server.up());
    std::string script = std::string(kScriptHead) + R"(
step("ServerName", function () { return ax.ServerName; });
step("Instance", function () { return ax.Instance; });
step("Id", function () { return ax.Id; });
step("Id256", function () { ax.Id = 256; return "accepted"; });
step("IdAfter", function () { return ax.Id; });
step("Id0", function () { ax.Id = 0; ax.Id = 99; return ax.Id; });
)" + kEveryMethod;
    // SendData goes to terminal 5, known but never heard from: the
    // stand-in's default verdict, ACK. TF/FR/RS are refused by the stand-in
    // (-11); QX stops it.
    EXPECT_EQ(cscript(script, instance),
              "RESULT ServerName=. Instance=QORLINK Id=99 Id256!80004005 IdAfter=99 Id0=99 Check=1 OpenPipe=1 "
              "SendData=5 SendFile=-11 ReceiveFile=-11 RunScript=-11 CheckTerminal=1 ClosePipe=0 Start=1 Stop=1 "
              "Version=1.0.2");
    EXPECT_TRUE(server.process().wait(10000)) << "QX stopped the link server";
    platform::stop_sockets();
  }

  // A copy alone: no QorLink loads (the script host's folder and the
  // system's have none), so every method gives -100.
  test::TempFolder alone;
  fs::path copy = alone.path() / "QorLinkAx.dll";
  fs::copy_file(qorlinkax_path(), copy);
  ASSERT_EQ(regsvr32(copy.string()), 0);
  EXPECT_EQ(registry_value(key + L"\\InprocServer32"), wide(copy.string()));
  const std::string missing = cscript(std::string(kScriptHead) + kEveryMethod, "QORLINK");
  EXPECT_EQ(missing,
            "RESULT Check=-100 OpenPipe=-100 SendData=-100 SendFile=-100 ReceiveFile=-100 RunScript=-100 "
            "CheckTerminal=-100 ClosePipe=-100 Start=-100 Stop=-100 Version=1.0.2");
  // A QorLink arrives beside it while the object lives: the next call binds
  // it (found in its folder). This one lacks SendData and Start.
  const std::string partial = cscript(std::string(kScriptHead) + "ax.Instance = WScript.Arguments(0);\n" + R"(
step("Check", function () { return ax.Check(); });
var files = new ActiveXObject("Scripting.FileSystemObject");
step("copied", function () { files.CopyFile(WScript.Arguments(1), WScript.Arguments(2)); return 1; });
step("Check", function () { return ax.Check(); });
step("SendData", function () { return ax.SendData(5, 0, "ORDERS", "HELLO"); });
step("Stop", function () { return ax.Stop(); });
step("SendFile", function () { return ax.SendFile(5, 10, "a", "b"); });
step("CheckTerminal", function () { return ax.CheckTerminal(5); });
WScript.Echo("RESULT " + out.join(" "));
)",
                                      "QORLINK \"" + test::bin_dir() + "\\qorlink_partial.dll\" \"" +
                                          (alone.path() / "QorLink.dll").string() + "\"");
  EXPECT_EQ(partial,
            "RESULT Check=-100 copied=1 Check=1 SendData=-101 Stop=-101 SendFile=-101 CheckTerminal=1");

  ASSERT_EQ(regsvr32(copy.string(), true), 0);
  for (const Expected& e : table) EXPECT_EQ(registry_value(e.key), L"(none)") << std::string(e.key.begin(), e.key.end());
}

namespace {

// The server's own class factory, as COM would reach it, without the registry.
struct Server {
  explicit Server(const std::string& file = "QorLinkAx.dll") : module(LoadLibraryA(file.c_str())) {}
  HMODULE module;
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(WINAPI*)();
  GetClassObject get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  CanUnloadNow can_unload_now = reinterpret_cast<CanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));

  IDispatch* create() {
    IClassFactory* factory = nullptr;
    if (FAILED(get_class_object(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
    IDispatch* object = nullptr;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
    factory->Release();
    return object;
  }
};

DISPID dispid_of(IDispatch* object, const wchar_t* name) {
  DISPID id = -1;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

HRESULT put(IDispatch* object, const wchar_t* name, VARIANT value) {
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &named, 1, 1};
  return object->Invoke(dispid_of(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                        nullptr, nullptr, nullptr);
}

// Invokes a method by name with its arguments given in reverse, as
// DISPPARAMS holds them: its rc, or kNoRc when Invoke gave no number.
constexpr LONG kNoRc = -999;
LONG call_method(IDispatch* object, const wchar_t* name, std::vector<VARIANT> reversed = {}) {
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT rc;
  VariantInit(&rc);
  HRESULT hr = object->Invoke(dispid_of(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &rc,
                              nullptr, nullptr);
  return SUCCEEDED(hr) && rc.vt == VT_I4 ? rc.lVal : kNoRc;
}

VARIANT number(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// The shipped object from a copy of QorLinkAx, with the recording QorLink
// copied in beside it as QorLink.dll.
struct ShippedObject {
  test::TempFolder folder;
  HMODULE qorlink = nullptr;
  RecorderControls recorder;
  IDispatch* object = nullptr;

  ShippedObject() {
    fs::copy_file(qorlinkax_path(), folder.path() / "QorLinkAx.dll");
    fs::copy_file(test::bin_dir() + "\\qorlink_recorder.dll", folder.path() / "QorLink.dll");
    // Loaded first: QorLinkAx loads "QorLink.dll" by name, which finds a
    // module of that name already loaded before it searches the folders
    // (the test program's own holds the real QorLink).
    qorlink = LoadLibraryW((folder.path() / "QorLink.dll").wstring().c_str());
    recorder.log = reinterpret_cast<decltype(recorder.log)>(GetProcAddress(qorlink, "Recorder_Log"));
    recorder.reset = reinterpret_cast<decltype(recorder.reset)>(GetProcAddress(qorlink, "Recorder_Reset"));
    recorder.set_result =
        reinterpret_cast<decltype(recorder.set_result)>(GetProcAddress(qorlink, "Recorder_SetResult"));
    Server server((folder.path() / "QorLinkAx.dll").string());
    if (server.get_class_object) object = server.create();
  }
  ~ShippedObject() {
    if (object) object->Release();
  }

  std::string log() {
    char buffer[4096];
    recorder.log(buffer, sizeof buffer);
    return buffer;
  }
};

}  // namespace

// What the shared logic is tested for natively, held here by the object
// hosts create: the COM methods around it pass results and out parameters
// through as they should.
TEST(QorLinkAxServer, ShippedObjectAgainstTheRecordingQorLink) {
  CoInitialize(nullptr);
  {
    ShippedObject ax;
    ASSERT_TRUE(ax.qorlink && ax.recorder.log && ax.recorder.reset && ax.recorder.set_result);
    ASSERT_NE(ax.object, nullptr);
    ax.recorder.reset();

    // A failed wait (the recorder scribbles into its buffers) leaves the
    // host's out values as they were.
    for (LONG failure : {0, -1}) {
      SCOPED_TRACE(failure);
      ax.recorder.set_result("WaitData", failure);
      LONG terminal_id = 42;
      BSTR cmd = SysAllocString(L"old"), data = SysAllocString(L"kept");
      std::vector<VARIANT> args(5);
      for (VARIANT& a : args) VariantInit(&a);
      args[4].vt = VT_BSTR;
      args[4].bstrVal = SysAllocString(L"ORDERS");
      args[3].vt = VT_I4 | VT_BYREF;
      args[3].plVal = &terminal_id;
      args[2] = number(0);
      args[1].vt = VT_BSTR | VT_BYREF;
      args[1].pbstrVal = &cmd;
      args[0].vt = VT_BSTR | VT_BYREF;
      args[0].pbstrVal = &data;
      EXPECT_EQ(call_method(ax.object, L"WaitData", args), failure);
      EXPECT_EQ(terminal_id, 42);
      EXPECT_EQ(std::wstring(cmd), L"old");
      EXPECT_EQ(std::wstring(data), L"kept");
      SysFreeString(args[4].bstrVal);
      SysFreeString(cmd);
      SysFreeString(data);
    }

    // Start asks Check through the interface; only a Check that finds no
    // server leads to QorLink's Start.
    ax.recorder.reset();
    EXPECT_EQ(call_method(ax.object, L"Start", {number(2)}), 1);
    EXPECT_EQ(ax.log(), "Check .;QORLINK\n");
    ax.recorder.reset();
    ax.recorder.set_result("Check", 0);
    ax.recorder.set_result("Start", -5);
    EXPECT_EQ(call_method(ax.object, L"Start", {number(2)}), -5);
    EXPECT_EQ(ax.log(), "Check .;QORLINK\nStart .;QORLINK;2\n");

#ifndef _WIN64
    // An argument that cannot be converted (a text longer than a string can
    // hold, by its length prefix) is the exception result, not an
    // exception thrown out into the caller. Only a 32-bit process is sure
    // to be refused the memory for it: a 64-bit one gets it and then reads
    // the forged string past its end.
    qor::automation::com::IQorLink* typed = nullptr;
    ASSERT_EQ(ax.object->QueryInterface(qor::automation::com::kInterfaceId, reinterpret_cast<void**>(&typed)), S_OK);
    DWORD oversized[2] = {0xFFFFFFFEu, 0};
    LONG rc = 0;
    EXPECT_EQ(typed->OpenPipe(reinterpret_cast<BSTR>(&oversized[1]), &rc), S_OK);
    EXPECT_EQ(rc, -102);
    typed->Release();
#endif
  }
  CoUninitialize();
}

TEST(QorLinkAxServer, ClassFactoryAndUnloadCounts) {
  CoInitialize(nullptr);
  Server server;
  ASSERT_TRUE(server.module && server.get_class_object && server.can_unload_now);
  IClassFactory* factory = nullptr;
  EXPECT_EQ(server.get_class_object(IID_IDispatch, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(server.get_class_object(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(server.can_unload_now(), S_FALSE) << "a factory is alive";
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(server.can_unload_now(), S_FALSE) << "the server is locked";
  ASSERT_EQ(server.get_class_object(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(FALSE);
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  factory->Release();
  EXPECT_EQ(server.can_unload_now(), S_OK);

  IDispatch* ax = server.create();
  ASSERT_NE(ax, nullptr);
  EXPECT_EQ(server.can_unload_now(), S_FALSE) << "an object is alive";
  // The control interfaces are there; the extent persists alone.
  const IID control_interfaces[] = {IID_IViewObjectEx, IID_IViewObject2, IID_IViewObject, IID_IOleInPlaceObjectWindowless,
                                    IID_IOleInPlaceObject, IID_IOleWindow, IID_IOleInPlaceActiveObject, IID_IOleControl,
                                    IID_IOleObject, IID_IPersistStreamInit, IID_IPersist, IID_ISpecifyPropertyPages,
                                    IID_IQuickActivate, IID_IPersistStorage, IID_IDataObject, IID_IProvideClassInfo,
                                    IID_IProvideClassInfo2};
  for (const IID& iid : control_interfaces) {
    IUnknown* i = nullptr;
    EXPECT_EQ(ax->QueryInterface(iid, reinterpret_cast<void**>(&i)), S_OK);
    if (i) i->Release();
  }
  IOleObject* ole = nullptr;
  ASSERT_EQ(ax->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  SIZEL size = {1234, 567};
  EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &size), S_OK);
  DWORD misc = 0;
  ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
  EXPECT_EQ(misc, 132497u);
  ole->Release();
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(ax->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = 7;
  EXPECT_EQ(put(ax, L"Id", id), S_OK);
  EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
  persist->Release();
  ax->Release();

  IDispatch* other = server.create();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  LARGE_INTEGER start = {};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(persist->Load(stream), S_OK);
  persist->Release();
  stream->Release();
  ASSERT_EQ(other->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  SIZEL loaded = {};
  ole->GetExtent(DVASPECT_CONTENT, &loaded);
  EXPECT_EQ(loaded.cx, 1234);
  EXPECT_EQ(loaded.cy, 567);
  ole->Release();
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(other->Invoke(dispid_of(other, L"id"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                          nullptr, nullptr),
            S_OK);
  EXPECT_EQ(value.lVal, 99) << "Id is not persisted";
  other->Release();
  EXPECT_EQ(server.can_unload_now(), S_OK);
  CoUninitialize();
}

// The end of the road with a C++ host: a terminal's order reaches WaitData
// (by-reference out parameters through IDispatch::Invoke), and the answer
// given with SendData reaches the terminal.
TEST(QorLinkAxServer, WaitDataThroughInvokeReceivesAnOrderAndSendDataAnswersIt) {
  CoInitialize(nullptr);
  ASSERT_EQ(platform::start_sockets(), 0);
  std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
  std::string instance = test::unique_name("QW");
  {
    test::StandIn stand_in(instance, "--udp " + std::to_string(udp), {"pipe|ORDERS|ORD|000|Y"});
    ASSERT_TRUE(stand_in.up());
    Server server;
    IDispatch* ax = server.create();
    ASSERT_NE(ax, nullptr);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(wide(instance).c_str());
    EXPECT_EQ(put(ax, L"Instance", text), S_OK);
    VariantClear(&text);

    platform::Process terminal = platform::start_process(
        platform::quote_argument(test::bin_dir() + "\\qorterm.exe") + " --udp --port " + std::to_string(udp) +
            " --terminal 5 --answers 1 --linger 30000 ORD|2-BOXES",
        "");
    ASSERT_TRUE(terminal.started());

    // WaitData(pipeName, [out] TerminalID, TimeOut, [out] cmd, [out] data): arguments in reverse.
    LONG terminal_id = -1;
    BSTR cmd = nullptr, data = nullptr;
    VARIANT args[5];
    for (VARIANT& a : args) VariantInit(&a);
    args[4].vt = VT_BSTR;
    args[4].bstrVal = SysAllocString(L"ORDERS");
    args[3].vt = VT_I4 | VT_BYREF;
    args[3].plVal = &terminal_id;
    args[2].vt = VT_I4;
    args[2].lVal = 30000;
    args[1].vt = VT_BSTR | VT_BYREF;
    args[1].pbstrVal = &cmd;
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &data;
    DISPPARAMS params = {args, nullptr, 5, 0};
    VARIANT rc;
    VariantInit(&rc);
    EXPECT_EQ(ax->Invoke(dispid_of(ax, L"WaitData"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &rc,
                         nullptr, nullptr),
              S_OK);
    EXPECT_EQ(rc.lVal, 7);
    EXPECT_EQ(terminal_id, 5);
    ASSERT_TRUE(cmd && data);
    EXPECT_EQ(std::wstring(cmd), L"OR");
    EXPECT_EQ(std::wstring(data), L"2-BOXES");
    SysFreeString(args[4].bstrVal);
    SysFreeString(cmd);
    SysFreeString(data);

    // SendData(TerminalID, TimeOut, cmd, data)
    VARIANT send[4];
    for (VARIANT& a : send) VariantInit(&a);
    send[3].vt = VT_I4;
    send[3].lVal = terminal_id;
    send[2].vt = VT_I4;
    send[2].lVal = 5000;
    send[1].vt = VT_BSTR;
    send[1].bstrVal = SysAllocString(L"ORDERS");
    send[0].vt = VT_BSTR;
    send[0].bstrVal = SysAllocString(L"ACCEPTED");
    DISPPARAMS send_params = {send, nullptr, 4, 0};
    VariantInit(&rc);
    EXPECT_EQ(ax->Invoke(dispid_of(ax, L"senddata"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &send_params,
                         &rc, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(rc.lVal, 8);
    for (VARIANT& a : send) VariantClear(&a);
    std::uint32_t code = 1;
    EXPECT_TRUE(terminal.wait(40000, &code));
    EXPECT_EQ(code, 0u) << "the terminal got the answer";
    ax->Release();
  }
  platform::stop_sockets();
  CoUninitialize();
}
