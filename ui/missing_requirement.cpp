/*
 * Deals with custom prerequisites that failed their check. HandleFailedPrerequisites walks the
 * failed records and builds each remedy with PrepareAction. HandleRequirements merges in, or
 * offers first, the failed records each one requires. The remedy is then offered through
 * OfferRemedy, or an included installer's list is stored in RunFile for RunPreinstallPrerequisites
 * to run later and recheck. OfferRemedy drives frmMissingRequirement1, whose Form_Load settles the
 * remedy and the controls; its buttons run included installers, start the download module or open
 * a web page. A component left missing ends the run after a stop log.
 */
#include "ui/missing_requirement.h"

#include <string>
#include <vector>

#include "definition/language_text.h"
#include "definition/value_forms.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/file_layer.h"
#include "engine/fs/numbered_error.h"
#include "engine/install_log.h"
#include "inspect/custom_prerequisites.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/run_program.h"
#include "ui/language_font.h"
#include "ui/message_box.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace {

constexpr int kNoticeTitle = 22;
constexpr int kInstallNeedsAdministrator = 33;
constexpr int kMissingRequirement = 73;
constexpr int kMustHaveComponent = 74;
constexpr int kPageLine2 = 75;
constexpr int kPageLine3 = 76;
constexpr int kDownloadLine2 = 77;
constexpr int kDownloadLine3 = 78;
constexpr int kDownloadSucceeded = 79;
constexpr int kComponentFailed = 80;
constexpr int kInstallerLine2 = 86;
constexpr int kStartInstall = 10;
constexpr int kCancelInstall = 28;
constexpr int kDownloadInstall = 100;
constexpr int kGoToWebpage = 101;
constexpr int kMustHave = 66;

constexpr std::u16string_view kModuleName = u"KVOIU.exe";
constexpr std::u16string_view kRunSeparator = u"<RUN>";

bool Silent(const RunContext& ctx) { return ctx.session.RunMode == RunMode::Silent; }

// An elevation prompt will follow: the shell does not see an administrator.
bool NeedsElevation(const RunContext& ctx) {
  // Elevation is asked for when the run is not an administrator, or when the UAC state is one of
  // the three standard-user states, even with IsAdmin set.
  const UacState uac = ctx.session.UacState;
  return !ctx.session.IsAdmin || uac == UacState::LuaOffStandard || uac == UacState::LuaOnStandard ||
         uac == UacState::NoPolicyStandard;
}

std::u16string BoxTitle(const RunContext& ctx) { return LanguageText(ctx, kNoticeTitle) + u" - " + ctx.settings.NAME; }

void ShowBox(RunContext& ctx, const std::u16string& text, std::u16string_view title) {
  MsgBoxOptions options;
  options.title = title;
  MsgBoxCustom(ctx, text, options);
}

// The parts of a "<RUN>" list, trimmed.
std::vector<std::u16string> Split(std::u16string_view list) {
  // Example: "a.exe<RUN> <RUN>b.exe" gives "a.exe", "" and "b.exe", with the separator matched
  // without case. "a.exe<RUN>" ends with an empty part because the loop also runs when `from`
  // equals the size, and an empty list gives one empty part.
  std::vector<std::u16string> parts;
  size_t from = 0;
  while (from <= list.size()) {
    size_t at = FindNoCase(list, kRunSeparator, from);
    if (at == std::u16string::npos) at = list.size();
    parts.emplace_back(TrimSpaces(list.substr(from, at - from)));
    // Stepping past the separator after the last part puts `from` beyond the size, which ends the
    // loop.
    from = at + kRunSeparator.size();
  }
  return parts;
}

// Its commands: the empty parts are dropped.
std::vector<std::u16string> Commands(std::u16string_view list) {
  std::vector<std::u16string> commands = Split(list);
  std::erase_if(commands, [](const std::u16string& command) { return command.empty(); });
  return commands;
}

struct InstallerRun {
  std::u16string command;  // made absolute
  bool started = false;
};

