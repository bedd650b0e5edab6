// WebPost.ocx placed on a window of the test's own, as a form container
// places a control: client site first, then in-place activation through the
// site's IOleInPlaceSite. The status line is read back from the control's
// child window while Connect runs against the loopback form server.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/webpost/form_server.h"

using namespace qor;

namespace {

using test::HttpReply;
using test::HttpRequest;

const GUID kClass = {0x77FACEC4, 0x8FAE, 0x4297, {0x8A, 0x6C, 0x70, 0x5D, 0x63, 0x28, 0xC2, 0x18}};

// Converts each wide character to one byte by plain truncation, so only ASCII text comes through
// unchanged; every text this test compares is ASCII.
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Reads at most 511 characters plus the terminator, so a longer text would come back cut; a window
// with no text gives "".
std::string window_text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return narrow(text);
}

// The smallest container that places a control in place: its window, and
// where on it the control goes.
class Site final : public IOleClientSite, public IOleInPlaceSite {
 public:
  // Keeps the host window and the rectangle that GetWindow and GetWindowContext later hand to the
  // control.
  Site(HWND window, RECT position) : window_(window), position_(position) {}

  // Raised by OnInPlaceActivate and OnInPlaceDeactivate, so the tests can check that the control
  // told the site exactly once each way.
  int activations = 0, deactivations = 0;

  // Hands out the IOleClientSite pointer for IUnknown as well, so both requests give the same
  // pointer; IOleWindow maps to IOleInPlaceSite because that interface derives from it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
      *object = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
      *object = static_cast<IOleInPlaceSite*>(this);
    else
      return E_NOINTERFACE;
    // Every successful query adds one reference, which the control must give back through Release
    // for references to return to zero.
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack, longer than the control; the count shows
  // whether the control gave back every reference it took.
  LONG references = 0;
  // Nothing is deleted at zero: the site lives on the test's stack, and only the counter is
  // checked.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  // The out pointer is set to null before failing, so a control that ignores the error reads null
  // rather than an old value.
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    *moniker = nullptr;
    return E_NOTIMPL;
  }
  // No container is offered, so the control sees this site as standing alone.
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // Always agrees, so DoVerb goes on to call OnInPlaceActivate.
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
    ++activations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  // Frame and document both come back null, which leaves the control only the host window;
  // position and clip are both the rectangle from construction, e.g. {10, 20, 310, 44} in the
  // first test.
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
    *frame = nullptr;
    *document = nullptr;
    *position = position_;
    *clip = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    ++deactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  // Position changes the control asks for are refused, so the label moves only when the test calls
  // SetObjectRects.
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return E_NOTIMPL; }

 private:
  HWND window_;
  RECT position_;
};

// Every text the label's window takes, as the window itself gives it back.
std::vector<std::string> shown;
// Holds the label's original window procedure while recording_procedure is installed; the test
// puts it back before moving the label.
WNDPROC label_procedure = nullptr;

// The original procedure runs first, so what is recorded is the text the window actually stored
// after WM_SETTEXT, not the raw argument.
LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  LRESULT result = CallWindowProcW(label_procedure, window, message, w, l);
  if (message == WM_SETTEXT) shown.push_back(window_text(window));
  return result;
}

// Looks up the member's DISPID by name on each call, then invokes it with at most one positional
// argument.
HRESULT invoke(IDispatch* control, const wchar_t* name, WORD flags, VARIANT* argument = nullptr,
               VARIANT* result = nullptr) {
  DISPID id = -1;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // A property put must name its single argument DISPID_PROPERTYPUT; gets and method calls pass no
  // named arguments.
  DISPID named = DISPID_PROPERTYPUT;
  bool put = flags == DISPATCH_PROPERTYPUT;
  // The fields are arguments, named ids, argument count and named count, in that order; a put with
  // one value gives counts 1 and 1, while Connect with no argument gives 0 and 0.
  DISPPARAMS params = {argument, put ? &named : nullptr, argument ? 1u : 0u, put ? 1u : 0u};
  VARIANT ignored;
  VariantInit(&ignored);
  // When the caller wants no result, a local VARIANT takes it and is cleared afterwards, so a
  // returned string is freed.
  hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result : &ignored, nullptr, nullptr);
  VariantClear(&ignored);
  return hr;
}

