// In-memory twins of the platform for unit tests. They keep Windows'
// semantics where the engine relies on them: case-insensitive paths and
// registry keys, separate registry views, folders that must exist.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fake/fake_account_rights.h"
#include "platform/fake/fake_accounts.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_process_control.h"
#include "platform/fake/fake_task_scheduler.h"
#include "platform/fake/fake_system_info.h"
#include "platform/platform.h"

namespace kvo::fake {

class FakeProcess : public Process {
 public:
  std::u16string commandLine;
  std::u16string modulePath;
  std::u16string currentDirectory = u"C:\\";
  std::set<std::u16string> refusedDirectories;  // upper-cased
  std::vector<std::pair<std::u16string, std::u16string>> started;

  // Started with the held mutexes handed on: program and arguments.
  std::vector<std::pair<std::u16string, std::u16string>> startedInheriting;

  std::u16string CommandLine() const override { return commandLine; }
  std::u16string ModulePath() const override { return modulePath; }
  std::u16string CurrentDirectory() const override { return currentDirectory; }
  bool SetCurrentDirectory(std::u16string_view folder) override;
  std::u16string FullPathName(std::u16string_view path) const override;
  bool StartDetached(std::u16string_view program, std::u16string_view arguments) override;
  bool StartInheriting(std::u16string_view program, std::u16string_view arguments) override;
};

// The shell folders of 64-bit Windows 10 as the 32-bit engine sees them,
// with `user`'s profile under C:\Users.
std::map<int, std::u16string> WindowsShellFolders(std::u16string_view user);

class FakeFolders : public KnownFolders {
 public:
  std::u16string temp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
  std::u16string windows = u"C:\\Windows";
  std::u16string system = u"C:\\Windows\\system32";
  std::u16string systemWow64 = u"C:\\Windows\\SysWOW64";
  // The shell folders of the engine's own identity, and of other users by SID.
  std::map<int, std::u16string> shell = WindowsShellFolders(u"tester");
  std::map<std::u16string, std::map<int, std::u16string>> userShell;
  std::u16string identitySid;  // an impersonated user's SID; set by FakeAccounts

  std::u16string Temp() const override { return temp; }
  std::u16string Windows() const override { return windows; }
  std::u16string System() const override { return system; }
  std::u16string SpecialFolder(int csidl) const override;
  std::u16string SystemWow64() const override { return systemWow64; }
};

class FakeFileSystem;

class FakeResources : public Resources {
 public:
  std::map<int, Bytes> rcData;
  std::map<std::u16string, Bytes> versionBlocks;  // by upper-cased path
  // Without a block set for its path, a file of this file system answers
  // with the version resource of its bytes, as a PE image.
  const FakeFileSystem* files = nullptr;

  std::optional<Bytes> OwnRcData(int id) const override;
  std::optional<Bytes> VersionBlock(std::u16string_view path) const override;
  void SetVersionBlock(std::u16string_view path, Bytes block);
};

class FakeRegistry : public Registry {
 public:
  bool KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const override;
  bool HasSubkeys(RegistryRoot root, std::u16string_view key, RegistryView view) const override;
  std::vector<std::u16string> SubkeyNames(RegistryRoot root, std::u16string_view key,
                                          RegistryView view) const override;
  bool CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  bool SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name, std::u16string_view value,
                 RegistryView view) override;
  bool SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                RegistryView view) override;
  std::optional<std::u16string> GetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                          RegistryView view) const override;
  std::optional<uint32_t> GetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                   RegistryView view) const;
  int32_t ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, RegistryView view,
                    Value& value) const override;
  int32_t ReadValues(RegistryRoot root, std::u16string_view key, RegistryView view,
                     std::vector<NamedValue>& values) const override;
  int32_t CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  int32_t DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  int32_t DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                      RegistryView view) override;
  int32_t WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                     RegistryView view) override;
  int32_t WriteRawValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t type,
                        const std::vector<uint8_t>& bytes, RegistryView view) override;
  // Test set-up: a value of any type, such as REG_BINARY from its bytes.
  void SetRaw(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
              RegistryView view);

  // While set, the current-user hive is HKEY_USERS\<SID>; set by FakeAccounts.
  std::u16string currentUserSid;
  // The process's own account, when a test names it: without impersonation
  // the current-user hive is then HKEY_USERS\<SID> too.
  std::u16string ownUserSid;

 private:
  using KeyId = std::tuple<RegistryRoot, bool, std::u16string>;  // root, 64-bit view, upper path
  KeyId Id(RegistryRoot root, std::u16string_view key, RegistryView view) const;
  void Store(const KeyId& id, std::u16string_view name, const Value& value);
  std::map<KeyId, std::map<std::u16string, NamedValue>> keys_;  // values by upper name
};