// An elevated engine runs its own compared copy of the installer: the source
// folder may be writable by others. The installer's folder stays the current
// one, so that an installer reading files beside it by relative paths finds
// them.
InstallerRun RunInstaller(RunContext& ctx, const ResolvedCommand& resolved) {
  auto& s = ctx.session;
  RunOptions options;
  options.arguments = resolved.parts.arguments;
  options.workingFolder = resolved.parts.folder;
  options.wait = true;
  RunOutcome outcome;
  // NeedsElevation means the engine is not elevated, so the installer is started through the shell
  // with an elevation request. An engine that is already elevated takes the private-copy path.
  if (NeedsElevation(ctx)) {
    options.method = StartMethod::Shell;
    options.elevate = true;
    outcome = RunProgram(ctx, resolved.parts.programPath, options);
  } else {
    options.method = StartMethod::Direct;
    outcome = RunPrivateCopy(ctx, resolved.parts, options);
  }
  // On both paths the current folder goes back to SourceFolder afterwards.
  RestoreCurrentDirectory(ctx, s.SourceFolder);
  return {resolved.commandLine, outcome.started};
}

void StopLogWithNote(RunContext& ctx, const std::u16string& line, const std::u16string& note) {
  // The note, when there is one, follows the stop line after a CR LF.
  WriteStopLog(ctx, note.empty() ? line : line + u"\r\n" + note);
}

// Offers record `index` on its own, for the record that requires it; the
// caller's state is prepared again afterwards.
void OfferOnItsOwn(RunContext& ctx, int index) {
  // `index` is 1-based, and at() throws std::out_of_range for an index past the list.
  CustomPrerequisite& r = ctx.records.prerequisites.at(static_cast<size_t>(index) - 1);
  PreparedAction dependency = PrepareAction(ctx, index);
  if (dependency.stops) EndForPrerequisite(ctx, dependency.stop);
  // A record whose action is None, or an included installer with no non-empty command for this
  // system, has no remedy and ends the run.
  if (r.ActionToTake == remedy::kNone) EndForPrerequisite(ctx, MissingComponentStop(ctx, r.Name));
  if (r.ActionToTake == remedy::kIncludedInstaller) {
    dependency.state.RunList = ChooseIncludedInstallers(r, ctx.os.Is64BitOs);
    if (Commands(dependency.state.RunList).empty()) EndForPrerequisite(ctx, MissingComponentStop(ctx, r.Name));
  }
  OfferRemedy(ctx, dependency.state);
}

// Returns the 1-based position of the first record whose name matches without case, or 0 when none
// does.
int RecordNamed(const std::vector<CustomPrerequisite>& list, std::u16string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (EqualsNoCase(list[i].Name, name)) return static_cast<int>(i) + 1;
  return 0;
}

void NoteInCheckLog(CustomPrerequisite& r, const std::u16string& line) {
  // Lines are joined with CR LF, with none before the first.
  r.CheckLog += (r.CheckLog.empty() ? u"" : u"\r\n") + line;
}

