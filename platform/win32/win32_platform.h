// The Windows back end of the platform interfaces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/win32_system_info.h"

namespace kvo::win32 {

// UTF-16 both sides; only the character type differs.
std::wstring Wide(std::u16string_view text);
// Used wherever engine text meets a wide-character system call; Win32Waits, for one, names its
// mutexes with Wide(name).c_str().
std::u16string FromWide(std::wstring_view text);

// Each Win32 class here overrides the members of one interface from platform.h, and Win32Platform
// holds one instance of each as a member.
class Win32Process : public Process {
 public:
  std::u16string CommandLine() const override;
  std::u16string ModulePath() const override;
  std::u16string CurrentDirectory() const override;
  bool SetCurrentDirectory(std::u16string_view folder) override;
  std::u16string FullPathName(std::u16string_view path) const override;
  bool StartDetached(std::u16string_view program, std::u16string_view arguments) override;
  bool StartInheriting(std::u16string_view program, std::u16string_view arguments) override;
};

class Win32Folders : public KnownFolders {
 public:
  std::u16string Temp() const override;
  std::u16string Windows() const override;
  std::u16string System() const override;
  std::u16string SpecialFolder(int csidl) const override;
  std::u16string SystemWow64() const override;
};

class Win32Resources : public Resources {
 public:
  std::optional<Bytes> OwnRcData(int id) const override;
  std::optional<Bytes> VersionBlock(std::u16string_view path) const override;
};

// Has no data members, so it keeps no state between calls. Each call names its root, key and view
// itself.
class Win32Registry : public Registry {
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
};

class Win32Dialogs : public Dialogs {
 public:
  int ShowMessage(const MessageRequest& request) override;
  bool InitCommonControls() override;
  NoticeAnswer ShowNotice(const NoticeWindow& window) override;
  DisclaimerAnswer ShowDisclaimer(const DisclaimerWindow& window) override;
  bool ShowCloseProcess(const CloseProcessWindow& window) override;
  void ShowInstalling(const InstallingWindow& window) override;
  void HideInstalling() override;
  void ProcessPendingMessages() override;
  void RunSplash(const SplashWindow& window, std::function<bool(SplashColour&)> tick) override;
  void HideSplash() override;
  void ShowFolderBrowse(const FolderBrowseWindow& window, FolderBrowseEvents& events) override;

  // Installing and Splash are only declared here, so their fields stay out of this header. A
  // shared_ptr accepts such incomplete types as long as the type is complete where the pointer is
  // created.
  struct Installing;
  struct Splash;

 private:
  std::shared_ptr<Installing> installing_;
  std::shared_ptr<Splash> splash_;
};

// Has no data members. Open files and searches exist only as the FileHandle and FindHandle values
// the caller keeps and passes back to Read, Write, Close, FindNext or FindClose.
class Win32FileSystem : public FileSystem {
 public:
  uint32_t LastError() const override;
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
  uint32_t LogicalDrives() override;
  std::optional<std::vector<AllowedAccess>> AllowedAccessOf(std::u16string_view path) override;
  bool OnNetwork(std::u16string_view path) override;
};

// HoldMutex hands back the mutex handle as a number, 0 when creation failed, and DropMutex closes
// any nonzero one. Because the handle is inheritable, a process started with inheritance keeps the
// mutex after the holder drops it.
class Win32Waits : public Waits {
 public:
  void Sleep(uint32_t milliseconds) override;
  double SecondsSinceMidnight() const override;
  // Only opens and at once closes the named mutex. A false result covers any failure to open it,
  // including being refused access, not just absence.
  bool MutexExists(std::u16string_view name) override;
  MutexHold HoldMutex(std::u16string_view name) override;
  void DropMutex(MutexHold hold) override;
};

// Both members are const and the class has no data members, so one instance can serve any number
// of calls.
class Win32CodePages : public CodePages {
 public:
  std::u16string Decode(const uint8_t* data, size_t size, int codePage) const override;
  Bytes Encode(std::u16string_view text, int codePage) const override;
};

class Win32SystemLanguage : public SystemLanguage {
 public:
  uint16_t LanguageId() const override;
  bool FontInstalled(std::u16string_view name) const override;
  bool ClearTypeOn() const override;
};

class Win32Accounts : public Accounts {
 public:
  std::optional<std::u16string> ProcessAccount() const override;
  bool TokenHasAdministrators() const override;
  std::optional<std::u16string> SessionUser() const override;
  int32_t AccountPrivilege(std::u16string_view server, std::u16string_view user, uint32_t& privilege) const override;
  std::optional<bool> ShellSaysAdmin() const override;
  std::optional<std::vector<ListedProcess>> Processes() const override;
  uint32_t OwnSession() const override;
  std::optional<uint32_t> ProcessSession(uint32_t processId) const override;
  // Win32Launcher declares the same member. Both hand the token back as a UserToken that the
  // caller owns through unique_ptr.
  std::unique_ptr<UserToken> DuplicateProcessToken(uint32_t processId) override;
  std::u16string TokenUserSid(const UserToken& token) const override;
  std::u16string AccountSid(std::u16string_view account) const override;
  bool Impersonate(const UserToken& token) override;
  bool RevertToSelf() override;
  uint32_t LastError() const override { return lastError_; }
  std::optional<std::u16string> ExpandForUser(const UserToken& token, std::u16string_view text) const override;