// The BSTR is built from a widened copy, so only ASCII values cross unchanged; VariantClear frees
// it once the put returns.
HRESULT put_text(IDispatch* control, const wchar_t* name, const std::string& value) {
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(wide(value).c_str());
  HRESULT hr = invoke(control, name, DISPATCH_PROPERTYPUT, &text);
  VariantClear(&text);
  return hr;
}

// VariantInit sets the type to VT_EMPTY, so a failed get, or a get that returns something other
// than VT_I4, yields -1.
LONG number_property(IDispatch* control, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  invoke(control, name, DISPATCH_PROPERTYGET, nullptr, &value);
  return value.vt == VT_I4 ? value.lVal : -1;
}

// One form with a single input sits at /app/form; every other path, e.g. /app/missing, gets 404
// "Not Found", which the first test reads back on the label as "(404) Not Found".
HttpReply order_site(const HttpRequest& request) {
  HttpReply reply;
  if (request.path() == "/app/form") {
    reply.body = "<form name=\"order\" action=\"post.asp\"><input name=\"id\" value=\"A-17\"></form>";
  } else {
    reply.status = 404;
    reply.reason = "Not Found";
  }
  return reply;
}

// The control from the module's own class factory (no registration needed).
IDispatch* create_control(HMODULE module) {
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  // A module without this export gives nullptr, and the caller's assertion stops the test.
  auto get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (!get_class_object) return nullptr;
  IClassFactory* factory = nullptr;
  if (FAILED(get_class_object(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  IDispatch* control = nullptr;
  // The result is not checked: control stays null unless CreateInstance fills it, and every caller
  // asserts it is non-null.
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
  factory->Release();
  return control;
}

// Calls after the first find the class already registered, and RegisterClassW's result is ignored,
// so each call still creates a visible 400 by 200 window of that class at the screen origin.
HWND make_host_window() {
  WNDCLASSW host = {};
  host.lpfnWndProc = DefWindowProcW;
  host.hInstance = GetModuleHandleW(nullptr);
  host.lpszClassName = L"WebPostTestForm";
  RegisterClassW(&host);
  return CreateWindowExW(0, L"WebPostTestForm", L"Order form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 200,
                         nullptr, nullptr, host.hInstance, nullptr);
}

}  // namespace

TEST(WebPostControlOnAWindow, TheStatusLineShowsInAChildWindowOfTheForm) {
  CoInitialize(nullptr);
  HMODULE module = LoadLibraryA("WebPost.ocx");
  ASSERT_NE(module, nullptr);
  HWND form = make_host_window();
  ASSERT_NE(form, nullptr);
  IDispatch* control = create_control(module);
  ASSERT_NE(control, nullptr);

  IOleObject* ole = nullptr;
  IOleInPlaceObject* in_place = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)), S_OK);
  DWORD misc = 0;
  ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
  // The control must ask to be shown, since the test reads its status line from a visible child
  // window.
  EXPECT_EQ(misc & OLEMISC_INVISIBLEATRUNTIME, 0u) << "the label is seen at run time";
  // This bit asks containers to call SetClientSite before InitNew, which is the order of the steps
  // that follow.
  EXPECT_NE(misc & OLEMISC_SETCLIENTSITEFIRST, 0u);

  // Placed as a container places it.
  const RECT position = {10, 20, 310, 44};
  Site site(form, position);
  ASSERT_EQ(ole->SetClientSite(&site), S_OK);
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(persist->InitNew(), S_OK);
  persist->Release();
  HWND label = nullptr;
  // Before in-place activation the control has no label window to give.
  EXPECT_EQ(in_place->GetWindow(&label), E_FAIL) << "no window before activation";
  RECT caller_rect = position;
  // Passes the same rectangle the site reports from GetWindowContext, so both sources agree on
  // where the label goes.
  ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form, &caller_rect), S_OK);
  EXPECT_EQ(site.activations, 1);
  ASSERT_EQ(in_place->GetWindow(&label), S_OK);
  ASSERT_TRUE(IsWindow(label));
  EXPECT_EQ(GetParent(label), form);
  EXPECT_TRUE(IsWindowVisible(label));
  RECT placed{};
  GetWindowRect(label, &placed);
  // GetWindowRect gives screen coordinates; mapping both corners into the form's client area makes
  // them comparable with the rectangle handed to the site.
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 20);
  EXPECT_EQ(placed.right, 310);
  EXPECT_EQ(placed.bottom, 44);
  EXPECT_EQ(window_text(label), "");
  // Subclasses the label so that every WM_SETTEXT lands in shown; the returned old procedure is
  // kept so recording_procedure can pass messages on.
  label_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_procedure)));

  // A fetch: the transfer's stages appear one after another, and the line
  // is cleared once the page is in.
  shown.clear();
  test::FormServer server(order_site);
  EXPECT_EQ(put_text(control, L"HttpAddress", server.base_url() + "/app/"), S_OK);
  EXPECT_EQ(put_text(control, L"URL", server.base_url() + "/app/form"), S_OK);
  EXPECT_EQ(invoke(control, L"Connect", DISPATCH_METHOD), S_OK);
  // The form itself is counted along with its single input, so one input gives 2.
  EXPECT_EQ(number_property(control, L"NbrField"), 2);
  // The seven transfer stages in order, then the line set to empty twice before Connect returns.
  const std::vector<std::string> expected = {"Looking up the Host ...",
                                             "Host Found",
                                             "Connection to the Host",
                                             "Connected to the Host",
                                             "Requesting ...",
                                             "Request sent successfully",
                                             "Receiving Response ...",
                                             "",
                                             ""};
  EXPECT_EQ(shown, expected);

  // An error stays on the line until ClearText.
  EXPECT_EQ(put_text(control, L"URL", server.base_url() + "/app/missing"), S_OK);
  EXPECT_EQ(invoke(control, L"Connect", DISPATCH_METHOD), S_OK);
  // After a failed fetch the error text stays on the label, in the form "(code) reason".
  EXPECT_EQ(window_text(label), "(404) Not Found");
  EXPECT_EQ(invoke(control, L"ClearText", DISPATCH_METHOD), S_OK);
  EXPECT_EQ(window_text(label), "");

  // The container moves it, then takes it off the form.
  SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(label_procedure));
  const RECT moved = {5, 60, 205, 80};
  // Position and clip are moved together; only the new top-left corner is compared below.
  EXPECT_EQ(in_place->SetObjectRects(&moved, &moved), S_OK);
  GetWindowRect(label, &placed);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 5);
  EXPECT_EQ(placed.top, 60);
  EXPECT_EQ(in_place->InPlaceDeactivate(), S_OK);
  // In-place deactivation destroys the label's window and tells the site once.
  EXPECT_FALSE(IsWindow(label));
  EXPECT_EQ(site.deactivations, 1);

  in_place->Release();
  // Close and then SetClientSite(nullptr) make the control let go of the site, so the count can be
  // checked before the control itself is released.
  ole->Close(OLECLOSE_NOSAVE);
  ole->SetClientSite(nullptr);
  EXPECT_EQ(site.references, 0) << "every reference on the site is given back";
  ole->Release();
  control->Release();
  DestroyWindow(form);
  CoUninitialize();
}