// What a user does in the folder window.
enum class FolderAct { Type, PickInTree, ChooseDrive, RestoreDefault, TimerFires, Ok, Cancel };
struct FolderStep {
  FolderAct act;
  std::u16string value;  // the text, the folder or the drive letter
};

class FakeDialogs : public Dialogs {
 public:
  std::vector<MessageRequest> shown;
  // The buttons a user presses in the boxes that ask, in order; Yes once
  // these run out.
  std::vector<int> answers;
  bool commonControlsReady = false;
  // Every notice window in full; its text and title are in `shown` too.
  std::vector<NoticeWindow> notices;
  // The user ticks the restart check box of the notices that show it.
  bool tickCheck = false;

  int ShowMessage(const MessageRequest& request) override;
  bool InitCommonControls() override;
  // A box with one button answers with it; others take the next of
  // `answers`, then Yes (or OK where there is no Yes).
  NoticeAnswer ShowNotice(const NoticeWindow& window) override;

  std::vector<DisclaimerWindow> disclaimers;
  DisclaimerAnswer disclaimerAnswer = DisclaimerAnswer::Install;
  DisclaimerAnswer ShowDisclaimer(const DisclaimerWindow& window) override;

  std::vector<CloseProcessWindow> closeProcessWindows;
  bool closeProcessAnswer = true;
  bool ShowCloseProcess(const CloseProcessWindow& window) override {
    closeProcessWindows.push_back(window);
    return closeProcessAnswer;
  }

  std::vector<InstallingWindow> installing;
  bool installingShown = false;
  int pumps = 0;
  void ShowInstalling(const InstallingWindow& window) override {
    installing.push_back(window);
    installingShown = true;
  }
  void HideInstalling() override { installingShown = false; }
  void ProcessPendingMessages() override { ++pumps; }

  // The splash and its timers, on the fake clock.
  std::vector<SplashWindow> splashes;
  bool splashShown = false;
  int fadeTicks = 0;
  int splashMilliseconds = 0;
  SplashColour lastColour;
  void RunSplash(const SplashWindow& window, std::function<bool(SplashColour&)> tick) override;
  void HideSplash() override { splashShown = false; }

  // The folder windows shown. The user's acts run in turn across them; a
  // window whose acts have run out is cancelled. The timer fires only while
  // it runs.
  std::vector<FolderBrowseWindow> folderWindows;
  std::vector<FolderStep> folderSteps;
  // What the window showed on activation and after each act.
  std::vector<FolderBrowseView> folderViews;
  // The drive list and the tree's first level, as the last window got them.
  std::vector<char16_t> folderDrives;
  std::vector<std::u16string> folderTree;
  void ShowFolderBrowse(const FolderBrowseWindow& window, FolderBrowseEvents& events) override;

 private:
  size_t answered_ = 0;
  size_t folderStep_ = 0;
};

// The wizard: the user's inputs in turn, then the close box, again while the
// run goes on.
class FakeWizardWindow : public WizardWindow {
 public:
  std::vector<WizardLook> looks;
  std::vector<WizardInput> inputs;
  // The window cannot be made.
  bool fails = false;
  // The look's picture files cannot be decoded.
  bool picturesUnreadable = false;
  // What the window showed when it opened and after each input and redraw.
  std::vector<WizardControls> views;
  void Show(const WizardLook& look, WizardEvents& events) override;
  void Redraw() override;

