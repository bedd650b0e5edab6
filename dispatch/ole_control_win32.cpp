/*
 * OleControl answers the OLE control interfaces for one ControlClass, around face_, which does the
 * control's window and drawing. Its shared state is site_ (the client site), in_place_site_ (held
 * only while active in place), view_sink_, and extent_ with dirty_. A container hands over its
 * site through SetClientSite or QuickActivate. DoVerb then activates the control in place, which
 * creates face_ inside the site's window, and InPlaceDeactivate, Close or the destructor tear that
 * down. Only the extent is persisted, as one fixed record, either straight to a stream or to a
 * "Contents" stream of a storage. Moniker, data transfer and advise connections return
 * not-implemented or not-supported codes.
 */
#include "dispatch/ole_control_win32.h"

#include "dispatch/com_server_win32.h"

namespace qor::dispatch::com {

namespace {

// The persisted state: a format number, then "_cx" and "_cy".
struct SavedExtent {
  // Written and read raw, so field order and sizes are the saved format; changing them makes
  // earlier saves unreadable.
  DWORD format;
  LONG cx;
  LONG cy;
};
// Load rejects any record whose first field is not this number.
constexpr DWORD kSavedFormat = 0x00010000;

constexpr wchar_t kStorageStream[] = L"Contents";

bool shows_itself(LONG verb) {
  // Each of these verbs leads to in-place activation.
  return verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW || verb == OLEIVERB_INPLACEACTIVATE ||
         verb == OLEIVERB_UIACTIVATE;
}

}  // namespace

// Counted as live until destruction; the extent is the class default until Load or SetExtent
// changes it.
OleControl::OleControl(const ControlClass& cls) : class_(cls), extent_(cls.default_extent) { object_created(); }

OleControl::~OleControl() {
  // Deactivated before the references go, so the in-place site hears of it while it is still held.
  InPlaceDeactivate();
  if (site_) site_->Release();
  if (view_sink_) view_sink_->Release();
  object_destroyed();
}

void* OleControl::control_interface(REFIID iid) {
  // Null means not supported. The double casts for IPersist and IOleWindow choose one of the
  // several bases that share those interfaces.
  if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2))
    return static_cast<IProvideClassInfo2*>(this);
  if (IsEqualIID(iid, IID_IPersistStreamInit)) return static_cast<IPersistStreamInit*>(this);
  if (IsEqualIID(iid, IID_IPersist)) return static_cast<IPersist*>(static_cast<IPersistStreamInit*>(this));
  if (IsEqualIID(iid, IID_IPersistStorage)) return static_cast<IPersistStorage*>(this);
  if (IsEqualIID(iid, IID_IOleControl)) return static_cast<IOleControl*>(this);
  if (IsEqualIID(iid, IID_IOleObject)) return static_cast<IOleObject*>(this);
  if (IsEqualIID(iid, IID_IOleInPlaceObjectWindowless) || IsEqualIID(iid, IID_IOleInPlaceObject))
    return static_cast<IOleInPlaceObjectWindowless*>(this);
  if (IsEqualIID(iid, IID_IOleWindow)) return static_cast<IOleWindow*>(static_cast<IOleInPlaceObjectWindowless*>(this));
  if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) return static_cast<IOleInPlaceActiveObject*>(this);
  if (IsEqualIID(iid, IID_IViewObjectEx) || IsEqualIID(iid, IID_IViewObject2) || IsEqualIID(iid, IID_IViewObject))
    return static_cast<IViewObjectEx*>(this);
  if (IsEqualIID(iid, IID_ISpecifyPropertyPages)) return static_cast<ISpecifyPropertyPages*>(this);
  if (IsEqualIID(iid, IID_IQuickActivate)) return static_cast<IQuickActivate*>(this);
  if (IsEqualIID(iid, IID_IDataObject)) return static_cast<IDataObject*>(this);
  return nullptr;
}

void OleControl::show_text(const std::wstring& text) {
  face_.set_text(text);
  // Only a control without a window asks the view sink to redraw it.
  if (!face_.handle() && view_sink_) view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
}

// --- class information ------------------------------------------------------

