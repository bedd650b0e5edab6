// The QorLink object as a control on a form: it draws its icon at design
// time and keeps its extent; at run time it is invisible, has no window, no
// verbs of its own, no property pages and no data formats.
#include <cstring>

#include "automation/qorlink_com_win32.h"

namespace qor::automation::com {

namespace {

// The resource id of the icon drawn at design time.
constexpr int kIconId = 201;

// The persisted state: a format number, then "_cx" and "_cy".
struct SavedExtent {
  // Must equal kSavedFormat for Load to accept the record.
  DWORD format;
  // The extent as SetExtent stores it; cx and cy are saved and loaded unchanged.
  LONG cx;
  LONG cy;
};
// The tag Save writes; Load fails with E_FAIL on any other value, so changing it makes states
// saved earlier unreadable.
constexpr DWORD kSavedFormat = 0x00010000;

// The stream name inside a storage; the storage forms of Load and Save both use it and must agree.
constexpr wchar_t kStorageStream[] = L"Contents";

// OLEMISC_INVISIBLEATRUNTIME | ACTIVATEWHENVISIBLE | INSIDEOUT |
// CANTLINKINSIDE | RECOMPOSEONRESIZE | SETCLIENTSITEFIRST (the registry's
// MiscStatus "1").
constexpr DWORD kMiscStatus = 132497;

}  // namespace

// --- persistence -----------------------------------------------------------

HRESULT QorLinkCom::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClassId;
  return S_OK;
}
// dirty_ is set only by SetExtent when the size changes, and it is cleared by Load or by a Save
// asked to clear it.
HRESULT QorLinkCom::IsDirty() { return dirty_ ? S_OK : S_FALSE; }
HRESULT QorLinkCom::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  SavedExtent saved{};
  ULONG read = 0;
  // Reads exactly one fixed record; a short read or a wrong tag fails before extent_ is touched.
  HRESULT hr = stream->Read(&saved, sizeof saved, &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof saved || saved.format != kSavedFormat) return E_FAIL;
  extent_ = {saved.cx, saved.cy};
  // A freshly loaded state matches its stream, so it is not dirty.
  dirty_ = false;
  return S_OK;
}
HRESULT QorLinkCom::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  SavedExtent saved{kSavedFormat, extent_.cx, extent_.cy};
  HRESULT hr = stream->Write(&saved, sizeof saved, nullptr);
  // dirty_ stays set when the write fails, so the host still sees unsaved changes.
  if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
  return hr;
}
HRESULT QorLinkCom::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // The record has a fixed size, so this maximum is exact.
  size->QuadPart = sizeof(SavedExtent);
  return S_OK;
}
HRESULT QorLinkCom::InitNew() { return S_OK; }
HRESULT QorLinkCom::InitNew(IStorage* storage) { return storage ? S_OK : E_POINTER; }
HRESULT QorLinkCom::Load(IStorage* storage) {
  if (!storage) return E_POINTER;
  IStream* stream = nullptr;
  // Structured storage requires STGM_SHARE_EXCLUSIVE for streams opened inside a storage.
  HRESULT hr = storage->OpenStream(kStorageStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (FAILED(hr)) return hr;
  hr = Load(stream);
  // The stream is released whatever Load returned; hr still carries Load's result.
  stream->Release();
  return hr;
}
HRESULT QorLinkCom::Save(IStorage* storage, BOOL) {
  if (!storage) return E_POINTER;
  IStream* stream = nullptr;
  // STGM_CREATE replaces an existing Contents stream; the stream save is always asked to clear
  // dirty.
  HRESULT hr = storage->CreateStream(kStorageStream, STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  hr = Save(stream, TRUE);
  stream->Release();
  return hr;
}
// No storage pointer is kept by the storage Load or Save, so there is nothing to release or take
// back.
HRESULT QorLinkCom::SaveCompleted(IStorage*) { return S_OK; }
HRESULT QorLinkCom::HandsOffStorage() { return S_OK; }

// --- IOleControl -----------------------------------------------------------

HRESULT QorLinkCom::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  // No mnemonics.
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}
// With no accelerators reported by GetControlInfo, no mnemonic is routed here.
HRESULT QorLinkCom::OnMnemonic(MSG*) { return E_NOTIMPL; }
HRESULT QorLinkCom::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT QorLinkCom::FreezeEvents(BOOL) { return S_OK; }

// --- IOleObject ------------------------------------------------------------

HRESULT QorLinkCom::SetClientSite(IOleClientSite* site) {
  // AddRef comes before Release, so setting the same site again never drops its last reference in
  // between.
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}
HRESULT QorLinkCom::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  if (site_) site_->AddRef();
  return S_OK;
}
HRESULT QorLinkCom::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
HRESULT QorLinkCom::Close(DWORD) { return S_OK; }
HRESULT QorLinkCom::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT QorLinkCom::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  // Out pointers are nulled before failing, so callers never read a stale value.
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT QorLinkCom::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT QorLinkCom::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}
// Example: OLEIVERB_PRIMARY (0) and OLEIVERB_SHOW (-1) give S_OK, while verb 1 gives
// OLEOBJ_S_INVALIDVERB.
HRESULT QorLinkCom::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) {
  // Nothing to show or activate: the standard verbs succeed, others are unknown.
  return verb <= 0 ? S_OK : OLEOBJ_S_INVALIDVERB;
}
HRESULT QorLinkCom::EnumVerbs(IEnumOLEVERB** verbs) {
  if (!verbs) return E_POINTER;
  // The verbs come from the class's registry entries, since the object defines none of its own.
  return OleRegEnumVerbs(kClassId, verbs);
}
HRESULT QorLinkCom::Update() { return S_OK; }
HRESULT QorLinkCom::IsUpToDate() { return S_OK; }
HRESULT QorLinkCom::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }
// The user type name is read from the registry under kClassId, so it depends on the class being
// registered.
HRESULT QorLinkCom::GetUserType(DWORD form, LPOLESTR* name) { return OleRegGetUserType(kClassId, form, name); }
HRESULT QorLinkCom::SetExtent(DWORD aspect, SIZEL* size) {
  // Only the content aspect has an extent. Example: changing 847 x 847 to 1000 x 847 marks the
  // object dirty, while setting 847 x 847 again does not.
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  if (size->cx != extent_.cx || size->cy != extent_.cy) dirty_ = true;
  extent_ = *size;
  return S_OK;
}
HRESULT QorLinkCom::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}
HRESULT QorLinkCom::Advise(IAdviseSink*, DWORD* connection) {
  if (connection) *connection = 0;
  return E_NOTIMPL;
}
HRESULT QorLinkCom::Unadvise(DWORD) { return E_NOTIMPL; }
HRESULT QorLinkCom::EnumAdvise(IEnumSTATDATA** advises) {
  if (advises) *advises = nullptr;
  return E_NOTIMPL;
}
// The same status is given for every aspect; it matches the MiscStatus value in the class
// registration.
HRESULT QorLinkCom::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}
HRESULT QorLinkCom::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// --- in-place activation (windowless, nothing to activate) -----------------

