/*
 * Implements the helpers shared by the engine's own windows: twip-to-pixel placement, control text
 * and visibility, fonts, icons, window classes, the modal message loop, and picture loading
 * through the Windows Imaging Component. The picture loaders create an imaging factory on each
 * call and decode a file, a resource stream or GIF frames. They end in a 32-bit top-down
 * premultiplied BGRA DIB section, which DrawPicture blends with per-pixel alpha. LoadGifFile
 * builds all frames on one carried-over canvas and applies each frame's disposal after its bitmap
 * is taken. RunModal disables the thread's other visible windows, pumps messages until the
 * caller's flag turns true, then re-enables exactly those windows.
 */
#include "platform/win32/window_support.h"

#include <commctrl.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// Twips are 1/1440 inch, so Px and Twips convert through this constant and the DPI; for example,
// 1440 twips at 96 DPI is 96 pixels.
constexpr int kTwipsPerInch = 1440;

// Scales the frame to width by height with Fant interpolation, converts it to premultiplied 32-bit
// BGRA and copies it into a new DIB section. The caller owns the returned bitmap, and nullptr
// means one of the steps failed.
HBITMAP PictureFromFrame(IWICImagingFactory* factory, IWICBitmapSource* frame, int width, int height) {
  ComPtr<IWICBitmapScaler> scaler;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateBitmapScaler(scaler.put())) ||
      FAILED(scaler->Initialize(frame, width, height, WICBitmapInterpolationModeFant)) ||
      FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom)))
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as the imaging component writes
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!picture) return nullptr;
  // Four bytes per pixel with no padding: a width of 50 gives a 200-byte row, which already meets
  // the DIB's 4-byte row alignment, so the buffer is exactly stride times height.
  const UINT stride = static_cast<UINT>(width) * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height), static_cast<BYTE*>(bits)))) {
    // Frees the section so a failed copy leaks no bitmap.
    DeleteObject(picture);
    return nullptr;
  }
  return picture;
}

// Copies the canvas into a new top-down 32-bit DIB. pixels.size() times 4 bytes are written into a
// section sized from width and height, so pixels must hold exactly width times height entries.
HBITMAP BitmapFromPixels(const std::vector<uint32_t>& pixels, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A failed creation returns nullptr without touching bits.
  if (picture) memcpy(bits, pixels.data(), pixels.size() * 4);
  return picture;
}

// Reads a numeric GIF metadata item by query path. Only one- and two-byte unsigned values count,
// so a null reader, a missing item or any other variant type yields the fallback.
UINT MetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, UINT fallback) {
  if (!reader) return fallback;
  PROPVARIANT value;
  PropVariantInit(&value);
  UINT out = fallback;
  if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
    if (value.vt == VT_UI2) out = value.uiVal;
    if (value.vt == VT_UI1) out = value.bVal;
  }
  // Runs on every path, including a failed read, since the variant was initialised above.
  PropVariantClear(&value);
  return out;
}

// Premultiplied "over": the frame's pixels on the canvas.
void Compose(std::vector<uint32_t>& canvas, int width, int height, const std::vector<uint32_t>& frame, UINT left,
             UINT top, UINT frameWidth, UINT frameHeight) {
  // Clips against the canvas's right and bottom edges, so parts of the frame outside the logical
  // screen are dropped.
  for (UINT y = 0; y < frameHeight && top + y < static_cast<UINT>(height); ++y) {
    for (UINT x = 0; x < frameWidth && left + x < static_cast<UINT>(width); ++x) {
      const uint32_t src = frame[y * frameWidth + x];
      const uint32_t alpha = src >> 24;
      uint32_t& dst = canvas[(top + y) * width + left + x];
      // Opaque pixels replace the canvas pixel and fully transparent ones leave it as is; only
      // partial alpha is blended.
      if (alpha == 255) {
        dst = src;
      } else if (alpha != 0) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t s = (src >> shift) & 0xFF;
          const uint32_t d = (dst >> shift) & 0xFF;
          // Each channel is s + d*(255-alpha)/255 with integer division. With alpha 128, a channel
          // s=100 over d=200 gives 100+25400/255 = 100+99 = 199; the alpha byte, 128 over 255,
          // gives 128+127 = 255. The min clamps any sum above 255.
          out |= std::min<uint32_t>(255, s + d * (255 - alpha) / 255) << shift;
        }
        dst = out;
      }
    }
  }
}

}  // namespace

