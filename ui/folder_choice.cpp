/*
 * Runs the wizard's folder change in order: messages, then the platform's folder window, then the
 * creation question. FolderWindowEvents passes the window's reports to frmFolderBrowse, which
 * keeps the drive list, text box and tree in step with two flags. After dontrefire is set, the
 * next drive change only records the letter. While InitFiring is set, tree selections are ignored.
 * The window reads what to show through View.
 */
#include "ui/folder_choice.h"

#include <algorithm>

#include "definition/language_text.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/long_path.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "ui/language_font.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kNoFolder = u"You must select a folder.";

// Only a letter, a colon and a backslash at the start count, so "C:" alone is too short.
bool IsDriveFolder(std::u16string_view path) {
  return path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

// "\\server\share", at least; "\\?\" and "\\.\" name devices, not shares.
bool IsNetworkFolder(std::u16string_view path) {
  // For "\\srv\share", the backslash after the server is at index 5 and index 6 holds 's', so it
  // counts; "\\srv" and "\\srv\\" do not, and server > 2 rejects a third leading backslash.
  if (!path.starts_with(u"\\\\") || path.size() < 5 || path[2] == u'?' || path[2] == u'.') return false;
  const size_t server = path.find(u'\\', 2);
  return server != std::u16string_view::npos && server > 2 && server + 1 < path.size() && path[server + 1] != u'\\';
}

// Upper-cases the first character of any path that does not start with a backslash, without
// checking for a colon; gives 0 for empty or UNC paths.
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

// The drive list reports the change, as when the user makes it.
void frmFolderBrowse::SetDrive(char16_t letter) {
  if (letter != drive) DriveChanged(letter);
}

void frmFolderBrowse::SetText(std::u16string_view value) {
  text = value;
  TextChanged(value);
}

void frmFolderBrowse::Form_Activate() {
  // With dontrefire set, the drive change below only records the letter instead of resetting the
  // text and reloading the tree. restoreDefaultVisible is cleared after SetText, which may have
  // set it. InitFiring ends so tree reports count from here on.
  dontrefire = true;
  SetDrive(DefaultDrive());
  SetText(ctx_.session.DefaultInstallFolder);
  restoreDefaultVisible = false;
  dontrefire = false;
  InitFiring = false;
}

void frmFolderBrowse::TreeSelectionChanged(std::u16string_view path) {
  // Tree reports are ignored while InitFiring is set: from construction until activation ends, and
  // from a default-drive reload until the timer elapses.
  if (InitFiring) return;
  SetText(path);
  const char16_t letter = DriveLetterOf(text);
  // A folder on another drive moves the drive list with dontrefire set, so DriveChanged records
  // the letter without overwriting the text just taken from the tree.
  if (letter != 0 && letter != drive) {
    dontrefire = true;
    SetDrive(letter);
  }
  SelectedFolder = text;
}

void frmFolderBrowse::TextChanged(std::u16string_view value) {
  text = value;
  const auto& defaultFolder = ctx_.session.DefaultInstallFolder;
  // Once the text differs from a non-empty default, Restore Default shows; only activation hides
  // it again.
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
  // Returning to the default base folder's drive restores the default text, blocks tree reports
  // until the timer fires, and reloads the tree at the base folder. Any other drive reloads the
  // tree at its root, for example "D:".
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
  // Set again because SetDrive may have consumed it, so the next drive report skips DriveChosen's
  // root check and only records the letter; Timer1_Timer clears both flags.
  dontrefire = true;
}

void frmFolderBrowse::Timer1_Timer() {
  dontrefire = false;
  InitFiring = false;
  timerRunning = false;
}

bool frmFolderBrowse::Command1_Click() {
  timerRunning = false;
  // The text box's text decides, and SelectedFolder gets its absolute form only when that passes.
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
  // Cancelled keeps its value, which is true unless an OK was accepted.
  ChangeTheFolder = false;
}

void TellBeforeFolderWindow(RunContext& ctx) {
  const auto& s = ctx.session;
  const std::u16string_view note = TrimSpaces(ctx.settings.MSGONFOLDERCHANGE);
  if (!note.empty()) MsgBoxCustom(ctx, note);
  // The advice applies only to a current-user install whose base folder is not Program Files,
  // compared ignoring case.
  if (s.InstallScope != InstallScopes::CurrentUser || EqualsNoCase(s.NonAdminBaseFolder, s.ProgramFilesFolder))
    return;
  const std::u16string advice = LanguageText(ctx, entry::kDefaultFolderAdvice);
  if (advice.empty()) return;
  // With English in use and the admin not treated as non-admin, a fixed English text replaces the
  // language entry, which must still be non-empty.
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
  // Only a normal run asks. Otherwise a missing folder comes back with creationConfirmed false, as
  // does a missing default folder.
  if (!FolderExists(ctx, result.selectedFolder) && !IsDefaultInstallFolder(ctx, result.selectedFolder) &&
      s.RunMode == RunMode::Normal) {
    if (!AskCreateDir(ctx)) return std::nullopt;
    choice.creationConfirmed = true;
  }
  return choice;
}

std::vector<std::u16string> VisibleSubfolders(RunContext& ctx, std::u16string_view folder) {
  constexpr uint32_t kSkipped = file_attribute::kHidden | file_attribute::kReparsePoint;
  std::vector<std::u16string> names;
  auto& files = ctx.platform.files;
  FindEntry entry;
  // Lists "<folder>\*" in prefixed long-path form after dropping a trailing backslash; a failed
  // search gives an empty list.
  const FindHandle find = files.FindFirst(PrefixedForm(InFolder(WithoutTrailingBackslash(folder), u"*")), entry);
  if (!find) return names;
  do {
    if ((entry.attributes & file_attribute::kDirectory) && !(entry.attributes & kSkipped) && entry.name != u"." &&
        entry.name != u"..")
      names.push_back(entry.name);
  } while (files.FindNext(find, entry));
  files.FindClose(find);
  // Names are compared upper-cased, so "apps" sorts before "Bin".
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return ToUpper(a) < ToUpper(b); });
  return names;
}

