// The uninstaller on the real system. Lays down what an install of "KVO E2E
// Editor 2.0" leaves behind, made by the install's own registry executor and
// uninstall-data writer, with kvouninst.exe (beside this program) as its
// uninstaller, then has it taken away and checks that nothing of it is left.
// Writes one line per check to uninstcheck-results.txt and exits with 0 when
// every check passed.
//
//   uninstcheck               kvouninst.exe run silently: first with a file
//                             held open (the removal is incomplete and can be
//                             repeated), then again once it is let go
//   uninstcheck --interactive the uninstaller's run in this very process, so
//                             that the test's robot answers its windows
//   uninstcheck --installed NAME DEFINITION
//                             after a real install: the entry NAME and the
//                             uninstall definition file as the uninstaller
//                             reads them name this account, the logged-on
//                             one, the installation mode and the language;
//                             written to installed-facts-results.txt
#include <windows.h>

#include <string>
#include <vector>

#include "engine/fs/file_layer.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "system/registry_processing.h"
#include "system/uninstall_data.h"
#include "tests/e2e/check_support.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstall_texts.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

using win32::FromWide;
using win32::Wide;

constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCU = RegistryRoot::CurrentUser;
// Every call through ctx.platform.registry in this file passes this view, while the direct Win32
// calls choose KEY_WOW64_32KEY or a kViews flag themselves.
constexpr auto View32 = RegistryView::Default;
constexpr std::u16string_view kMaker = u"KVO E2E Maker";
constexpr std::u16string_view kMakerKey = u"SOFTWARE\\KVO E2E Maker";
constexpr std::u16string_view kShared = u"KVO E2E Shared";
constexpr std::u16string_view kSharedKey = u"Software\\KVO E2E Shared";
constexpr std::u16string_view kUninstallKey = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL";
constexpr std::u16string_view kEntry = u"KVO E2E Editor 2.0";
// Spells out kUninstallKey plus a backslash plus kEntry; it must stay in step with them, because
// CleanUp deletes the entry by parent and name while the checks read it through this full path.
constexpr std::u16string_view kEntryKey = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\KVO E2E Editor 2.0";

// Any failure of the attribute query, not only a missing path, counts as absent; it answers for
// folders as well as files.
bool Exists(const std::u16string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

struct WindowSearch {
  // Set by brace initialisation in ShowsAWindow; found starts false and FindVisibleWindow only
  // ever turns it true.
  DWORD processId;
  bool found = false;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) search->found = true;
  // Returning TRUE every time lets EnumWindows go through all top-level windows, even after a
  // match.
  return TRUE;
}

