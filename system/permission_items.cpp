/*
 * Applies the ACLITEM records with KVO-SetACL.exe, which the uninstaller extracts into the temp
 * folder when run with /GETSETACL. For each item ApplyPermissionItems builds the tool's command,
 * saves the current access list first unless ACLNOAUTORESTORE is set, runs the change and logs its
 * return code. Runner starts the tool and copies its report into the install log, going through
 * UserFolderRun when the command targets the current user's hive under impersonation. The records
 * carry the results: a saved item becomes RESTORE with its restore command, and an uninstall-time
 * item keeps its command. UninstallPermissionCommands reads both kinds afterwards.
 */
#include "system/permission_items.h"

#include <optional>
#include <vector>

#include "definition/language_text.h"
#include "engine/fs/file_layer.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
#include "engine/install_log.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/account_rights.h"
#include "system/run_program.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kTool = u"KVO-SetACL.exe";
// The tool's return code for access denied; a backup ending with it yields no restore command.
constexpr int kAccessDeniedCode = 99;
constexpr int kHidden = 0;  // SW_HIDE

constexpr std::u16string_view kToolMissing =
    u" - ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the KVO-SetACL.exe program to "
    u"the temp folder.  Further ACLITEM processing suspended.";
constexpr std::u16string_view kToolMissingNotice =
    u"Notice: Be advised that there was a problem setting security permissions on your computer. Install will "
    u"continue, but it may or may not install correctly and even if it does, it may not operate as intended.";
constexpr std::u16string_view kNotRun = u" - ERROR: Could not find/run KVO-SetACL. No permissions have been changed.";
// Language text entry of the closing notice, shown when some item failed and ACLSHOWERROR is set.
constexpr int kProblemNotice = 89;

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// ASCII letters only; every other character passes through unchanged.
std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// With no backslash the whole path is kept, since npos plus one wraps to zero.
std::u16string FileNamePart(std::u16string_view path) {
  return std::u16string(path.substr(path.find_last_of(u'\\') + 1));
}

bool IsUninstallTime(const AclItem& item) { return EqualsNoCase(TrimSpaces(item.When), u"UNINSTALL"); }

// The trimmed text is matched without regard to case against the table, else passed on in lower
// case, e.g. "Read & Execute" gives "read_ex" and "Modify" gives "modify".
std::u16string Mapped(std::u16string_view text,
                      std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> table) {
  const std::u16string upper = ToUpper(TrimSpaces(text));
  for (const auto& [word, value] : table)
    if (upper == word) return std::u16string(value);
  return ToLower(TrimSpaces(text));
}

