// UI robot for end-to-end tests: starts a program, records every window it
// shows (title and control texts), presses a button in each, and records the
// exit code. Output is one record per line, UTF-8, so a script can check it.
//
// uirobot.exe --out FILE [--temp DIR] [--cwd DIR] [--press TEXT]...
//             [--timeout SECONDS] [--args-file FILE] [--close-other TITLE]
//             -- PROGRAM [ARGS...]
//
// --press "A|B" presses A and then B in the same window; a part "=TEXT"
// types TEXT into the window's first text box instead, and "[Enter]" or
// "[Escape]" is that key pressed on the focused control.
// --press [close] clicks the close box of the window; a window that stays
// open is handled again with the next press. "TEXT=>PRESS" waits until the
// window shows TEXT in one of its controls, then presses as PRESS says.
// A window whose controls change after a press (a wizard's next screen) is
// read again; it takes only a press meant for it then: one that names a
// button it shows, types into its text box, or whose TEXT it shows.
// --close-other: a window of another process (one the program started, such
// as Notepad) whose title holds TITLE is recorded as "other:" and closed; the
// robot waits a few seconds after the program's end for such a window.

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kSettleMs = 100;  // lets a new window create its controls
constexpr int kReadRetries = 30;  // polls a busy window's controls may go unanswered
constexpr DWORD kCloseWaitMs = 1500;
constexpr DWORD kLookAgainMs = 250;  // how often a handled window is checked for change
// A --press of this text clicks the window's close box instead of a button.
const std::wstring kCloseBox = L"[close]";
constexpr int kExitChildEnded = 0;
constexpr int kExitTimeout = 2;
constexpr int kExitUsage = 3;

// ---------------------------------------------------------------- output

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Keeps each record on one line without losing information: CR LF becomes
// \n, a backslash is doubled (paths would otherwise look like escapes), and
// any other control character becomes \xHH.
std::wstring Escape(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            out += L"\\n";
            ++i;
        } else if (c == L'\\') {
            out += L"\\\\";
        } else if (c < 0x20) {
            wchar_t hex[8];
            swprintf(hex, 8, L"\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Appends and flushes each record so a run killed from outside still leaves
// what it saw.
class ResultFile {
public:
    bool Open(const std::wstring& path) {
        handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }
    ~ResultFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    void Record(const std::wstring& kind, const std::wstring& text) {
        std::string line = ToUtf8(kind + L": " + Escape(text)) + "\n";
        Write(line);
    }
    void Record(const std::wstring& kind) { Write(ToUtf8(kind) + "\n"); }

private:
    void Write(const std::string& line) {
        if (handle_ == INVALID_HANDLE_VALUE) {
            fputs(line.c_str(), stderr);
            return;
        }
        DWORD written = 0;
        WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        FlushFileBuffers(handle_);
    }
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// ---------------------------------------------------------- command line

// One argument of a Windows command line, with where its raw text ends.
struct Token {
    std::wstring value;
    size_t end = 0;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The first token follows the simpler program-name rule: no escapes.
bool NextProgramToken(const std::wstring& line, size_t pos, Token& token) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) return false;
    token.value.clear();
    if (line[pos] == L'"') {
        size_t close = line.find(L'"', pos + 1);
        if (close == std::wstring::npos) close = line.size();
        token.value = line.substr(pos + 1, close - pos - 1);
        token.end = std::min(close + 1, line.size());
    } else {
        size_t stop = pos;
        while (stop < line.size() && !IsBlank(line[stop])) ++stop;
        token.value = line.substr(pos, stop - pos);
        token.end = stop;
    }
    return true;
}

// Backslash and quote rules as CommandLineToArgvW applies them.
bool NextToken(const std::wstring& line, size_t pos, Token& token) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) return false;
    token.value.clear();
    bool quoted = false;
    while (pos < line.size() && (quoted || !IsBlank(line[pos]))) {
        size_t slashes = 0;
        while (pos < line.size() && line[pos] == L'\\') {
            ++slashes;
            ++pos;
        }
        if (pos < line.size() && line[pos] == L'"') {
            token.value.append(slashes / 2, L'\\');
            if (slashes % 2 == 1) {
                token.value += L'"';
            } else if (quoted && pos + 1 < line.size() && line[pos + 1] == L'"') {
                token.value += L'"';  // "" inside quotes is a literal quote
                ++pos;
            } else {
                quoted = !quoted;
            }
            ++pos;
        } else {
            token.value.append(slashes, L'\\');
            if (pos < line.size() && (quoted || !IsBlank(line[pos]))) token.value += line[pos++];
        }
    }
    token.end = pos;
    return true;
}