 private:
  WizardEvents* events_ = nullptr;
};

// The patch window: the user's inputs in turn, then the close box, again
// while the run goes on.
class FakePatchWindow : public PatchWindow {
 public:
  std::vector<PatchInput> inputs;
  bool fails = false;  // the window cannot be made
  bool shown = false;
  // What the window showed when it opened and after each input and redraw.
  std::vector<PatchControls> views;
  void Show(PatchEvents& events) override;
  void Redraw() override;

 private:
  PatchEvents* events_ = nullptr;
};

// The missing-requirement window: the user's inputs in turn, then the close
// box until the form closes the window.
class FakeMissingRequirementWindow : public MissingRequirementWindow {
 public:
  std::vector<MissingRequirementInput> inputs;
  bool fails = false;  // the window cannot be made
  int shown = 0;
  // What the window showed when it opened and after each input and redraw.
  std::vector<MissingRequirementControls> views;
  bool Show(MissingRequirementEvents& events) override;
  void Redraw() override;

 private:
  MissingRequirementEvents* events_ = nullptr;
  size_t nextInput_ = 0;  // the inputs run on across the windows shown
};

// Calls of the fake file system that a test can make fail.
enum class FsCall {
  Open, Read, Write, GetAttributes, SetAttributes, FindFirst, Copy, Move, ShellMove, Delete, CreateFolder,
  RemoveFolder, ResetAccess, DeleteAtRestart,
};

// An NTFS volume as the engine sees it: names without regard to case, paths
// limited to 259 characters (247 for new folders) unless in the "\\?\" form,
// attributes with read-only files, sharing of open files, access-control
// denials and links that the system follows inside paths. Errors are the
// system's codes.
class FakeFileSystem : public FileSystem {
 public:
  uint32_t LastError() const override { return lastError_; }
  FileHandle Open(std::u16string_view path, uint32_t access, uint32_t share, Disposition disposition,
                  bool sequentialScan) override;
  bool Read(FileHandle file, uint8_t* buffer, size_t size, size_t& done) override;
  bool Write(FileHandle file, const uint8_t* data, size_t size, size_t& done) override;
  int64_t Position(FileHandle file) override;
  bool SetPosition(FileHandle file, int64_t position) override;
  int64_t Size(FileHandle file) override;
  bool Flush(FileHandle file) override;
  bool Close(FileHandle file) override;
  bool GetAttributes(std::u16string_view path, uint32_t& attributes) override;
  bool GetInfo(std::u16string_view path, FileInfo& info) override;
  bool SetAttributes(std::u16string_view path, uint32_t attributes) override;
  FindHandle FindFirst(std::u16string_view pattern, FindEntry& entry) override;
  bool FindNext(FindHandle find, FindEntry& entry) override;
  void FindClose(FindHandle find) override;
  bool Copy(std::u16string_view source, std::u16string_view target, bool failIfExists) override;
  bool Move(std::u16string_view source, std::u16string_view target) override;
  ShellMoveResult ShellMove(std::u16string_view source, std::u16string_view target) override;
  bool Delete(std::u16string_view path) override;
  bool CreateFolder(std::u16string_view path) override;
  bool RemoveFolder(std::u16string_view path) override;
  AccessReset ResetToInheritedAccess(std::u16string_view path) override;
  bool CreatePrivateFolder(std::u16string_view path) override;
  bool DeleteAtRestart(std::u16string_view path) override;
  // The drives of the folders and files added.
  uint32_t LogicalDrives() override;
  // What SetAllowedAccess gave the item, else the list of a folder under
  // Program Files: the system and the administrators in full, users to read.
  std::optional<std::vector<AllowedAccess>> AllowedAccessOf(std::u16string_view path) override;
  // Shares, and the drives marked by AddNetworkDrive.
  bool OnNetwork(std::u16string_view path) override;

