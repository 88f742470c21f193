// frmFolderBrowse: the drive list, a folder tree filled as it is opened, the
// folder's text box and the buttons, showing what the folder choice's state
// says after each event.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "platform/win32/window_support.h"

namespace kvo::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KvoFolderBrowse";
// Every size below goes through Px with the window's DPI before it is used.
constexpr int kWidth = 6855;
constexpr int kHeight = 4470;
constexpr int kMargin = 60;
constexpr int kDriveWidth = 3255;
constexpr int kDriveListHeight = 2400;
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;
constexpr int kGap = 120;
constexpr UINT_PTR kTimerId = 1;
constexpr COLORREF kDarkBlue = RGB(0, 0, 128);

// The ids are consecutive from 301. LayOut loops from kDriveId to kOkId, and Enter treats ids from
// kRestoreId up as buttons, so this order must stay.
enum ControlId { kDriveId = 301, kTreeId, kTextId, kRestoreId, kCancelId, kOkId };

// Holds the state of one open window. It lives on ShowFolderBrowse's stack and is reached from the
// window procedure through GWLP_USERDATA.
struct Browse {
  const FolderBrowseWindow* spec = nullptr;
  FolderBrowseEvents* events = nullptr;
  HWND window = nullptr;
  HFONT font = nullptr;
  // Each tree item's folder, found by the item's number.
  std::vector<std::wstring> folders;
  // The window's own changes of its controls are not reported.
  bool quiet = false;
  // Records whether a timer is set, compared with the view's wish so that SetTimer and KillTimer
  // run only on a change.
  bool timerOn = false;
  // Set by Finish; the modal loop ends when it becomes true.
  bool done = false;
  // The first exception caught inside the window procedure, rethrown only after the window has
  // been destroyed.
  std::exception_ptr failure;

  ~Browse() { FreeFont(); }
  void FreeFont() {
    if (font) DeleteObject(font);
    font = nullptr;
  }
  HWND Control(ControlId id) const { return GetDlgItem(window, id); }
  HWND Tree() const { return Control(kTreeId); }
};

