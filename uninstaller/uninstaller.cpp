#include "uninstaller/uninstaller.h"

#include <optional>
#include <string>

#include "engine/fs/file_layer.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/command_line_split.h"
#include "system/run_program.h"
#include "uninstaller/permission_tool.h"
#include "uninstaller/removal.h"
#include "uninstaller/self_removal.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstall_switches.h"
#include "uninstaller/uninstall_texts.h"

namespace kvo {

namespace {

constexpr int kMutexWaitSeconds = 30;
// A longer list would not fit on the screen.
constexpr size_t kMaxListedItems = 20;
constexpr std::u16string_view kParagraph = u"\r\n\r\n";

class HeldMutex {
 public:
  HeldMutex(Waits& waits, std::u16string_view name) : waits_(waits), hold_(waits.HoldMutex(name)) {}
  ~HeldMutex() { waits_.DropMutex(hold_); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  Waits& waits_;
  MutexHold hold_;
};


class Uninstaller {
 public:
  Uninstaller(RunContext& ctx, std::u16string arguments, UninstallSwitches switches)
      : ctx_(ctx), arguments_(std::move(arguments)), switches_(std::move(switches)) {}

  UninstallExit Run() {
    if (switches_.definitionPath.empty()) {
      Tell(std::u16string(kNoDefinitionNamed), MessageIcon::Error);
      return UninstallExit::NothingToRead;
    }
    const std::u16string definitionPath = Absolute(switches_.definitionPath);
    // No folder that is to go may be held as this process's working folder.
    ctx_.platform.process.SetCurrentDirectory(ctx_.session.SystemFolder);
    std::optional<UninstallDefinition> definition;
    try {
      definition = ReadUninstallDefinition(ReadTextLines(ctx_, definitionPath));
    } catch (const NumberedError&) {
    }
    if (!definition) {
      Tell(std::u16string(kDefinitionUnreadable) + u"\r\n" + definitionPath, MessageIcon::Error);
      return UninstallExit::NothingToRead;
    }
    language_ = InstalledLanguage(definition->languageName, definition->languageSeries);
    name_ = definition->DisplayName();
    title_ = UninstallMessage(language_, UninstallText::Title, name_);
    if (const auto elevated = RunElevatedCopy(*definition)) return *elevated;

    if (!switches_.inner && MutexExists(ctx_, kUninstallMutex) &&
        WaitWhileMutexExists(ctx_, kUninstallMutex, kMutexWaitSeconds) != 0) {
      Tell(UninstallMessage(language_, UninstallText::Busy), MessageIcon::Warning);
      return UninstallExit::AlreadyRunning;
    }
    std::optional<HeldMutex> mutex;
    if (!switches_.inner) mutex.emplace(ctx_.platform.waits, kUninstallMutex);
    if (!switches_.automatic && !Confirmed()) return UninstallExit::Declined;

    const std::u16string ownPath = ctx_.platform.process.ModulePath();
    RemovalOutcome outcome;
    {
      auto& system = ctx_.platform.system;
      const RedirectionOff redirection(system, definition->bitMode != 0 && system.IsWow64());
      outcome = RemoveInstallation(ctx_, *definition,
                                   {definitionPath, ownPath, switches_.keepRegistry, HiveOf(*definition),
                                    switches_.silent, switches_.inner});
    }
    const bool clean = outcome.complete && outcome.notRun.empty();
    // A right or permission not put back is told, but the program is gone all the same.
    const bool allWell = clean && outcome.rightsNotChanged.empty() && outcome.permissionsNotRestored.empty();
    Tell(Report(outcome), allWell ? MessageIcon::Information : MessageIcon::Warning);
    // After the report: the helper waits only so long for this process to end.
    if (outcome.removeSelf) HandOverSelfRemoval(ctx_, {ownPath, outcome.foldersAfterSelf});
    return clean ? UninstallExit::Removed : UninstallExit::Incomplete;
  }

 private:
  std::u16string Absolute(const std::u16string& path) const {
    if (IsFullPath(path)) return path;
    return std::u16string(WithoutTrailingBackslash(ctx_.platform.process.CurrentDirectory())) + u"\\" + path;
  }

  // An install for all users needs administrator rights to go; without
  // them the uninstaller hands the whole run to an elevated copy of itself
  // (the system asks for the rights) and reports what that copy did. When
  // the elevation is refused it goes on with the rights it has.
  std::optional<UninstallExit> RunElevatedCopy(const UninstallDefinition& definition) {
    if (!definition.adminRequired || switches_.elevatedCopy || RunsAsAdministrator(ctx_)) return std::nullopt;
    RunOptions options;
    options.arguments = arguments_ + u" " + std::u16string(kElevatedSwitch);
    options.workingFolder = ctx_.session.SystemFolder;
    options.elevate = true;
    const RunOutcome outcome = RunProgram(ctx_, ctx_.platform.process.ModulePath(), options);
    if (!outcome.started) return std::nullopt;
    return static_cast<UninstallExit>(outcome.exitCode.value_or(static_cast<uint32_t>(UninstallExit::Incomplete)));
  }