HRESULT OleControl::GetClassInfo(ITypeInfo** info) {
  return TypeInfoDispatch::class_info(own_module_path(), class_.clsid, info);
}
HRESULT OleControl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  // Only the default source dispatch kind is answered; a class without an events GUID gives
  // E_NOTIMPL, with *guid left at GUID_NULL.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  if (IsEqualGUID(class_.events, GUID_NULL)) return E_NOTIMPL;
  *guid = class_.events;
  return S_OK;
}

// --- persistence -----------------------------------------------------------

HRESULT OleControl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = class_.clsid;
  return S_OK;
}
HRESULT OleControl::IsDirty() { return dirty_ ? S_OK : S_FALSE; }
HRESULT OleControl::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  SavedExtent saved{};
  ULONG read = 0;
  HRESULT hr = stream->Read(&saved, sizeof saved, &read);
  if (FAILED(hr)) return hr;
  // A short read or a wrong format fails without touching extent_.
  if (read != sizeof saved || saved.format != kSavedFormat) return E_FAIL;
  extent_ = {saved.cx, saved.cy};
  dirty_ = false;
  return S_OK;
}
HRESULT OleControl::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  SavedExtent saved{kSavedFormat, extent_.cx, extent_.cy};
  HRESULT hr = stream->Write(&saved, sizeof saved, nullptr);
  // dirty_ is cleared only when the write succeeded and the caller asked for it.
  if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
  return hr;
}
HRESULT OleControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // Always exactly one record.
  size->QuadPart = sizeof(SavedExtent);
  return S_OK;
}
HRESULT OleControl::InitNew() { return S_OK; }
HRESULT OleControl::InitNew(IStorage* storage) { return storage ? S_OK : E_POINTER; }
HRESULT OleControl::Load(IStorage* storage) {
  if (!storage) return E_POINTER;
  IStream* stream = nullptr;
  HRESULT hr = storage->OpenStream(kStorageStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (FAILED(hr)) return hr;
  hr = Load(stream);
  stream->Release();
  return hr;
}
HRESULT OleControl::Save(IStorage* storage, BOOL) {
  if (!storage) return E_POINTER;
  IStream* stream = nullptr;
  // STGM_CREATE replaces an existing Contents stream; the save always clears dirty_, whatever the
  // ignored flag says.
  HRESULT hr = storage->CreateStream(kStorageStream, STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  hr = Save(stream, TRUE);
  stream->Release();
  return hr;
}
HRESULT OleControl::SaveCompleted(IStorage*) { return S_OK; }
HRESULT OleControl::HandsOffStorage() { return S_OK; }

// --- IOleControl -----------------------------------------------------------

HRESULT OleControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  // No mnemonics.
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}
HRESULT OleControl::OnMnemonic(MSG*) { return E_NOTIMPL; }
HRESULT OleControl::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT OleControl::FreezeEvents(BOOL) { return S_OK; }

// --- IOleObject ------------------------------------------------------------

HRESULT OleControl::SetClientSite(IOleClientSite* site) {
  // AddRef before Release, so setting the same site again never drops it to zero.
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}
HRESULT OleControl::GetClientSite(IOleClientSite** site) {
  // A control without a site returns S_OK with a null pointer.
  if (!site) return E_POINTER;
  *site = site_;
  if (site_) site_->AddRef();
  return S_OK;
}
HRESULT OleControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
HRESULT OleControl::Close(DWORD) { return InPlaceDeactivate(); }
HRESULT OleControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT OleControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT OleControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT OleControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}
// A positive verb gives OLEOBJ_S_INVALIDVERB, which is a success code.
HRESULT OleControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) {
  // Verbs of its own: none.
  if (verb > 0) return OLEOBJ_S_INVALIDVERB;
  // An invisible control has nothing to show or activate.
  if (invisible_at_run_time()) return S_OK;
  if (shows_itself(verb)) return activate_in_place(site, parent, rect);
  // HIDE only hides an existing window; other negative verbs do nothing and return S_OK.
  if (verb == OLEIVERB_HIDE && face_.handle()) ShowWindow(face_.handle(), SW_HIDE);
  return S_OK;
}