// The records that `j` requires and that failed too: their installers or
// downloads go first, or they are offered on their own.
void HandleRequirements(RunContext& ctx, int j, MissingRequirementState& m) {
  auto& list = ctx.records.prerequisites;
  const bool is64 = ctx.os.Is64BitOs;
  // Requires is copied, so the loop walks the names as they stood even if the records change while
  // other records are offered. The record reference is taken again on each pass.
  const std::vector<std::u16string> required = list[static_cast<size_t>(j) - 1].Requires;
  for (const std::u16string& name : required) {
    CustomPrerequisite& r = list[static_cast<size_t>(j) - 1];
    if (TrimSpaces(name).empty()) continue;
    const int i = RecordNamed(list, TrimSpaces(name));
    // A record that requires itself is noted in its check log and skipped rather than offered.
    if (i == j) {
      NoteInCheckLog(r, u"REQUIRES:" + name + u" names this prerequisite itself - ignored.");
      continue;
    }
    // Unknown names, and required records that did not fail, are passed over.
    if (i == 0 || !list[static_cast<size_t>(i) - 1].Failed) continue;
    CustomPrerequisite& d = list[static_cast<size_t>(i) - 1];
    const auto offerAlone = [&] {
      // offerAlone offers the required record in a window of its own, then prepares `j` again. The
      // Action, DownloadNames and RunList of `m` are carried over from before, so what was merged
      // for earlier requirements is kept.
      const MissingRequirementState saved = m;
      OfferOnItsOwn(ctx, i);
      PreparedAction again = PrepareAction(ctx, j);
      if (again.stops) EndForPrerequisite(ctx, again.stop);
      const int action = saved.Action;
      m = again.state;
      m.Action = action;
      m.DownloadNames = saved.DownloadNames;
      m.RunList = saved.RunList;
    };
    if (d.ActionToTake == remedy::kIncludedInstaller && !ChooseIncludedInstallers(d, is64).empty()) {
      // Two included installers merge: the required record's RunFile goes first, joined by <RUN>,
      // and its RunFileNow makes the requiring record run now too. Mixed kinds are offered
      // separately.
      if (m.Action == remedy::kIncludedInstaller) {
        m.RunList = d.RunFile + std::u16string(kRunSeparator) + m.RunList;
        if (d.RunFileNow) r.RunFileNow = true;
      } else {
        offerAlone();
      }
    } else if ((d.ActionToTake == remedy::kDownloadModule || d.ActionToTake == remedy::kDownloadOrPage) &&
               !d.IuName.empty() && !d.IuFile.empty()) {
      if (m.Action == remedy::kDownloadModule || m.Action == remedy::kDownloadOrPage) {
        const std::u16string& download = is64 && !d.IuName64.empty() ? d.IuName64 : d.IuName;
        // Downloads merge into one module call. Example: with m.DownloadNames "B" and a required
        // name "A", the list becomes "A /DL:B". On a 64-bit system IuName64 takes the place of
        // IuName when it is set.
        m.DownloadNames = download + u" /DL:" + m.DownloadNames;
      } else {
        offerAlone();
      }
    } else if (d.ActionToTake == remedy::kNone) {
      // A required record with no remedy ends the run for the record that requires it.
      EndForPrerequisite(ctx, MissingComponentStop(ctx, d.Name));
    } else {
      offerAlone();
    }
    // Clearing Failed makes HandleFailedPrerequisites and RunPreinstallPrerequisites pass over the
    // required record later, since both act only on failed records.
    d.Failed = false;
  }
}

}  // namespace

[[noreturn]] void EndForPrerequisite(RunContext& ctx, const PrerequisiteStop& stop) {
  std::u16string note;
  // A silent run only records the return error. Otherwise the box is shown, and pageAfterMessage,
  // if any, is opened and its outcome added to the stop log as a note.
  if (Silent(ctx)) {
    WriteReturnError(ctx, stop.silentText, stop.message);
  } else {
    ShowBox(ctx, stop.message, BoxTitle(ctx));
    if (!stop.pageAfterMessage.empty())
      note = WebLinkLogLine(OpenWebLink(ctx, stop.pageAfterMessage, false), stop.pageAfterMessage);
  }
  StopLogWithNote(ctx, stop.stopLog, note);
  StopRun(ctx, stop.code);
}

frmMissingRequirement1::frmMissingRequirement1(RunContext& ctx, MissingRequirementState& state)
    : ctx_(ctx), m_(state) {}