HRESULT QorLinkCom::GetWindow(HWND* window) {
  // There is no window to return, so the call fails and leaves a null handle.
  if (window) *window = nullptr;
  return E_FAIL;
}
HRESULT QorLinkCom::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT QorLinkCom::InPlaceDeactivate() { return S_OK; }
HRESULT QorLinkCom::UIDeactivate() { return S_OK; }
HRESULT QorLinkCom::SetObjectRects(LPCRECT, LPCRECT) { return S_OK; }
HRESULT QorLinkCom::ReactivateAndUndo() { return E_NOTIMPL; }
HRESULT QorLinkCom::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result) *result = 0;
  // S_FALSE tells the container the message was not handled, with a result of 0.
  return S_FALSE;
}
HRESULT QorLinkCom::GetDropTarget(IDropTarget** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}
HRESULT QorLinkCom::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT QorLinkCom::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT QorLinkCom::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT QorLinkCom::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT QorLinkCom::EnableModeless(BOOL) { return S_OK; }

// --- drawing ---------------------------------------------------------------

HRESULT QorLinkCom::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                         BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc || !bounds) return E_INVALIDARG;
  // The icon is taken from the resources of the module containing own_module_path, and LoadIconW
  // gives it the system's standard icon size.
  HICON icon = LoadIconW(dispatch::com::module_of(reinterpret_cast<const void*>(&own_module_path)),
                         MAKEINTRESOURCEW(kIconId));
  if (!icon) return E_FAIL;
  // The icon at the top-left corner, nothing outside the rectangle.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, bounds->left, bounds->top, bounds->right, bounds->bottom);
  // DrawIcon draws at the icon's own size, so a rectangle smaller than the icon shows only its
  // top-left part.
  DrawIcon(dc, bounds->left, bounds->top, icon);
  RestoreDC(dc, saved);
  return S_OK;
}
HRESULT QorLinkCom::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  // S_FALSE with a null palette: no particular colours are needed.
  return S_FALSE;
}
HRESULT QorLinkCom::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze) *freeze = 0;
  return E_NOTIMPL;
}
HRESULT QorLinkCom::Unfreeze(DWORD) { return E_NOTIMPL; }
// One view sink is kept; a new one replaces the old one in the same AddRef-before-Release order as
// SetClientSite, and a null sink clears it.
HRESULT QorLinkCom::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  if (sink) sink->AddRef();
  if (view_sink_) view_sink_->Release();
  view_sink_ = sink;
  view_aspects_ = aspects;
  view_flags_ = flags;
  return S_OK;
}
// Each out pointer is optional, and the sink is returned with its own reference.
HRESULT QorLinkCom::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = view_aspects_;
  if (flags) *flags = view_flags_;
  if (sink) {
    *sink = view_sink_;
    if (view_sink_) view_sink_->AddRef();
  }
  return S_OK;
}
// The index and target device are ignored; every target gets the content extent.
HRESULT QorLinkCom::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) { return GetExtent(aspect, size); }
HRESULT QorLinkCom::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }
HRESULT QorLinkCom::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = 0;  // the icon leaves parts of the rectangle unpainted: not opaque
  return S_OK;
}
// Hit testing uses the whole bounds rectangle, not only the icon's pixels.
HRESULT QorLinkCom::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hit) {
  if (!bounds || !hit) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *hit = PtInRect(bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}
HRESULT QorLinkCom::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hit) {
  if (!bounds || !location || !hit) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  RECT common;
  *hit = IntersectRect(&common, bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}
HRESULT QorLinkCom::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) { return E_NOTIMPL; }