  // Run by another account than the one whose HKEY_CURRENT_USER the install
  // wrote (an install that acted for a standard user, removed with an
  // administrator's credentials), the uninstaller reaches that hive under
  // HKEY_USERS.
  InstallersHive HiveOf(const UninstallDefinition& definition) {
    const std::u16string account = definition.CurrentUserAccount();
    GetProcessUser(ctx_);
    if (account.empty() || EqualsNoCase(account, ctx_.session.ProcessUser)) return {};
    return {true, ctx_.platform.accounts.AccountSid(account)};
  }

  void Tell(const std::u16string& text, MessageIcon icon) {
    if (switches_.silent) return;
    MessageRequest request;
    request.text = text;
    request.title = title_.empty() ? std::u16string(kUninstallTitle) : title_;
    request.icon = icon;
    ctx_.platform.dialogs.ShowMessage(request);
  }

  bool Confirmed() {
    MessageRequest request;
    request.text = UninstallMessage(language_, UninstallText::Confirm, name_);
    request.title = title_;
    request.icon = MessageIcon::Question;
    request.buttons = MessageButtons::YesNo;
    return ctx_.platform.dialogs.ShowMessage(request) == 6;
  }

  static void AppendList(std::u16string& text, const std::vector<std::u16string>& items) {
    for (size_t i = 0; i < items.size() && i < kMaxListedItems; ++i) text += u"\r\n" + items[i];
    if (items.size() > kMaxListedItems) text += u"\r\n...";
  }

  std::u16string Report(const RemovalOutcome& outcome) const {
    std::u16string text;
    if (outcome.notRemoved.empty()) {
      text = UninstallMessage(language_, UninstallText::Removed, name_);
    } else {
      text = UninstallMessage(language_, UninstallText::NotRemoved, name_);
      AppendList(text, outcome.notRemoved);
    }
    if (!outcome.notRun.empty()) {
      text += kParagraph;
      text += UninstallMessage(language_, UninstallText::NotRun);
      AppendList(text, outcome.notRun);
    }
    if (!outcome.rightsNotChanged.empty()) {
      text += kParagraph;
      text += UninstallMessage(language_, UninstallText::RightsNotChanged);
      AppendList(text, outcome.rightsNotChanged);
    }
    if (!outcome.permissionsNotRestored.empty()) {
      text += kParagraph;
      text += UninstallMessage(language_, UninstallText::PermissionsNotRestored);
      AppendList(text, outcome.permissionsNotRestored);
    }
    if (!outcome.complete) {
      text += kParagraph;
      text += UninstallMessage(language_, UninstallText::RunAgain);
    }
    return text;
  }

  RunContext& ctx_;
  const std::u16string arguments_;  // as the process was given them
  const UninstallSwitches switches_;
  std::u16string language_;
  std::u16string name_;
  std::u16string title_;
};

}  // namespace

bool RunsAsAdministrator(const RunContext& ctx) {
  const Accounts& accounts = ctx.platform.accounts;
  return accounts.ShellSaysAdmin().value_or(accounts.TokenHasAdministrators());
}

int32_t RunUninstaller(RunContext& ctx) {
  auto& s = ctx.session;
  s.TempFolder = WithoutTrailingBackslash(ctx.platform.folders.Temp());
  s.WindowsFolder = WithoutTrailingBackslash(ctx.platform.folders.Windows());
  s.SystemFolder = WithoutTrailingBackslash(ctx.platform.folders.System());
  std::u16string arguments = SplitCommandLine(ctx.platform.process.CommandLine()).arguments;
  UninstallSwitches switches = ReadUninstallSwitches(arguments);
  try {
    if (switches.writePermissionTool) return static_cast<int32_t>(WritePermissionTool(ctx));
    if (!switches.cleanup)
      return static_cast<int32_t>(Uninstaller(ctx, std::move(arguments), std::move(switches)).Run());
    RunCleanup(ctx, *switches.cleanup);
    return static_cast<int32_t>(UninstallExit::Removed);
  } catch (const std::exception&) {
    // Whatever was done stays done; the caller learns that not all of it was.
    return static_cast<int32_t>(UninstallExit::Incomplete);
  }
}

}  // namespace kvo