// Settles the remedy first, then fills the controls in c_ that the window reads through
// controls().
void frmMissingRequirement1::Form_Load() {
  const auto& s = ctx_.session;
  const Connection connection = IsOnline(ctx_.platform.system);
  const bool module = FileExists(ctx_, InFolder(s.TempFolder, kModuleName));
  // A download needs the module file in the temp folder and a connection. DownloadOrPage falls
  // back to WebPage without either. DownloadModule becomes DownloadOrPage only on a LAN connection
  // with the module present, and WebPage otherwise.
  if (m_.Action == remedy::kDownloadOrPage && (!module || connection.Offline())) m_.Action = remedy::kWebPage;
  if (m_.Action == remedy::kDownloadModule)
    m_.Action =
        module && !connection.Offline() && connection.kind == u"LAN" ? remedy::kDownloadOrPage : remedy::kWebPage;

  // Font class 0 uses 10 and 9 points; any other class uses 12 and 10.
  const bool classZero = s.LanguageTable.fontClass == 0;
  c_.headingFont = LanguageWindowFont(ctx_, classZero ? 10 : 12, true);
  c_.boldFont = LanguageWindowFont(ctx_, classZero ? 9 : 10, true);
  c_.plainFont = LanguageWindowFont(ctx_, classZero ? 9 : 10, false);
  c_.caption = LanguageText(ctx_, kMissingRequirement);
  c_.heading = LanguageText(ctx_, entry::kInformationTitle, ctx_.settings.NAME);
  c_.line1 = LanguageText(ctx_, kMustHaveComponent, m_.ComponentName);
  // The language name or its series number picks the plain Cancel text over the cancel-install
  // text.
  const bool shortCancel = EqualsNoCase(s.LanguageTable.name, u"JAPANESE") ||
                           LeadingNumber(s.LanguageTable.series) > 29999;
  c_.cancelCaption = ButtonCaption(LanguageText(ctx_, shortCancel ? entry::kCancel : kCancelInstall));
  c_.whiteArea = ctx_.os.MajorVersion >= 6;

  // Shortening empties and hides line3 and marks the window as shortened.
  const auto shorten = [this] {
    c_.line3.clear();
    c_.line3Visible = false;
    c_.shortened = true;
  };
  switch (m_.Action) {
    case remedy::kDownloadOrPage:
      c_.downloadInstallVisible = true;
      c_.downloadInstallCaption = ButtonCaption(LanguageText(ctx_, kDownloadInstall));
      c_.line2 = LanguageText(ctx_, kDownloadLine2);
      // LongerWait keeps the third line for a download; without it the window is shortened.
      if (m_.LongerWait)
        c_.line3 = LanguageText(ctx_, kDownloadLine3);
      else
        shorten();
      break;
    case remedy::kIncludedInstaller:
      c_.downloadInstallVisible = true;
      c_.downloadInstallCaption = ButtonCaption(LanguageText(ctx_, kStartInstall));
      c_.line2 = LanguageText(ctx_, kInstallerLine2);
      shorten();
      c_.cancelCaption = ButtonCaption(LanguageText(ctx_, entry::kCancel));
      break;
    // WebPage, and any other action, shows only the web page button with both page lines.
    default:
      c_.downloadWebpageVisible = true;
      c_.downloadWebpageCaption = ButtonCaption(LanguageText(ctx_, kGoToWebpage));
      c_.line2 = LanguageText(ctx_, kPageLine2);
      c_.line3 = LanguageText(ctx_, kPageLine3);
  }
  // The shield shows on the install button only from version 6 on, and only when elevation will be
  // asked for.
  c_.shield = c_.downloadInstallVisible && ctx_.os.MajorVersion >= 6 && NeedsElevation(ctx_);
}

void frmMissingRequirement1::Tell(const std::u16string& message) {
  // In a silent run the message goes to the return error as both texts, and no box shows.
  if (Silent(ctx_)) {
    WriteReturnError(ctx_, message, message);
    return;
  }
  ShowBox(ctx_, message, BoxTitle(ctx_));
}

void frmMissingRequirement1::Redraw() {
  // Redraw does nothing until OfferRemedy marks the form Shown, so runs without the window draw
  // nothing.
  if (Shown) ctx_.platform.missingRequirement.Redraw();
}

bool frmMissingRequirement1::cmdDownloadInstall_Click() {
  // Both buttons are hidden and running_ is set while the remedy runs, so Input refuses any click
  // that arrives meanwhile. Returns true only when the recheck finds the component present; the
  // failure paths end the run instead of returning.
  c_.downloadInstallVisible = false;
  c_.cancelVisible = false;
  running_ = true;
  const bool present =
      m_.Action == remedy::kIncludedInstaller ? RunIncludedInstallers() : RunDownloadModule();
  running_ = false;
  return present;
}