  // Test set-up, with plain paths; parent folders are made as needed.
  void AddFile(std::u16string_view path, Bytes bytes, uint32_t attributes = file_attribute::kArchive);
  void AddFolder(std::u16string_view path);
  // A junction: the system follows it inside longer paths.
  void AddJunction(std::u16string_view path, std::u16string_view target);
  // Held open by another process that shares nothing.
  void LockFile(std::u16string_view path);
  // Its access-control list denies the engine everything.
  void DenyAccess(std::u16string_view path);
  // The item's access-control list; nullopt: it cannot be read.
  void SetAllowedAccess(std::u16string_view path, std::optional<std::vector<AllowedAccess>> entries);
  void AddNetworkDrive(char16_t letter);
  // Every later `call` on `path` fails with `error`.
  void FailCall(FsCall call, std::u16string_view path, uint32_t error);
  void ClearFailures() { failures_.clear(); }
  // Copies to `target` lose their last byte.
  void ShortenCopiesTo(std::u16string_view target);

  bool Exists(std::u16string_view path) const;
  bool IsFolder(std::u16string_view path) const;
  std::optional<Bytes> Contents(std::u16string_view path) const;
  std::optional<uint32_t> AttributesOf(std::u16string_view path) const;
  size_t OpenHandleCount() const { return open_.size() - lockCount_; }
  size_t FindHandleCount() const { return finds_.size(); }

  // The paths as handed over, one line per path-taking call: "Copy SOURCE|TARGET".
  std::vector<std::u16string> calls;
  // Told each such line as it is noted, for a test that looks at the engine
  // at that moment.
  std::function<void(std::u16string_view)> onCall;
  // Items whose access-control list was reset.
  std::vector<std::u16string> accessResets;
  // Folders made private, and the paths to delete at the next start, as given.
  std::vector<std::u16string> privateFolders;
  std::vector<std::u16string> restartDeletions;

 private:
  struct Node {
    std::u16string name;  // last part as created
    bool folder = false;
    uint32_t attributes = 0;
    Bytes data;
    std::u16string linkTarget;  // key of a junction's target
  };
  struct OpenFile {
    std::u16string key;
    uint32_t access = 0;
    uint32_t share = 0;
    int64_t position = 0;
  };
  struct Search {
    std::vector<FindEntry> entries;
    size_t next = 0;
  };
  struct Resolved {
    std::u16string key;
    std::u16string name;  // last part as given
    bool trailingBackslash = false;
  };

  bool Fail(uint32_t error) const;
  std::optional<Resolved> Resolve(std::u16string_view path, size_t plainLimit, uint32_t tooLongError,
                                  bool wildcards = false) const;
  bool Failing(FsCall call, const std::u16string& key) const;
  const Node* Find(const std::u16string& key) const;
  bool ParentIsFolder(const std::u16string& key) const;
  bool MissingError(const std::u16string& key) const;
  bool Denied(const std::u16string& key) const;
  bool SharingAllows(const std::u16string& key, uint32_t access, uint32_t share) const;
  bool OpenBelow(const std::u16string& key) const;
  std::vector<std::u16string> Children(const std::u16string& key) const;
  void MoveTree(const std::u16string& from, const std::u16string& to);
  bool ShellMoveInto(const std::u16string& from, const std::u16string& to);
  void Note(std::u16string_view call, std::u16string_view path, std::u16string_view other = {});
  bool MakeFolders(std::u16string_view path);
  OpenFile* Handle(FileHandle file);