 private:
  // Mutable so that const members can record a failure code. LastError returns the last value
  // stored, 0 before any.
  mutable uint32_t lastError_ = 0;
};

class Win32Clock : public Clock {
 public:
  LocalTime Now() const override;
  std::u16string ShortDate(const LocalTime& time) const override;
  std::u16string LongTime(const LocalTime& time) const override;

 private:
  // The text last formatted, for the second it was asked for: the log asks
  // for the same second many times over.
  struct Formatted {
    // Empty until a text has first been formatted.
    std::optional<LocalTime> time;
    std::u16string text;
  };
  // Mutable because ShortDate and LongTime are const yet refill these. The two are kept apart so
  // that formatting a date never evicts the cached time, or the reverse.
  mutable Formatted date_, time_;
};

// CreateAsUser takes the same UserToken type that the accounts side produces, so a token one part
// checked is the one the other runs a program with.
class Win32Launcher : public Launcher {
 public:
  std::unique_ptr<StartedProcess> Create(const ProcessStart& start) override;
  std::unique_ptr<StartedProcess> CreateAsUser(const UserToken& token, const ProcessStart& start) override;
  std::unique_ptr<StartedProcess> StartThroughShell(const ShellStart& start) override;
  bool OpenThroughShell(const ShellStart& start) override;
  uint32_t ExecutableType(std::u16string_view path) override;
  std::optional<std::u16string> ProgramForScheme(std::u16string_view scheme) override;
  std::optional<std::vector<SessionProcess>> ConsoleSessionProcesses() override;
  std::unique_ptr<UserToken> DuplicateProcessToken(uint32_t processId) override;
};

class Win32ProcessControl : public ProcessControl {
 public:
  std::optional<std::vector<RunningProcess>> List(bool namesOnly) override;
  bool Terminate(const RunningProcess& process) override;
  uint32_t OwnProcessId() const override;
  std::unique_ptr<RestartManagerSession> StartRestartManager() override;
};

class Win32AccountRights : public AccountRights {
 public:
  std::optional<std::u16string> AccountOfSid(std::u16string_view sid) const override;
  std::optional<std::u16string> SidOfAccount(std::u16string_view account) const override;
  std::u16string ComputerName() const override;
  std::unique_ptr<RightsPolicy> OpenLocalPolicy(PolicyUse use) override;
  PolicyRefresh RefreshPolicy(bool computer, bool force) override;
};

// Has no data members. Every member opens its own connection to the service and drops it on
// return, so nothing carries over between calls.
class Win32TaskScheduler : public TaskScheduler {
 public:
  HResult Connect() override;
  HResult FolderExists(std::u16string_view folder) override;
  HResult CreateFolder(std::u16string_view folder) override;
  HResult DeleteFolder(std::u16string_view folder) override;
  HResult ListFolders(std::u16string_view folder, std::vector<std::u16string>& names) override;
  HResult ListTasks(std::u16string_view folder, std::vector<std::u16string>& names) override;
  HResult Register(const TaskRegistration& registration, std::vector<HResult>& applied) override;
  HResult TaskExists(std::u16string_view folder, std::u16string_view name) override;
  HResult DeleteTask(std::u16string_view folder, std::u16string_view name) override;
  HResult StopTask(std::u16string_view folder, std::u16string_view name) override;
  HResult RunTask(std::u16string_view folder, std::u16string_view name, const TaskStart& start) override;
  // The only member that does not connect to the service.
  uint32_t ActiveConsoleSession() override;
};

class Win32Shortcuts : public Shortcuts {
 public:
  bool WriteShellLink(const ShellLinkFile& link) override;
};

class Win32Hardware : public Hardware {
 public:
  std::optional<MemoryStatus> Memory() const override;
  std::optional<VolumeSpace> Space(std::u16string_view folder) const override;
  ScreenPixels PrimaryScreen() const override;
  int ColourBits() const override;
  std::u16string DecimalSeparator() const override;
};

class Win32Audio : public AudioOutput {
 public:
  void PlayWave(std::u16string_view file, bool loop) override;
  void StopWave() override;
  void PlayMedia(std::u16string_view file, bool loop) override;
  void StopMedia() override;
};

// The installer's wizard; a separate piece, so that programs without it do
// not carry it.
class Win32WizardWindow : public WizardWindow {
 public:
  void Show(const WizardLook& look, WizardEvents& events) override;
  void Redraw() override;