// The form is closed under the placed control, taking the label with it:
// the control forgets the window and can be placed on another form.
TEST(WebPostControlOnAWindow, AFormDestroyedUnderTheLabelLeavesTheControlWhole) {
  CoInitialize(nullptr);
  HMODULE module = LoadLibraryA("WebPost.ocx");
  ASSERT_NE(module, nullptr);
  IDispatch* control = create_control(module);
  ASSERT_NE(control, nullptr);
  IOleObject* ole = nullptr;
  IOleInPlaceObject* in_place = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)), S_OK);

  RECT position = {0, 0, 200, 20};
  HWND first_form = make_host_window();
  Site first(first_form, position);
  // No SetClientSite call comes before this: the site reaches the control only through DoVerb, and
  // the label appears on first_form.
  ASSERT_EQ(ole->DoVerb(OLEIVERB_SHOW, nullptr, &first, 0, first_form, &position), S_OK);
  HWND label = nullptr;
  ASSERT_EQ(in_place->GetWindow(&label), S_OK);
  // Destroying a parent window destroys its child, so the label goes with the form.
  DestroyWindow(first_form);
  EXPECT_FALSE(IsWindow(label));
  EXPECT_EQ(in_place->GetWindow(&label), E_FAIL) << "no dead window is handed out";
  EXPECT_EQ(invoke(control, L"ClearText", DISPATCH_METHOD), S_OK) << "a text for the gone window goes nowhere";

  HWND second_form = make_host_window();
  Site second(second_form, position);
  // Showing on a new site must end the first placement: the first site is told of deactivation and
  // gets back all its references.
  ASSERT_EQ(ole->DoVerb(OLEIVERB_SHOW, nullptr, &second, 0, second_form, &position), S_OK);
  EXPECT_EQ(first.deactivations, 1) << "the first site is told and let go";
  EXPECT_EQ(first.references, 0);
  ASSERT_EQ(in_place->GetWindow(&label), S_OK);
  EXPECT_TRUE(IsWindow(label));
  EXPECT_EQ(GetParent(label), second_form);

  in_place->Release();
  ole->Close(OLECLOSE_NOSAVE);
  ole->Release();
  control->Release();
  // Checked only after the control's last release, since this test never calls
  // SetClientSite(nullptr).
  EXPECT_EQ(second.references, 0);
  DestroyWindow(second_form);
  CoUninitialize();
}