struct Options {
    std::wstring out;
    std::wstring temp;
    std::wstring cwd;
    std::vector<std::wstring> presses;
    DWORD timeoutMs = 30 * 1000;
    std::wstring argsFile;
    std::wstring closeOther;
    std::wstring program;
    std::wstring programArgs;  // raw text, passed on untouched
};

bool ParseCommandLine(const std::wstring& line, Options& options, std::wstring& error) {
    Token token;
    if (!NextProgramToken(line, 0, token)) {
        error = L"empty command line";
        return false;
    }
    size_t pos = token.end;
    bool separator = false;
    while (NextToken(line, pos, token)) {
        pos = token.end;
        const std::wstring name = token.value;
        if (name == L"--") {
            separator = true;
            break;
        }
        if (name != L"--out" && name != L"--temp" && name != L"--cwd" && name != L"--press" &&
            name != L"--timeout" && name != L"--args-file" && name != L"--close-other") {
            error = L"unknown option " + name;
            return false;
        }
        if (!NextToken(line, pos, token)) {
            error = L"missing value for " + name;
            return false;
        }
        pos = token.end;
        if (name == L"--out") options.out = token.value;
        if (name == L"--temp") options.temp = token.value;
        if (name == L"--cwd") options.cwd = token.value;
        if (name == L"--press") options.presses.push_back(token.value);
        if (name == L"--args-file") options.argsFile = token.value;
        if (name == L"--close-other") options.closeOther = token.value;
        if (name == L"--timeout") {
            wchar_t* end = nullptr;
            double seconds = wcstod(token.value.c_str(), &end);
            if (end == token.value.c_str() || *end != L'\0' || seconds <= 0) {
                error = L"bad --timeout " + token.value;
                return false;
            }
            options.timeoutMs = static_cast<DWORD>(seconds * 1000);
        }
    }
    if (options.out.empty()) {
        error = L"--out is required";
        return false;
    }
    if (!separator || !NextToken(line, pos, token) || token.value.empty()) {
        error = L"missing -- PROGRAM";
        return false;
    }
    options.program = token.value;
    pos = token.end;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    options.programArgs = line.substr(pos);
    return true;
}

// ----------------------------------------------------------- child start

bool ReadFileUtf8(const std::wstring& path, std::wstring& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    text = FromUtf8(bytes);
    return true;
}

std::wstring FullPath(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring out(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
    out.resize(size);
    return out;
}

bool CreateFolders(const std::wstring& path) {
    std::wstring full = FullPath(path);
    // Start after the root so "C:\" itself is never created.
    for (size_t i = 3; i <= full.size(); ++i) {
        if (i == full.size() || full[i] == L'\\' || full[i] == L'/') {
            std::wstring part = full.substr(0, i);
            if (!CreateDirectoryW(part.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return (GetFileAttributesW(full.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring VariableName(const std::wstring& entry) {
    // Entries like "=C:=C:\dir" start with '=', so look for the separator after it.
    size_t eq = entry.find(L'=', 1);
    return entry.substr(0, eq);
}

// Own environment with TEMP and TMP pointing at `temp`, as a sorted block.
std::wstring EnvironmentWithTemp(const std::wstring& temp) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry = p;
            std::wstring name = VariableName(entry);
            if (lstrcmpiW(name.c_str(), L"TEMP") != 0 && lstrcmpiW(name.c_str(), L"TMP") != 0)
                entries.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    entries.push_back(L"TEMP=" + temp);
    entries.push_back(L"TMP=" + temp);
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    std::wstring result;
    for (const std::wstring& entry : entries) {
        result += entry;
        result += L'\0';
    }
    result += L'\0';
    return result;
}

std::wstring LastErrorText() {
    DWORD code = GetLastError();
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = L"error " + std::to_wstring(code);
    if (message) {
        std::wstring body = message;
        LocalFree(message);
        while (!body.empty() && (body.back() == L'\n' || body.back() == L'\r' || body.back() == L' '))
            body.pop_back();
        text += L" (" + body + L")";
    }
    return text;
}

// ------------------------------------------------------------ windows

std::wstring ClassName(HWND hwnd) {
    std::wstring name(256, L'\0');  // window class names are limited to 256
    int length = GetClassNameW(hwnd, name.data(), static_cast<int>(name.size()));
    name.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return name;
}

// WM_GETTEXT reaches controls that keep their own text (edit boxes), which
// GetWindowTextW does not for windows of another process. `answered` turns
// false when the owner was too busy to answer in time.
std::wstring WindowText(HWND hwnd, bool* answered = nullptr) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length)) {
        if (answered) *answered = false;
        int size = GetWindowTextLengthW(hwnd);
        std::wstring text(static_cast<size_t>(size) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), size + 1)));
        return text;
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 1000, &copied) && answered)
        *answered = false;
    text.resize(std::min<size_t>(copied, length));
    return text;
}