  // Declared only, so the wizard's fields stay out of this header.
  struct Wizard;

 private:
  Wizard* wizard_ = nullptr;  // while Show runs
};

// The patch window Patch1; the installer's alone, as the wizard.
class Win32PatchWindow : public PatchWindow {
 public:
  void Show(PatchEvents& events) override;
  void Redraw() override;

  struct Form;

 private:
  Form* form_ = nullptr;  // while Show runs
};

// The missing-requirement window frmMissingRequirement1; the installer's alone.
class Win32MissingRequirementWindow : public MissingRequirementWindow {
 public:
  bool Show(MissingRequirementEvents& events) override;
  void Redraw() override;

  struct Form;

 private:
  Form* form_ = nullptr;  // while Show runs
};

// Owns every Win32 back end together with the Platform that groups them.
class Win32Platform {
 public:
  // Without the installer's windows unless they are given.
  Win32Platform();
  Win32Platform(WizardWindow& wizard, PatchWindow& patch, MissingRequirementWindow& missingRequirement);
  // A reference into this object, valid only while the Win32Platform lives.
  Platform& Get() { return platform_; }

 private:
  // Each back end is a plain member, so its lifetime is exactly that of the Win32Platform.
  Win32Process process_;
  Win32Folders folders_;
  Win32Resources resources_;
  Win32Registry registry_;
  Win32Dialogs dialogs_;
  Win32FileSystem files_;
  Win32CodePages codePages_;
  Win32SystemLanguage language_;
  Win32SystemInfo system_;
  Win32Waits waits_;
  Win32Clock clock_;
  Win32Launcher launcher_;
  Win32Accounts accounts_;
  Win32Shortcuts shortcuts_;
  Win32Hardware hardware_;
  Win32Audio audio_;
  Win32ProcessControl processControl_;
  Win32AccountRights accountRights_;
  Win32TaskScheduler taskScheduler_;
  // These three are the window objects without the installer's windows, used by the default
  // constructor according to its comment.
  NoWizardWindow noWizard_;
  NoPatchWindow noPatch_;
  NoMissingRequirementWindow noMissingRequirement_;
  // Declared last, so it is constructed after every other member and destroyed before them.
  // Anything it takes from them at construction refers to objects that are already built and stay
  // alive for its whole life.
  Platform platform_;
};

}  // namespace kvo::win32