HWND CreateChild(HWND parent, int id, const wchar_t* className, std::u16string_view text, DWORD style,
                 DWORD exStyle) {
  // The id travels in the HMENU slot, which for a child window is its control identifier. The zero
  // rectangle stays until PlaceInTwips moves the control.
  return CreateWindowExW(exStyle, className, Wide(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void PlaceInTwips(HWND control, int left, int top, int width, int height, int dpi) {
  // Each coordinate is converted separately, so rounding can make adjacent controls differ by a
  // pixel. TRUE asks for a repaint.
  MoveWindow(control, Px(left, dpi), Px(top, dpi), Px(width, dpi), Px(height, dpi), TRUE);
}

void SetText(HWND control, const std::u16string& text) {
  const std::wstring wide = Wide(text);
  // Sized from the reported length plus the terminator, then trimmed to the count actually copied,
  // since the reported length may be larger.
  std::wstring now(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  now.resize(static_cast<size_t>(GetWindowTextW(control, now.data(), static_cast<int>(now.size()))));
  if (now != wide) SetWindowTextW(control, wide.c_str());
}

void SetShown(HWND control, bool visible) {
  // Reads WS_VISIBLE from the control's own style. SW_SHOWNA shows the control without activating
  // it, so focus stays where it is.
  const bool shown = (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != visible) ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

Animation::~Animation() {
  // Each stored frame is a GDI bitmap owned by this object.
  for (HBITMAP frame : frames) DeleteObject(frame);
}

// The members start empty, so the assignment deletes nothing before taking other's bitmaps.
Animation::Animation(Animation&& other) noexcept { *this = std::move(other); }

Animation& Animation::operator=(Animation&& other) noexcept {
  if (this == &other) return *this;
  // Frees this object's own bitmaps before taking over other's.
  for (HBITMAP frame : frames) DeleteObject(frame);
  frames = std::move(other.frames);
  delaysMs = std::move(other.delaysMs);
  width = other.width;
  height = other.height;
  // Emptying other's frames stops its destructor from deleting the bitmaps now owned here.
  other.frames.clear();
  return *this;
}

// Composes each frame onto a canvas sized by the GIF's logical screen and stores one full bitmap
// per frame. A decode failure inside the loop stops it and keeps the frames already built. A
// failure before the loop returns an empty Animation of size zero.
Animation LoadGifFile(const std::wstring& path) {
  constexpr UINT kMaxFrames = 1000;
  constexpr int kMaxSide = 2000;
  Animation out;
  const ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  UINT count = 0;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))) ||
      FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())) ||
      FAILED(decoder->GetFrameCount(&count)) || count == 0)
    return out;
  ComPtr<IWICMetadataQueryReader> screen;
  decoder->GetMetadataQueryReader(screen.put());
  const int width = static_cast<int>(MetadataNumber(screen.get(), L"/logscrdesc/Width", 0));
  const int height = static_cast<int>(MetadataNumber(screen.get(), L"/logscrdesc/Height", 0));
  // Rejects a missing or zero logical screen size and caps each side at 2000, which bounds the
  // canvas at 4 million pixels.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return out;

  // Starts fully transparent and carries over from frame to frame.
  std::vector<uint32_t> canvas(static_cast<size_t>(width) * height, 0);
  for (UINT i = 0; i < count && i < kMaxFrames; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    ComPtr<IWICMetadataQueryReader> meta;
    UINT frameWidth = 0, frameHeight = 0;
    if (FAILED(decoder->GetFrame(i, frame.put())) || FAILED(frame->GetSize(&frameWidth, &frameHeight)) ||
        FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
      break;
    std::vector<uint32_t> pixels(static_cast<size_t>(frameWidth) * frameHeight);
    // Frame rows are packed at four bytes per pixel, matching the pixels vector exactly.
    if (FAILED(converter->CopyPixels(nullptr, frameWidth * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data()))))
      break;
    frame->GetMetadataQueryReader(meta.put());
    const UINT left = MetadataNumber(meta.get(), L"/imgdesc/Left", 0);
    const UINT top = MetadataNumber(meta.get(), L"/imgdesc/Top", 0);
    // GIF delays are in hundredths of a second. A missing delay defaults to 10, which becomes 100
    // ms below.
    const UINT delay = MetadataNumber(meta.get(), L"/grctlext/Delay", 10);
    const UINT disposal = MetadataNumber(meta.get(), L"/grctlext/Disposal", 0);

    // Snapshot of the canvas before this frame is drawn, used for disposal 3.
    const std::vector<uint32_t> before = canvas;
    Compose(canvas, width, height, pixels, left, top, frameWidth, frameHeight);
    // Taken after composing and before disposal, so each stored bitmap shows what is on screen
    // while that frame lasts.
    HBITMAP picture = BitmapFromPixels(canvas, width, height);
    if (!picture) break;
    out.frames.push_back(picture);
    // Browsers' floor for frames that ask for no time at all.
    out.delaysMs.push_back(delay < 2 ? 100 : delay * 10);
    // Disposal 2 clears the frame's rectangle, clipped to the canvas, to transparent before the
    // next frame is drawn.
    if (disposal == 2) {
      for (UINT y = top; y < top + frameHeight && y < static_cast<UINT>(height); ++y)
        for (UINT x = left; x < left + frameWidth && x < static_cast<UINT>(width); ++x) canvas[y * width + x] = 0;
    } else if (disposal == 3) {
      // Disposal 3 restores the canvas to its state before this frame; any other value leaves the
      // frame in place for the next one.
      canvas = before;
    }
  }
  out.width = width;
  out.height = height;
  return out;
}

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once, on the first call. Where the export is absent, the screen DPI below is used.
  static const auto forWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (forWindow && window) {
    const UINT dpi = forWindow(window);
    // A zero result also falls back to the screen DPI.
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // 96 is used when the device reports nothing usable.
  return dpi > 0 ? dpi : 96;
}

