// WebPost.ocx as the platform uses it: registered by regsvr32, created by
// ProgID from JScripts run by cscript against the loopback form server, and
// the server's own unload count while a post runs on its own thread.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_support.h"
#include "tests/webpost/form_server.h"

using namespace qor;

namespace {

using test::HttpReply;
using test::HttpRequest;

const wchar_t kClassId[] = L"{77FACEC4-8FAE-4297-8A6C-705D6328C218}";
const wchar_t kLibraryId[] = L"{D9D69C9F-4742-465F-B026-797EC1C05BA3}";
const GUID kClass = {0x77FACEC4, 0x8FAE, 0x4297, {0x8A, 0x6C, 0x70, 0x5D, 0x63, 0x28, 0xC2, 0x18}};

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The default value of a key under HKEY_CLASSES_ROOT; "(none)" when the key
// is missing, "(key)" for a key without a default value.
std::wstring registry_value(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return L"(none)";
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
  LONG status = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return L"(key)";
  return buffer;
}

int run(const std::string& command) { return std::system(("\"" + command + "\"").c_str()); }

std::string ocx_path() { return test::bin_dir() + "\\WebPost.ocx"; }

int regsvr32(bool remove = false) {
  return run(std::string("regsvr32 /s ") + (remove ? "/u " : "") + "\"" + ocx_path() + "\"");
}

// Runs a JScript with cscript and gives its "RESULT ..." line.
std::string cscript(const std::string& script, const std::string& arguments) {
  std::string file = test::bin_dir() + "\\" + test::unique_name("wp") + ".js";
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

// Every step is caught: an uncaught script error would end cscript silently
// (and with exit code 0 under Wine). Arguments: the form's URL, the base
// address.
const char kScriptHead[] = R"(
var out = [];
function step(name, f) {
  try { out.push(name + "=" + f()); }
  catch (e) { out.push(name + "!" + (e.number >>> 0).toString(16) + ":" + e.description); }
}
var c = null;
try { c = new ActiveXObject("WebPost.ConnectControl"); } catch (e) {}
if (c == null) { WScript.Echo("RESULT no object"); WScript.Quit(1); }
var url = WScript.Arguments(0), base = WScript.Arguments(1);
function fields() {
  var list = [];
  for (var i = 1; i <= c.NbrField; ++i) list.push(c.GetFieldName(i) + ":" + c.GetValue(c.GetFieldName(i)));
  return list.join(",");
}
)";

HttpReply order_site(const HttpRequest& request) {
  HttpReply reply;
  if (request.method == "GET" && request.path() == "/app/form") {
    reply.body = "<html><form name=\"order\" action=\"post.asp\">\r\n<input name=\"id\" value=\"A-17\">\r\n"
                 "<input name=\"qty\" value=\"3\">\r\n</form></html>";
  } else if (request.method == "POST" && request.path() == "/app/post.asp") {
    reply.body = "<form name=\"next\" action=\"next.asp\"><input name=\"result\" value=\"got " + request.body + "\">";
  } else if (request.path() == "/app/broken") {
    reply.body = "<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2>";
  } else {
    reply.status = 404;
    reply.reason = "Not Found";
  }
  return reply;
}

IDispatch* to_terminate = nullptr;

void CALLBACK terminate_on_timer(HWND, UINT, UINT_PTR, DWORD) {
  DISPID id = -1;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Terminate")};
  to_terminate->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  to_terminate->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

}  // namespace

// One test, because registration is the prefix's shared state.
TEST(WebPostControl, RegisteredDrivenByScriptsAndUnregistered) {
  ASSERT_EQ(regsvr32(), 0);
  const std::wstring path = wide(ocx_path());
  const std::wstring key = std::wstring(L"CLSID\\") + kClassId;
  struct Expected {
    std::wstring key, value;
  };
  const Expected table[] = {
      {L"WebPost.ConnectControl\\CLSID", kClassId},
      {key + L"\\ProgID", L"WebPost.ConnectControl"},
      {key + L"\\InprocServer32", path},
      {key + L"\\Control", L"(key)"},
      {key + L"\\ToolboxBitmap32", path + L", 101"},
      // A visible control that wants its client site first.
      {key + L"\\MiscStatus\\1", L"131473"},
      {key + L"\\TypeLib", kLibraryId},
      {std::wstring(L"TypeLib\\") + kLibraryId + L"\\1.0", L"WebPost"},
  };
  for (const Expected& e : table) EXPECT_EQ(registry_value(e.key), e.value) << narrow(e.key);

  test::FormServer server(order_site);
  const std::string arguments = server.base_url() + "/app/form " + server.base_url() + "/app/";

  // The whole conversation; Connect before both addresses fetches nothing.
  EXPECT_EQ(cscript(std::string(kScriptHead) + R"(
step("early", function () { c.URL = url; c.Connect(); return c.NbrField + "/" + c.ErrMessage; });
step("connect", function () { c.HttpAddress = base; return typeof c.Connect() + "/" + c.InProcess; });
step("fields", fields);
step("update", function () { return typeof c.UpdateValue("QTY", "12 & 1/2"); });
step("post", function () { return typeof c.PostAnswer(); });
step("reply", fields);
step("error", function () { return "[" + c.ErrMessage + "]"; });
WScript.Echo("RESULT " + out.join(" "));
)", arguments),
            "RESULT early=0/ connect=undefined/false fields=FORM:post.asp,id:A-17,qty:3 update=undefined "
            "post=undefined reply=FORM:next.asp,result:got id=A-17&qty=12+%26+1%2F2 error=[]");
  EXPECT_EQ(server.requests().size(), 2u);

  // A script that only polls: it reads InProcess until the transfer is
  // over, then the fields; a malformed page raises GetDataLine's error.
  EXPECT_EQ(cscript(std::string(kScriptHead) + R"(
c.HttpAddress = base;
c.URL = url;
c.Connect();
step("poll", function () { var n = 0; while (c.InProcess && n < 1000000) ++n; return c.NbrField; });
step("post", function () { c.PostAnswer(); var n = 0; while (c.InProcess && n < 1000000) ++n; return fields(); });
c.URL = base + "broken";
c.Connect();
step("broken", function () { return c.ErrMessage; });
step("again", function () { return c.GetDataLine(); });
step("clear", function () { c.ClearError(); return "[" + c.ErrMessage + "]"; });
WScript.Echo("RESULT " + out.join(" "));
)", arguments),
            "RESULT poll=3 post=FORM:next.asp,result:got id=A-17&qty=3 "
            "broken=(5) Malformed page: a quoted attribute value has no closing quote "
            "again!800a0005:Malformed page: a quoted attribute value has no closing quote clear=[]");

  ASSERT_EQ(regsvr32(true), 0);
  for (const Expected& e : table) EXPECT_EQ(registry_value(e.key), L"(none)") << narrow(e.key);
}

// A post left running on its own thread keeps the module loaded.
TEST(WebPostControl, APostStillRunningKeepsTheModule) {
  CoInitialize(nullptr);
  HMODULE module = LoadLibraryA("WebPost.ocx");
  ASSERT_NE(module, nullptr);
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(WINAPI*)();
  auto get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  auto can_unload_now = reinterpret_cast<CanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_TRUE(get_class_object && can_unload_now);

  // The server holds the post until the test lets it go.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  test::FormServer server([release](const HttpRequest& request) {
    HttpReply reply;
    if (request.method == "POST") WaitForSingleObject(release, 30000);
    reply.body = "<form name=\"f\" action=\"post.asp\"><input name=\"a\" value=\"1\">";
    return reply;
  });
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class_object(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* control = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control)), S_OK);
  factory->Release();
  auto call = [&](const wchar_t* name, WORD flags, VARIANT* argument) {
    DISPID id = -1;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << narrow(name);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {argument, argument ? &named : nullptr, argument ? 1u : 0u, argument ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    return hr;
  };
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(wide(server.base_url() + "/").c_str());
  EXPECT_EQ(call(L"HttpAddress", DISPATCH_PROPERTYPUT, &text), S_OK);
  EXPECT_EQ(call(L"URL", DISPATCH_PROPERTYPUT, &text), S_OK);
  VariantClear(&text);
  EXPECT_EQ(call(L"Connect", DISPATCH_METHOD, nullptr), S_OK);

  // The post is cut short by Terminate from inside the wait's pump: a
  // timer message of this thread does it.
  to_terminate = control;
  UINT_PTR timer = SetTimer(nullptr, 0, 200, terminate_on_timer);
  EXPECT_EQ(call(L"PostAnswer", DISPATCH_METHOD, nullptr), S_OK);
  KillTimer(nullptr, timer);
  control->Release();
  EXPECT_EQ(can_unload_now(), S_FALSE) << "the cancelled post's thread still waits for the server";
  SetEvent(release);
  // The thread ends once its request is answered (the connection itself may
  // stay in the platform's pool): a bounded wait for the module's answer.
  HRESULT unload = S_FALSE;
  for (int i = 0; i < 3000 && unload != S_OK; ++i) {
    unload = can_unload_now();
    if (unload != S_OK) WaitForSingleObject(GetCurrentThread(), 10);
  }
  EXPECT_EQ(unload, S_OK);
  CloseHandle(release);
  CoUninitialize();
}