std::wstring WithoutAmpersands(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'&') out += c;
    return out;
}

bool SameLabel(const std::wstring& a, const std::wstring& b) {
    std::wstring x = WithoutAmpersands(a), y = WithoutAmpersands(b);
    return CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The items of another process's tree view that show, one line each,
// indented by level: the robot lends the process memory to read them into.
std::wstring TreeText(HWND tree) {
    DWORD processId = 0;
    GetWindowThreadProcessId(tree, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (!process) return L"";
    constexpr size_t kTextChars = 260;
    const SIZE_T size = sizeof(TVITEMW) + kTextChars * sizeof(wchar_t);
    auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    std::wstring text;
    const auto next = [tree](UINT relation, HTREEITEM item) {
        DWORD_PTR got = 0;
        SendMessageTimeoutW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG,
                            1000, &got);
        return reinterpret_cast<HTREEITEM>(got);
    };
    std::vector<std::pair<HTREEITEM, int>> pending;
    if (remote) pending.push_back({next(TVGN_ROOT, nullptr), 0});
    while (!pending.empty()) {
        auto [item, level] = pending.back();
        pending.pop_back();
        if (!item) continue;
        TVITEMW query{};
        query.mask = TVIF_TEXT | TVIF_STATE;
        query.stateMask = TVIS_EXPANDED;
        query.hItem = item;
        query.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
        query.cchTextMax = kTextChars;
        wchar_t name[kTextChars] = {};
        DWORD_PTR answered = 0;
        if (!WriteProcessMemory(process, remote, &query, sizeof query, nullptr) ||
            !SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 1000,
                                 &answered) ||
            !ReadProcessMemory(process, remote, &query, sizeof query, nullptr) ||
            !ReadProcessMemory(process, remote + sizeof(TVITEMW), name, sizeof name - sizeof(wchar_t), nullptr))
            break;
        text += (text.empty() ? L"" : L"\r\n") + std::wstring(static_cast<size_t>(level) * 2, L' ') + name;
        pending.push_back({next(TVGN_NEXT, item), level});
        if (query.state & TVIS_EXPANDED) pending.push_back({next(TVGN_CHILD, item), level + 1});
    }
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return text;
}

struct Control {
    HWND hwnd;
    std::wstring className;
    std::wstring text;
    bool answered = true;
};

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
    // Hidden controls are not what a user sees (message boxes hide unused buttons).
    if (!IsWindowVisible(hwnd)) return TRUE;
    auto* controls = reinterpret_cast<std::vector<Control>*>(param);
    Control control{hwnd, ClassName(hwnd), L""};
    control.text = lstrcmpiW(control.className.c_str(), WC_TREEVIEWW) == 0 ? TreeText(hwnd)
                                                                            : WindowText(hwnd, &control.answered);
    controls->push_back(std::move(control));
    return TRUE;
}

