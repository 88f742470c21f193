/*
 * Turns each LINKS record into a shortcut file. LinkRun walks ctx.records.links in order. For each
 * record it rewrites uninstaller links, resolves the location through FindLinkPlace and
 * KeywordFolder, honours the wizard's check boxes, creates the folder and frees the name. It then
 * writes a ".lnk" through the platform's shortcut writer or a ".url" text file. A link that cannot
 * be made is logged and flagged, the loop goes on, and ProcessLinks tells the user once at the
 * end. Each link that exists after writing is added to ExtraUninstallFiles, and any other
 * exception except a stop request ends the loop with a major-error block.
 */
#include "system/links.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "definition/language_text.h"
#include "definition/link_lines.h"
#include "engine/folder_creation.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

using namespace link_gate;

// Lowest in the table wins when a location holds several keywords.
constexpr std::array<LinkKeyword, 8> kKeywords{{
    {u"DESKTOPUSER", csidl::kDesktop, std::nullopt, u"\\Desktop", kDesktop, u" - Link is for DesktopUser"},
    {u"DESKTOPALL", csidl::kCommonDesktop, csidl::kDesktop, u"\\Desktop", kDesktop, u" - Link is for DesktopALL"},
    {u"STARTMENUUSER", csidl::kStartMenu, std::nullopt, u"\\Start Menu", kStartMenu,
     u" - Link is for StartMenuUser"},
    {u"STARTMENUALL", csidl::kCommonStartMenu, csidl::kStartMenu, u"\\Start Menu", kStartMenu,
     u" - Link is for StartMenuALL"},
    {u"PROGRAMSUSER", csidl::kPrograms, std::nullopt, u"\\Start Menu\\Programs", kPrograms | kStartMenu,
     u" - Link is for ProgramsUser"},
    {u"PROGRAMSALL", csidl::kCommonPrograms, csidl::kPrograms, u"\\Start Menu\\Programs", kPrograms | kStartMenu,
     u" - Link is for ProgramsALL"},
    {u"STARTUPUSER", csidl::kStartup, std::nullopt, u"\\Start Menu\\Programs\\Startup", 0,
     u" - Link is for StartupUser"},
    {u"STARTUPALL", csidl::kCommonStartup, csidl::kStartup, u"\\Start Menu\\Programs\\Startup", 0,
     u" - Link is for StartupALL"},
}};

// Marker in a target or icon file that PointAtUninstaller replaces with the uninstaller's path; it
// is matched without regard to case.
constexpr std::u16string_view kUninstallProgram = u"<UNINSTALLPROGRAM>";
// A location holding this marker fails with kCodeNotFound, tested on the trimmed location after
// any keyword line is logged.
constexpr std::u16string_view kFolderNotFound = u"<FOLDERNOTFOUND>";
// Highest number RenamedLinkName tries, and the number FreePath appends to the name when every one
// from 2 up to it is taken.
constexpr int kLastRenameNumber = 500;