namespace {

// The window's reports go to frmFolderBrowse; a drive that cannot be read
// is refused before it gets there.
class FolderWindowEvents final : public FolderBrowseEvents {
 public:
  FolderWindowEvents(RunContext& ctx, frmFolderBrowse& form) : ctx_(ctx), form_(form) {}

  void Activated() override { form_.Form_Activate(); }
  void TreeSelectionChanged(std::u16string_view path) override { form_.TreeSelectionChanged(path); }
  void TextChanged(std::u16string_view text) override { form_.TextChanged(text); }
  void DriveChosen(char16_t drive) override {
    // While dontrefire is set, the root check is skipped. Otherwise a drive with a missing root
    // gets a message, and the form keeps its old drive.
    if (!form_.dontrefire && !FolderExists(ctx_, std::u16string(1, drive) + u":\\")) {
      MsgBoxCustom(ctx_, ctx_.session.LanguageTable.EnglishInUse
                             ? std::u16string(u"There is no disk in the drive / device unavailable.")
                             : LanguageText(ctx_, entry::kNotValid));
      return;
    }
    form_.DriveChanged(drive);
  }
  void RestoreDefaultClicked() override { form_.cmdRestDefault_Click(); }
  void TimerElapsed() override { form_.Timer1_Timer(); }
  bool OkClicked() override { return form_.Command1_Click(); }
  void CancelClicked() override { form_.Command2_Click(); }
  FolderBrowseView View() override {
    // treeReload is moved out and then reset, because a moved-from optional still holds a value;
    // each reload reaches the window once.
    FolderBrowseView view{form_.drive, form_.text, form_.restoreDefaultVisible, form_.timerRunning,
                          std::move(form_.treeReload)};
    form_.treeReload.reset();
    return view;
  }
  std::vector<char16_t> Drives() override {
    std::vector<char16_t> letters;
    const uint32_t drives = ctx_.platform.files.LogicalDrives();
    // Bit i of the mask is drive 'A' + i, so the mask 0x0C gives C and D.
    for (int i = 0; i < 26; ++i)
      if (drives & (1u << i)) letters.push_back(static_cast<char16_t>(u'A' + i));
    return letters;
  }
  std::vector<std::u16string> SubFolders(std::u16string_view folder) override {
    return VisibleSubfolders(ctx_, folder);
  }

 private:
  RunContext& ctx_;
  frmFolderBrowse& form_;
};

FolderBrowseWindow SelectFolderWindow(const RunContext& ctx) {
  const auto& s = ctx.session;
  FolderBrowseWindow w;
  w.title = LanguageText(ctx, entry::kSelectFolder);
  w.okCaption = ButtonCaption(LanguageText(ctx, entry::kOk));
  w.cancelCaption = ButtonCaption(LanguageText(ctx, entry::kCancel));
  w.restoreCaption = ButtonCaption(LanguageText(ctx, entry::kRestoreDefault));
  w.font = LanguageWindowFont(ctx, s.LanguageTable.fontClass == 0 ? 10 : 12, false);
  // Without a base folder, the tree starts at the Windows folder's first two characters, for
  // example "C:" from "C:\Windows".
  w.treeFolder = s.DefaultBaseFolder.empty() ? s.WindowsFolder.substr(0, 2) : s.DefaultBaseFolder;
  return w;
}

}  // namespace

std::optional<FolderChoice> lblChangeSelFolder_Click(RunContext& ctx) {
  TellBeforeFolderWindow(ctx);
  frmFolderBrowse form(ctx);
  FolderWindowEvents events(ctx, form);
  ctx.platform.dialogs.ShowFolderBrowse(SelectFolderWindow(ctx), events);
  return ChooseFolder(ctx, {form.Cancelled, form.SelectedFolder});
}

}  // namespace kvo