// EnumWindows sees top-level windows only, so a visible child of a hidden parent does not count.
bool ShowsAWindow(DWORD processId) {
  WindowSearch search{processId};
  EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool MutexExists() {
  // Opened only to learn whether the name exists; the handle is closed at once, because a handle
  // kept here would keep the mutex alive and WaitForHelper would never see it go.
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KVOUNINSTALL");
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

// Left by an earlier run that failed half-way.
void DeleteTree(HKEY root, std::u16string_view parent, std::u16string_view name, REGSAM view) {
  HKEY key = nullptr;
  // A missing parent key means nothing is left, so the call just returns.
  if (RegOpenKeyExW(root, Wide(parent).c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, Wide(name).c_str());
  // Both results are ignored, so the call does no harm when no earlier run left anything behind.
  RegDeleteKeyExW(key, Wide(name).c_str(), view, 0);
  RegCloseKey(key);
}

// Values of every type that exist before the install, in both views; the
// install deletes some, overwrites some and deletes the key of the rest.
struct TypedValue {
  std::wstring name;
  DWORD type;
  // Raw value data exactly as RegSetValueExW takes it and RegQueryValueExW returns it;
  // TypedValuesNotBack compares it byte for byte.
  std::string bytes;
};

// Copies the wide characters as bytes and adds one two-byte terminator; for the List text, 13
// characters with their own embedded nulls, that gives 26 + 2 = 28 bytes, ending in the double
// terminator a REG_MULTI_SZ needs.
std::string Utf16z(std::wstring_view text) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes + std::string(2, '\0');
}

// Built once on first use; nine values, the last with an empty name, which addresses the key's
// default value.
const std::vector<TypedValue>& TypedValues() {
  static const std::vector<TypedValue> values{
      {L"Text", REG_SZ, Utf16z(L"C:\\Program Files\\Ed")},
      {L"Percent", REG_SZ, Utf16z(L"50% of 100%")},
      {L"Expand", REG_EXPAND_SZ, Utf16z(L"C:\\NoPercentHere")},
      {L"ExpandVar", REG_EXPAND_SZ, Utf16z(L"%SystemRoot%\\ed")},
      {L"Count", REG_DWORD, std::string("\x0A\0\0\0", 4)},
      {L"Big", REG_QWORD, std::string("\x08\x07\x06\x05\x04\x03\x02\xF1", 8)},
      {L"Blob", REG_BINARY, std::string("\0\xFF\x10<", 4)},
      {L"List", REG_MULTI_SZ, Utf16z(std::wstring(L"first\0second\0", 13))},
      {L"", REG_SZ, Utf16z(L"default")},
  };
  // Every byte string here is at most 40 bytes, under the 64-byte read buffer in
  // TypedValuesNotBack; a longer value would fail that read and be reported as wrong.
  return values;
}

// Parent of the three typed keys; CleanUp deletes it in both views, which takes all three with it.
constexpr std::u16string_view kTyped = u"KVO E2E Typed";
// The index matters: TypedStatements and TypedValuesChanged use entry 0 for deleted values, 1 for
// overwritten ones and 2 for the key that is deleted whole.
constexpr std::u16string_view kTypedKeys[] = {u"SOFTWARE\\KVO E2E Typed\\Deleted",
                                              u"SOFTWARE\\KVO E2E Typed\\Overwritten",
                                              u"SOFTWARE\\KVO E2E Typed\\Gone"};
// Each view pairs the flag for direct Win32 calls with the prefix that selects the same view in an
// install statement.
constexpr std::pair<REGSAM, std::u16string_view> kViews[] = {{KEY_WOW64_32KEY, u"[32BIT]"},
                                                             {KEY_WOW64_64KEY, u"[64BIT]"}};

// Creates the key and any missing parents in the given view and writes all nine values into it.
bool WriteTyped(std::u16string_view key, REGSAM view) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const auto& v : TypedValues())
    ok = RegSetValueExW(opened, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                        static_cast<DWORD>(v.bytes.size())) == ERROR_SUCCESS && ok;
  RegCloseKey(opened);
  return ok;
}

// Each value that is not as it was before the install, read straight from
// the system; empty when every one is back.
std::string TypedValuesNotBack() {
  std::string wrong;
  for (const auto& [view, prefix] : kViews)
    for (const auto key : kTypedKeys) {
      HKEY opened = nullptr;
      // A missing key is recorded once and its values are not looked at.
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) {
        wrong += ToUtf8(prefix) + ToUtf8(key) + " missing; ";
        continue;
      }
      DWORD count = 0;
      RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                       nullptr);
      // The count catches values that are present but not in the list, such as ones an overwrite
      // or restore added.
      if (count != TypedValues().size()) wrong += ToUtf8(prefix) + ToUtf8(key) + " has " + std::to_string(count) + " values; ";
      for (const auto& v : TypedValues()) {
        DWORD type = 0;
        std::string bytes(64, '\0');
        // RegQueryValueExW replaces size with the number of bytes actually returned.
        DWORD size = static_cast<DWORD>(bytes.size());
        const LONG rc = RegQueryValueExW(opened, v.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        // On failure the buffer is emptied, so the comparison below cannot pass on stale zeros.
        bytes.resize(rc == ERROR_SUCCESS ? size : 0);
        if (rc != ERROR_SUCCESS || type != v.type || bytes != v.bytes)
          wrong += ToUtf8(prefix) + ToUtf8(key) + "\\" + ToUtf8(FromWide(v.name)) + " type " + std::to_string(type) + "; ";
      }
      RegCloseKey(opened);
    }
  return wrong;
}