// The log's fixed lines.
namespace text {
constexpr std::u16string_view kProcessing = u" - Processing link: ";
constexpr std::u16string_view kUninstallLink = u" - Link item points to the Uninstall program";
constexpr std::u16string_view kNoUninstallSupport =
    u" - Uninstall support is not enabled so we can't create this link";
constexpr std::u16string_view kPathNotValid = u" - ERROR: Link path is not valid - link not created";
constexpr std::u16string_view kPreparing = u" - Preparing to create link";
constexpr std::u16string_view kArguments = u" - Link arguments: ";
constexpr std::u16string_view kCodeNotFound =
    u" - Link not created because the special folder code (i.e. <&Hx> ) location couldn't be located on this "
    u"computer";
constexpr std::u16string_view kRefused =
    u" - Link not created because the user chose not to allow links to this location";
constexpr std::u16string_view kOtherLocation = u" - Link is for non-predefined/<&Hx> location";
constexpr std::u16string_view kCreatingFolder = u" - Folder does not exist so creating it: ";
constexpr std::u16string_view kOverwriting =
    u" - Link already exists but it contains the program name so it will be overwritten";
constexpr std::u16string_view kRemovalFailed = u" - Removal of existing link failed.";
constexpr std::u16string_view kRenamed = u" - Link already exists so this one has been renamed to: ";
constexpr std::u16string_view kReady = u" - Ready to create link";
constexpr std::u16string_view kNotWritten =
    u" - ERROR: The link was supposed to be created, but an error occurred and it was not. Full link path: ";
constexpr std::u16string_view kCreated = u" - Link created successfully";
constexpr std::u16string_view kNameTaken = u" - Link cannot be created because a link with the same name already exists";
constexpr std::u16string_view kShowError =
    u" - An error occurred trying to set one or more links so show message to user and then continue";
constexpr std::u16string_view kMajorError = u"**MAJOR LINK ERROR ENCOUNTERED!**";
constexpr std::u16string_view kSuspended = u" - Link processing suspended - Installation will now continue.";
}  // namespace text

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// A message after which the install goes on: a silent run must not wait for
// a click that nobody gives, so the log takes it.
void TellAndGoOn(RunContext& ctx, int entry) {
  const std::u16string message = LanguageText(ctx, entry);
  if (ctx.session.RunMode == RunMode::Silent)
    Step(ctx, u" - " + message);
  else
    MsgBoxCustom(ctx, message);
}

