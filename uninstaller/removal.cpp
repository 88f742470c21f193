#include "uninstaller/removal.h"

#include <algorithm>

#include "engine/backup_sets.h"
#include "engine/fs/file_layer.h"
#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/account_rights.h"
#include "system/command_line_split.h"
#include "system/registry_processing.h"
#include "system/run_program.h"
#include "system/run_programs.h"
#include "system/tasks.h"
#include "system/uninstall_data.h"
#include "uninstaller/permission_tool.h"
#include "uninstaller/uninstall_switches.h"

namespace kvo {

namespace {


class Removal {
 public:
  Removal(RunContext& ctx, const UninstallDefinition& definition, const RemovalRequest& request)
      : ctx_(ctx), d_(definition), request_(request) {}

  RemovalOutcome Run() {
    RunPrograms();
    ChangeRights();
    RestorePermissions();
    CarryOutTasks();
    for (const auto& path : d_.files)
      if (!IsOwnFile(path)) RemoveFileEntry(path);
    RestoreReplacedFiles();
    UpdatePatchRegister();
    UnhookFromPatchedProgram();
    RemoveFolders(d_.createdFolders);
    RemoveFolders(d_.removableFolders);
    std::vector<RegistryStatement> entry = CarryOutRegistry();
    if (out_.notRemoved.empty()) Finish(entry);
    return std::move(out_);
  }

 private:
  bool IsOwnFile(std::u16string_view path) const {
    return EqualsNoCase(path, request_.ownPath) || EqualsNoCase(path, request_.definitionPath);
  }

  // As the install runs its programs, but as the uninstaller itself: no
  // standard user's token is at hand here.
  void RunPrograms() {
    std::vector<std::u16string_view> lines(d_.runPrograms.begin(), d_.runPrograms.end());
    for (const RunProgramItem& item : ParseRunProgramLines(lines)) {
      std::u16string commandLine = AbsoluteCommandLine(item.CommandLine, d_.installedPath);
      // An uninstall handed on (a patch's) runs inside this one.
      if (IsOwnUninstallString(commandLine)) {
        commandLine += u" " + std::u16string(kInnerSwitch);
        if (request_.silent) commandLine += u" /NS";
      }
      RunOptions options;
      options.wait = item.Wait;
      options.workingFolder = SplitCommandLine(commandLine).folder;
      if (!RunProgram(ctx_, commandLine, options).Succeeded()) out_.notRun.push_back(commandLine);
    }
  }

  // Each right the install granted is taken away and each it took away given
  // back, with the install's own calls.
  void ChangeRights() {
    AccountRights& rights = ctx_.platform.accountRights;
    bool changed = false;
    for (const RightsChange& change : d_.rightsChanges) {
      if (ChangeAccountRight(rights, change.Add, change.Account, change.Right))
        changed = true;
      else
        out_.rightsNotChanged.push_back(change.Right + u" (" + change.Account + u")");
    }
    if (!changed) return;
    // The system's version is not read here: no forced refresh.
    RefreshGroupPolicy(ctx_, false, false);
    RefreshGroupPolicy(ctx_, true, false);
  }

  // The tasks the install created go, and the definition's uninstall tasks
  // are made, run or deleted, with the install's own operations. One that
  // the install made as the logged-on user is undone as him, when his
  // identity can be had here.
  void CarryOutTasks() {
    if (d_.tasks.empty() || !TaskSchedulerAvailable(ctx_)) return;
    TaskScheduler& scheduler = ctx_.platform.taskScheduler;
    for (const UninstallTask& task : d_.tasks) {
      const std::u16string action = ToUpper(task.action);
      if (!action.starts_with(u"UNINSTALL")) continue;
      const std::u16string_view kind = std::u16string_view(action).substr(9);
      const AsInstallUser as(*this, !task.adminContext);
      const auto block = ParseTaskBlock(ctx_, task.blockText, kind);
      if (!block) {
        out_.notRun.push_back(u"TASKSCHEDULERITEM:" + task.action);
        continue;
      }
      if (kind == u"DELETE") {
        const TaskDeleteFields& d = block->deletion;
        if (DeleteScheduledTask(ctx_, d.TaskName, d.TaskFolder, d.NoStop)) continue;
        std::vector<std::u16string> left;
        const bool stays = d.TaskName.find(u"*.*") == std::u16string::npos
                               ? Succeeded(scheduler.TaskExists(d.TaskFolder, d.TaskName))
                               : Succeeded(scheduler.ListTasks(d.TaskFolder, left)) && !left.empty();
        if (stays) out_.notRemoved.push_back(TaskPath(d.TaskFolder, d.TaskName));
      } else if (kind == u"RUN") {
        const TaskRunFields& r = block->run;
        if (!RunScheduledTask(ctx_, r)) out_.notRun.push_back(TaskPath(r.TaskFolder, r.TaskName));
      } else if (CreateScheduledTask(ctx_, block->create).created == TaskCreated::No) {
        out_.notRun.push_back(TaskPath(block->create.TaskFolder, block->create.TaskName));
      }
    }
  }

