#include "ui/folder_choice.h"

#include "definition/language_text.h"
#include "engine/fs/file_queries.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kNoFolder = u"You must select a folder.";

bool IsDriveFolder(std::u16string_view path) {
  return path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

// "\\server\share", at least; "\\?\" and "\\.\" name devices, not shares.
bool IsNetworkFolder(std::u16string_view path) {
  if (!path.starts_with(u"\\\\") || path.size() < 5 || path[2] == u'?' || path[2] == u'.') return false;
  const size_t server = path.find(u'\\', 2);
  return server != std::u16string_view::npos && server > 2 && server + 1 < path.size() && path[server + 1] != u'\\';
}

char16_t DriveLetterOf(std::u16string_view path) {
  return path.empty() || path.starts_with(u"\\") ? 0 : UpperChar(path[0]);
}

}  // namespace

bool IsDefaultInstallFolder(const RunContext& ctx, std::u16string_view folder) {
  return EqualsNoCase(WithoutTrailingBackslash(TrimSpaces(folder)),
                      WithoutTrailingBackslash(ctx.session.DefaultInstallFolder));
}

bool AskCreateDir(RunContext& ctx) {
  MsgBoxOptions options;
  const std::u16string title = LanguageText(ctx, entry::kQuestion);
  options.title = title;
  options.buttonsToShow = buttons::kYesNo;
  return MsgBoxCustom(ctx, LanguageText(ctx, entry::kCreateFolderQuestion), options) == answer::kYes;
}

std::optional<std::u16string> AbsoluteFolder(const RunContext& ctx, std::u16string_view text) {
  const std::u16string_view trimmed = TrimSpaces(text);
  if (trimmed.empty()) return std::nullopt;
  const std::u16string full = ctx.platform.process.FullPathName(trimmed);
  if (!IsDriveFolder(full) && !IsNetworkFolder(full)) return std::nullopt;
  return full;
}

frmFolderBrowse::frmFolderBrowse(RunContext& ctx) : ctx_(ctx) {}

char16_t frmFolderBrowse::DefaultDrive() const {
  const auto& s = ctx_.session;
  const char16_t fromBase = DriveLetterOf(s.DefaultBaseFolder);
  return fromBase != 0 ? fromBase : DriveLetterOf(s.WindowsFolder);
}

void frmFolderBrowse::SetDrive(char16_t letter) { drive = letter; }

void frmFolderBrowse::SetText(std::u16string_view value) {
  text = value;
  TextChanged(value);
}

void frmFolderBrowse::Form_Activate() {
  dontrefire = true;
  SetDrive(DefaultDrive());
  SetText(ctx_.session.DefaultInstallFolder);
  restoreDefaultVisible = false;
  dontrefire = false;
  InitFiring = false;
}

void frmFolderBrowse::TreeSelectionChanged(std::u16string_view path) {
  if (InitFiring) return;
  SetText(path);
  const char16_t letter = DriveLetterOf(text);
  if (letter != 0 && letter != drive) {
    dontrefire = true;
    SetDrive(letter);
  }
  SelectedFolder = text;
}

void frmFolderBrowse::TextChanged(std::u16string_view value) {
  text = value;
  const auto& defaultFolder = ctx_.session.DefaultInstallFolder;
  if (!defaultFolder.empty() && defaultFolder != value) restoreDefaultVisible = true;
  SelectedFolder = TrimSpaces(value);
}

void frmFolderBrowse::DriveChanged(char16_t letter) {
  drive = UpperChar(letter);
  if (dontrefire) {
    dontrefire = false;
    return;
  }
  const auto& s = ctx_.session;
  if (drive == DriveLetterOf(s.DefaultBaseFolder)) {
    InitFiring = true;
    SetText(s.DefaultInstallFolder);
    timerRunning = true;
    treeReload = s.DefaultBaseFolder;
    return;
  }
  treeReload = std::u16string(1, drive) + u":";
}

void frmFolderBrowse::cmdRestDefault_Click() {
  InitFiring = true;
  dontrefire = true;
  SetDrive(DefaultDrive());
  SetText(ctx_.session.DefaultInstallFolder);
  timerRunning = true;
  treeReload = ctx_.session.DefaultBaseFolder;
  dontrefire = true;
}

void frmFolderBrowse::Timer1_Timer() {
  dontrefire = false;
  InitFiring = false;
  timerRunning = false;
}

bool frmFolderBrowse::Command1_Click() {
  timerRunning = false;
  const auto folder = AbsoluteFolder(ctx_, text);
  if (!folder) {
    MsgBoxCustom(ctx_, kNoFolder);
    return false;
  }
  SelectedFolder = *folder;
  ChangeTheFolder = true;
  Cancelled = false;
  return true;
}

void frmFolderBrowse::Command2_Click() {
  timerRunning = false;
  ChangeTheFolder = false;
}

void TellBeforeFolderWindow(RunContext& ctx) {
  const auto& s = ctx.session;
  const std::u16string_view note = TrimSpaces(ctx.settings.MSGONFOLDERCHANGE);
  if (!note.empty()) MsgBoxCustom(ctx, note);
  if (s.InstallScope != InstallScopes::CurrentUser || EqualsNoCase(s.NonAdminBaseFolder, s.ProgramFilesFolder))
    return;
  const std::u16string advice = LanguageText(ctx, entry::kDefaultFolderAdvice);
  if (advice.empty()) return;
  if (s.LanguageTable.EnglishInUse && !s.TreatingAdminAsNonAdmin)
    MsgBoxCustom(ctx, u"Because you are not an Administrator user, it is highly suggested that you install to the "
                      u"default folder.  If you choose a different folder, the installation may fail.");
  else
    MsgBoxCustom(ctx, advice);
}

std::optional<FolderChoice> ChooseFolder(RunContext& ctx, const FolderBrowseResult& result) {
  const auto& s = ctx.session;
  if (result.cancelled) return std::nullopt;
  if (result.selectedFolder.empty()) return FolderChoice{s.DefaultInstallFolder, false};
  FolderChoice choice{result.selectedFolder, false};
  if (!FolderExists(ctx, result.selectedFolder) && !IsDefaultInstallFolder(ctx, result.selectedFolder) &&
      s.RunMode == RunMode::Normal) {
    if (!AskCreateDir(ctx)) return std::nullopt;
    choice.creationConfirmed = true;
  }
  return choice;
}

}  // namespace kvo
