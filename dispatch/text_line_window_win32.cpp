/*
 * Keeps one line of text and, while a window exists, mirrors it into a system static child window;
 * draw paints the same text into a device context instead. Create, destroy, move and set_text all
 * check handle(), so a window the system already destroyed is treated as absent.
 */
#include "dispatch/text_line_window_win32.h"

#include "dispatch/com_server_win32.h"

namespace qor::dispatch::com {

bool TextLineWindow::create(HWND parent, const RECT& position) {
  // Replaces any earlier window rather than leaving it orphaned on the parent.
  destroy();
  // SS_NOPREFIX: a status text with "&" in it shows the "&".
  window_ = CreateWindowExW(0, L"STATIC", text_.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                            position.left, position.top, position.right - position.left, position.bottom - position.top,
                            parent, nullptr, module_of(reinterpret_cast<const void*>(&own_module_path)), nullptr);
  return window_ != nullptr;
}

HWND TextLineWindow::handle() {
  if (window_ && !IsWindow(window_)) window_ = nullptr;
  return window_;
}

void TextLineWindow::destroy() {
  if (handle()) DestroyWindow(window_);
  window_ = nullptr;
}

void TextLineWindow::move(const RECT& position) {
  if (!handle()) return;
  MoveWindow(window_, position.left, position.top, position.right - position.left, position.bottom - position.top,
             TRUE);
}

void TextLineWindow::set_text(const std::wstring& text) {
  text_ = text;
  if (handle()) SetWindowTextW(window_, text_.c_str());
}

void TextLineWindow::draw(HDC dc, const RECT& bounds) const {
  RECT area = bounds;
  // Saving and restoring the context hands the container back its own font and background mode.
  int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // DT_NOPREFIX matches the window's SS_NOPREFIX, so "&" looks the same in both faces.
  DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &area,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  RestoreDC(dc, saved);
}

}  // namespace qor::dispatch::com