// The whole text as an integer, as the shell's calls take it.
int LinkNumber(std::u16string_view what, std::u16string_view value) {
  // Surrounding blanks are trimmed and one leading '+' is skipped, since from_chars does not take
  // it; a leading '-' is parsed. Empty text, trailing characters or a value outside int throw
  // NumberedError naming the field, e.g. " 3 " gives 3, "+5" gives 5 and "3a" throws.
  const std::string digits = ToUtf8(TrimSpaces(value));
  int number = 0;
  const char* begin = digits.data() + (digits.starts_with('+') ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw NumberedError(error_number::kEngine, u"CreateShortcutFile",
                        u"The " + std::u16string(what) + u" of the link is not a number: " + std::u16string(value));
  return number;
}

// A file that is not written completely is not left: the caller's file test
// then reports the link as not created.
void WriteInternetShortcut(RunContext& ctx, std::u16string_view path, const LinkItem& item) {
  try {
    // The slot lives only inside the try block, so it is destroyed before the handler deletes the
    // file.
    const ScopedSlot slot(ctx);
    OpenForOutput(ctx, path, slot.get(), codepage::kDefault, true);
    const auto line = [&](std::u16string_view text) { WriteText(ctx, slot.get(), text, codepage::kDefault, true); };
    // Written line by line in the INI form of an internet shortcut; the icon keys appear only when
    // the record gives them.
    line(u"[InternetShortcut]");
    line(u"URL=" + item.Target);
    if (!item.IconIndex.empty()) line(u"IconIndex=" + item.IconIndex);
    if (!item.IconFile.empty()) line(u"IconFile=" + item.IconFile);
  } catch (const NumberedError&) {
    DeleteFileQuietly(ctx, path);
  }
}

// The icon index and window state are parsed before anything else, so either one that is not a
// whole number throws out of this call. Description and working folder are derived, e.g.
// "C:\Links\App.lnk" to "C:\Tools\app.exe" gets "App" and "C:\Tools".
void CreateShortcutFile(RunContext& ctx, std::u16string_view path, const LinkItem& item, bool web) {
  if (web) {
    WriteInternetShortcut(ctx, path, item);
    return;
  }
  ShellLinkFile link;
  link.path = path;
  link.target = item.Target;
  link.arguments = item.Arguments;
  link.iconFile = item.IconFile;
  link.iconIndex = LinkNumber(u"icon index", item.IconIndex);
  link.showCommand = LinkNumber(u"window state", item.ShowCommand);
  // An empty path or target writes nothing; the caller's file test then fails the link.
  if (link.path.empty() || link.target.empty()) return;
  link.description = LinkDescription(path);
  link.workingFolder = TargetFolder(link.target);
  ctx.platform.shortcuts.WriteShellLink(link);
}

// One pass over the link records. The constructor counts how many locations name each Programs
// keyword, which AddProgramGroup needs before any link is made, and linkError_ collects whether
// any link failed.
class LinkRun {
 public:
  explicit LinkRun(RunContext& ctx) : ctx_(ctx), s_(ctx.session), settings_(ctx.settings) {
    for (const auto& item : ctx.records.links) {
      if (ContainsNoCase(item.Location, u"PROGRAMSUSER")) ++programsUser_;
      if (ContainsNoCase(item.Location, u"PROGRAMSALL")) ++programsAll_;
    }
  }

  // True when a link could not be made.
  bool Run() {
    // Records are taken by reference because PointAtUninstaller and FreePath rewrite target,
    // arguments, icon and name in the record itself.
    for (auto& item : ctx_.records.links) {
      Process(item);
      // Pending messages are handed to the hooks after each link, not only when the whole list is
      // done.
      ProcessPendingMessages(ctx_.hooks);
    }
    return linkError_;
  }

 private:
  // Steps stop at the first failure. The target must exist unless it is a web address, the
  // location must resolve and not be refused, and the written file must exist afterwards. Failures
  // go through Fail and set linkError_; a refusal by a check box is only logged.
  void Process(LinkItem& item) {
    WriteLogLine(ctx_, u"");
    Step(ctx_, std::u16string(text::kProcessing) + item.Target + u"<TO>" + item.Location);
    // The marker is replaced before the existence test, so that test checks the real uninstaller
    // path.
    const bool uninstallerLink = EqualsNoCase(item.Target, kUninstallProgram);
    if (uninstallerLink) PointAtUninstaller(item);

    const bool web = IsWebTarget(item.Target);
    if (!web && !FileExists(ctx_, item.Target)) return Fail(text::kPathNotValid);
    Step(ctx_, text::kPreparing);
    if (!item.Arguments.empty()) Step(ctx_, std::u16string(text::kArguments) + item.Arguments);

    const LinkPlace place = FindLinkPlace(item.Location);
    if (place.keyword) Step(ctx_, place.keyword->logLine);
    if (ContainsNoCase(TrimSpaces(item.Location), kFolderNotFound)) return Fail(text::kCodeNotFound);
    // A refusal returns without Fail: leaving the link out is what the user chose, so it counts as
    // no error.
    if (Refused(place.gates)) return Step(ctx_, text::kRefused);

    // Trailing backslashes are dropped from both parts before joining, e.g. base
    // "C:\Users\Ann\Desktop\" and sub-path "\Tools\" become "C:\Users\Ann\Desktop\Tools".
    std::u16string folder(WithoutTrailingBackslash(BaseFolder(item, place, uninstallerLink)));
    folder += WithoutTrailingBackslash(place.subPath);
    if (!FolderExists(ctx_, folder)) {
      Step(ctx_, std::u16string(text::kCreatingFolder) + folder);
      CreateFolderTree(ctx_, folder, 1, FolderTreeOptions{});
    }

    const std::u16string_view extension = web ? u".url" : u".lnk";
    // A ".url" link sets FORCESHELLUPDATE for the rest of the run; nothing here clears it.
    if (web) settings_.FORCESHELLUPDATE = true;
    std::u16string path = InFolder(folder, item.Name + std::u16string(extension));
    // A name already in use is either freed for this link or swapped for a numbered one; FreePath
    // may change both item.Name and path.
    if (FileExists(ctx_, path) && !FreePath(item, folder, extension, path)) return Fail(text::kNameTaken);

    Step(ctx_, text::kReady);
    CreateShortcutFile(ctx_, path, item, web);
    // The file test is the only proof of success: CreateShortcutFile reports nothing, returns
    // early on an empty path or target, and removes a half-written ".url".
    if (!FileExists(ctx_, path)) return Fail(std::u16string(text::kNotWritten) + path);
    Step(ctx_, text::kCreated);
    // Only what this install made is the uninstaller's to remove.
    s_.ExtraUninstallFiles.push_back(std::move(path));
  }

  // Logs the line and marks the run as failed; callers return right after, so the link's remaining
  // steps are skipped.
  void Fail(std::u16string_view line) {
    Step(ctx_, line);
    linkError_ = true;
  }

  // Without an uninstaller file name the record is left as written, and only the log notes why.
  void PointAtUninstaller(LinkItem& item) {
    Step(ctx_, text::kUninstallLink);
    if (settings_.UninstallerFileName.empty()) return Step(ctx_, text::kNoUninstallSupport);
    item.Target = s_.UninstallerPath;
    // Quoted, as in the uninstall entry: the folder may hold spaces.
    item.Arguments = u"\"" + s_.UninstallFilePath + u"\"";
    // The icon comes from the uninstaller, at index "0", only when the icon file also holds the
    // marker; any other icon file is kept.
    if (EqualsNoCase(item.IconFile, kUninstallProgram)) {
      item.IconFile = s_.UninstallerPath;
      item.IconIndex = u"0";
    }
    item.ShowCommand = u"5";
  }

  // A gate refuses when the location carries its bit, the wizard showed that check box and the
  // user left it clear; a hidden box never refuses. E.g. gates kPrograms|kStartMenu with the Start
  // menu box shown and clear is refused even when the Programs box is checked.
  bool Refused(int gates) const {
    const auto refuses = [&](int gate, bool visible, bool checked) { return (gates & gate) && visible && !checked; };
    return refuses(kDesktop, settings_.DESKTOPCHECKVISIBLE, s_.DesktopLinksChecked) ||
           refuses(kStartMenu, settings_.STARTMENUCHECKVISIBLE, s_.StartMenuLinksChecked) ||
           refuses(kPrograms, settings_.PROGRAMSCHECKVISIBLE, s_.ProgramsLinksChecked);
  }

  // A keyword resolves to its special folder, with a program group only when no sub-path follows;
  // any other location is taken as the folder itself.
  std::u16string BaseFolder(const LinkItem& item, const LinkPlace& place, bool uninstallerLink) {
    if (!place.keyword) {
      Step(ctx_, text::kOtherLocation);
      return item.Location;
    }
    std::u16string base = KeywordFolder(ctx_, *place.keyword);
    if (place.subPath.empty()) AddProgramGroup(*place.keyword, uninstallerLink, base);
    return base;
  }

  // Several links to one Programs menu share a group named after the program.
  // A patch's links join the group of the installation it updates, if it has
  // one; the patch's own uninstaller link goes among that program's updates.
  void AddProgramGroup(const LinkKeyword& keyword, bool uninstallerLink, std::u16string& base) const {
    const bool user = keyword.keyword == u"PROGRAMSUSER";
    if (!user && keyword.keyword != u"PROGRAMSALL") return;
    // A patch never adds a group of its own NAME: when the patched program's group is not found,
    // the base stays the Programs menu itself.
    if (settings_.DeclaredType == InstallType::Patch) {
      if (auto group = PatchedProgramGroup(ctx_, base)) {
        base = std::move(*group);
        if (uninstallerLink) base += u"\\Installed Updates";
      }
      return;
    }
    // A single link needs no group. E.g. two PROGRAMSUSER records, NAME "Foo", VERSION "2.0" and
    // ALLOWMULTIPLEVERSIONS set go to "...\Programs\Foo 2.0". The count includes records that have
    // a sub-path.
    if ((user ? programsUser_ : programsAll_) < 2) return;
    base = InFolder(base, settings_.NAME);
    if (settings_.ALLOWMULTIPLEVERSIONS || settings_.UPGRADELEAVEOLD) base += u" " + settings_.VERSION;
  }

  // Makes room at `path` for the link: the program's own link is replaced,
  // another one keeps its name and the new link takes a numbered one.
  bool FreePath(LinkItem& item, std::u16string_view folder, std::u16string_view extension, std::u16string& path) {
    // A substring test: NAME "Foo" matches the link names "Foo" and "Foo Help" alike. Messages are
    // handled after the delete, before the file is tested again.
    if (ContainsNoCase(item.Name, settings_.NAME)) {
      Step(ctx_, text::kOverwriting);
      DeleteFileQuietly(ctx_, path);
      ProcessPendingMessages(ctx_.hooks);
      if (!FileExists(ctx_, path)) return true;
      Step(ctx_, text::kRemovalFailed);
      return false;
    }
    const auto pathFor = [&](std::u16string_view name) { return InFolder(folder, std::u16string(name) + std::u16string(extension)); };
    // Candidates are tested in the same folder with the same extension, e.g. with "App.lnk" and
    // "App (2).lnk" present the link becomes "App (3)".
    const auto renamed = RenamedLinkName(item.Name, [&](std::u16string_view name) { return FileExists(ctx_, pathFor(name)); });
    // When every number from 2 to 500 is taken, the record's name becomes "Name (500)", path is
    // left unchanged and false makes the caller fail the link.
    if (!renamed) {
      item.Name += u" (" + Decimal(kLastRenameNumber) + u")";
      return false;
    }
    item.Name = *renamed;
    path = pathFor(item.Name);
    Step(ctx_, std::u16string(text::kRenamed) + item.Name);
    return true;
  }

  RunContext& ctx_;
  SessionState& s_;
  SetupSettings& settings_;
  // How many records' locations contain PROGRAMSUSER and PROGRAMSALL; AddProgramGroup makes a
  // group only from two upward.
  int programsUser_ = 0;
  int programsAll_ = 0;
  bool linkError_ = false;
};

// Number and description come from a NumberedError when the error is one, else the description
// comes from what(). The log lines have their own try so a failing log still lets the message
// reach the user.
void ReportMajorError(RunContext& ctx, const std::exception& error) {
  const auto* numbered = dynamic_cast<const NumberedError*>(&error);
  const std::u16string description = numbered ? numbered->Description() : FromUtf8(error.what());
  try {
    WriteLogLine(ctx, text::kMajorError);
    WriteLogLine(ctx, u"ERROR NUMBER: " + Decimal(ErrorNumberOf(error)));
    WriteLogLine(ctx, u"ERROR DESCRIPTION: " + description);
    WriteLogLine(ctx, u"");
    Step(ctx, text::kSuspended);
  } catch (const NumberedError&) {
  }
  TellAndGoOn(ctx, entry::kLinkProcessingFailed);
}

}  // namespace

