/*
 * Finds running processes that stand in the install's way and, with consent, ends them.
 * ConflictCheck takes one list of running processes and matches it against every install and
 * upgrade target file, the UPDATECLOSEPROCESS text, and the program and earlier install folders;
 * matches go into a kill list and a displayed list. When a Restart Manager session was started,
 * target files are also registered with it in batches, and its findings are merged in. Run then
 * asks the user, or assumes yes in passive and silent runs. It either ends the processes, Restart
 * Manager first, or refuses, which may stop the setup.
 */
#include "system/conflicting_processes.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "definition/language_text.h"
#include "engine/file_install_rules.h"
#include "engine/fs/file_layer.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/listing.h"
#include "engine/fs/pauses.h"
#include "engine/install_log.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/language_font.h"
#include "ui/message_box.h"
#include "upgrade/upgrade_run.h"

namespace kvo {

namespace {

// Indexes passed to LanguageText for the captions and texts of the close-programs window.
constexpr int kQuestion = 16;
constexpr int kYes = 18;
constexpr int kNo = 19;
constexpr int kRunningPrograms = 83;
constexpr int kCloseAdvice = 84;
constexpr int kAllowClosing = 85;

// Target files go to the Restart Manager in groups of this many rather than one call per file.
constexpr size_t kRegistrationBatch = 1000;

// Names that a names-only list shares with too many programs to end them.
constexpr std::u16string_view kNeverMatchedByName[] = {u"SETUP.EXE",          u"SETUPPROGRAM.EXE", u"ZSET1.EXE",
                                                       u"ZSET2.EXE",          u"PROGRAMUPDATERMAIN.EXE",
                                                       u"KVOINTERNETUPDATERX.EXE"};

std::u16string_view FileNameOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// The step's working state, with its lists of processes.
class ConflictCheck {
 public:
  // On major version 4, and on a 32-bit major version 5, the process list carries names only; on
  // 64-bit 5.1 and later names are compared too, so processes are matched by file name on all of
  // these.
  explicit ConflictCheck(RunContext& ctx) : ctx_(ctx), s_(ctx.session), settings_(ctx.settings) {
    const auto& os = ctx.os;
    namesOnlyList_ = os.MajorVersion == 4 || (!os.Is64BitOs && os.MajorVersion == 5);
    namesCompared_ = namesOnlyList_ || (os.Is64BitOs && os.MajorVersion == 5 && os.MinorVersion > 0);
  }

  void Run();

 private:
  std::vector<RunningProcess> ListRunning();
  void LogList(std::u16string_view begin, std::u16string_view end);
  void CheckTargets(std::u16string_view source, std::u16string_view target, bool recursive);
  void CheckTarget(const std::u16string& target);
  void AddToBatch(const std::u16string& file);
  void RegisterBatch();
  void DropRestartManager();
  void AddConflict(const RunningProcess& process, bool kill);
  void CheckFolder(const std::u16string& folder);
  void QueryRestartManager();
  void EndThem();
  void Refuse();
  bool Terminate();