HRESULT OleControl::activate_in_place(IOleClientSite* site, HWND parent, LPCRECT rect) {
  if (face_.handle()) {
    // Active already: shown again, and moved when the caller says where.
    if (rect) face_.move(*rect);
    ShowWindow(face_.handle(), SW_SHOWNA);
    return S_OK;
  }
  // Its window went with the container's window: the old site is told and
  // let go before the control is placed again.
  if (in_place_site_) InPlaceDeactivate();
  // Without a site in the call, the stored client site is used.
  if (!site) site = site_;
  if (!site) return E_UNEXPECTED;
  IOleInPlaceSite* in_place = nullptr;
  if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) return E_NOINTERFACE;
  // Only S_OK permits activation; S_FALSE is refused as well.
  if (in_place->CanInPlaceActivate() != S_OK) {
    in_place->Release();
    return E_FAIL;
  }
  // From here on, every failure must call OnInPlaceDeactivate to undo this call, as the path at
  // the window creation does.
  HRESULT hr = in_place->OnInPlaceActivate();
  if (FAILED(hr)) {
    in_place->Release();
    return hr;
  }
  // Where: the site's window and position; the caller's when the site has none.
  HWND window = nullptr;
  if (FAILED(in_place->GetWindow(&window)) || !window) window = parent;
  RECT position = rect ? *rect : RECT{0, 0, 0, 0};
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT site_position{}, clip{};
  OLEINPLACEFRAMEINFO frame_info{};
  frame_info.cb = sizeof frame_info;
  // The site's own position is preferred to the caller's rectangle.
  if (SUCCEEDED(in_place->GetWindowContext(&frame, &document, &site_position, &clip, &frame_info)))
    position = site_position;
  // The frame and document windows are not used, only released.
  if (frame) frame->Release();
  if (document) document->Release();
  if (!window || !face_.create(window, position)) {
    in_place->OnInPlaceDeactivate();
    in_place->Release();
    return E_FAIL;
  }
  // Keeps the reference from QueryInterface; InPlaceDeactivate releases it.
  in_place_site_ = in_place;
  return S_OK;
}

HRESULT OleControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (!verbs) return E_POINTER;
  // The verbs come from the class's registry entries.
  return OleRegEnumVerbs(class_.clsid, verbs);
}
HRESULT OleControl::Update() { return S_OK; }
HRESULT OleControl::IsUpToDate() { return S_OK; }
HRESULT OleControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }
HRESULT OleControl::GetUserType(DWORD form, LPOLESTR* name) { return OleRegGetUserType(class_.clsid, form, name); }
HRESULT OleControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // The control becomes dirty only when the size changes; setting the same size keeps it clean.
  if (size->cx != extent_.cx || size->cy != extent_.cy) dirty_ = true;
  extent_ = *size;
  return S_OK;
}
HRESULT OleControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}
HRESULT OleControl::Advise(IAdviseSink*, DWORD* connection) {
  if (connection) *connection = 0;
  return E_NOTIMPL;
}
HRESULT OleControl::Unadvise(DWORD) { return E_NOTIMPL; }
HRESULT OleControl::EnumAdvise(IEnumSTATDATA** advises) {
  if (advises) *advises = nullptr;
  return E_NOTIMPL;
}
HRESULT OleControl::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = class_.misc_status;
  return S_OK;
}
HRESULT OleControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// --- in-place activation ---------------------------------------------------

HRESULT OleControl::GetWindow(HWND* window) {
  HWND handle = face_.handle();
  if (window) *window = handle;
  // S_OK needs both a window and an out pointer; a windowless control gives E_FAIL.
  return handle && window ? S_OK : E_FAIL;
}
HRESULT OleControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT OleControl::InPlaceDeactivate() {
  // Once nothing is active, a later call only finds no site and returns S_OK.
  face_.destroy();
  if (in_place_site_) {
    // Taken first: the site may call back into the control.
    IOleInPlaceSite* site = in_place_site_;
    in_place_site_ = nullptr;
    site->OnInPlaceDeactivate();
    site->Release();
  }
  return S_OK;
}
// The label never takes the focus: there is no user-interface state to leave.
HRESULT OleControl::UIDeactivate() { return S_OK; }
HRESULT OleControl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (position) face_.move(*position);
  return S_OK;
}
HRESULT OleControl::ReactivateAndUndo() { return E_NOTIMPL; }
HRESULT OleControl::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result) *result = 0;
  // S_FALSE tells the container the message was not handled.
  return S_FALSE;
}
HRESULT OleControl::GetDropTarget(IDropTarget** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}
// S_FALSE: no keystroke is taken as an accelerator.
HRESULT OleControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT OleControl::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT OleControl::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT OleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT OleControl::EnableModeless(BOOL) { return S_OK; }