// --- property pages, quick activation, data --------------------------------

HRESULT QorLinkCom::GetPages(CAUUID* pages) {
  // No property pages: an empty counted array, with nothing for the caller to free.
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}
HRESULT QorLinkCom::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (!container || !control) return E_POINTER;
  // A cbSize smaller than these structures means fields could be missing, so the call is rejected.
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  // Combines SetClientSite and SetAdvise; only the pointers given replace the ones already held.
  if (container->pClientSite) SetClientSite(container->pClientSite);
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  // Reports the same status as GetMiscStatus and GetViewStatus, and no event or property-notify
  // connection (cookies 0).
  control->dwMiscStatus = kMiscStatus;
  control->dwViewStatus = 0;
  control->dwEventCookie = 0;
  control->dwPropNotifyCookie = 0;
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}
// Both forward to the content-aspect extent methods, so the same dirty rule applies.
HRESULT QorLinkCom::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
HRESULT QorLinkCom::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// No data formats are offered, so every format is rejected.
HRESULT QorLinkCom::GetData(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
HRESULT QorLinkCom::GetDataHere(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
HRESULT QorLinkCom::QueryGetData(FORMATETC*) { return DV_E_FORMATETC; }
HRESULT QorLinkCom::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return E_NOTIMPL;
}
HRESULT QorLinkCom::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
HRESULT QorLinkCom::EnumFormatEtc(DWORD, IEnumFORMATETC** formats) {
  if (formats) *formats = nullptr;
  return E_NOTIMPL;
}
// Data advise is refused with the advise-not-supported code rather than not-implemented.
HRESULT QorLinkCom::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT QorLinkCom::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT QorLinkCom::EnumDAdvise(IEnumSTATDATA** advises) {
  if (advises) *advises = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

}  // namespace qor::automation::com