  static std::u16string TaskPath(const std::u16string& folder, const std::u16string& name) {
    return (folder == u"\\" ? folder : folder + u"\\") + name;
  }

  // The logged-on user's identity, for the length of one task, when the
  // install acted for him and another account runs the uninstaller.
  class AsInstallUser {
   public:
    AsInstallUser(Removal& removal, bool wanted) : ctx_(removal.ctx_) {
      const UserToken* token = wanted ? removal.InstallUserToken() : nullptr;
      started_ = token && ctx_.platform.accounts.Impersonate(*token);
      if (started_) ctx_.session.Impersonating = true;
    }
    ~AsInstallUser() {
      if (started_ && ctx_.platform.accounts.RevertToSelf()) ctx_.session.Impersonating = false;
    }
    AsInstallUser(const AsInstallUser&) = delete;
    AsInstallUser& operator=(const AsInstallUser&) = delete;

   private:
    RunContext& ctx_;
    bool started_ = false;
  };

  // A token of the install's logged-on user from a process of this session;
  // sought once, and only when the install acted for him.
  const UserToken* InstallUserToken() {
    auto& s = ctx_.session;
    if (d_.installMode != 1 || d_.loggedOnUser.empty()) return nullptr;
    if (!userTokenSought_) {
      userTokenSought_ = true;
      if (s.ProcessUser.empty()) GetProcessUser(ctx_);
      auto& accounts = ctx_.platform.accounts;
      const std::u16string sid = accounts.AccountSid(d_.loggedOnUser);
      const auto processes = accounts.Processes();
      if (EqualsNoCase(s.ProcessUser, d_.loggedOnUser) || sid.empty() || !processes) return nullptr;
      s.LoggedOnUser = d_.loggedOnUser;
      for (const ListedProcess& process : TokenCandidates(accounts, *processes, accounts.OwnSession()))
        if (auto token = accounts.DuplicateProcessToken(process.id);
            token && EqualsNoCase(accounts.TokenUserSid(*token), sid)) {
          s.LoggedOnUserToken = std::move(token);
          break;
        }
    }
    return s.LoggedOnUserToken.get();
  }