// A container that draws the control itself (a form designer) gets the
// status line drawn into its device context.
TEST(WebPostControlOnAWindow, DrawnByTheContainerWithoutAWindow) {
  CoInitialize(nullptr);
  HMODULE module = LoadLibraryA("WebPost.ocx");
  ASSERT_NE(module, nullptr);
  IDispatch* control = create_control(module);
  ASSERT_NE(control, nullptr);
  IViewObject* view = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);

  // The text of a failed fetch (a closed port), drawn in black on white:
  // the bitmap has dark pixels where there were none.
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  EXPECT_EQ(put_text(control, L"HttpAddress", closed), S_OK);
  EXPECT_EQ(put_text(control, L"URL", closed), S_OK);
  EXPECT_EQ(invoke(control, L"Connect", DISPATCH_METHOD), S_OK);

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The 300 by 24 bitmap matches the bounds given to Draw; the screen DC is needed only to make
  // compatible objects and is released right after.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 24);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, 300, 24};
  // A white fill plus black text color means a count of exactly black pixels starts at 0, so any
  // black pixel after Draw comes from the control.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  // Scans all 7200 pixels and counts only exact black, so anti-aliased grey edges of the text are
  // not counted.
  auto dark_pixels = [&] {
    int dark = 0;
    for (int x = 0; x < 300; ++x)
      for (int y = 0; y < 24; ++y)
        if (GetPixel(dc, x, y) == RGB(0, 0, 0)) ++dark;
    return dark;
  };
  EXPECT_EQ(dark_pixels(), 0);
  RECTL bounds = {0, 0, 300, 24};
  // lindex -1 asks for the whole object; the control has no window, so the text can reach the
  // bitmap only through dc within bounds.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
  EXPECT_GT(dark_pixels(), 0) << "the error text is drawn";
  // The old bitmap is selected back in before the new one is deleted, because a bitmap still
  // selected into a DC cannot be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);

  view->Release();
  control->Release();
  CoUninitialize();
}