// Null before ShowFolderBrowse stores the pointer and after it clears it.
Browse* From(HWND window) { return reinterpret_cast<Browse*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The window is hidden, not destroyed, because destruction waits until the modal loop has
// returned.
void Finish(Browse& b) {
  b.done = true;
  ShowWindow(b.window, SW_HIDE);
}

std::wstring TextOf(HWND control) {
  // Room is made for the terminating NUL, then the string is trimmed to the count actually copied,
  // which can be shorter than the length first reported.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

HTREEITEM TreeItem(HWND tree, UINT relation, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// The item's lParam is its index in folders. Those indexes stay valid because Reload clears the
// tree and the vector together.
HTREEITEM AddItem(Browse& b, HTREEITEM parent, const std::wstring& label, std::wstring folder) {
  b.folders.push_back(std::move(folder));
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  insert.item.pszText = const_cast<wchar_t*>(label.c_str());
  insert.item.lParam = static_cast<LPARAM>(b.folders.size() - 1);
  insert.item.cChildren = 1;  // known when the item is opened
  return reinterpret_cast<HTREEITEM>(SendMessageW(b.Tree(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

const std::wstring& FolderOf(const Browse& b, HTREEITEM item) {
  TVITEMW query{};
  query.mask = TVIF_PARAM;
  query.hItem = item;
  SendMessageW(b.Tree(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  // at throws on an index outside folders, and BrowseProc turns that into a closed window and a
  // rethrown failure.
  return b.folders.at(static_cast<size_t>(query.lParam));
}

// An item's subfolders, listed the first time it is opened.
void Fill(Browse& b, HTREEITEM item) {
  // An item that already has children was filled before, so opening it again does not ask for its
  // subfolders a second time.
  if (TreeItem(b.Tree(), TVGN_CHILD, item)) return;
  const std::wstring folder = FolderOf(b, item);
  const std::wstring prefix = folder.ends_with(L'\\') ? folder : folder + L'\\';
  bool any = false;
  for (const std::u16string& name : b.events->SubFolders(FromWide(folder))) {
    const std::wstring wide = Wide(name);
    AddItem(b, item, wide, prefix + wide);
    any = true;
  }
  // With no subfolders, the child count is set to 0, which removes the item's expand button.
  if (any) return;
  TVITEMW none{};
  none.mask = TVIF_CHILDREN;
  none.hItem = item;
  SendMessageW(b.Tree(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&none));
}

HTREEITEM ChildNamed(Browse& b, HTREEITEM parent, const std::wstring& name) {
  for (HTREEITEM child = TreeItem(b.Tree(), TVGN_CHILD, parent); child; child = TreeItem(b.Tree(), TVGN_NEXT, child)) {
    const std::wstring& folder = FolderOf(b, child);
    // Takes the last part of the path. If there is no backslash, rfind gives npos and npos + 1 is
    // 0, so the whole string is compared.
    const std::wstring last = folder.substr(folder.rfind(L'\\') + 1);
    // The comparison is ordinal and ignores case, so a path typed as c:\windows still finds the
    // Windows item.
    if (CompareStringOrdinal(last.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return child;
  }
  return nullptr;
}

// The tree anew from the root of `where` ("C:" or "\\server\share") down
// to the deepest folder of it that exists, which is selected and opened.
void Reload(Browse& b, const std::wstring& where) {
  const HWND tree = b.Tree();
  SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  b.folders.clear();
  // A drive root ends after two characters, as in C:, while a UNC root ends after the share name.
  size_t rootEnd = 2;
  if (where.starts_with(L"\\\\")) {
    // For \\srv\share\a the first backslash after position 2 is at 5 and the next is at 11, so the
    // root is \\srv\share. A bare \\srv or \\srv\share takes the whole string.
    rootEnd = where.find(L'\\', 2);
    rootEnd = rootEnd == std::wstring::npos ? where.size() : where.find(L'\\', rootEnd + 1);
    rootEnd = rootEnd == std::wstring::npos ? where.size() : rootEnd;
  } else if (where.size() < 2 || where[1] != L':') {
    // Any other text leaves the tree empty, since folders was already cleared.
    return;
  }
  const std::wstring root = where.substr(0, rootEnd);
  // A drive root gets a trailing backslash, so that C: names the root folder rather than the
  // drive's current folder.
  HTREEITEM item = AddItem(b, TVI_ROOT, root, rootEnd == 2 ? root + L'\\' : root);
  // Walks one path part at a time, filling each level and stepping into the matching child. Empty
  // parts from doubled or trailing backslashes are skipped, and a missing part stops the walk, so
  // C:\Windows\Nope selects C:\Windows.
  for (size_t start = rootEnd + 1; start < where.size();) {
    size_t end = where.find(L'\\', start);
    if (end == std::wstring::npos) end = where.size();
    const std::wstring name = where.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    Fill(b, item);
    const HTREEITEM child = ChildNamed(b, item, name);
    if (!child) break;
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    item = child;
  }
  Fill(b, item);
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

// Shows what the state says now.
void Show(Browse& b) {
  // Called after each handled event, so the controls follow the events object's view rather than
  // keeping their own state.
  FolderBrowseView view = b.events->View();
  b.quiet = true;
  if (view.treeReload) Reload(b, Wide(*view.treeReload));
  const wchar_t drive[] = {static_cast<wchar_t>(view.drive), L':', 0};
  const HWND drives = b.Control(kDriveId);
  // If the drive is not in the list, the search gives -1, and using -1 as the selection clears it.
  SendMessageW(drives, CB_SETCURSEL,
               static_cast<WPARAM>(SendMessageW(drives, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(drive))),
               0);
  const std::wstring text = Wide(view.text);
  // Setting text while the user types would move the caret back to the start, so the text is set
  // only when it differs.
  if (TextOf(b.Control(kTextId)) != text) SetWindowTextW(b.Control(kTextId), text.c_str());
  ShowWindow(b.Control(kRestoreId), view.restoreDefaultVisible ? SW_SHOW : SW_HIDE);
  if (view.timerRunning != b.timerOn) {
    if (view.timerRunning)
      SetTimer(b.window, kTimerId, kFolderBrowseTimerMs, nullptr);
    else
      KillTimer(b.window, kTimerId);
    b.timerOn = view.timerRunning;
  }
  b.quiet = false;
}

// Cancel and an accepted OK end the window without a redraw. An OK that the events refuse, and
// every other command, redraws from the new view.
void OnCommand(Browse& b, int id, int code) {
  if (b.quiet) return;
  switch (id) {
    case kDriveId:
      if (code != CBN_SELCHANGE) return;
      // Sends the first character of the selected text, the drive letter; an empty text gives NUL.
      b.events->DriveChosen(TextOf(b.Control(kDriveId)).c_str()[0]);
      break;
    case kTextId:
      if (code != EN_CHANGE) return;
      b.events->TextChanged(FromWide(TextOf(b.Control(kTextId))));
      break;
    case kRestoreId:
      b.events->RestoreDefaultClicked();
      break;
    case kCancelId:
      b.events->CancelClicked();
      return Finish(b);
    case kOkId:
      if (b.events->OkClicked()) return Finish(b);
      break;
    default:
      return;
  }
  Show(b);
}

LRESULT OnNotify(Browse& b, const NMHDR& header) {
  if (header.idFrom != kTreeId) return 0;
  const auto& tree = reinterpret_cast<const NMTREEVIEWW&>(header);
  // Expanding fills the item lazily. Selection changes made by Show or Reload are skipped while
  // quiet is set.
  if (header.code == TVN_ITEMEXPANDINGW && (tree.action & TVE_EXPAND)) {
    Fill(b, tree.itemNew.hItem);
  } else if (header.code == TVN_SELCHANGEDW && !b.quiet && tree.itemNew.hItem) {
    b.events->TreeSelectionChanged(FromWide(FolderOf(b, tree.itemNew.hItem)));
    Show(b);
  }
  return 0;
}

void LayOut(Browse& b) {
  // Runs at creation and on each DPI change: the font is rebuilt for the new DPI before any text
  // is measured with it.
  const int dpi = WindowDpi(b.window);
  b.FreeFont();
  b.font = MakeFont(b.spec->font, dpi, false);
  for (int id = kDriveId; id <= kOkId; ++id)
    SendMessageW(b.Control(static_cast<ControlId>(id)), WM_SETFONT, reinterpret_cast<WPARAM>(b.font), FALSE);

  const RECT area = WorkArea(b.window);
  const int width = Px(kWidth, dpi);
  const int height = Px(kHeight, dpi);
  // Centres the window in the work area of the monitor that holds it.
  SetWindowPos(b.window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // The controls fill the client area, whatever the caption and border take.
  RECT client{};
  GetClientRect(b.window, &client);
  HDC dc = GetDC(b.window);
  TEXTMETRICW metrics{};
  const HGDIOBJ old = SelectObject(dc, b.font);
  GetTextMetricsW(dc, &metrics);
  // OK and Cancel as wide as the wider caption needs, at least as laid out.
  int buttonWidth = Px(kButtonWidth, dpi);
  for (const std::u16string* caption : {&b.spec->okCaption, &b.spec->cancelCaption}) {
    const std::wstring text = Wide(*caption);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // A caption wider than the laid-out width grows both buttons to that caption's width plus
    // padding.
    buttonWidth = std::max(buttonWidth, static_cast<int>(size.cx) + Px(240, dpi));
  }
  SelectObject(dc, old);
  ReleaseDC(b.window, dc);

  const int margin = Px(kMargin, dpi);
  const int gap = Px(kGap, dpi);
  const int inner = client.right - 2 * margin;
  // The text box and the buttons: one line of the font, or more as laid out.
  const int rowHeight = std::max(Px(kButtonHeight, dpi), static_cast<int>(metrics.tmHeight) + Px(120, dpi));
  // Rows are laid out from the bottom up: the buttons sit one row above the bottom margin and the
  // text box one row and a margin higher. The tree fills the space between the drive list and the
  // text box.
  const int buttonTop = client.bottom - margin - rowHeight;
  const int textTop = buttonTop - margin - rowHeight;
  MoveWindow(b.Control(kDriveId), margin, margin, Px(kDriveWidth, dpi), Px(kDriveListHeight, dpi), TRUE);
  RECT drives{};
  // A drop-down list's window rect is its closed height, not the list height passed in, so the
  // tree starts just below what is shown.
  GetWindowRect(b.Control(kDriveId), &drives);
  const int treeTop = margin + (drives.bottom - drives.top) + margin;
  MoveWindow(b.Tree(), margin, treeTop, inner, textTop - margin - treeTop, TRUE);
  MoveWindow(b.Control(kTextId), margin, textTop, inner, rowHeight, TRUE);
  const int okLeft = client.right - margin - buttonWidth;
  const int cancelLeft = okLeft - gap - buttonWidth;
  // Restore is as wide as the drive list but is never allowed to reach into Cancel.
  MoveWindow(b.Control(kRestoreId), margin, buttonTop, std::min(Px(kDriveWidth, dpi), cancelLeft - gap - margin),
             rowHeight, TRUE);
  MoveWindow(b.Control(kCancelId), cancelLeft, buttonTop, buttonWidth, rowHeight, TRUE);
  MoveWindow(b.Control(kOkId), okLeft, buttonTop, buttonWidth, rowHeight, TRUE);
}

void CreateControls(Browse& b) {
  struct ControlRow {
    ControlId id;
    const wchar_t* className;
    const std::u16string* text;
    DWORD style;
    DWORD exStyle;
  };
  const FolderBrowseWindow& s = *b.spec;
  // An empty caption for controls that have no text.
  const std::u16string none;
  // Drive1, the tree, TextBoxW1, cmdRestDefault, Command2, Command1: the tab
  // order too.
  const ControlRow controls[] = {
      {kDriveId, L"COMBOBOX", &none, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
      {kTreeId, WC_TREEVIEWW, &none,
       WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
       WS_EX_CLIENTEDGE},
      {kTextId, L"EDIT", &none, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
      {kRestoreId, L"BUTTON", &s.restoreCaption, WS_TABSTOP | BS_PUSHBUTTON, 0},
      {kCancelId, L"BUTTON", &s.cancelCaption, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
      {kOkId, L"BUTTON", &s.okCaption, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
  };
  // Restore is created hidden; Show decides whether it appears.
  for (const ControlRow& c : controls) CreateChild(b.window, c.id, c.className, *c.text, c.style, c.exStyle);
  for (const char16_t letter : b.events->Drives()) {
    const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', 0};
    SendMessageW(b.Control(kDriveId), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive));
  }
}

LRESULT Handle(Browse& b, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(b, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(b, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_TIMER:
      // Timers other than this one go on to the default procedure.
      if (wParam != kTimerId) break;
      // The timer fires once: it is killed before the events run, and Show starts it again only if
      // the view asks for it.
      KillTimer(b.window, kTimerId);
      b.timerOn = false;
      b.events->TimerElapsed();
      Show(b);
      return 0;
    case WM_CTLCOLOREDIT: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kDarkBlue);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_CLOSE:
      return 0;  // no control box: OK or Cancel close it
    case WM_DPICHANGED:
      LayOut(b);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(b.window, message, wParam, lParam);
}

// Nothing may throw through the system's call: a failure ends the window
// and travels on after the modal loop.
LRESULT CALLBACK BrowseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before the pointer is stored, such as those sent during CreateWindowExW,
  // go to the default procedure.
  Browse* b = From(window);
  if (!b) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return Handle(*b, message, wParam, lParam);
  } catch (...) {
    // Only the first failure is kept; any thrown later while the window is closing are dropped.
    if (!b->failure) b->failure = std::current_exception();
    Finish(*b);
    return 0;
  }
}

}  // namespace

// Runs modally on the caller's stack. b must outlive every message, so the pointer is cleared
// before DestroyWindow.
void Win32Dialogs::ShowFolderBrowse(const FolderBrowseWindow& spec, FolderBrowseEvents& events) {
  RegisterControlClasses(ICC_TREEVIEW_CLASSES);
  RegisterWindowClass(kClassName, BrowseProc);
  const HiddenOwner hidden;
  const HWND owner = OwnerFor(hidden);
  Browse b;
  b.spec = &spec;
  b.events = &events;
  b.window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, Wide(spec.title).c_str(),
                             WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, 0, 0, 0, 0, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  // A window that cannot be created is reported to the events as a cancel.
  if (!b.window) return events.CancelClicked();
  SetWindowLongPtrW(b.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&b));
  try {
    // quiet stays on through setup so that the first settings of the controls are not reported;
    // Show turns it off when it ends.
    b.quiet = true;
    CreateControls(b);
    LayOut(b);
    Reload(b, Wide(spec.treeFolder));
    // Activated comes before the first Show, so the first view already reflects it.
    events.Activated();
    Show(b);
  } catch (...) {
    b.failure = std::current_exception();
    b.done = true;
  }
  if (!b.done) {
    ShowWindow(b.window, SW_SHOW);
    SetForegroundWindow(b.window);
    SetFocus(b.Tree());
    ModalKeys keys;
    // A dropped drive list takes Enter and Escape to close itself.
    const auto listDropped = [&b] {
      const HWND drives = b.Control(kDriveId);
      if (!SendMessageW(drives, CB_GETDROPPEDSTATE, 0, 0)) return false;
      SendMessageW(drives, CB_SHOWDROPDOWN, FALSE, 0);
      return true;
    };
    keys.enter = [&b, listDropped] {
      if (listDropped()) return;
      const HWND focus = GetFocus();
      const int id = focus && GetParent(focus) == b.window ? GetDlgCtrlID(focus) : 0;
      // Enter on Restore, Cancel or OK clicks that button, and anywhere else it means OK.
      BrowseProc(b.window, WM_COMMAND, MAKEWPARAM(id >= kRestoreId ? id : kOkId, BN_CLICKED), 0);
    };
    keys.escape = [&b, listDropped] {
      if (!listDropped()) BrowseProc(b.window, WM_COMMAND, MAKEWPARAM(kCancelId, BN_CLICKED), 0);
    };
    RunModal(b.window, b.done, keys);
  }
  // The timer may still be set when the loop ends, so it is killed before the window goes.
  KillTimer(b.window, kTimerId);
  SetWindowLongPtrW(b.window, GWLP_USERDATA, 0);
  DestroyWindow(b.window);
  // Brings the real owner forward again; a hidden owner is left alone.
  if (owner != hidden.get()) SetForegroundWindow(owner);
  PumpPendingMessages();
  if (b.failure) std::rethrow_exception(b.failure);
}

}  // namespace kvo::win32
