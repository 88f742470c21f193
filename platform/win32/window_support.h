// What the engine's own windows share: twips at the window's DPI, fonts,
// pictures and the modal loop.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"

namespace kvo::win32 {

// The window's DPI, or the screen's where the system cannot tell per window.
int WindowDpi(HWND window);
int Px(int twips, int dpi);
int Twips(int pixels, int dpi);

// The work area of the screen that holds `window` (or the primary one).
RECT WorkArea(HWND window);

HFONT MakeFont(const WindowFont& font, int dpi, bool bold, bool underline = false);

// A child control of one of the engine's windows, identified by `id`;
// `style` without WS_CHILD. It has no size until it is placed.
HWND CreateChild(HWND parent, int id, const wchar_t* className, std::u16string_view text, DWORD style,
                 DWORD exStyle = 0);

// Moves the control to a place given in twips at `dpi`.
void PlaceInTwips(HWND control, int left, int top, int width, int height, int dpi);

// Sets the control's text only when it differs: a set text repaints.
void SetText(HWND control, const std::u16string& text);

// Shows or hides the control by its own style: while the window holds its
// redraw, every child counts as invisible to IsWindowVisible.
void SetShown(HWND control, bool visible);

// Registers the common controls' window classes named by ICC_* flags, from
// the system's comctl32; false when it cannot.
bool RegisterControlClasses(DWORD classes);

// A window class of this module with the dialog face colour and the engine's
// icon; registered once.
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure);

// The engine's icon "APPICO1" on the window's caption.
void SetEngineIcon(HWND window);

// Owns a hidden window to own top-level windows that must stay out of the
// task bar when nothing else of the run is showing.
class HiddenOwner {
 public:
  HiddenOwner();
  ~HiddenOwner();
  HiddenOwner(const HiddenOwner&) = delete;
  HiddenOwner& operator=(const HiddenOwner&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// The active window of the run, else the hidden owner.
HWND OwnerFor(const HiddenOwner& hidden);

// Keys that the modal loop gives to the window before the dialog manager.
struct ModalKeys {
  std::function<void()> enter;
  std::function<void()> escape;
  // A key pressed with Alt; true when it was taken.
  std::function<bool(WPARAM key)> alt;
};

// Runs the thread's messages until `done`, with the run's other windows
// disabled but painting; Tab moves between the controls of `window`.
void RunModal(HWND window, const bool& done, const ModalKeys& keys);

// Lets every pending message of the thread run once.
void PumpPendingMessages();

// What an engine window's form keeps for its modal run: the loop ends when
// `done`, and an exception met on the way ends it and travels on once the
// window is gone.
struct ModalForm {
  HWND window = nullptr;
  bool done = false;
  std::exception_ptr failure;

  // Ends the loop, and wakes it.
  void Finish() {
    done = true;
    if (window) PostMessageW(window, WM_NULL, 0, 0);
  }
  // Inside a catch: the first failure is the one that travels on.
  void Fail() {
    if (!failure) failure = std::current_exception();
    Finish();
  }
};

// A window procedure over `Handle`: nothing may throw through the system's
// call, so an exception ends the form's modal run.
template <typename Form, LRESULT (*Handle)(Form&, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return Handle(*form, message, wParam, lParam);
  } catch (...) {
    form->Fail();
    return 0;
  }
}

// The created window of `form` is filled by `build`, shown and run modally
// with `current` pointing at the form, then destroyed; a failure on the way
// is rethrown here.
template <typename Form>
void RunModalForm(Form& form, Form*& current, const std::function<void()>& build, const ModalKeys& keys) {
  SetEngineIcon(form.window);
  SetWindowLongPtrW(form.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&form));
  try {
    build();
  } catch (...) {
    form.Fail();
  }
  current = &form;
  if (!form.done) {
    ShowWindow(form.window, SW_SHOW);
    SetForegroundWindow(form.window);
    RunModal(form.window, form.done, keys);
  }
  current = nullptr;
  SetWindowLongPtrW(form.window, GWLP_USERDATA, 0);
  DestroyWindow(form.window);
  PumpPendingMessages();
  if (form.failure) std::rethrow_exception(form.failure);
}

// A PNG resource of this module, decoded by the system's imaging component
// to a premultiplied 32-bit picture of the given size; nullptr when it cannot.
HBITMAP LoadPngResource(std::wstring_view name, int width, int height);

// A picture file of any kind the imaging component reads (BMP, JPEG, PNG,
// GIF), scaled smoothly to the given size; nullptr when it cannot.
HBITMAP LoadPictureFile(const std::wstring& path, int width, int height);

// The frames of an animated GIF, composed as a viewer shows them, with the
// time each stays.
struct Animation {
  std::vector<HBITMAP> frames;
  std::vector<UINT> delaysMs;
  int width = 0;
  int height = 0;

  Animation() = default;
  ~Animation();
  Animation(Animation&& other) noexcept;
  Animation& operator=(Animation&& other) noexcept;
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;
};

// Decoded by the system's imaging component; no frames when it cannot.
Animation LoadGifFile(const std::wstring& path);

// Draws a premultiplied picture with its transparency.
void DrawPicture(HDC dc, HBITMAP picture, int x, int y, int width, int height);

}  // namespace kvo::win32