// --- drawing ---------------------------------------------------------------

HRESULT OleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                         BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc || !bounds) return E_INVALIDARG;
  const RECT area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  // A control visible at run time draws through face_; an invisible one draws the class icon.
  if (!invisible_at_run_time()) {
    face_.draw(dc, area);
    return S_OK;
  }
  // A zero icon id means no icon, and Draw then fails with E_FAIL; the icon is loaded from this
  // module's resources.
  HICON icon =
      class_.icon ? LoadIconW(module_of(reinterpret_cast<const void*>(&own_module_path)), MAKEINTRESOURCEW(class_.icon))
                  : nullptr;
  if (!icon) return E_FAIL;
  // The icon at the top-left corner, nothing outside the rectangle.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  DrawIcon(dc, area.left, area.top, icon);
  RestoreDC(dc, saved);
  return S_OK;
}
HRESULT OleControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  return S_FALSE;
}
HRESULT OleControl::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze) *freeze = 0;
  return E_NOTIMPL;
}
HRESULT OleControl::Unfreeze(DWORD) { return E_NOTIMPL; }
HRESULT OleControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  // The new sink gets a reference before the old one is released; a null sink stops the notices
  // from show_text.
  if (sink) sink->AddRef();
  if (view_sink_) view_sink_->Release();
  view_sink_ = sink;
  view_aspects_ = aspects;
  view_flags_ = flags;
  return S_OK;
}
HRESULT OleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = view_aspects_;
  if (flags) *flags = view_flags_;
  if (sink) {
    *sink = view_sink_;
    if (view_sink_) view_sink_->AddRef();
  }
  return S_OK;
}
HRESULT OleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) { return GetExtent(aspect, size); }
HRESULT OleControl::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }
HRESULT OleControl::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = 0;  // the icon or the text leaves parts of the rectangle unpainted: not opaque
  return S_OK;
}
HRESULT OleControl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hit) {
  if (!bounds || !hit) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *hit = PtInRect(bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}
HRESULT OleControl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hit) {
  if (!bounds || !location || !hit) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  RECT common;
  *hit = IntersectRect(&common, bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}
HRESULT OleControl::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) { return E_NOTIMPL; }

// --- property pages, quick activation, data --------------------------------

HRESULT OleControl::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}
HRESULT OleControl::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (!container || !control) return E_POINTER;
  // Structures smaller than this build's are refused, not read in part.
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  // The site and sink go through the same paths as separate SetClientSite and SetAdvise calls.
  if (container->pClientSite) SetClientSite(container->pClientSite);
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  control->dwMiscStatus = class_.misc_status;
  control->dwViewStatus = 0;
  // Zero cookies: no event or property-notify connection was made.
  control->dwEventCookie = 0;
  control->dwPropNotifyCookie = 0;
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}
HRESULT OleControl::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
HRESULT OleControl::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// No data formats are offered.
HRESULT OleControl::GetData(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
HRESULT OleControl::GetDataHere(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
HRESULT OleControl::QueryGetData(FORMATETC*) { return DV_E_FORMATETC; }
HRESULT OleControl::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return E_NOTIMPL;
}
HRESULT OleControl::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
HRESULT OleControl::EnumFormatEtc(DWORD, IEnumFORMATETC** formats) {
  if (formats) *formats = nullptr;
  return E_NOTIMPL;
}
// Data advise connections are refused with OLE_E_ADVISENOTSUPPORTED.
HRESULT OleControl::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT OleControl::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT OleControl::EnumDAdvise(IEnumSTATDATA** advises) {
  if (advises) *advises = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

}  // namespace qor::dispatch::com