// MulDiv rounds to nearest: 100 twips at 96 DPI is 6.67 and becomes 7 pixels, and Twips(7, 96)
// gives back 105, so round trips can drift.
int Px(int twips, int dpi) { return MulDiv(twips, dpi, kTwipsPerInch); }
int Twips(int pixels, int dpi) { return MulDiv(pixels, kTwipsPerInch, dpi); }

RECT WorkArea(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // A window on no monitor maps to the primary one. If monitor info still fails, the system's work
  // area for the primary screen is used.
  const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

HFONT MakeFont(const WindowFont& font, int dpi, bool bold, bool underline) {
  LOGFONTW log{};
  // A negative height asks for a character height in pixels: 9 points at 96 DPI gives -MulDiv(9,
  // 96, 72) = -12.
  log.lfHeight = -MulDiv(font.points, dpi, 72);
  // Bold when either the caller or the font asks for it.
  log.lfWeight = bold || font.bold ? FW_BOLD : FW_NORMAL;
  log.lfUnderline = underline ? TRUE : FALSE;
  log.lfCharSet = static_cast<BYTE>(font.charset);
  log.lfQuality = CLEARTYPE_QUALITY;
  const std::wstring name = Wide(font.name);
  // Copies at most LF_FACESIZE characters including the terminator, truncating longer names.
  lstrcpynW(log.lfFaceName, name.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&log);
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A class of that name already registered in this module makes the call return early, so
  // repeated calls do not register it again.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  // System colour brushes are given as the colour index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

void SetEngineIcon(HWND window) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  // With LR_SHARED the system manages the icons, so they are not destroyed here. The large and
  // small sizes come from system metrics and are loaded separately.
  const auto big = static_cast<HICON>(LoadImageW(module, L"APPICO1", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), LR_SHARED));
  const auto small = static_cast<HICON>(LoadImageW(module, L"APPICO1", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  // A size that fails to load is skipped, leaving the window's existing icon for that size.
  if (big) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

HiddenOwner::HiddenOwner() {
  // A parentless popup of the system STATIC class that is never shown. If creation fails, window_
  // stays null, which the destructor checks.
  window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
}

HiddenOwner::~HiddenOwner() {
  if (window_) DestroyWindow(window_);
}

HWND OwnerFor(const HiddenOwner& hidden) {
  // GetActiveWindow only reports a window attached to the calling thread's message queue.
  const HWND active = GetActiveWindow();
  return active ? active : hidden.get();
}

namespace {

struct DisabledWindows {
  HWND keep;
  std::vector<HWND> list;
};

// EnumThreadWindows callback: it disables and records each visible, enabled window other than
// keep, and always returns TRUE so enumeration continues.
BOOL CALLBACK DisableOther(HWND window, LPARAM param) {
  auto* disabled = reinterpret_cast<DisabledWindows*>(param);
  if (window != disabled->keep && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    disabled->list.push_back(window);
  }
  return TRUE;
}

// True for the window itself or any of its descendants, so keys aimed at its controls count.
bool Within(HWND window, HWND control) { return control == window || IsChild(window, control); }

}  // namespace

void RunModal(HWND window, const bool& done, const ModalKeys& keys) {
  DisabledWindows disabled{window, {}};
  // Only this thread's top-level windows are enumerated. Hidden or already disabled ones are not
  // recorded, so the re-enable at the end restores the prior state.
  EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&disabled));
  MSG msg;
  // done is read by reference on each turn, but only after GetMessageW returns, so whoever sets it
  // must also post a message to wake the loop.
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // The WM_QUIT consumed here is posted again so the outer loop still sees it, with the same
    // exit code.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns the quit
      break;
    }
    // A negative result means GetMessageW failed, and the loop stops.
    if (got < 0) break;
    // Enter and Escape inside the window go to the callbacks before IsDialogMessageW, which would
    // otherwise treat them as default-button and cancel keys.
    if (msg.message == WM_KEYDOWN && Within(window, msg.hwnd)) {
      if (msg.wParam == VK_RETURN && keys.enter) {
        keys.enter();
        continue;
      }
      if (msg.wParam == VK_ESCAPE && keys.escape) {
        keys.escape();
        continue;
      }
    }
    // An Alt key that alt does not take falls through to the dialog manager and normal dispatch.
    if (msg.message == WM_SYSKEYDOWN && Within(window, msg.hwnd) && keys.alt && keys.alt(msg.wParam)) continue;
    // IsDialogMessageW provides Tab navigation among the window's controls and dispatches the
    // messages it takes.
    if (IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Runs on every way out of the loop, including quit and GetMessageW failure.
  for (HWND other : disabled.list) EnableWindow(other, TRUE);
}

void PumpPendingMessages() {
  MSG msg;
  // Drains only what is already queued and never waits.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit is posted again and pumping stops, so the owning loop still receives it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool RegisterControlClasses(DWORD classes) {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // Looked up on each call; false when the export is missing or initialisation fails.
  const auto init = SystemFunction<InitFn>(L"comctl32.dll", "InitCommonControlsEx");
  if (!init) return false;
  const INITCOMMONCONTROLSEX controls{sizeof controls, classes};
  return init(&controls) != FALSE;
}

HBITMAP LoadPictureFile(const std::wstring& path, int width, int height) {
  // Non-positive sizes are refused before any decoding.
  if (width <= 0 || height <= 0) return nullptr;
  const ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))) ||
      FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())))
    return nullptr;
  // Only frame 0 is used, so an animated file yields its first frame.
  return PictureFromFrame(factory.get(), frame.get(), width, height);
}