// The install's statements that delete, overwrite and delete the key of
// the typed values, in both views.
std::vector<std::u16string> TypedStatements() {
  // Per view: nine DELETEVALUE lines, nine SETKEYVALUE lines and one DELETEKEY, so 19 lines per
  // view and 38 in all.
  std::vector<std::u16string> lines;
  for (const auto& [view, prefix] : kViews) {
    const std::u16string p = std::u16string(prefix) + u"HKEY_LOCAL_MACHINE\\";
    for (const auto& v : TypedValues()) {
      const std::u16string name = FromWide(v.name);
      lines.push_back(u"DELETEVALUE:" + p + std::u16string(kTypedKeys[0]) + u"<VALUE>" + name);
      lines.push_back(u"SETKEYVALUE:" + p + std::u16string(kTypedKeys[1]) + u"<VALUE>" + name +
                      (v.type == REG_DWORD ? u"<TO>new" : u"<TO>5<TYPE>DWORD"));
    }
    lines.push_back(u"DELETEKEY:" + p + std::u16string(kTypedKeys[2]));
  }
  return lines;
}

// What the install's statements left: deleted, overwritten and gone.
bool TypedValuesChanged() {
  // Starts true and is ANDed once per view, so one bad view makes the whole result false.
  bool changed = true;
  for (const auto& [view, prefix] : kViews) {
    HKEY opened = nullptr;
    // Starts at 1 so that a Deleted key that cannot be opened counts as not emptied; likewise type
    // starts at 0 for the Overwritten key.
    DWORD count = 1;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(kTypedKeys[0]).c_str(), 0, KEY_READ | view, &opened) == ERROR_SUCCESS) {
      RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                       nullptr);
      RegCloseKey(opened);
    }
    DWORD type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(kTypedKeys[1]).c_str(), 0, KEY_READ | view, &opened) == ERROR_SUCCESS) {
      // Only Blob is sampled: it was REG_BINARY before and should now be REG_DWORD.
      RegQueryValueExW(opened, L"Blob", nullptr, &type, nullptr, nullptr);
      RegCloseKey(opened);
    }
    // Any failure to open counts as gone, not only a missing key.
    const bool gone = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(kTypedKeys[2]).c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS;
    if (!gone) RegCloseKey(opened);
    // All of the view's values must be gone, the default included.
    changed = changed && count == 0 && type == REG_DWORD && gone;
  }
  return changed;
}

// The paths of the installation, in a folder with spaces below this one.
struct Installation {
  // Everything lies below base, under Apps, whose name has no space, and Editor 2.0, whose name
  // has one; the shortcut lies in Desktop, which the uninstall must leave in place.
  explicit Installation(const std::u16string& base)
      : apps(base + u"\\Apps"),
        folder(apps + u"\\Editor 2.0"),
        uninstaller(folder + u"\\Uninstall-KVO E2E Editor.exe"),
        definition(folder + u"\\KVOun.dat"),
        link(base + u"\\Desktop\\KVO E2E Editor.lnk") {}

  std::u16string apps, folder, uninstaller, definition, link;
  // The six files LayDown writes; the shortcut is included, so ExpectGone also checks that it
  // went.
  std::vector<std::u16string> Files() const {
    return {folder + u"\\ed.exe", folder + u"\\data\\notes.txt", folder + u"\\logs\\a.log", folder + u"\\logs\\b.log",
            folder + u"\\KVOLastInstallLog.txt", link};
  }
};

class Check {
 public:
  // in_ is built from the same base as the Installation in wWinMain, so both name the same paths.
  Check(RunContext& ctx, e2e::Results& results, const std::u16string& base) : ctx_(ctx), r_(results), base_(base), in_(base) {}