struct TopLevelSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<TopLevelSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->processId && IsWindowVisible(hwnd)) search->found.push_back(hwnd);
    return TRUE;
}

struct OtherSearch {
    DWORD processId;
    const std::wstring* title;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOther(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OtherSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != search->processId && IsWindowVisible(hwnd) &&
        WindowText(hwnd).find(*search->title) != std::wstring::npos)
        search->found.push_back(hwnd);
    return TRUE;
}

// Closes the windows of other processes whose title holds `title`; true when
// one was found.
bool CloseOthers(ResultFile& result, DWORD processId, const std::wstring& title) {
    if (title.empty()) return false;
    OtherSearch search{processId, &title, {}};
    EnumWindows(CollectOther, reinterpret_cast<LPARAM>(&search));
    for (HWND hwnd : search.found) {
        result.Record(L"other", WindowText(hwnd));
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return !search.found.empty();
}

bool IsClass(const std::wstring& className, const wchar_t* wanted) {
    return lstrcmpiW(className.c_str(), wanted) == 0;
}

class Robot {
public:
    Robot(ResultFile& result, std::vector<std::wstring> presses)
        : result_(result), presses_(std::move(presses)) {}

    // Handles windows that have existed long enough to be complete.
    void Poll(DWORD processId) {
        TopLevelSearch search{processId, {}};
        EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
        DWORD now = GetTickCount();
        for (HWND hwnd : search.found) {
            if (handled_.count(hwnd)) {
                LookAgain(hwnd, now);
                continue;
            }
            // Gives the close a moment to take effect before looking again.
            if (closedAt_.count(hwnd) && now - closedAt_[hwnd] < kCloseWaitMs) continue;
            auto [it, added] = firstSeen_.emplace(hwnd, now);
            if (!added && now - it->second >= kSettleMs) {
                handled_.insert(hwnd);
                Handle(hwnd);
            }
        }
    }

private:
    // What the window shows: a change after it was handled is a new screen.
    static std::wstring Signature(HWND hwnd) {
        std::vector<Control> controls;
        EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&controls));
        std::wstring signature = WindowText(hwnd);
        for (const Control& control : controls) signature += L"\n" + control.className + L":" + control.text;
        return signature;
    }

    void LookAgain(HWND hwnd, DWORD now) {
        if ((closedAt_.count(hwnd) && now - closedAt_[hwnd] < kCloseWaitMs) || now - lastLook_[hwnd] < kLookAgainMs)
            return;
        lastLook_[hwnd] = now;
        const std::wstring signature = Signature(hwnd);
        if (signature == signatures_[hwnd]) return;
        signatures_[hwnd] = signature;
        handled_.erase(hwnd);
        firstSeen_[hwnd] = now;
        reread_.insert(hwnd);
    }

    // Whether the next press is for this window as it shows now.
    bool MeantFor(const std::vector<Control>& controls, const std::vector<const Control*>& buttons) const {
        if (nextPress_ >= presses_.size()) return false;
        const std::wstring& press = presses_[nextPress_];
        const size_t arrow = press.find(L"=>");
        if (arrow != std::wstring::npos) return Shows(controls, press.substr(0, arrow));
        const std::wstring first = press.substr(0, press.find(L'|'));
        if (first.starts_with(L"="))
            return std::any_of(controls.begin(), controls.end(),
                               [](const Control& control) { return IsClass(control.className, L"Edit"); });
        return Find(buttons, first) != nullptr;
    }

    static bool Shows(const std::vector<Control>& controls, const std::wstring& text) {
        return std::any_of(controls.begin(), controls.end(),
                           [&](const Control& control) { return control.text.find(text) != std::wstring::npos; });
    }

    void Handle(HWND hwnd) {
        const bool reread = reread_.count(hwnd) > 0;
        std::vector<Control> controls;
        EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&controls));
        // A program busy with its work (the installing notice) answers late,
        // for its title too: the window is read again at a later poll rather
        // than read half.
        bool titleAnswered = true;
        const std::wstring title = WindowText(hwnd, &titleAnswered);
        const bool unanswered = !titleAnswered || std::any_of(controls.begin(), controls.end(),
                                                              [](const Control& control) { return !control.answered; });
        if (unanswered && IsWindow(hwnd) && retries_[hwnd]++ < kReadRetries) {
            handled_.erase(hwnd);
            return;
        }
        reread_.erase(hwnd);
        result_.Record(L"window", title);
        if (!reread) signatures_[hwnd] = Signature(hwnd);
        lastLook_[hwnd] = GetTickCount();
        std::vector<const Control*> buttons;
        for (const Control& control : controls) {
            if (control.text.empty()) continue;
            if (IsClass(control.className, L"Static")) {
                result_.Record(L"static", control.text);
            } else if (IsClass(control.className, L"Button")) {
                result_.Record(L"button", control.text);
                buttons.push_back(&control);
            } else {
                result_.Record(L"control", control.className + L": " + control.text);
            }
        }
        if (buttons.empty()) return;
        if (reread && !MeantFor(controls, buttons)) return;
        if (nextPress_ < presses_.size()) {
            // "TEXT=>PRESS": not yet, or now as PRESS says.
            std::wstring& press = presses_[nextPress_];
            const size_t arrow = press.find(L"=>");
            if (arrow != std::wstring::npos) {
                if (!Shows(controls, press.substr(0, arrow))) return;
                press.erase(0, arrow + 2);
            }
        }
        // What a step of "A|B" shows, such as a button that typing reveals,
        // is there for the next step.
        std::vector<Control> later;
        const auto look = [&] {
            later.clear();
            EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&later));
            buttons.clear();
            for (const Control& control : later)
                if (IsClass(control.className, L"Button") && !control.text.empty()) buttons.push_back(&control);
        };
        const Control* target = nullptr;
        if (nextPress_ < presses_.size() && presses_[nextPress_] == kCloseBox) {
            // The close box, as a user clicks it; a window that stays is
            // handled again with the next press.
            ++nextPress_;
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            result_.Record(L"pressed", kCloseBox);
            handled_.erase(hwnd);
            firstSeen_.erase(hwnd);
            closedAt_[hwnd] = GetTickCount();
            return;
        }
        if (nextPress_ < presses_.size()) {
            // "A|B" presses A and then B in the same window.
            std::wstring wanted = presses_[nextPress_++];
            for (size_t bar; (bar = wanted.find(L'|')) != std::wstring::npos; wanted.erase(0, bar + 1)) {
                const std::wstring first = wanted.substr(0, bar);
                const Control* button = nullptr;
                if (!TypeOrKey(hwnd, controls, first) && (button = Find(buttons, first)) == nullptr) {
                    result_.Record(L"unmatched", first);
                    return;
                }
                if (button) Press(*button);
                Sleep(kSettleMs);
                look();
            }
            if (TypeOrKey(hwnd, controls, wanted)) return;
            target = Find(buttons, wanted);
            if (!target) result_.Record(L"unmatched", wanted);
        }
        if (!target) {
            for (const Control* button : buttons)
                if (!target && SameLabel(button->text, L"OK")) target = button;
        }
        if (!target) target = buttons.front();
        Press(*target);
    }

    static const Control* Find(const std::vector<const Control*>& buttons, const std::wstring& wanted) {
        const Control* found = nullptr;
        for (const Control* button : buttons)
            if (SameLabel(button->text, wanted)) found = button;
        return found;
    }

    // "=TEXT" typed, "[Enter]" or "[Escape]" pressed on the focused control;
    // false for a button's text or when it could not be done.
    bool TypeOrKey(HWND hwnd, const std::vector<Control>& controls, const std::wstring& part) {
        if (part.starts_with(L"=")) return Type(controls, part.substr(1));
        const WPARAM key = part == L"[Enter]" ? VK_RETURN : part == L"[Escape]" ? VK_ESCAPE : 0;
        if (!key) return false;
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        const HWND focus = GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &thread) && thread.hwndFocus
                               ? thread.hwndFocus
                               : hwnd;
        PostMessageW(focus, WM_KEYDOWN, key, 1);
        PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
        result_.Record(L"pressed", part);
        return true;
    }

    // Into the first text box, waiting until the program has taken it.
    bool Type(const std::vector<Control>& controls, const std::wstring& text) {
        for (const Control& control : controls) {
            if (!IsClass(control.className, L"Edit")) continue;
            DWORD_PTR done = 0;
            if (!SendMessageTimeoutW(control.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                     SMTO_ABORTIFHUNG, 10000, &done))
                return false;
            result_.Record(L"typed", text);
            return true;
        }
        return false;
    }

    // A box or a choice is clicked, so that it changes as under the mouse;
    // a push button's click goes to its window.
    void Press(const Control& button) {
        const LONG_PTR type = GetWindowLongPtrW(button.hwnd, GWL_STYLE) & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ||
            type == BS_3STATE || type == BS_AUTO3STATE) {
            PostMessageW(button.hwnd, BM_CLICK, 0, 0);
        } else {
            PostMessageW(GetParent(button.hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button.hwnd), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button.hwnd));
        }
        result_.Record(L"pressed", button.text);
    }

    ResultFile& result_;
    std::vector<std::wstring> presses_;
    size_t nextPress_ = 0;
    std::map<HWND, DWORD> firstSeen_;
    std::map<HWND, DWORD> closedAt_;
    std::set<HWND> handled_;
    std::map<HWND, int> retries_;
    std::map<HWND, std::wstring> signatures_;
    std::map<HWND, DWORD> lastLook_;
    std::set<HWND> reread_;
};