HBITMAP LoadPngResource(std::wstring_view name, int width, int height) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  const std::wstring resourceName(name);
  // Looks up a resource of the custom type named "PNG" in this executable's module.
  const HRSRC found = FindResourceW(module, resourceName.c_str(), L"PNG");
  if (!found) return nullptr;
  const HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  // Resource memory stays mapped with the module, so nothing is unlocked or freed afterwards.
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0 || width <= 0 || height <= 0) return nullptr;

  const ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  // The stream reads the resource bytes in place, and the const_cast only matches the API's
  // signature.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))) ||
      FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())))
    return nullptr;
  return PictureFromFrame(factory.get(), frame.get(), width, height);
}

void DrawPicture(HDC dc, HBITMAP picture, int x, int y, int width, int height) {
  using AlphaBlendFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
  static const auto alphaBlend = SystemFunction<AlphaBlendFn>(L"msimg32.dll", "AlphaBlend");
  // Nothing is drawn when the picture is null or AlphaBlend cannot be found.
  if (!picture || !alphaBlend) return;
  HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, picture);
  // Constant alpha 255 with AC_SRC_ALPHA blends by each pixel's own alpha, which expects the
  // premultiplied pixels the loaders produce.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Source and destination sizes are equal, so nothing is stretched, and the picture must be at
  // least width by height.
  alphaBlend(dc, x, y, width, height, memory, 0, 0, width, height, blend);
  // The previous object is selected back before DeleteDC so the picture is not left selected in a
  // deleted DC.
  SelectObject(memory, old);
  DeleteDC(memory);
}

}  // namespace kvo::win32