  RunContext& ctx_;
  SessionState& s_;
  const SetupSettings& settings_;
  bool namesOnlyList_ = false;
  bool namesCompared_ = false;
  std::vector<RunningProcess> running_;
  // Processes to end, each id at most once; Terminate works only from this list.
  std::vector<RunningProcess> killList_;
  std::vector<uint32_t> listed_;  // every id in ConflictList
  // Text shown in the close-programs window, one process per line ending in CRLF.
  std::u16string conflictList_;
  // Null when the Restart Manager is not used or has been dropped, which makes every later Restart
  // Manager step a no-op.
  std::unique_ptr<RestartManagerSession> rm_;
  std::vector<std::u16string> batch_;
  // Set when a conflict lies in the program folder; Refuse uses it to decide whether declining
  // must stop an upgrade.
  bool inProgramFolder_ = false;
  bool rmShutdownWorked_ = false;
};

// The engine and the program that started it are never in the way.
std::vector<RunningProcess> ConflictCheck::ListRunning() {
  // A failed listing counts as no processes running.
  auto list = ctx_.platform.processControl.List(namesOnlyList_).value_or(std::vector<RunningProcess>{});
  const uint32_t own = ctx_.platform.processControl.OwnProcessId();
  uint32_t parent = 0;
  // The parent is found through the engine's own entry; if that entry is missing, parent stays 0
  // and no process is excluded as the parent.
  for (const auto& p : list)
    if (p.id == own) parent = p.parentId;
  std::erase_if(list, [&](const RunningProcess& p) { return p.id == own || (parent != 0 && p.id == parent); });
  return list;
}

void ConflictCheck::LogList(std::u16string_view begin, std::u16string_view end) {
  Step(ctx_, begin);
  for (const auto& p : running_) Step(ctx_, u" - " + p.path + u"    ProcID:" + Decimal(p.id));
  Step(ctx_, end);
}

void ConflictCheck::AddConflict(const RunningProcess& process, bool kill) {
  // A process enters the kill list once by id, and the log and conflict list once by id, however
  // many files match it.
  if (kill && std::none_of(killList_.begin(), killList_.end(), [&](const auto& k) { return k.id == process.id; }))
    killList_.push_back(process);
  if (std::find(listed_.begin(), listed_.end(), process.id) != listed_.end()) return;
  listed_.push_back(process.id);
  Step(ctx_, u" - Interferring Process: " + process.path);
  conflictList_ += process.path + u"\r\n";
}

// Once dropped, rm_ stays null for the rest of the check.
void ConflictCheck::DropRestartManager() {
  rm_.reset();
  batch_.clear();
}

void ConflictCheck::RegisterBatch() {
  if (!rm_ || batch_.empty()) return;
  // A failed registration abandons the Restart Manager for this run; the processes found by file
  // match are still ended by Terminate.
  if (!rm_->Register(batch_)) DropRestartManager();
  batch_.clear();
}

void ConflictCheck::AddToBatch(const std::u16string& file) {
  // The updater is never registered, and in close mode 2 no .EXE is, which leaves executables to
  // the process matching.
  if (!rm_ || ContainsNoCase(file, u"KVOINTERNETUPDATER.EXE")) return;
  if (settings_.PROCESSCLOSEMODE == 2 && ContainsNoCase(file, u".EXE")) return;
  batch_.push_back(file);
  // e.g. the thousandth file added sends the batch and empties it; the RegisterBatch call in Run
  // sends whatever remains.
  if (batch_.size() >= kRegistrationBatch) RegisterBatch();
}

void ConflictCheck::CheckTarget(const std::u16string& target) {
  // Only files already present can be held by a process; each one goes to the Restart Manager, but
  // only an .EXE can be a process image.
  if (!FileExists(ctx_, target)) return;
  AddToBatch(target);
  if (!ContainsNoCase(target, u".EXE")) return;
  for (const auto& p : running_) {
    if (!ProcessMatchesFile(p, target, namesCompared_)) continue;
    AddConflict(p, true);
    // Only marked when the target lies in the program folder; see Refuse.
    if (!s_.ProgramFolder.empty() && IsAtOrBelow(target, s_.ProgramFolder)) inProgramFolder_ = true;
  }
}

// A 32-bit install's system files land in the 32-bit system folder.
void ConflictCheck::CheckTargets(std::u16string_view source, std::u16string_view target, bool recursive) {
  std::u16string to(target);
  // e.g. with SystemFolder C:\Windows\System32 and SystemWow64Folder C:\Windows\SysWOW64,
  // C:\Windows\System32\x.dll keeps its remainder "\x.dll" and becomes C:\Windows\SysWOW64\x.dll.
  if (ctx_.os.Is64BitOs && !settings_.INSTALLAS64BIT && !s_.SystemFolder.empty() && !s_.SystemWow64Folder.empty() &&
      IsAtOrBelow(to, s_.SystemFolder))
    to = s_.SystemWow64Folder + to.substr(std::u16string(WithoutTrailingBackslash(s_.SystemFolder)).size());
  const PathParts from = SplitAtLastBackslash(source);
  // A plain source file has one target; a wildcard source is expanded from the source folder.
  if (!IsPattern(from.name)) {
    CheckTarget(to);
    return;
  }
  const PathParts into = SplitAtLastBackslash(to);
  // A wildcard name on the target is dropped, leaving the folder that found files are placed
  // under.
  const std::u16string base(WithoutTrailingBackslash(IsPattern(into.name) ? into.folder : to));
  const std::u16string sourceRoot(WithoutTrailingBackslash(from.folder));
  if (!FolderExists(ctx_, sourceRoot)) return;
  for (const ListedFolder& folder :
       ListFolderTree(ctx_, sourceRoot, from.name, recursive, kMaxFoundFiles, kMaxFoundFolders))
    for (const std::u16string& file : folder.files)
      CheckTarget(base + file.substr(std::min(file.size(), sourceRoot.size())));
}

void ConflictCheck::CheckFolder(const std::u16string& folder) {
  const std::u16string plain(WithoutTrailingBackslash(folder));
  // Ending everything under a root or the Windows folder would end the
  // desktop itself.
  if (plain.size() <= 2 || (!s_.WindowsFolder.empty() && IsAtOrBelow(plain, s_.WindowsFolder))) {
    Step(ctx_, u" - The folder " + folder + u" is a drive root or a system folder: programs are not matched by it.");
    return;
  }
  // On 64-bit 5.1 and later, process paths are names only, so the folder's executables, listed
  // recursively, are matched by name instead of by location.
  if (ctx_.os.Is64BitOs && ctx_.os.MajorVersion == 5 && ctx_.os.MinorVersion > 0) {
    Step(ctx_, u" - XP x64/2003 x64 special process test code is being used");
    for (const auto& file : EnumerateEntries(ctx_, plain, u"*.*", ListKind::Files, {true}).files)
      if (ContainsNoCase(file, u".EXE"))
        for (const auto& p : running_)
          if (ProcessMatchesFile(p, file, true)) AddConflict(p, true);
    return;
  }
  for (const auto& p : running_)
    if (p.path.find(u'\\') != std::u16string::npos && IsAtOrBelow(p.path, plain)) AddConflict(p, true);
}

void ConflictCheck::QueryRestartManager() {
  if (!rm_) return;
  const AffectedApplications found = rm_->Affected();
  if (found.ok && found.applications.empty()) {
    WriteLogLine(ctx_, u"");
    Step(ctx_, u" - Note: No conflicting processes were found via RM.");
  }
  if (found.ok && !found.applications.empty()) {
    Step(ctx_, u" - Check for any other running processes affected by files to install");
    for (const auto& app : found.applications) {
      // Processes already in the kill list are skipped. The others are only listed and counted,
      // never added to the kill list, so ending them rests on the Restart Manager shutdown.
      if (std::any_of(killList_.begin(), killList_.end(), [&](const auto& k) { return k.id == app.processId; }))
        continue;
      Step(ctx_, u" - Interferring Process: " + app.name + u" - Process ID: " + Decimal(app.processId));
      if (std::find(listed_.begin(), listed_.end(), app.processId) != listed_.end()) continue;
      listed_.push_back(app.processId);
      conflictList_ += app.name + u" (Process ID: " + Decimal(app.processId) + u")\r\n";
    }
  }
  // Each set bit adds its text; e.g. 5 gives the texts for 1 and 4 joined by a space.
  if (found.rebootReasons != 0) {
    constexpr std::pair<uint32_t, std::u16string_view> kReasons[] = {
        {1, u"Permission Denied/Insufficient user rights."},
        {2, u"One or more processes are running in another session."},
        {4, u"One or more processes are critical processes and cannot be stopped."},
        {8, u"One or more services are critical services and cannot be stopped."},
        {16, u"The current process (self) must be shutdown."},
    };
    std::u16string reasons;
    for (const auto& [bit, text] : kReasons)
      if (found.rebootReasons & bit) reasons += (reasons.empty() ? u"" : u" ") + std::u16string(text);
    WriteLogLine(ctx_, u"");
    Step(ctx_, u" - WARNING: It has been determined that one or more of the processes to be closed cannot be closed "
               u"now and might require a reboot. The reasons given for this are as follows: " + reasons);
    Step(ctx_, u" - RM processing suspended. Will continue with non-RM-process code.");
  }
  // The session is kept only when the query worked, found applications and gave no reboot reason;
  // otherwise EndThem uses Terminate alone.
  if (!found.ok || found.applications.empty() || found.rebootReasons != 0) DropRestartManager();
}

bool ConflictCheck::Terminate() {
  // The list is taken again so that only processes still running are ended.
  running_ = ListRunning();
  bool all = true;
  for (const auto& k : killList_) {
    const auto still = std::find_if(running_.begin(), running_.end(), [&](const auto& p) { return p.id == k.id; });
    if (still == running_.end()) continue;
    // The listed process only: an id the system gave to another since is
    // not ended.
    if (!ctx_.platform.processControl.Terminate(k)) all = false;
  }
  return all;
}

void ConflictCheck::EndThem() {
  Step(ctx_, u" - User wants them to end or this is a silent install, so we'll kill the processes");
  if (rm_) {
    ProgressStep(ctx_.hooks);
    WaitWithWindows(ctx_, 300);
    Step(ctx_, u" - Attempting to use RM to gracefully (or forcefully if need be) shutdown conflicting processes.");
    rmShutdownWorked_ = rm_->Shutdown();
    Step(ctx_, rmShutdownWorked_ ? u" - RM shutdown of processes succeeded. Will continue with non-RM-process code."
                                 : u" - WARNING: RM shutdown of processes seemed to partially or fully fail. Will "
                                   u"continue with non-RM-process code.");
    DropRestartManager();
  }
  // Without a kill list, the Restart Manager shutdown is the whole attempt.
  if (killList_.empty()) return;
  Step(ctx_, u" - Now attempting non-RM-process stop.");
  if (Terminate()) {
    Step(ctx_, u" - Processes killed successfully - now continuing");
    // The shorter wait is used only when the Restart Manager shutdown worked and the close mode is
    // 1.
    WaitWithWindows(ctx_, rmShutdownWorked_ && settings_.PROCESSCLOSEMODE == 1 ? 3000 : 6000);
    return;
  }
  Step(ctx_, u" - One or more processes couldn't be stopped - trying again");
  Step(ctx_, u" - Trying again.");
  // There is only one retry; after that the user is told, and the install goes on unless it is a
  // silent patch.
  if (Terminate()) {
    Step(ctx_, u" - Retry seemed to work. Continuing on.");
    return;
  }
  Step(ctx_, u" - Still failed.  Will alert user to close their programs manually, then continue.");
  Step(ctx_, u" - Updated list of running processes is below to help in aiding what processes may still be "
             u"conflicting.");
  running_ = ListRunning();
  LogList(u" - **BEGIN UPDATED LIST OF RUNNING PROCESSES**", u" - **END UPDATED LIST OF RUNNING PROCESSES**");
  const bool patch = settings_.DeclaredType == InstallType::Patch;
  // A silent patch cannot go on with processes left running; StopRun ends the setup with
  // ProcessesNotEnded.
  if (s_.RunMode == RunMode::Silent && patch) {
    WriteReturnError(ctx_,
                     u"One or more of your open processes needed to be closed for install to be successful, but "
                     u"couldn't be automatically ended.",
                     u"");
    StopRun(ctx_, ExitCode::ProcessesNotEnded);
  }
  // Nobody would read the box of a passive or silent run: the log has it.
  if (s_.RunMode != RunMode::Normal) return;
  MsgBoxCustom(ctx_, u"One or more of the processes that needed to be closed for install to be successful, couldn't "
                     u"be ended. It is recommended that you manually close all of your non-Setup-related open "
                     u"programs before clicking OK.");
}

void ConflictCheck::Refuse() {
  DropRestartManager();
  const bool sameFolder = IsUpgradeRun(ctx_) && s_.EarlierInstallation &&
                          EqualsNoCase(WithoutTrailingBackslash(s_.EarlierInstallation->record.installFolder),
                                       WithoutTrailingBackslash(s_.ProgramFolder));
  // Declining is fatal only for an upgrade into the earlier installation's own folder with a
  // conflicting process in that folder; otherwise the processes are left running.
  if (sameFolder && inProgramFolder_) {
    Step(ctx_, u" - The user doesn't want them to end, but this is an upgrade where the OLD folder and NEW folder are "
               u"the same and one of the processes is in the folder - cannot continue.");
    MsgBoxCustom(ctx_, u"Because of the nature of this upgrade, since you chose not to end the interferring processes, "
                       u"the upgrade cannot continue.  You should manually close all open programs and then try again.");
    StopRun(ctx_, ExitCode::ProcessesNotEnded);
  }
  Step(ctx_, u" - User doesn't want them to end, so we'll leave the processes alone");
}

void ConflictCheck::Run() {
  Step(ctx_, u" - Get the running processes");
  Step(ctx_, u" - ProcessCloseMode is " + Decimal(settings_.PROCESSCLOSEMODE));
  // This list is what every match below is checked against; Terminate takes a fresh one.
  running_ = ListRunning();
  if (!running_.empty()) {
    LogList(u" - **BEGIN LISTING RUNNING PROCESSES**", u" - **END LISTING RUNNING PROCESSES**");
    WriteLogLine(ctx_, u"");
  }
  const int mode = settings_.PROCESSCLOSEMODE;
  // The Restart Manager is used only in close modes 1 and 2 above major version 5; mode 0 or less
  // still lists conflicts but never ends them.
  if ((mode == 1 || mode == 2) && ctx_.os.MajorVersion > 5) rm_ = ctx_.platform.processControl.StartRestartManager();

  Step(ctx_, u" - Check to see if any files specified in the target install paths are running");
  for (const auto& item : ctx_.records.installItems) {
    // "<RECURSIVE>" marks a tree walk and is cut off together with everything after it.
    const bool recursive = FindNoCase(item.SourcePath, u"<RECURSIVE>") != std::u16string::npos;
    std::u16string source = item.SourcePath;
    if (recursive) source.erase(FindNoCase(source, u"<RECURSIVE>"));
    CheckTargets(source, item.TargetPath, recursive);
  }
  const bool upgrade = IsUpgradeRun(ctx_);
  if (upgrade && !ctx_.records.upgradeItems.empty()) {
    Step(ctx_, u" - Check to see if any files specified in the upgradefiles target paths are running");
    for (const auto& item : ctx_.records.upgradeItems) CheckTargets(item.oldPath, item.newPath, item.recursive);
  }
  const bool patch = settings_.DeclaredType == InstallType::Patch && s_.EarlierInstallation;
  const std::u16string updateText(TrimSpaces(settings_.UPDATECLOSEPROCESS));
  // UPDATECLOSEPROCESS applies only to patches and upgrades, and only without a Restart Manager
  // session unless PROCESSCLOSEALL is set.
  if ((patch || upgrade) && !updateText.empty() && (!rm_ || settings_.PROCESSCLOSEALL)) {
    WriteLogLine(ctx_, u"");
    Step(ctx_, u" - Now checking for any instances of: " + updateText);
    for (const auto& p : running_)
      if (MatchesUpdateCloseText(p, updateText)) AddConflict(p, true);
  }
  if (settings_.PROCESSCLOSEALL && !s_.ProgramFolder.empty()) {
    Step(ctx_, u" - Check for any running programs in/under the install folder");
    const size_t before = killList_.size();
    CheckFolder(s_.ProgramFolder);
    // A match in the program folder makes refusal fatal for a same-folder upgrade, as a match in
    // CheckTarget does.
    if (killList_.size() > before) inProgramFolder_ = true;
  }
  if (((patch && settings_.PROCESSCLOSEALL) || upgrade) && s_.EarlierInstallation) {
    const std::u16string& earlier = s_.EarlierInstallation->record.installFolder;
    // Only an earlier folder other than the program folder is checked, and its files also go to
    // the Restart Manager.
    if (!earlier.empty() && !EqualsNoCase(WithoutTrailingBackslash(earlier), WithoutTrailingBackslash(s_.ProgramFolder))) {
      Step(ctx_, u" - Check if any patch/upgrade path files are currently running processes");
      CheckFolder(earlier);
      if (rm_ && FolderExists(ctx_, earlier))
        for (const auto& file : EnumerateEntries(ctx_, earlier, u"*.*", ListKind::Files, {true}).files) AddToBatch(file);
    }
  }
  // The last partial batch must be registered before the Restart Manager is queried, or its files
  // would be missed.
  RegisterBatch();
  QueryRestartManager();
  // The count covers every listed process, those found by the Restart Manager included, while only
  // killList_ is ended by Terminate.
  s_.ConflictingProcessCount = static_cast<int>(listed_.size());

  if (mode < 1) {
    Step(ctx_, u" - WARNING: Due to developer choice, any conflicting processes as listed above will NOT be closed. "
               u"This may greatly increase the chance of a reboot being required and/or errors occuring during install.");
  } else if (rm_ || !killList_.empty()) {
    Step(ctx_, u" - One or more interferring currently running processes found - prompt user to end them");
    bool yes = true;
    if (s_.RunMode == RunMode::Normal) {
      ProgressStep(ctx_.hooks);
      CloseProcessWindow window;
      window.caption = LanguageText(ctx_, kQuestion);
      window.iconResource = ctx_.os.MajorVersion < 6 ? u"XPQUESTION" : u"WIN7QUESTION";
      window.intro = LanguageText(ctx_, kRunningPrograms);
      window.processList = conflictList_;
      window.advice = LanguageText(ctx_, kCloseAdvice);
      window.question = LanguageText(ctx_, kAllowClosing);
      const bool doubleByte = s_.LanguageTable.fontClass != 0;
      // Advice longer than 223 characters for a double-byte font, or 275 otherwise, is flagged as
      // long.
      window.longAdvice = window.advice.size() > (doubleByte ? 223u : 275u);
      window.yesCaption = LanguageText(ctx_, kYes);
      window.noCaption = LanguageText(ctx_, kNo);
      window.labelFont = LanguageWindowFont(ctx_, doubleByte ? 12 : 10, false);
      window.listFont = window.labelFont;
      window.buttonFont = window.labelFont;
      yes = ctx_.platform.dialogs.ShowCloseProcess(window);
    }
    // In passive and silent runs yes stays true, so the processes are ended without asking.
    if (yes)
      EndThem();
    else
      Refuse();
  } else {
    Step(ctx_, u" - No problematic currently running processes found.");
  }
  // Closes the session on every path, including the branch that warns and ends nothing.
  DropRestartManager();
  WriteLogLine(ctx_, u"");
}

}  // namespace

bool ProcessMatchesFile(const RunningProcess& process, std::u16string_view file, bool namesOnly) {
  if (!namesOnly) return EqualsNoCase(process.path, file);
  const std::u16string_view name = FileNameOf(process.path);
  // e.g. a running C:\x\setup.exe never matches a target named setup.exe when only names are
  // compared.
  for (const auto never : kNeverMatchedByName)
    if (EqualsNoCase(name, never)) return false;
  return EqualsNoCase(name, FileNameOf(file));
}

bool MatchesUpdateCloseText(const RunningProcess& process, std::u16string_view text) {
  const std::u16string_view wanted = WithoutTrailingBackslash(TrimSpaces(text));
  if (wanted.empty() || wanted == u"\\") return false;
  if (wanted.find(u'\\') == std::u16string_view::npos) return EqualsNoCase(FileNameOf(process.path), wanted);
  return IsAtOrBelow(process.path, wanted);
}

// The check object lives only for this call, so its session and lists never outlast it.
void CheckConflictingProcesses(RunContext& ctx) { ConflictCheck(ctx).Run(); }

}  // namespace kvo
