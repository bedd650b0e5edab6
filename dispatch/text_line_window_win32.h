#pragma once
// A control's face as one line of text: a child window of the container's
// window that shows the text while the control is active in place, and the
// same text drawn into a device context for a container that draws the
// control itself (a form designer, a print-out).
//
// The window is a plain static text window of the system: the container's
// code (and a test) reads its text with GetWindowText, and it paints itself
// in the colours the container gives its static children.
#include <windows.h>

#include <string>

namespace qor::dispatch::com {

class TextLineWindow {
 public:
  TextLineWindow() = default;
  ~TextLineWindow() { destroy(); }
  TextLineWindow(const TextLineWindow&) = delete;
  TextLineWindow& operator=(const TextLineWindow&) = delete;

  // Makes the window at `position` (in `parent`'s client coordinates),
  // showing the current text. False when the system refuses it.
  bool create(HWND parent, const RECT& position);
  void destroy();
  void move(const RECT& position);
  // Null while there is no window. A child window goes with its parent: one
  // destroyed that way is forgotten here.
  HWND handle();

  // The text, shown at once when the window exists.
  void set_text(const std::wstring& text);
  const std::wstring& text() const { return text_; }

  // Draws the text into `dc` within `bounds`: one line, from the left,
  // centred in height, cut with an ellipsis when too long; the background
  // is left as it is.
  void draw(HDC dc, const RECT& bounds) const;

 private:
  HWND window_ = nullptr;
  std::wstring text_;
};

}  // namespace qor::dispatch::com