  // The permission tool the uninstaller carries, in a folder of this run
  // that only administrators may write, so that nothing can be put in its
  // place between writing and running it.
  std::optional<std::u16string> PlaceTool() {
    const auto bytes = ctx_.platform.resources.OwnRcData(kPermissionToolResourceId);
    if (!bytes || bytes->empty()) return std::nullopt;
    for (int n = 1; n <= 99; ++n) {
      const std::u16string folder = InFolder(ctx_.session.TempFolder, u"KVOACL-" + Decimal(n));
      if (!ctx_.platform.files.CreatePrivateFolder(folder)) continue;
      toolFolder_ = folder;
      const std::u16string tool = InFolder(folder, kPermissionToolFile);
      try {
        const ScopedSlot slot(ctx_);
        OpenForBinaryOutput(ctx_, tool, slot.get());
        WriteBytes(ctx_, slot.get(), *bytes);
        return tool;
      } catch (const NumberedError&) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The permissions the install saved go back before its files go. A line
  // the install ran as the logged-on user ("<IMP>") runs as the uninstaller:
  // no standard user's token is at hand here.
  void RestorePermissions() {
    if (d_.permissionCommands.empty()) return;
    const auto tool = PlaceTool();
    for (const auto& line : d_.permissionCommands) {
      std::u16string command = line;
      if (EndsWithNoCase(command, u"<IMP>")) command.resize(command.size() - 5);
      RunOptions options;
      options.arguments = command;
      options.showCommand = 0;
      options.method = StartMethod::Direct;
      const RunOutcome outcome = tool ? RunProgram(ctx_, QuotedCommand(*tool, u""), options) : RunOutcome{};
      if (!outcome.started || outcome.exitCode.value_or(1) != 0) out_.permissionsNotRestored.push_back(command);
    }
    if (toolFolder_.empty()) return;
    DeleteFileQuietly(ctx_, InFolder(toolFolder_, kPermissionToolFile));
    ctx_.platform.files.RemoveFolder(toolFolder_);
  }

  // What the install replaced comes back once its own files have gone.
  void RestoreReplacedFiles() {
    if (d_.overwriteBackupSet == 0 || d_.installedPath.empty()) return;
    if (!RestoreBackupSet(ctx_, d_.installedPath, BackupFamily::Overwrite, d_.overwriteBackupSet))
      out_.notRemoved.push_back(BackupSetFolder(d_.installedPath, BackupFamily::Overwrite, d_.overwriteBackupSet));
  }

  // A patch removed on its own takes its line out of the patched program's
  // uninstall file, which would otherwise run it again later.
  void UnhookFromPatchedProgram() {
    if (request_.inner || d_.addedAutorunTo.empty() || !FileExists(ctx_, d_.addedAutorunTo)) return;
    try {
      const FileContents contents = GetContents(ctx_, d_.addedAutorunTo, codepage::kDefault);
      std::vector<std::u16string> kept = TextLines(contents.text);
      const size_t before = kept.size();
      std::erase_if(kept, [this](const std::u16string& line) {
        return ContainsNoCase(line, request_.definitionPath) && ContainsNoCase(line, u"/AUTO");
      });
      if (kept.size() == before) return;
      const uint32_t attributes = GetAttr(ctx_, d_.addedAutorunTo);
      SetAttr(ctx_, d_.addedAutorunTo, 0);
      WriteLines(ctx_, d_.addedAutorunTo, kept, contents.codePage, contents.markPresent);
      SetAttr(ctx_, d_.addedAutorunTo, attributes);
    } catch (const NumberedError&) {
      out_.notRemoved.push_back(d_.addedAutorunTo);
    }
  }

  // The program folder's register of applied patches: a patch that goes
  // takes its line out, so that it can be applied again; the program takes
  // the register with it.
  void UpdatePatchRegister() {
    if (d_.installedPath.empty()) return;
    const std::u16string path = d_.installedPath + u"\\kvopatch.dat";
    if (!FileExists(ctx_, path)) return;
    if (!d_.patch) return DeleteOneFile(path);
    try {
      SetAttr(ctx_, path, 0);
      const FileContents contents = GetContents(ctx_, path, codepage::kDefault);
      std::vector<std::u16string> kept = TextLines(contents.text);
      std::erase_if(kept, [this](const std::u16string& line) {
        const size_t at = line.find(u"/*\\");
        return TrimSpaces(line).empty() ||
               (at != std::u16string::npos && EqualsNoCase(TrimSpaces(line.substr(0, at)), d_.name));
      });
      if (kept.empty()) return DeleteOneFile(path);
      WriteLines(ctx_, path, kept, contents.codePage, contents.markPresent);
    } catch (const NumberedError&) {
      out_.notRemoved.push_back(path);
      return;
    }
    try {
      SetAttr(ctx_, path, file_attribute::kHidden | file_attribute::kReadOnly);
    } catch (const NumberedError&) {
    }
  }

  // Read-only and hidden files go too; what is already gone counts as removed.
  void DeleteOneFile(const std::u16string& path) {
    SetAttr(ctx_, path, 0);
    try {
      UniRemoveFile(ctx_, path);
    } catch (const NumberedError&) {
    }
    if (FileExists(ctx_, path)) out_.notRemoved.push_back(path);
  }

  void RemoveFileEntry(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    const std::u16string_view name = std::u16string_view(path).substr(slash == std::u16string::npos ? 0 : slash + 1);
    if (name.find(u"*.") != std::u16string_view::npos) {
      const std::u16string folder = path.substr(0, slash == std::u16string::npos ? 0 : slash);
      if (!FolderExists(ctx_, folder)) return;
      const std::vector<std::u16string> matches = EnumerateEntries(ctx_, folder, name, ListKind::Files).files;
      for (const auto& file : matches) DeleteOneFile(file);
      return;
    }
    switch (PathKind(ctx_, path)) {
      case PathKinds::Nothing: return;
      case PathKinds::Folder: RemoveFolderWhenEmpty(path); return;
      case PathKinds::File: DeleteOneFile(path); return;
    }
  }

  // A folder that still holds anything is kept and is no failure. True when
  // the folder is gone.
  bool RemoveFolderWhenEmpty(const std::u16string& folder) {
    const auto remove = [&] {
      try {
        UniRemoveEmptyFolder(ctx_, folder);
      } catch (const NumberedError&) {
      }
      return !FolderExists(ctx_, folder);
    };
    if (!FolderExists(ctx_, folder) || remove()) return true;
    if (!FolderIsEmpty(ctx_, folder)) return false;
    // A read-only folder is refused even when empty.
    SetAttr(ctx_, folder, 0);
    if (remove()) return true;
    out_.notRemoved.push_back(folder);
    return false;
  }

  void RemoveFolders(const std::vector<std::u16string>& folders) {
    for (const auto& folder : folders)
      if (!RemoveFolderWhenEmpty(folder)) keptFolders_.push_back(folder);
  }

  static bool RemovesUninstallEntry(const RegistryStatement& s) {
    if (s.kind != StatementKind::DeleteKey) return false;
    const HiveKey hive = SplitHive(s.key);
    return (hive.root == RegistryRoot::LocalMachine || hive.root == RegistryRoot::CurrentUser) &&
           StartsWithNoCase(hive.path, kUninstallKey) && hive.path.size() > kUninstallKey.size();
  }

  static std::u16string ItemName(const RegistryStatement& s) {
    const HiveKey hive = SplitHive(s.key);
    std::u16string name = hive.hiveName + u"\\" + hive.path;
    if (s.kind == StatementKind::DeleteValue || s.kind == StatementKind::SetValue)
      name += u" (" + (s.valueName.empty() ? std::u16string(u"(Default)") : s.valueName) + u")";
    return name;
  }

  std::optional<std::u16string> SourceLine(std::u16string_view path, int number) {
    if (number < 1) return std::nullopt;
    try {
      const std::vector<std::u16string> lines = ReadTextLines(ctx_, path, static_cast<size_t>(number));
      if (lines.size() < static_cast<size_t>(number)) return std::nullopt;
      return std::u16string(TrimSpaces(lines.back()));
    } catch (const NumberedError&) {
      return std::nullopt;
    }
  }

  // The statement carried out by the install's own executor; the restore
  // statements it would write for the uninstaller go nowhere.
  enum class Result { Done, KeptWithSubkeys, Failed };
  Result CarryOut(const RegistryStatement& s) {
    std::vector<std::u16string> discarded;
    std::u16string last;
    RegistryRun run{ctx_.platform.registry, is64BitOs_, processAs64Bit_, std::nullopt,
                    [&](std::u16string_view line) { last = line; },
                    [&](std::u16string_view path, int number) { return SourceLine(path, number); }, discarded};
    run.acceptRestoreTypes = true;
    const std::vector<RegistryStatement> one{s};
    switch (s.kind) {
      case StatementKind::DeleteValue: ProcessDeleteValues(run, one); break;
      case StatementKind::DeleteKey: ProcessDeleteKeys(run, one); break;
      case StatementKind::CreateKey: ProcessCreateKeys(run, one); break;
      case StatementKind::SetValue: ProcessSetValues(run, one); break;
    }
    if (last.starts_with(u" - Success") || last == u" - Failed (key already exists)") return Result::Done;
    // A failure that leaves what the statement wanted counts as done.
    const HiveKey hive = SplitHive(s.key);
    const RegistryView view = StatementView(run, s);
    auto& registry = ctx_.platform.registry;
    switch (s.kind) {
      case StatementKind::DeleteValue: {
        Registry::Value value;
        if (registry.ReadValue(hive.root, hive.path, s.valueName, view, value) != 0) return Result::Done;
        break;
      }
      case StatementKind::DeleteKey:
        if (!registry.KeyExists(hive.root, hive.path, view)) return Result::Done;
        if (registry.HasSubkeys(hive.root, hive.path, view)) return Result::KeptWithSubkeys;
        break;
      case StatementKind::CreateKey:
        if (registry.KeyExists(hive.root, hive.path, view)) return Result::Done;
        break;
      case StatementKind::SetValue:
        // A condition that does not hold writes nothing, as at install.
        if (s.condition && last == u" - Failed (Error #-1)") return Result::Done;
        break;
    }
    return Result::Failed;
  }

  // A statement on the install's HKEY_CURRENT_USER made to name that hive
  // as this process reaches it; false when it cannot be reached.
  bool InInstallersHive(RegistryStatement& s) const {
    const InstallersHive& hive = request_.currentUser;
    if (!hive.otherAccount) return true;
    const HiveKey split = SplitHive(s.key);
    if (split.root != RegistryRoot::CurrentUser) return true;
    if (hive.sid.empty()) return false;
    s.key = u"HKEY_USERS\\" + hive.sid + (split.path.empty() ? u"" : u"\\" + split.path);
    return true;
  }

  // The uninstall entry's removal is held back and returned.
  std::vector<RegistryStatement> CarryOutRegistry() {
    std::vector<RegistryStatement> entry;
    std::vector<RegistryStatement> withSubkeys;
    for (const auto& line : d_.registryLines) {
      for (RegistryStatement& s : ParseRegistryLine(line).statements) {
        const bool removesEntry = RemovesUninstallEntry(s);
        if ((removesEntry || !request_.keepRegistry) && !InInstallersHive(s)) {
          out_.notRemoved.push_back(ItemName(s));
          continue;
        }
        if (removesEntry) {
          entry.push_back(std::move(s));
          continue;
        }
        if (request_.keepRegistry) continue;
        switch (CarryOut(s)) {
          case Result::Done: break;
          case Result::KeptWithSubkeys: withSubkeys.push_back(std::move(s)); break;
          case Result::Failed: out_.notRemoved.push_back(ItemName(s)); break;
        }
      }
    }
    // Levels of a created key come shallowest first: deeper ones have gone
    // since, so the last comes first now.
    for (auto it = withSubkeys.rbegin(); it != withSubkeys.rend(); ++it)
      if (CarryOut(*it) == Result::Failed) out_.notRemoved.push_back(ItemName(*it));
    return entry;
  }

  void Finish(const std::vector<RegistryStatement>& entry) {
    for (const auto& s : entry)
      if (CarryOut(s) != Result::Done) out_.notRemoved.push_back(ItemName(s));
    if (!out_.notRemoved.empty()) return;
    DeleteOneFile(request_.definitionPath);
    if (!out_.notRemoved.empty()) return;
    out_.complete = true;
    out_.removeSelf = std::any_of(d_.files.begin(), d_.files.end(),
                                  [&](const auto& path) { return EqualsNoCase(path, request_.ownPath); });
    // The folders held only the definition file and the uninstaller.
    for (const auto& folder : keptFolders_) {
      const bool holdsSelf = StartsWithNoCase(request_.ownPath, folder + u"\\");
      if (out_.removeSelf && holdsSelf)
        out_.foldersAfterSelf.push_back(folder);
      else
        RemoveFolderWhenEmpty(folder);
    }
  }

  RunContext& ctx_;
  const UninstallDefinition& d_;
  const RemovalRequest& request_;
  const bool is64BitOs_ = ctx_.platform.system.IsWow64();
  const bool processAs64Bit_ = d_.bitMode == 1 && is64BitOs_;
  std::vector<std::u16string> keptFolders_;
  bool userTokenSought_ = false;
  std::u16string toolFolder_;  // the permission tool's, once made
  RemovalOutcome out_;
};

}  // namespace

RemovalOutcome RemoveInstallation(RunContext& ctx, const UninstallDefinition& definition,
                                  const RemovalRequest& request) {
  return Removal(ctx, definition, request).Run();
}

}  // namespace kvo