  // What the install leaves: files, folders, registry changes with their
  // restore statements, the uninstall entry and the uninstall definition file.
  bool LayDown(const std::u16string& uninstallerSource) {
    // Clears leftovers first, so the registry state below starts from what this run writes.
    CleanUp();
    auto& registry = ctx_.platform.registry;
    registry.CreateKey(HKCU, kSharedKey, View32);
    // Mode starts as "old"; the install statement sets it to "new", and the checks expect "old"
    // back after the uninstall.
    registry.SetString(HKCU, kSharedKey, u"Mode", u"old", View32);
    bool typed = true;
    for (const auto& [view, prefix] : kViews)
      for (const auto key : kTypedKeys) typed = WriteTyped(key, view) && typed;

    // Parents come before children in this list; results are ignored, so folders left by an
    // earlier run do no harm.
    for (const auto& f : {base_ + u"\\Desktop", in_.apps, in_.folder, in_.folder + u"\\data", in_.folder + u"\\logs"})
      CreateDirectoryW(Wide(f).c_str(), nullptr);
    bool ok = CopyFileW(Wide(uninstallerSource).c_str(), Wide(in_.uninstaller).c_str(), FALSE) != FALSE;
    // Each file gets the same nine bytes; ok is ANDed after the write so every file is still
    // attempted.
    for (const auto& f : in_.Files()) ok = e2e::WriteBytes(f, Bytes{'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'd'}) && ok;
    // Hidden and read-only attributes make the removal deal with protected files, not only plain
    // ones.
    SetFileAttributesW(Wide(in_.folder + u"\\data\\notes.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Wide(in_.folder + u"\\logs\\b.log").c_str(), FILE_ATTRIBUTE_READONLY);

    settings_.NAME = u"KVO E2E Editor";
    settings_.VERSION = u"2.0";
    settings_.UninstallerFileName = u"Uninstall-KVO E2E Editor.exe";
    // Points into this Check; settings_ and facts_ are both members, so the pointer stays valid as
    // long as facts_ is used.
    facts_.settings = &settings_;
    facts_.engineVersion = u"1.0";
    facts_.programFolder = in_.folder;
    facts_.uninstallerPath = in_.uninstaller;
    facts_.uninstallFilePath = in_.definition;
    facts_.createdProgramFolder = true;
    facts_.installedFiles = {in_.folder + u"\\ed.exe", in_.folder + u"\\data\\notes.txt"};
    // The wildcard covers a.log and b.log together, b.log being the read-only one.
    facts_.extraFiles = {in_.link, in_.folder + u"\\logs\\*.log"};
    facts_.keptLogPath = in_.folder + u"\\KVOLastInstallLog.txt";
    facts_.createdFolders = {in_.folder, in_.folder + u"\\data", in_.folder + u"\\logs"};
    facts_.removableParentFolders = {in_.apps};

    const std::u16string maker = u"HKEY_LOCAL_MACHINE\\" + std::u16string(kMakerKey);
    std::vector<std::u16string> lines{
        u"CREATEKEY:" + maker + u"\\Editor",
        u"SETKEYVALUE:" + maker + u"\\Editor<VALUE>Path<TO>" + in_.folder,
        u"SETKEYVALUE:HKEY_CURRENT_USER\\" + std::u16string(kSharedKey) + u"<VALUE>Mode<TO>new",
    };
    for (auto& line : TypedStatements()) lines.push_back(std::move(line));
    // The views point into lines, which must outlive ProcessRegistry.
    const std::vector<std::u16string_view> views(lines.begin(), lines.end());
    RegistryRun run{registry, ctx_.platform.system.IsWow64(), false, std::nullopt, [](std::u16string_view) {}, nullptr,
                    facts_.uninstallRegistryList};
    ProcessRegistry(run, ReadRegistrySection(views));
    const UninstallEntry entry = UninstallEntryFor(facts_);
    registry.CreateKey(entry.root, entry.key, View32);
    for (const auto& [name, value] : entry.values) registry.WriteValue(entry.root, entry.key, name, value, View32);
    // The entry's restore statement is added to the same list after the registry run and before
    // the definition file is written from facts_.
    facts_.uninstallRegistryList.push_back(entry.restoreStatement);

    const int slot = FindFreeSlot(ctx_);
    // The definition file is written as UTF-16LE through the engine's file layer, in the slot
    // FindFreeSlot returned, and that slot is closed before the attributes are set.
    OpenForOutput(ctx_, in_.definition, slot, codepage::kUtf16Le, true);
    for (const auto& line : UninstallDefinitionLines(facts_, nullptr)) WriteText(ctx_, slot, line, codepage::kDefault, true);
    CloseFile(ctx_, slot);
    SetAttr(ctx_, in_.definition, file_attribute::kHidden | file_attribute::kReadOnly);

    // Confirms that the run created the maker's key and that the entry's UninstallString is the
    // exact command RunInstalled will later start.
    ok = ok && registry.KeyExists(HKLM, std::u16string(kMakerKey) + u"\\Editor", View32) &&
         registry.GetString(HKLM, kEntryKey, u"UninstallString", View32) == UninstallCommand();
    r_.Check("installation laid down", ok && Exists(in_.definition));
    r_.Check("typed values deleted, overwritten and their key deleted in both views", typed && TypedValuesChanged());
    return ok;
  }

  // The same string serves as the entry's value, the command RunInstalled starts and the
  // interactive run's command line.
  std::u16string UninstallCommand() const { return UninstallString(in_.uninstaller, in_.definition); }

  // Runs the installed uninstaller as a user's list of programs would, and
  // watches its mutex.
  void RunInstalled(std::u16string_view switches, DWORD expectedExit, const std::string& name) {
    // CreateProcessW may modify its command-line buffer, so a writable wstring is passed rather
    // than a literal.
    std::wstring line = Wide(UninstallCommand() + u" " + std::u16string(switches));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      r_.Check(name + ": started", false, std::to_string(GetLastError()));
      return;
    }
    CloseHandle(process.hThread);
    bool held = false;
    bool window = false;
    // Polls every 5 ms; held and window only ever turn true, so one sighting during the run is
    // enough.
    while (WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
      held = held || MutexExists();
      window = window || ShowsAWindow(process.dwProcessId);
    }
    // A quick removal may end between two looks; its clean-up helper holds
    // the mutex on until the uninstaller's own file is gone.
    held = held || MutexExists();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    r_.Check(name + ": exit code", code == expectedExit, std::to_string(code));
    r_.Check(name + ": mutex held while it ran", held);
    r_.Check(name + ": no window", !window);
    // Only returns after the helper has let go or 60 seconds have passed, so the next step sees a
    // finished removal.
    WaitForHelper(name);
  }

  // The helper holds the mutex until the uninstaller's file is gone.
  void WaitForHelper(const std::string& name) {
    const ULONGLONG start = GetTickCount64();
    while (MutexExists() && GetTickCount64() - start < 60'000) Sleep(20);
    r_.Check(name + ": mutex let go", !MutexExists());
  }

  void ExpectIncomplete(const std::u16string& heldFile) {
    // ed.exe is held with no sharing by wWinMain during the first run, so it cannot be removed.
    r_.Check("incomplete: the held file stays", Exists(heldFile));
    r_.Check("incomplete: other files went", !Exists(in_.folder + u"\\data\\notes.txt") && !Exists(in_.link));
    // The registry has to be restored even though files remain: maker key gone and Mode back to
    // "old".
    r_.Check("incomplete: the registry statements were carried out",
             !ctx_.platform.registry.KeyExists(HKLM, kMakerKey, View32) &&
                 ctx_.platform.registry.GetString(HKCU, kSharedKey, u"Mode", View32) == u"old");
    const std::string typed = TypedValuesNotBack();
    r_.Check("incomplete: typed values back with their type and bytes", typed.empty(), typed);
    // The entry, the definition file and the uninstaller must survive, or the second run in
    // wWinMain would have nothing to start.
    r_.Check("incomplete: entry, definition file and uninstaller stay for a repeat",
             ctx_.platform.registry.KeyExists(HKLM, kEntryKey, View32) && Exists(in_.definition) &&
                 Exists(in_.uninstaller));
  }

  void ExpectGone(const std::string& name) {
    auto& registry = ctx_.platform.registry;
    std::string left;
    for (const auto& f : in_.Files())
      if (Exists(f)) left += ToUtf8(f) + " ";
    // The folders come after the files; Apps is expected to go as a removable parent folder.
    for (const auto& f : {in_.definition, in_.uninstaller, in_.folder, in_.apps})
      if (Exists(f)) left += ToUtf8(f) + " ";
    r_.Check(name + ": files and folders gone", left.empty(), left);
    // Desktop held the removed shortcut but was not created by the install, so it has to stay.
    r_.Check(name + ": folder beside them kept", Exists(base_ + u"\\Desktop"));
    r_.Check(name + ": registry keys gone",
             !registry.KeyExists(HKLM, kMakerKey, View32) && !registry.KeyExists(HKLM, kEntryKey, View32));
    r_.Check(name + ": changed value restored", registry.GetString(HKCU, kSharedKey, u"Mode", View32) == u"old");
    const std::string typed = TypedValuesNotBack();
    r_.Check(name + ": typed values back with their type and bytes in both views", typed.empty(), typed);
    // Read from the system, so it reflects whatever the whole run scheduled.
    r_.Check(name + ": the helper's copy waits for the restart", HelperScheduled());
  }

  void CleanUp() {
    // Maker and entry are removed in the 32-bit view, the shared key has no view flag, and the
    // typed keys are removed in both views.
    DeleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE", kMaker, KEY_WOW64_32KEY);
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey, kEntry, KEY_WOW64_32KEY);
    DeleteTree(HKEY_CURRENT_USER, u"Software", kShared, 0);
    for (const auto& [view, prefix] : kViews) DeleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE", kTyped, view);
  }

 private:
  // The copy in the temp folder is named among the deletions at restart.
  bool HelperScheduled() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return false;
    DWORD size = 0;
    std::wstring pending;
    // The first query only fetches the size in bytes; a missing value leaves pending empty, so the
    // result is false.
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      // The size is in bytes, so it is halved to get wide characters; for example 120 bytes give
      // 60.
      pending.resize(size / sizeof(wchar_t));
      RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(pending.data()),
                       &size);
    }
    RegCloseKey(key);
    // The data is a list of null-separated paths, searched here as one string, nulls included;
    // both names must appear somewhere in it.
    return ContainsNoCase(FromWide(pending), u"\\KVOUninst-") &&
           ContainsNoCase(FromWide(pending), u"\\KVOUninstall-Cleanup.exe");
  }