// The user's own folders are those of the user the install is made for.
std::u16string KeywordFolder(RunContext& ctx, const LinkKeyword& keyword) {
  std::u16string folder;
  {
    // The bracket writes its own Starting and Ending lines.
    const ImpersonationScope asUser(ctx);
    // Both lookups run inside the impersonation; the Windows-folder fallback below needs no user
    // and runs after it ends.
    const KnownFolders& folders = ctx.platform.folders;
    folder = folders.SpecialFolder(keyword.csidl);
    // An ALL keyword whose common folder is not found falls back to the user's folder of the same
    // kind, e.g. DESKTOPALL to the user's Desktop.
    if (folder.empty() && keyword.userCsidl) folder = folders.SpecialFolder(*keyword.userCsidl);
  }
  // Last resort: the Windows folder plus the keyword's tail, e.g. "C:\Windows\" and "\Start Menu"
  // give "C:\Windows\Start Menu".
  if (folder.empty()) {
    folder = WithoutTrailingBackslash(ctx.session.WindowsFolder);
    folder += keyword.fallbackTail;
  }
  return folder;
}

// Display name is tried before NAME; the first one whose folder exists inside programsFolder wins.
std::optional<std::u16string> PatchedProgramGroup(RunContext& ctx, std::u16string_view programsFolder) {
  const auto& patched = ctx.session.EarlierInstallation;
  if (!patched) return std::nullopt;
  for (const std::u16string* name : {&patched->record.displayName, &patched->name}) {
    // An empty name would take the menu itself for the group.
    if (name->empty()) continue;
    std::u16string group = InFolder(programsFolder, *name);
    if (FolderExists(ctx, group)) return group;
  }
  return std::nullopt;
}