int Run() {
    ResultFile result;
    Options options;
    std::wstring error;
    const std::wstring commandLine = GetCommandLineW();
    if (!ParseCommandLine(commandLine, options, error)) {
        if (!options.out.empty()) result.Open(options.out);
        result.Record(L"error", error);
        fputs("usage: uirobot --out FILE [--temp DIR] [--cwd DIR] [--press TEXT]... "
              "[--timeout SECONDS] [--args-file FILE] [--close-other TITLE] -- PROGRAM [ARGS...]\n",
              stderr);
        return kExitUsage;
    }
    if (!result.Open(options.out)) {
        result.Record(L"error", L"cannot write " + options.out + L": " + LastErrorText());
        return kExitUsage;
    }
    if (!options.argsFile.empty()) {
        // Lets a caller pass quoting that its own launcher (wine) would rewrite.
        if (!options.programArgs.empty()) {
            result.Record(L"error", L"--args-file and arguments after PROGRAM exclude each other");
            return kExitUsage;
        }
        if (!ReadFileUtf8(options.argsFile, options.programArgs)) {
            result.Record(L"error", L"cannot read " + options.argsFile + L": " + LastErrorText());
            return kExitUsage;
        }
    }

    std::wstring childLine = L"\"" + options.program + L"\"";
    if (!options.programArgs.empty()) childLine += L" " + options.programArgs;

    std::wstring environment;
    if (!options.temp.empty()) {
        if (!CreateFolders(options.temp)) {
            result.Record(L"error", L"cannot create " + options.temp + L": " + LastErrorText());
            return kExitUsage;
        }
        environment = EnvironmentWithTemp(FullPath(options.temp));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, childLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : environment.data(),
                        options.cwd.empty() ? nullptr : options.cwd.c_str(), &startup,
                        &process)) {
        result.Record(L"error", L"cannot start " + options.program + L": " + LastErrorText());
        return kExitUsage;
    }
    CloseHandle(process.hThread);

    Robot robot(result, options.presses);
    bool closedOther = false;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_TIMEOUT) {
        if (GetTickCount() - start >= options.timeoutMs) {
            result.Record(L"timeout");
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
            CloseHandle(process.hProcess);
            return kExitTimeout;
        }
        robot.Poll(process.dwProcessId);
        closedOther = CloseOthers(result, process.dwProcessId, options.closeOther) || closedOther;
    }
    // A program the child started may show its window only after the child ended.
    for (DWORD waited = 0; !closedOther && !options.closeOther.empty() && waited < 8000; waited += kPollMs) {
        Sleep(kPollMs);
        closedOther = CloseOthers(result, process.dwProcessId, options.closeOther);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    result.Record(L"exit", std::to_wstring(static_cast<int32_t>(code)));
    return kExitChildEnded;
}

}  // namespace

int wmain() { return Run(); }