  RunContext& ctx_;
  e2e::Results& r_;
  std::u16string base_;
  Installation in_;
  SetupSettings settings_;
  UninstallFacts facts_;
};

// The uninstaller's own run inside this process, started as the installed
// uninstaller would be.
class PretendUninstaller : public win32::Win32Process {
 public:
  // Stands in for the process so that RunUninstaller sees the installed uninstaller's path and the
  // command line of its uninstall entry.
  PretendUninstaller(std::u16string path, std::u16string commandLine)
      : path_(std::move(path)), commandLine_(std::move(commandLine)) {}
  std::u16string CommandLine() const override { return commandLine_; }
  std::u16string ModulePath() const override { return path_; }

 private:
  std::u16string path_;
  std::u16string commandLine_;
};

// Exactly one backslash, neither first nor last: "PC\me" passes, while "\me", "PC\" and "a\b\c"
// fail.
bool IsAccountName(std::u16string_view name) {
  const size_t slash = name.find(u'\\');
  return slash != std::u16string_view::npos && slash > 0 && slash + 1 < name.size() &&
         name.find(u'\\', slash + 1) == std::u16string_view::npos;
}

// What a real install recorded about who made it, as the uninstaller reads
// it back.
int CheckInstalledFacts(RunContext& ctx, std::u16string_view entry, std::u16string_view definitionPath) {
  e2e::Results r;
  auto& registry = ctx.platform.registry;
  const std::u16string key = std::u16string(kUninstallKey) + u"\\" + std::u16string(entry);
  // A missing value becomes empty, which then fails IsAccountName and every comparison below.
  const std::u16string user = registry.GetString(HKLM, key, u"KVOSetupInstallUser", View32).value_or(u"");
  const std::u16string loggedOn = registry.GetString(HKLM, key, u"KVOSetupInstallLOUser", View32).value_or(u"");
  Registry::Value mode;
  // ReadValue reports success as 0; the mode must be read as a DWORD with the number 100.
  const bool modeRead = registry.ReadValue(HKLM, key, u"KVOSetupInstallMode", View32, mode) == 0;
  r.Check("entry: mode 100", modeRead && mode.type == Registry::kDword && mode.number == 100);
  r.Check("entry: installing account is DOMAIN\\user", IsAccountName(user), e2e::U8(user));
  r.Check("entry: installing account is this one", EqualsNoCase(user, ctx.platform.accounts.ProcessAccount().value_or(u"")),
          e2e::U8(user));
  r.Check("entry: logged-on account is DOMAIN\\user", IsAccountName(loggedOn), e2e::U8(loggedOn));
  r.Check("entry: logged-on account is the session's",
          EqualsNoCase(loggedOn, ctx.platform.accounts.SessionUser().value_or(u"")), e2e::U8(loggedOn));

  std::optional<UninstallDefinition> d;
  try {
    d = ReadUninstallDefinition(ReadTextLines(ctx, definitionPath));
  } catch (const NumberedError&) {
  }
  r.Check("definition file read", d.has_value());
  if (d) {
    r.Check("definition: USEDINSTALLMODE:100", d->installMode == 100, std::to_string(d->installMode));
    r.Check("definition: ADMINREQ:1", d->adminRequired);
    r.Check("definition: installing account as in the entry", d->installUser == user, e2e::U8(d->installUser));
    r.Check("definition: logged-on account as in the entry", d->loggedOnUser == loggedOn, e2e::U8(d->loggedOnUser));
    r.Check("definition: LANGUAGE:1000", d->languageSeries == u"1000", e2e::U8(d->languageSeries));
    r.Check("definition: LANGUAGENAME:ENGLISH", d->languageName == u"ENGLISH", e2e::U8(d->languageName));
    r.Check("definition: the language the uninstaller speaks",
            InstalledLanguage(d->languageName, d->languageSeries) == u"ENGLISH");
    // The definition has to tie the current-user hive to the installing account, not to the
    // logged-on one.
    r.Check("definition: the current-user hive is the installing account's", d->CurrentUserAccount() == user);
  }
  std::wstring own(32768, L'\0');
  // The buffer is shrunk to the length returned, then cut at the last backslash to leave this
  // program's folder.
  own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  own.resize(own.rfind(L'\\'));
  // The result of Save becomes the exit code.
  return r.Save((own + L"\\installed-facts-results.txt").c_str());
}

}  // namespace
}  // namespace kvo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace kvo;
  // Matched anywhere in the raw command line, case-insensitively, before any parsing.
  const bool interactive = ContainsNoCase(win32::FromWide(GetCommandLineW()), u"--interactive");
  win32::Win32Platform platform;
  RunContext ctx(platform.Get());
  int count = 0;
  // Exactly four arguments, the program, --installed, NAME and DEFINITION, select the
  // installed-facts mode, which returns before anything is laid down.
  if (wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count); args && count == 4 &&
                                                                       std::wstring(args[1]) == L"--installed")
    return CheckInstalledFacts(ctx, win32::FromWide(args[2]), win32::FromWide(args[3]));
  const std::u16string base = e2e::CurrentFolder();
  const std::u16string uninstallerSource = base + u"\\kvouninst.exe";
  e2e::Results results;
  Check check(ctx, results, base);
  const Installation installed(base);

  // If laying down fails, its checks have already recorded that; both runs are skipped, but
  // clean-up and saving still happen.
  if (!check.LayDown(uninstallerSource)) {
  } else if (interactive) {
    Platform& p = platform.Get();
    PretendUninstaller process(installed.uninstaller, check.UninstallCommand());
    // A copy of the real platform with only the process part swapped, so every other service is
    // the real one.
    Platform pretend{process, p.folders,  p.resources, p.registry, p.dialogs, p.files,
                     p.codePages, p.language, p.system, p.waits, p.clock, p.launcher, p.accounts, p.shortcuts, p.hardware, p.audio,
                     p.wizard, p.patch, p.missingRequirement, p.processControl, p.accountRights, p.taskScheduler};
    RunContext uninstaller(pretend);
    results.Check("interactive: exit code", RunUninstaller(uninstaller) == 0);
    // The helper still has to let go of the mutex before the removal can be judged.
    check.WaitForHelper("interactive");
    check.ExpectGone("interactive");
  } else {
    const std::u16string held = installed.folder + u"\\ed.exe";
    // Share mode 0 keeps ed.exe locked until the first run has ended; it is closed before the
    // second run.
    const HANDLE file = CreateFileW(win32::Wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Exit code 2 is what this test expects for a removal left incomplete.
    check.RunInstalled(u"/AUTO /NS", 2, "incomplete");
    CloseHandle(file);
    check.ExpectIncomplete(held);
    check.RunInstalled(u"/AUTO /NS", 0, "repeated");
    check.ExpectGone("repeated");
  }
  // Clears the registry keys whether or not the checks passed.
  check.CleanUp();
  return results.Save(win32::Wide(base + u"\\uninstcheck-results.txt").c_str());
}