LinkPlace FindLinkPlace(std::u16string_view location) {
  LinkPlace place;
  size_t at = std::u16string_view::npos;
  // Every keyword is searched and the last in table order that occurs wins, e.g. a location
  // holding both DESKTOPUSER and PROGRAMSALL gets PROGRAMSALL.
  for (const auto& keyword : kKeywords)
    if (const size_t found = FindNoCase(location, keyword.keyword); found != std::u16string_view::npos) {
      place.keyword = &keyword;
      at = found;
    }
  if (place.keyword) {
    const std::u16string_view rest = location.substr(at + place.keyword->keyword.size());
    // The text after the keyword becomes the sub-path only when at least two characters long, so a
    // lone trailing "\" is dropped.
    if (rest.size() >= 2) place.subPath = rest;
    place.gates = place.keyword->gates;
    return place;
  }
  // Without a keyword, gates come from words in the path. "...\Start Menu\Programs\X" gets
  // kPrograms|kStartMenu, and a path containing "Desktop" gets kDesktop. Both can apply, and
  // "PROGRAMS" counts only beside "START MENU".
  const std::u16string upper = ToUpper(location);
  if (upper.find(u"START MENU") != std::u16string::npos)
    place.gates |= upper.find(u"PROGRAMS") != std::u16string::npos ? kPrograms | kStartMenu : kStartMenu;
  if (upper.find(u"DESKTOP") != std::u16string::npos) place.gates |= kDesktop;
  return place;
}