bool frmMissingRequirement1::RunIncludedInstallers() {
  auto& s = ctx_.session;
  std::u16string installing = LanguageText(ctx_, entry::kInstallingTitle);
  // Every "%1" is taken out of the installing title, since no name is put in. The joiner before
  // the please-wait text is a space when the title keeps a period, and " - " otherwise.
  for (size_t at = installing.find(u"%1"); at != std::u16string::npos; at = installing.find(u"%1"))
    installing.erase(at, 2);
  installing = std::u16string(TrimSpaces(installing));
  c_.line2 = installing + (installing.find(u'.') != std::u16string::npos ? u" " : u" - ") +
             LanguageText(ctx_, entry::kPleaseWait);
  c_.busy = true;
  Redraw();

  InstallerRun last;
  // Each command runs in turn and is waited for, but only the last one's start is checked. An
  // empty list leaves `last` unstarted, which ends the run as a failed start.
  for (const std::u16string& command : Commands(m_.RunList)) {
    // Before version 6, a run that is not silent and needs elevation shows the administrator box
    // before every command.
    if (NeedsElevation(ctx_) && ctx_.os.MajorVersion < 6 && !Silent(ctx_))
      ShowBox(ctx_, LanguageText(ctx_, kInstallNeedsAdministrator), BoxTitle(ctx_));
    last = RunInstaller(ctx_, ResolveProgramPath(ctx_, command, s.SourceFolder));
  }
  c_.busy = false;
  Redraw();
  if (!last.started) {
    Tell(u"Error: The installation program " + last.command +
         u" could not be started. The component was not installed and thus this program can not be installed.");
    WriteStopLog(ctx_, NotInstalledStopLog(m_.ComponentName));
    StopRun(ctx_, ExitCode::ComponentNotRun);
  }
  // CheckCustomPrerequisites returns true while record RecordIndex still fails, so false means the
  // installers worked.
  if (!CheckCustomPrerequisites(ctx_, m_.RecordIndex)) return true;
  // EndAfterFailedInstall always throws, so control never falls off the end of this function.
  EndAfterFailedInstall(s.LanguageTable.EnglishInUse
                            ? std::u16string(u"ERROR: For some reason, the installation did not succeed or there is "
                                             u"some other problem.  Installation will now end.")
                            : LanguageText(ctx_, kComponentFailed, m_.ComponentName));
}

bool frmMissingRequirement1::RunDownloadModule() {
  auto& s = ctx_.session;
  const std::u16string module = InFolder(s.TempFolder, kModuleName);
  // Several names, already joined by /DL:, add /RMODE. Example: ListUrl U with names "A /DL:B"
  // gives "/URL:U /RMODE /DL:A /DL:B".
  const bool several = FindNoCase(m_.DownloadNames, u"/DL:") != std::u16string::npos;
  const std::u16string arguments =
      u"/URL:" + m_.ListUrl + (several ? u" /RMODE /DL:" : u" /DL:") + m_.DownloadNames;
  c_.busy = true;
  Redraw();
  RunOptions options;
  options.workingFolder = s.TempFolder;
  options.wait = true;
  RunOutcome outcome;
  // The module runs elevated either way: it is never handed a list that a
  // network attacker could rewrite on its way.
  if (!StartsWithNoCase(m_.ListUrl, u"https://")) {
    notOpened_ = u"The download list " + m_.ListUrl + u" is no https address: it is not handed to the download module.";
  } else if (NeedsElevation(ctx_)) {
    // Arguments on the command line: a file in the user's temp folder could
    // be rewritten before the elevated module reads it.
    options.arguments = arguments + u" /DEV";
    options.method = StartMethod::Shell;
    options.elevate = true;
    outcome = RunProgram(ctx_, module, options);
  } else {
    // An engine that is already elevated runs a private copy of the module directly, with the temp
    // folder as its folder.
    options.arguments = arguments;
    options.method = StartMethod::Direct;
    SplitCommand parts;
    parts.programPath = module;
    parts.folder = s.TempFolder;
    parts.fileName = std::u16string(kModuleName);
    outcome = RunPrivateCopy(ctx_, parts, options);
  }
  RestoreCurrentDirectory(ctx_, s.SourceFolder);
  c_.busy = false;
  Redraw();
  // When the module did not start, the exit code becomes ComponentMissing and
  // cmdDownloadWebpage_Click ends the run, so the recheck below is reached only after a start.
  if (!outcome.started) {
    Tell(s.LanguageTable.EnglishInUse
             ? std::u16string(u"Error: Could not run the downloader.  You must manually download and install this "
                              u"component.")
             : LanguageText(ctx_, kComponentFailed, m_.ComponentName));
    s.ExitCode = ToInt(ExitCode::ComponentMissing);
    cmdDownloadWebpage_Click();
  }
  // A passing recheck tells the user that the download worked before returning true.
  if (!CheckCustomPrerequisites(ctx_, m_.RecordIndex)) {
    Tell(LanguageText(ctx_, kDownloadSucceeded));
    return true;
  }
  EndAfterFailedInstall(LanguageText(ctx_, kComponentFailed, m_.ComponentName));
}