// Split as a program splits its command line: blanks outside double quotes.
std::vector<std::u16string> Arguments(std::u16string_view text) {
  std::vector<std::u16string> out;
  std::u16string current;
  bool quoted = false, any = false;
  for (const char16_t c : text) {
    if (c == u'"') {
      quoted = !quoted;
      any = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (any) out.push_back(std::move(current));
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(std::move(current));
  return out;
}

// The value after the whole argument `option`; a path that merely holds
// the option's letters is no option.
std::optional<std::u16string> OptionValue(const std::vector<std::u16string>& arguments, std::u16string_view option) {
  // The last argument has nothing after it, so it never matches as an option; the first match
  // wins.
  for (size_t i = 0; i + 1 < arguments.size(); ++i)
    if (EqualsNoCase(arguments[i], option)) return arguments[i + 1];
  return std::nullopt;
}

bool MentionsCurrentUser(std::u16string_view command) {
  const auto arguments = Arguments(command);
  const auto object = OptionValue(arguments, u"-on");
  if (!object) return false;
  // The root is the value up to its first backslash, e.g. "HKCU\Software\App" gives HKCU; a value
  // without one is compared whole.
  const std::u16string root = ToUpper(object->substr(0, object->find(u'\\')));
  return root == u"HKEY_CURRENT_USER" || root == u"HKCU";
}

struct ToolRun {
  bool started = false;
  uint32_t code = 0;
};

// The logged-on user's part of an item acting on his own hive: the tool and
// its files in his temp folder, every operation there under his identity,
// so that nothing he placed there can redirect the engine's.
class UserFolderRun {
 public:
  UserFolderRun(RunContext& ctx, std::u16string_view tool) : ctx_(ctx), tool_(tool) {}

  // Each condition is needed: a current-user object, impersonation on, a known logged-on user, his
  // temp folder and his token.
  bool Applies(std::u16string_view command) const {
    const auto& s = ctx_.session;
    return MentionsCurrentUser(command) && s.ImpersonationOn && !s.LoggedOnUser.empty() &&
           !s.UserTempFolder.empty() && s.LoggedOnUserToken;
  }

  // The tool in the user's folder; false when it could not be put there.
  bool PlaceTool() {
    const std::u16string target = InFolder(ctx_.session.UserTempFolder, kTool);
    try {
      const Bytes bytes = ReadFileBytes(ctx_, tool_);
      const ImpersonationScope as(ctx_);
      DeleteFileQuietly(ctx_, target);
      const ScopedSlot slot(ctx_);
      OpenForBinaryOutput(ctx_, target, slot.get());
      WriteBytes(ctx_, slot.get(), bytes);
      return true;
    } catch (const NumberedError&) {
      return false;
    }
  }

  // The report is written to userOutput in the user's folder; an exit code that is not known
  // counts as 0.
  ToolRun Run(std::u16string_view arguments, std::u16string_view userOutput) {
    const std::u16string tool = InFolder(ctx_.session.UserTempFolder, kTool);
    const RunOutcome outcome =
        RunAsLoggedOnUser(ctx_, ctx_.session.LoggedOnUserToken.get(),
                          QuotedCommand(tool, std::u16string(arguments) + u" -log \"" + std::u16string(userOutput) + u"\""),
                          u"", true, true);
    return {outcome.started, outcome.exitCode.value_or(0)};
  }

  // Bytes read as the user, written as the engine.
  void Fetch(std::u16string_view userFile, std::u16string_view target) {
    std::optional<Bytes> bytes;
    try {
      const ImpersonationScope as(ctx_);
      if (FileExists(ctx_, userFile)) bytes = ReadFileBytes(ctx_, userFile);
      DeleteFileQuietly(ctx_, userFile);
    } catch (const NumberedError&) {
    }
    if (!bytes) return;
    try {
      const ScopedSlot slot(ctx_);
      OpenForBinaryOutput(ctx_, target, slot.get());
      WriteBytes(ctx_, slot.get(), *bytes);
    } catch (const NumberedError&) {
    }
  }

 private:
  RunContext& ctx_;
  std::u16string tool_;
};

// Runs the tool for one item; outputNumber names the report, e.g. 3 gives "KVO-SetACLoutput3.dat"
// in the temp folder.
struct Runner {
  RunContext& ctx;
  std::u16string tool;
  int outputNumber = 0;

  std::u16string Output() const {
    return InFolder(ctx.session.TempFolder, u"KVO-SetACLoutput" + Decimal(outputNumber) + u".dat");
  }

  // Runs `command` with its report; the report joins the install log.
  // nullopt when the item was skipped as the user's.
  std::optional<ToolRun> Run(std::u16string_view command,
                             std::vector<std::pair<std::u16string, std::u16string>> userFiles = {}) {
    const std::u16string output = Output();
    ToolRun run;
    UserFolderRun user(ctx, tool);
    // A current-user command runs as the logged-on user from his temp folder and its files are
    // fetched back; any other runs the engine's copy through the shell, hidden.
    if (user.Applies(command)) {
      if (!user.PlaceTool()) {
        Step(ctx, u" - Unable to work with non-admin folders/files for impersonation. Skipping item.");
        return std::nullopt;
      }
      Step(ctx, u" - Performing as non-admin");
      const std::u16string userOutput = InFolder(ctx.session.UserTempFolder, FileNamePart(output));
      run = user.Run(command, userOutput);
      if (run.started) {
        user.Fetch(userOutput, output);
        for (const auto& [userFile, target] : userFiles) user.Fetch(userFile, target);
      }
    } else {
      RunOptions options;
      options.arguments = std::u16string(command) + u" -log \"" + output + u"\"";
      options.showCommand = kHidden;
      options.method = StartMethod::Shell;
      const RunOutcome outcome = RunProgram(ctx, QuotedCommand(tool, u""), options);
      run = {outcome.started, outcome.exitCode.value_or(0)};
    }
    // The report is copied only from a run that started, and deleted after any run that got this
    // far, so the next run with the same number starts clean.
    if (run.started) CopyReport(output);
    DeleteFileQuietly(ctx, output);
    return run;
  }

  // Each non-blank line is logged indented by three spaces; a read failure drops the report
  // quietly.
  void CopyReport(std::u16string_view output) {
    try {
      if (!FileExists(ctx, output)) return;
      for (const auto& line : TextLines(GetContents(ctx, output, codepage::kDefault).text))
        if (!TrimSpaces(line).empty()) WriteLogLine(ctx, u"   " + line);
    } catch (const NumberedError&) {
    }
  }
};

// Tells of a problem and goes on; only a person at the screen can read it.
void Notice(RunContext& ctx, std::u16string_view message) {
  // Only a normal run shows a box; silent and other runs log the message after a dash.
  if (ctx.session.RunMode == RunMode::Normal)
    MsgBoxCustom(ctx, message);
  else
    Step(ctx, u" - " + std::u16string(message));
}

// A patch runs the uninstaller of the installation it patches when one is recorded; otherwise this
// install's own is used.
std::u16string PatchedOrOwnUninstaller(const RunContext& ctx) {
  const auto& s = ctx.session;
  if (ctx.settings.DeclaredType == InstallType::Patch && s.EarlierInstallation &&
      !s.EarlierInstallation->record.uninstaller.empty())
    return s.EarlierInstallation->record.uninstaller;
  return s.UninstallerPath;
}

// The first number whose saved-permissions file is not there: a second
// install into the folder keeps the first one's.
std::u16string FreeBackupFile(RunContext& ctx, std::u16string_view folder) {
  // Counts up from kvoaclrest1.dat and returns the first name that does not exist; the loop ends
  // only by finding one.
  for (int n = 1;; ++n) {
    std::u16string file = InFolder(folder, u"kvoaclrest" + Decimal(n) + u".dat");
    if (!FileExists(ctx, file)) return file;
  }
}

// Only file and reg objects with an -on value are saved. Their object, type and -rec go into a
// list command that writes the access list to a numbered backup file. The returned restore command
// names that file, and is empty when the item was skipped, the tool did not start or it answered
// 99. The file is listed for the uninstaller before the run, whether or not the backup works.
std::u16string BackupWith(RunContext& ctx, Runner& runner, std::u16string_view command) {
  const auto arguments = Arguments(command);
  const std::u16string type = ToLower(OptionValue(arguments, u"-ot").value_or(u""));
  if (type != u"file" && type != u"reg") return {};
  const std::u16string object(TrimSpaces(OptionValue(arguments, u"-on").value_or(u"")));
  if (object.empty()) return {};
  const std::u16string recursion(TrimSpaces(OptionValue(arguments, u"-rec").value_or(u"")));

  auto& s = ctx.session;
  const std::u16string folder = InFolder(s.ProgramFolder, u"UninstData");
  try {
    if (!FolderExists(ctx, folder)) {
      // An elevated uninstaller puts back what these files say: only
      // administrators may write them.
      const bool made = s.IsAdmin ? ctx.platform.files.CreatePrivateFolder(folder) : ctx.platform.files.CreateFolder(folder);
      // Only a folder this call made is added to CreatedFoldersList; failures of the test or the
      // creation are swallowed.
      if (made) s.FileInstall.CreatedFoldersList.push_back(folder);
    }
  } catch (const NumberedError&) {
  }
  const std::u16string file = FreeBackupFile(ctx, folder);
  s.ExtraUninstallFiles.push_back(file);

  // The tool changes access lists only, so the access list is what is saved.
  std::u16string backup = u"-on \"" + object + u"\" -ot " + type + u" -actn list -lst \"f:sddl;w:d\"";
  if (!recursion.empty()) backup += u" -rec " + recursion;
  backup += u" -bckp \"" + file + u"\"";
  std::u16string restore = u"-on \"dummy entry\" -ot file -actn restore -bckp \"" + file + u"\"";

  Step(ctx, u" - Attempting to back up security permissions using these settings: " + backup);
  const bool asUser = UserFolderRun(ctx, runner.tool).Applies(backup);
  std::vector<std::pair<std::u16string, std::u16string>> userFiles;
  // As the user, the tool writes its backup into his temp folder, and Runner fetches it into the
  // UninstData file afterwards.
  if (asUser) {
    const std::u16string userFile = InFolder(s.UserTempFolder, FileNamePart(file));
    backup = u"-on \"" + object + u"\" -ot " + type + u" -actn list -lst \"f:sddl;w:d\"" +
             (recursion.empty() ? u"" : u" -rec " + recursion) + u" -bckp \"" + userFile + u"\"";
    userFiles.emplace_back(userFile, file);
  }
  const auto run = runner.Run(backup, userFiles);
  if (!run) return {};
  if (!run->started) {
    Step(ctx, kNotRun);
    return {};
  }
  // Added before the code checks, so every restore command returned from a user run carries the
  // marker.
  if (asUser) restore += u"<IMP>";
  if (run->code == kAccessDeniedCode) {
    Step(ctx, u" - Failure or possible failure backing up security permissions - return error code: 99 (access is "
              u"denied)");
    return {};
  }
  // A nonzero code other than 99 is logged but still returns the restore command.
  if (run->code != 0) {
    Step(ctx, u" - Failure or possible failure backing up security permissions - return error code: " +
                  Decimal(run->code));
    return restore;
  }
  Step(ctx, u" - Success backing up security permissions");
  return restore;
}

}  // namespace

// E.g. ObjectType "Folder", Object "C:\App", Permission "Full" and Mode "Grant (Add To)" give -on
// "C:\App" -ot file -actn ace -ace "n:<trustee>;p:full;m:grant;s:n;w:dacl". The s flag is y when
// the trustee contains "S-1-". An unknown ObjectType leaves -ot without a type.
std::u16string PermissionCommand(const SessionState& session, const AclItem& item) {
  const std::u16string kind = ToUpper(TrimSpaces(item.ObjectType));
  std::u16string type;
  if (kind == u"FILE" || kind == u"FOLDER" || kind == u"FILE/FOLDER") type = u"file";
  if (kind == u"REGISTRY" || kind == u"REG") type = u"reg";
  const std::u16string trustee = WellKnownAccount(session, TrimSpaces(item.AppliesTo));
  const std::u16string permission =
      Mapped(item.Permission, {{u"FULL", u"full"}, {u"READ", u"read"}, {u"READ & EXECUTE", u"read_ex"},
                               {u"WRITE", u"write"}, {u"CHANGE", u"change"}, {u"PROFILE", u"profile"},
                               {u"LIST FOLDER", u"list_folder"}});
  const std::u16string mode = Mapped(item.Mode, {{u"SET (REPLACE WITH)", u"set"}, {u"GRANT (ADD TO)", u"grant"},
                                                 {u"DENY", u"deny"}, {u"REVOKE", u"revoke"}});
  const std::u16string_view flag = trustee.find(u"S-1-") != std::u16string::npos ? u"y" : u"n";
  return u"-on \"" + item.Object + u"\" -ot " + type + u" -actn ace -ace \"n:" + trustee + u";p:" + permission +
         u";m:" + mode + u";s:" + std::u16string(flag) + u";w:dacl\"";
}

// Codes 7 to 11 share one text; any code not listed gets the possible-problem line.
std::u16string PermissionCodeLine(uint32_t code) {
  const std::u16string prefix = u" - ERROR: Unable to modify security permissions - return error code: ";
  switch (code) {
    case 0: return u" - Success modifying security permissions";
    case 2: return prefix + u"2 (General Error)";
    case 3: return prefix + u"3 (Parameters incorrect)";
    case 4: return prefix + u"4 (Object could not be set)";
    case 5: return prefix + u"5 (access is denied / call to GetNamedSecurityInfo failed)";
    case 6: return prefix + u"6 (The SID for a trustee could not be found)";
    case 7: case 8: case 9: case 10: case 11:
      return prefix + Decimal(code) + u" (permissions specified are invalid)";
    case 12: return prefix + u"12 (privilege could not be enabled)";
    case 13: return prefix + u"13 (privilege could not be disabled)";
    case 20: return prefix + u"20 (registry path is incorrect)";
    case 22: return prefix + u"22 (registry key could not be opened)";
    case 23: return prefix + u"23 (enumeration of registry keys failed)";
    case 99: return prefix + u"99 (access is denied)";
    default: return u" - ERROR: Possible problem modifying security permissions - return error code: " + Decimal(code);
  }
}

// A fresh Runner keeps output number 0, while ApplyPermissionItems numbers its reports from 1.
std::u16string BackupPermissions(RunContext& ctx, std::u16string_view command) {
  Runner runner{ctx, InFolder(ctx.session.TempFolder, kTool)};
  return BackupWith(ctx, runner, command);
}

// The uninstaller runs first to extract the tool. Without the tool the list is cleared, so
// UninstallPermissionCommands then returns nothing, and the user is told. Uninstall-time items are
// only prepared: a non-custom one gets its generated command in CustomLine, while a custom one
// keeps its own.
void ApplyPermissionItems(RunContext& ctx) {
  auto& items = ctx.records.aclItems;
  auto& s = ctx.session;
  Runner runner{ctx, InFolder(s.TempFolder, kTool)};
  RunOptions options;
  options.arguments = u"/GETSETACL";
  options.showCommand = kHidden;
  options.method = StartMethod::Direct;
  RunProgram(ctx, QuotedCommand(PatchedOrOwnUninstaller(ctx), u""), options);
  if (!FileExists(ctx, runner.tool)) {
    Step(ctx, kToolMissing);
    Notice(ctx, kToolMissingNotice);
    items.clear();
    return;
  }
  bool failed = false;
  for (size_t i = 0; i < items.size(); ++i) {
    AclItem& item = items[i];
    // One item's backup and change reuse the same report name one after the other, the file being
    // deleted between them.
    runner.outputNumber = static_cast<int>(i + 1);
    const bool custom = EqualsNoCase(TrimSpaces(item.ObjectType), u"CUSTOM");
    if (!custom && IsUninstallTime(item)) item.CustomLine = PermissionCommand(s, item);
    if (IsUninstallTime(item)) continue;
    const std::u16string command = custom ? item.CustomLine : PermissionCommand(s, item);
    const bool saving = !ctx.settings.ACLNOAUTORESTORE;
    const std::u16string restore = saving ? BackupWith(ctx, runner, command) : std::u16string();
    Step(ctx, (custom ? u" - Attempting to modify security permissions with these custom settings: "
                      : u" - Attempting to modify security permissions with these settings: ") +
                  command);
    const auto run = runner.Run(command);
    if (!run) continue;
    if (!run->started) {
      Step(ctx, kNotRun);
      continue;
    }
    Step(ctx, PermissionCodeLine(run->code));
    // A nonzero code counts as a failure for the closing notice, and so does a change left unsaved
    // while saving is on.
    if (run->code != 0) failed = true;
    // A change that went part-way through a tree is taken back with the rest.
    if (!restore.empty()) {
      item.When = u"RESTORE";
      item.CustomLine = restore;
    } else if (saving) {
      const auto object = OptionValue(Arguments(command), u"-on").value_or(command);
      Step(ctx, u" - WARNING: The permissions of " + object +
                    u" were not saved, so the uninstaller cannot put them back");
      failed = true;
    }
  }
  if (failed && ctx.settings.ACLSHOWERROR) Notice(ctx, LanguageText(ctx, kProblemNotice));
}

// Restore commands come out in reverse item order. When two items change one object, the later
// backup holds the earlier change, so it is restored first and the earlier one last gives back the
// original list. Uninstall-time commands follow in item order.
std::vector<std::u16string> UninstallPermissionCommands(const std::vector<AclItem>& items) {
  std::vector<std::u16string> out;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (EqualsNoCase(it->When, u"RESTORE")) out.push_back(it->CustomLine);
  for (const AclItem& item : items)
    if (IsUninstallTime(item) && !item.CustomLine.empty()) out.push_back(item.CustomLine);
  return out;
}

}  // namespace kvo