  std::map<std::u16string, Node> nodes_;  // by upper-cased path without prefix; roots are "C:" or "\\SERVER\SHARE"
  std::map<FileHandle, OpenFile> open_;
  std::map<FindHandle, Search> finds_;
  std::set<std::u16string> denied_;
  std::map<std::pair<FsCall, std::u16string>, uint32_t> failures_;
  std::set<std::u16string> shortCopies_;
  std::map<std::u16string, std::optional<std::vector<AllowedAccess>>> allowed_;
  std::set<std::u16string> networkDrives_;  // "Z:"
  uint64_t nextHandle_ = 1;
  size_t lockCount_ = 0;
  mutable uint32_t lastError_ = 0;
};

// Time moves only when the engine sleeps or looks at the clock.
class FakeWaits : public Waits {
 public:
  mutable double timeOfDay = 12 * 3600.0;
  mutable double elapsed = 0;  // seconds since the test began
  // Each look at the clock moves it on by this much, so a spinning wait ends.
  double tick = 0.001;
  std::vector<uint32_t> sleeps;
  // Mutexes by name (case matters, as for the system's objects) and the
  // elapsed time at which their holder lets go.
  std::map<std::u16string, double> mutexHeldUntil;
  // The mutexes the engine holds, by hold.
  std::map<MutexHold, std::u16string> held;

  void Sleep(uint32_t milliseconds) override;
  double SecondsSinceMidnight() const override;
  bool MutexExists(std::u16string_view name) override;
  MutexHold HoldMutex(std::u16string_view name) override;
  void DropMutex(MutexHold hold) override;
  bool Holds(std::u16string_view name) const;

  // Moves the clock on, as the fake processes do while they are waited for.
  void Advance(double seconds) const;

 private:
  MutexHold nextHold_ = 1;
};

// An English system with the Western fonts of a fresh Windows.
class FakeSystemLanguage : public SystemLanguage {
 public:
  uint16_t languageId = 0x0409;
  std::set<std::u16string> installedFonts{u"ARIAL", u"TAHOMA", u"SEGOE UI", u"SEGOE UI SEMIBOLD"};  // upper-cased
  bool clearType = true;

  uint16_t LanguageId() const override { return languageId; }
  bool FontInstalled(std::u16string_view name) const override;
  bool ClearTypeOn() const override { return clearType; }
};

// Code page 0 is Windows-1252, as on a Western European system.
class FakeCodePages : public CodePages {
 public:
  std::u16string Decode(const uint8_t* data, size_t size, int codePage) const override;
  Bytes Encode(std::u16string_view text, int codePage) const override;
};

// A fixed moment, formatted as on a system set to English (United States).
class FakeClock : public Clock {
 public:
  LocalTime now{2026, 12, 12, 22, 30, 5};

  LocalTime Now() const override { return now; }
  std::u16string ShortDate(const LocalTime& time) const override;
  std::u16string LongTime(const LocalTime& time) const override;
};

// Writes each link as a small file of the fake file system, so that the
// engine's file tests see it, and keeps what was asked.
class FakeShortcuts : public Shortcuts {
 public:
  FakeFileSystem* files = nullptr;
  std::vector<ShellLinkFile> written;
  std::set<std::u16string> refused;  // upper-cased link paths that are not saved

  bool WriteShellLink(const ShellLinkFile& link) override;
};

class FakePlatform {
 public:
  FakeProcess process;
  FakeFolders folders;
  FakeResources resources;
  FakeRegistry registry;
  FakeDialogs dialogs;
  FakeFileSystem files;
  FakeCodePages codePages;
  FakeSystemLanguage language;
  FakeSystemInfo system;
  FakeWaits waits;
  FakeClock clock;
  FakeLauncher launcher{waits};
  FakeAccounts accounts;
  FakeShortcuts shortcuts;
  FakeHardware hardware;
  FakeAudio audio;
  FakeWizardWindow wizard;
  FakePatchWindow patch;
  FakeMissingRequirementWindow missingRequirement;
  FakeProcessControl processControl;
  FakeAccountRights accountRights;
  FakeTaskScheduler taskScheduler;

  FakePlatform();
  Platform& Get() { return platform_; }

 private:
  Platform platform_;
};

}  // namespace kvo::fake