void frmMissingRequirement1::EndAfterFailedInstall(const std::u16string& message) {
  // The exit code is set before cmdDownloadWebpage_Click, which keeps any non-zero code, so the
  // run ends with ComponentNotInstalled. That call throws on its own when the system is online;
  // the stop log and throw below cover an offline system.
  Tell(message);
  ctx_.session.ExitCode = ToInt(ExitCode::ComponentNotInstalled);
  if (!IsOnline(ctx_.platform.system).Offline()) cmdDownloadWebpage_Click();
  WriteStopLog(ctx_, NotInstalledStopLog(m_.ComponentName));
  throw RunStopped();
}

void frmMissingRequirement1::cmdDownloadWebpage_Click() {
  auto& s = ctx_.session;
  const std::u16string page = PageToOpen(m_, ctx_.os.Is64BitOs);
  // notOpened_ starts the note, so a refused download list is recorded even when no page opens.
  std::u16string note = notOpened_;
  // A run that shows nothing opens nothing either.
  if (!page.empty() && !Silent(ctx_)) {
    WebLinkResult result = WebLinkResult::NotStarted;
    // A component whose name contains FLASH, in any case, tries Internet Explorer first. It uses
    // the one under Program Files when that folder exists, and the bare program name otherwise.
    // Any outcome but Opened falls back to OpenWebLink.
    if (ContainsNoCase(m_.ComponentName, u"FLASH")) {
      const std::u16string folder =
          InFolder(ctx_.platform.folders.SpecialFolder(csidl::kProgramFiles), u"Internet Explorer");
      const std::u16string browser =
          FolderExists(ctx_, folder) ? InFolder(folder, u"IExplore.exe") : std::u16string(u"IExplore.exe");
      result = OpenWebLinkWith(ctx_, browser, page);
    }
    if (result != WebLinkResult::Opened) result = OpenWebLink(ctx_, page, false);
    const std::u16string line = WebLinkLogLine(result, page);
    if (!line.empty()) note += (note.empty() ? u"" : u"\r\n") + line;
  }
  StopLogWithNote(ctx_, NotInstalledStopLog(m_.ComponentName), note);
  // An exit code already set by an earlier failure is kept, and the throw ends the run in every
  // case.
  if (s.ExitCode == 0) s.ExitCode = ToInt(ExitCode::ComponentMissing);
  throw RunStopped();
}

void frmMissingRequirement1::cmdCancel_Click() {
  WriteStopLog(ctx_, NotInstalledStopLog(m_.ComponentName));
  StopRun(ctx_, ExitCode::ComponentMissing);
}

void frmMissingRequirement1::Form_QueryUnload() {
  auto& s = ctx_.session;
  WriteStopLog(ctx_, NotInstalledStopLog(m_.ComponentName));
  if (s.ExitCode == 0) s.ExitCode = ToInt(ExitCode::ComponentMissing);
  throw RunStopped();
}

bool frmMissingRequirement1::Input(MissingRequirementInput input) {
  // Every input is refused while a remedy runs. Only DownloadInstall can return true, when the
  // component is now present. The visible flags make a click on a hidden button do nothing, and
  // Close always ends the run through Form_QueryUnload.
  if (running_) return false;
  switch (input) {
    case MissingRequirementInput::DownloadInstall:
      return c_.downloadInstallVisible && cmdDownloadInstall_Click();
    case MissingRequirementInput::DownloadWebpage:
      if (c_.downloadWebpageVisible) cmdDownloadWebpage_Click();
      return false;
    case MissingRequirementInput::Cancel:
      if (c_.cancelVisible) cmdCancel_Click();
      return false;
    case MissingRequirementInput::Close:
      Form_QueryUnload();
  }
  return false;
}

namespace {

// Hands the platform window the form's Input and controls for as long as OfferRemedy's Show runs.
class MissingRequirementWindowEvents : public MissingRequirementEvents {
 public:
  explicit MissingRequirementWindowEvents(frmMissingRequirement1& form) : form_(form) {}
  bool Input(MissingRequirementInput input) override { return form_.Input(input); }
  const MissingRequirementControls& View() const override { return form_.controls(); }

 private:
  frmMissingRequirement1& form_;
};

}  // namespace