std::optional<std::u16string> RenamedLinkName(std::u16string_view name,
                                              const std::function<bool(std::u16string_view)>& taken) {
  for (int number = 2; number <= kLastRenameNumber; ++number) {
    std::u16string candidate = std::u16string(name) + u" (" + Decimal(number) + u")";
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

std::u16string LinkDescription(std::u16string_view linkPath) {
  const size_t slash = linkPath.rfind(u'\\');
  const std::u16string_view name = slash == std::u16string_view::npos ? linkPath : linkPath.substr(slash + 1);
  // With no ".LNK" found the whole file name is kept, e.g. "C:\L\App.lnk" gives "App".
  return std::u16string(name.substr(0, FindNoCase(name, u".LNK")));
}

std::u16string TargetFolder(std::u16string_view target) {
  const size_t slash = target.rfind(u'\\');
  // A bare file name has no folder, so the link gets an empty working folder.
  if (slash == std::u16string_view::npos) return {};
  std::u16string folder(target.substr(0, slash));
  // "C:" alone would name the drive's current folder, not its root.
  if (folder.ends_with(u':')) folder += u'\\';
  return folder;
}

// An empty list does nothing, not even a log line. RunStopped is rethrown first so a stop is not
// turned into the major-error message; any other exception goes to ReportMajorError and the
// install goes on.
void ProcessLinks(RunContext& ctx) {
  if (ctx.records.links.empty()) return;
  try {
    // Run returns true only when some link failed; one message then covers all of them.
    if (!LinkRun(ctx).Run()) return;
    WriteLogLine(ctx, u"");
    Step(ctx, text::kShowError);
    TellAndGoOn(ctx, entry::kLinksNotCreated);
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& error) {
    ReportMajorError(ctx, error);
  }
}

}  // namespace kvo