void OfferRemedy(RunContext& ctx, MissingRequirementState& state) {
  const auto& s = ctx.session;
  // From version 6 on, a non-administrator with UacState LuaOffStandard is moved from any remedy
  // that runs something to WebPage. Without a PageUrl the run ends with AdministratorRequired
  // instead.
  if (ctx.os.MajorVersion >= 6 && !s.IsAdmin && s.UacState == UacState::LuaOffStandard &&
      state.Action != remedy::kNone && state.Action != remedy::kWebPage) {
    if (state.PageUrl.empty()) {
      WriteStopLog(ctx, u"Administrator account required to install this.");
      StopWithMessage(ctx, ExitCode::AdministratorRequired, u"Administrator account required to install this.",
                      LanguageText(ctx, entry::kAdministratorRequired));
    }
    state.Action = remedy::kWebPage;
  }
  frmMissingRequirement1 form(ctx, state);
  // Nobody answers a passive or silent run: an included installer runs
  // unasked, as the ones kept for the install do; any other remedy needs
  // the user, and the run ends.
  if (s.RunMode != RunMode::Normal) {
    if (state.Action != remedy::kIncludedInstaller)
      EndForPrerequisite(ctx, MissingComponentStop(ctx, state.ComponentName));
    form.Form_Load();
    // The click's result is not used: its failures end the run inside it.
    form.cmdDownloadInstall_Click();
    return;
  }
  form.Form_Load();
  // Shown is set before the window opens, so the form's Redraw calls reach it.
  form.Shown = true;
  ctx.platform.dialogs.HideSplash();
  MissingRequirementWindowEvents events(form);
  // A false return from Show becomes a NumberedError with the engine's error number.
  if (!ctx.platform.missingRequirement.Show(events))
    throw NumberedError(error_number::kEngine, u"OfferRemedy", u"The missing-requirement window could not be created");
}

void HandleFailedPrerequisites(RunContext& ctx) {
  auto& list = ctx.records.prerequisites;
  ctx.session.Prerequisites.AccessVersion.clear();
  const bool is64 = ctx.os.Is64BitOs;
  // Records are walked in order with 1-based indices. A record cleared by HandleRequirements for
  // an earlier one is skipped here.
  for (int j = 1; j <= static_cast<int>(list.size()); ++j) {
    if (!list[static_cast<size_t>(j) - 1].Failed) continue;
    {
      CustomPrerequisite& r = list[static_cast<size_t>(j) - 1];
      // An ActionToTake outside None to IncludedInstaller is noted and taken as None, which ends
      // the run below.
      if (r.ActionToTake < remedy::kNone || r.ActionToTake > remedy::kIncludedInstaller) {
        NoteInCheckLog(r, u"ACTIONTOTAKE:" + Decimal(r.ActionToTake) + u" is not one of 0 to 4 - taken as 0.");
        r.ActionToTake = remedy::kNone;
      }
    }
    PreparedAction prepared = PrepareAction(ctx, j);
    if (prepared.stops) EndForPrerequisite(ctx, prepared.stop);
    MissingRequirementState& m = prepared.state;
    // For an included installer, the run list is chosen for the system's bitness before
    // requirements are merged into it.
    if (list[static_cast<size_t>(j) - 1].ActionToTake == remedy::kIncludedInstaller)
      m.RunList = ChooseIncludedInstallers(list[static_cast<size_t>(j) - 1], is64);
    HandleRequirements(ctx, j, m);

    CustomPrerequisite& r = list[static_cast<size_t>(j) - 1];
    if (r.ActionToTake == remedy::kNone) EndForPrerequisite(ctx, MissingComponentStop(ctx, r.Name));
    if (r.ActionToTake != remedy::kIncludedInstaller) {
      // A WebPage remedy with no page for this system has nothing to offer and ends the run.
      if (m.Action == remedy::kWebPage && PageToOpen(m, is64).empty())
        EndForPrerequisite(ctx, MissingComponentStop(ctx, r.Name));
      OfferRemedy(ctx, m);
      continue;
    }
    // An included installer that names nothing to run has no remedy.
    if (r.RunFile.empty() || Commands(m.RunList).empty()) EndForPrerequisite(ctx, MissingComponentStop(ctx, r.Name));
    // With RunFileNow, the installers run now through the window, and RunFile is cleared so
    // RunPreinstallPrerequisites skips the record. Otherwise the merged list is stored in RunFile
    // to run there later.
    if (r.RunFileNow) {
      OfferRemedy(ctx, m);
      r.RunFile.clear();
    } else {
      r.RunFile = m.RunList;
    }
  }
}

void RunPreinstallPrerequisites(RunContext& ctx) {
  auto& list = ctx.records.prerequisites;
  bool begun = false;
  // Runs the stored installers of records that are still failed, in list order, each followed by a
  // recheck. Both failure paths roll back the install and end the run.
  for (size_t i = 0; i < list.size(); ++i) {
    CustomPrerequisite& r = list[i];
    if (!r.Failed || r.ActionToTake != remedy::kIncludedInstaller || r.RunFile.empty()) continue;
    if (!begun) WriteStepLine(ctx, u" - BEGIN Preinstall Prerequisite installations");
    begun = true;
    const std::u16string name = r.Name;
    WriteStepLine(ctx, u" - Running all .EXE's needed to install " + name);
    InstallerRun last;
    const std::vector<std::u16string> commands = Commands(r.RunFile);
    // Split also counts empty parts, so a different count means an empty command was dropped.
    if (commands.size() != Split(r.RunFile).size())
      WriteStepLine(ctx, u" - Skipped an empty command in the installers of " + name);
    for (const std::u16string& command : commands) {
      const ResolvedCommand resolved = ResolveProgramPath(ctx, command, ctx.session.SourceFolder);
      WriteStepLine(ctx, u" - Running " + resolved.commandLine);
      // Every command runs, but only the last one's start decides whether the record counts as
      // run.
      last = RunInstaller(ctx, resolved);
      WriteStepLine(ctx, last.started ? u" - Success" : u" - Failed");
    }
    // stop logs the failure and closes the log, then rolls back what the run made. It tells the
    // user, or writes the return error in a silent run, and sets the exit code; the caller then
    // throws RunStopped.
    const auto stop = [&](ExitCode code, const std::u16string& line, const std::u16string& message,
                          std::u16string_view title, const std::u16string& silentText) {
      WriteStepLine(ctx, line);
      WriteStepLine(ctx, u" - ERROR: Because the prerequisite failed, the install cannot continue.");
      CloseLog(ctx);
      // What this run made so far goes; the log stays and tells why.
      RollBackInstall(ctx);
      if (Silent(ctx))
        WriteReturnError(ctx, silentText, message);
      else
        ShowBox(ctx, message, title);
      ctx.session.ExitCode = ToInt(code);
    };
    if (!last.started) {
      // The empty title gives the box the Notice text.
      stop(ExitCode::ComponentNotRun,
           u" - Failure on " + name + u" - it was NOT successfully installed because the .EXE program could not be run.",
           u"Error: The installation program " + last.command + u" could not be started. This was needed to install the " +
               name + u" missing requirement. Because it could not run, this program can not be installed.",
           u"", name + u" is required but has not been installed on this system. The included installation program "
                       u"could not be run.");
      throw RunStopped();
    }
    WriteStepLine(ctx, u" - Now retrying " + name + u" to see if it now exists.");
    // The recheck takes the 1-based index; false means the component now exists.
    if (!CheckCustomPrerequisites(ctx, static_cast<int>(i) + 1)) {
      WriteStepLine(ctx, u" - Success on " + name + u" - it was successfully installed and now exists.");
      continue;
    }
    stop(ExitCode::ComponentNotInstalled,
         u" - Failure on " + name + u" - it was NOT successfully installed and does NOT exist.",
         LanguageText(ctx, kMustHave) + u"\r\n" + name, BoxTitle(ctx),
         name + u" is required but has not been installed on this system. Installation from included installation "
                u"program was attempted but was not successful.");
    // After a failed recheck, an interactive run with a connection opens the component's page.
    // That click writes its own stop log and throws, so the throw below serves the other runs.
    if (!Silent(ctx) && !IsOnline(ctx.platform.system).Offline()) {
      PreparedAction prepared = PrepareAction(ctx, static_cast<int>(i) + 1);
      frmMissingRequirement1 form(ctx, prepared.state);
      form.cmdDownloadWebpage_Click();
    }
    throw RunStopped();
  }
  // END is logged only when at least one record ran.
  if (!begun) return;
  WriteStepLine(ctx, u" - END Preinstall Prerequisite installations");
  WriteLogLine(ctx, u"");
}

}  // namespace kvo
