/*
 * Turns the facts an install gathered into what the uninstaller later reads: the lines of the
 * uninstall definition file and the entry in the list of installed programs. The definition's
 * uninstall-files and run-programs sections are read first, into extra files and a keep list that
 * UninstallDefinitionLines then applies to the file list. ChooseUninstallFilePath picks the data
 * file's name. UninstallString joins that name with the uninstaller's path into the command stored
 * by UninstallEntryFor, and IsOwnUninstallString later recognises such commands. Both builders
 * read the settings through facts.settings, so it must be set.
 */
#include "system/uninstall_data.h"

#include <cmath>

#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kMakerReference = u" - www.example.com/kvo-setup";

// Pads a banner line with spaces to `width` and closes it with "*", so the box edge lines up; a
// 20-character text at width 63 becomes 63 characters plus "*", matching the 64-star rule. Text
// already that wide keeps its full length and gets " *" instead.
std::u16string Padded(std::u16string text, size_t width) {
  if (text.size() >= width) return text + u" *";
  text.resize(width, u' ');
  return text + u"*";
}

// Only a leading "HTTP" or "WWW", in any case, counts; the publisher and support addresses reach
// the entry only when they pass this test.
bool IsWebAddress(std::u16string_view text) { return StartsWithNoCase(text, u"HTTP") || StartsWithNoCase(text, u"WWW"); }

// Matches whole paths with spaces trimmed on both sides and case ignored, with no wildcard
// matching.
bool Kept(const std::vector<std::u16string>& keepList, std::u16string_view path) {
  for (const auto& keep : keepList)
    if (EqualsNoCase(TrimSpaces(keep), TrimSpaces(path))) return true;
  return false;
}

// A registry value is {type, text, number}; only the part that matches the type is filled.
Registry::Value Text(std::u16string text) { return {Registry::kString, std::move(text), 0}; }
Registry::Value Number(uint32_t number) { return {Registry::kDword, {}, number}; }

}  // namespace

// Each nonblank trimmed line is an extra file unless it starts with "KEEP:" in any case; the
// trimmed rest after those five characters joins the keep list.
UninstallFilesSection ReadUninstallFilesSection(const std::vector<std::u16string_view>& lines) {
  UninstallFilesSection section;
  for (const auto line : lines) {
    const std::u16string_view trimmed = TrimSpaces(line);
    if (trimmed.empty()) continue;
    if (!StartsWithNoCase(trimmed, u"KEEP:")) {
      section.extraFiles.emplace_back(trimmed);
      continue;
    }
    const std::u16string_view keep = TrimSpaces(trimmed.substr(5));
    // A keep with "*." in it, or one arriving when kMaxKeepFiles are already held (the eleventh),
    // stops reading at once with tooManyKeeps set, so the lines after it are never read.
    if (keep.find(u"*.") != std::u16string_view::npos || section.keepList.size() >= kMaxKeepFiles) {
      section.tooManyKeeps = true;
      return section;
    }
    section.keepList.emplace_back(keep);
  }
  return section;
}

// Blank lines are dropped and the others trimmed, keeping their order.
std::vector<std::u16string> ReadUninstallRunProgramsSection(const std::vector<std::u16string_view>& lines) {
  std::vector<std::u16string> list;
  for (const auto line : lines)
    if (const auto trimmed = TrimSpaces(line); !trimmed.empty()) list.emplace_back(trimmed);
  return list;
}

UninstallFilePath ChooseUninstallFilePath(std::u16string_view programFolder,
                                          const std::function<bool(std::u16string_view)>& exists) {
  const std::u16string folder(WithoutTrailingBackslash(programFolder));
  // Tries KVOun.dat, then KVOun1.dat up to KVOun999.dat; number 0 adds no digits. At 999 that name
  // is returned even if it exists, so the loop always returns a path.
  for (int number = 0; number < 1000; ++number) {
    const std::u16string path = folder + u"\\KVOun" + (number == 0 ? u"" : Decimal(number)) + u".dat";
    if (!exists(path) || number == 999) return {path, number};
  }
  return {};
}

// Both fragments are matched case-insensitively anywhere in the command, not necessarily within
// the same path.
bool IsOwnUninstallString(std::u16string_view commandLine) {
  return ContainsNoCase(commandLine, u"kvoun") && ContainsNoCase(commandLine, u".dat");
}

std::u16string UninstallString(std::u16string_view uninstallerPath, std::u16string_view uninstallFilePath) {
  return u"\"" + std::u16string(uninstallerPath) + u"\" \"" + std::u16string(uninstallFilePath) + u"\"";
}

std::vector<std::u16string> UninstallDefinitionLines(const UninstallFacts& f, std::vector<std::u16string>* keptOut) {
  const SetupSettings& s = *f.settings;
  std::vector<std::u16string> out;
  const auto add = [&](std::u16string line) { out.push_back(std::move(line)); };
  // Support follows the uninstaller file name setting, while the full-path line and the
  // uninstaller's own removal also need the path given in the facts.
  const bool uninstallSupport = !s.UninstallerFileName.empty();
  const bool patch = s.DeclaredType == InstallType::Patch;

  const std::u16string stars(64, u'*');
  add(stars);
  add(u"*UNINSTALL DEFINITION FILE                                     *");
  add(Padded(u"*For " + NameAndVersion(s), 63));
  add(u"*(Created with KVO Setup " + f.engineVersion + std::u16string(kMakerReference) + u")" +
      std::u16string(15, u' ') + u"*");
  add(stars);
  add(u"");

  if (uninstallSupport) add(u"CORRESPONDING_UNINSTALLER_FILENAME:" + s.UninstallerFileName);
  if (!f.uninstallerPath.empty()) add(u"CORRESPONDING_UNINSTALLER_FULLPATH:" + f.uninstallerPath);
  add(u"");

  add(u"<PROGRAMINFO>");
  add(u"NAME:" + s.NAME);
  add(u"VERSION:" + s.VERSION);
  add(u"TYPE:" + std::u16string(to_string(s.DeclaredType)));
  add(uninstallSupport ? u"MANUALUNINSTALLSUPPORT:YES" : u"MANUALUNINSTALLSUPPORT:NO");
  // 1 when this install created the program folder or upgraded an install in the same folder, so
  // the uninstaller may remove it.
  add(f.createdProgramFolder || f.upgradedSameFolder ? u"REMPROGFOLDER:1" : u"REMPROGFOLDER:0");
  if (f.upgradedSameFolder) add(u"OLDREMOVEDSAMEFOLDER:1");
  const bool allUsers = f.scopeRoot == RegistryRoot::LocalMachine;
  // Administrator rights are needed for an all-users install, or for an elevated standard user who
  // installed into the program files folder.
  add(allUsers || f.elevatedStandardUserInProgramFiles ? u"ADMINREQ:1" : u"ADMINREQ:0");
  add(u"USEDINSTALLMODE:" + Decimal(f.installMode));
  add(u"INSTALLED_UNDER_USER:" + f.installUser);
  add(u"LOGGEDON_USER_ACCOUNT:" + f.loggedOnUser);
  const bool bits64 = s.INSTALLAS64BIT && f.is64BitOs;
  // 1 for a 64-bit install on a 64-bit system whose registry work also ran as 64-bit, 2 for a
  // 64-bit install without that, 0 otherwise.
  add(bits64 && s.PROCESSREGISTRYAS64BIT ? u"64BITMODE:1" : bits64 ? u"64BITMODE:2" : u"64BITMODE:0");
  if (!f.officeFirstRunVersions.empty()) add(u"ACCESSOFFICEFIRSTRUNADDED:" + f.officeFirstRunVersions);
  add(u"INSTALLEDPATH:" + f.programFolder);
  add(u"</PROGRAMINFO>");
  add(u"");

  add(u"<MISCELLANEOUS>");
  add(u"LANGUAGE:" + f.languageSeries);
  add(u"LANGUAGENAME:" + f.languageName);
  // Written only when USELANGUAGE names a language, other than AUTO, that is the language in use.
  if (!s.USELANGUAGE.empty() && !EqualsNoCase(s.USELANGUAGE, u"AUTO") && EqualsNoCase(s.USELANGUAGE, f.languageName))
    add(u"LANGUAGEFORCE:" + f.languageName);
  add(u"PROCESSCLOSEMODE:" + Decimal(s.PROCESSCLOSEMODE));
  add(u"DISPLAYVERSION:" + Decimal(s.DISPLAYVERSION));
  if (!f.patchesIncluded.empty()) add(u"PATCHESINCLUDED:" + f.patchesIncluded);
  if (!s.UNINSTDIAG.empty()) add(u"UNINSTDIAG:" + s.UNINSTDIAG);
  if (f.overwriteBackupSet > 0) add(u"OVFOLDERNUM:" + Decimal(f.overwriteBackupSet));
  if (f.systemBackupSet > 0) add(u"SFBFOLDERNUM:" + Decimal(f.systemBackupSet));
  if (patch && !f.patchedUninstallFile.empty()) add(u"ADDEDAUTORUNUNINSTALLTO:" + f.patchedUninstallFile);
  if (s.AUTOKEEPEXTRAFILES == 1) add(u"AUTOKEEPEXTRAFILES:1");
  if (!s.OPENPROGRAM.empty()) add(u"MAINPROG:" + s.OPENPROGRAM);
  add(f.mainProgramRequiresElevation ? u"REQUIRESELEVATEDADMIN:1" : u"REQUIRESELEVATEDADMIN:0");
  add(u"UNINSTALLSHELLREFRESH:" + Decimal(s.UNINSTALLSHELLREFRESH));
  if (s.NOVIRTUALSTOREPROCESS) add(u"NOVIRTUALSTOREPROCESS:1");
  if (!s.OPENURLUNINSTALL.empty()) add(u"OPENURLUNINSTALL:" + s.OPENURLUNINSTALL);
  for (const RightsChange& change : f.rightsChanges) {
    // An empty Account means there is no change to undo.
    if (change.Account.empty()) continue;
    add(u"MODIFYRIGHTS:" + change.Account + (change.Add ? u"<TYPE>ADD<RIGHT>" : u"<TYPE>REMOVE<RIGHT>") +
        change.Right);
  }
  // Each task item becomes a block: a header with its trimmed, upper-cased action, its nonblank
  // lines, then the closing marker.
  for (const TaskSchedulerItem& task : f.uninstallTasks) {
    add(u"");
    add(u"TASKSCHEDULERITEM:" + ToUpper(TrimSpaces(task.Action)));
    for (const auto& line : TextLines(task.BlockText))
      if (!line.empty()) add(line);
    add(u"/TASKSCHEDULERITEM");
  }
  for (const auto& command : f.permissionCommands) add(u"ACLCUSTOMLINE:" + command);
  add(u"</MISCELLANEOUS>");
  add(u"");

  add(u"<UNINSTALLFILES>");
  const auto addFile = [&](const std::u16string& path) {
    if (Kept(f.keepList, path)) {
      if (keptOut) keptOut->push_back(path);
      return;
    }
    add(path);
  };
  // Installed files are listed newest first; only installed and extra files are checked against
  // the keep list, while the uninstaller itself (left out for a patch) and the kept log are always
  // listed.
  for (auto it = f.installedFiles.rbegin(); it != f.installedFiles.rend(); ++it) addFile(*it);
  if (uninstallSupport && !patch && !f.uninstallerPath.empty()) add(f.uninstallerPath);
  for (const auto& path : f.extraFiles) addFile(path);
  if (f.keptLogPath) add(*f.keptLogPath);
  if (!f.createdFolders.empty()) {
    // The marker separates folders from files; the folders are listed in reverse, so one created
    // after its parent comes before it.
    add(u"--SETUPCREATEDFOLDERSFLAG--");
    for (auto it = f.createdFolders.rbegin(); it != f.createdFolders.rend(); ++it) add(*it);
  }
  add(u"</UNINSTALLFILES>");
  add(u"");

  add(u"<REGISTRY>");
  for (const auto& line : f.carriedRegistryLines) add(line);
  for (const auto& line : f.uninstallRegistryList) add(line);
  add(u"</REGISTRY>");
  add(u"");

  // Each of these sections is written only when it has lines.
  if (!f.uninstallRunPrograms.empty()) {
    add(u"<RUNPROGRAMS>");
    for (const auto& line : f.uninstallRunPrograms) add(line);
    add(u"</RUNPROGRAMS>");
    add(u"");
  }
  if (!f.removableParentFolders.empty()) {
    add(u"<REMOVEPROGRAMFOLDERS>");
    for (const auto& folder : f.removableParentFolders) add(folder);
    add(u"</REMOVEPROGRAMFOLDERS>");
    add(u"");
  }
  add(u"*****END OF UNINSTALL DEFINITION FILE FOR " + NameAndVersion(s) + u"*****");
  return out;
}

UninstallEntry UninstallEntryFor(const UninstallFacts& f) {
  const SetupSettings& s = *f.settings;
  UninstallEntry entry;
  const bool allUsers = f.scopeRoot == RegistryRoot::LocalMachine;
  // The entry goes under HKEY_LOCAL_MACHINE only for an all-users scope; any other scope root
  // writes it under HKEY_CURRENT_USER.
  entry.root = allUsers ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  entry.key = std::u16string(kUninstallKey) + NameAndVersion(s);
  const auto add = [&](std::u16string_view name, Registry::Value value) {
    entry.values.push_back({std::u16string(name), std::move(value)});
  };
  // A patch gets no DisplayVersion, and its name leads with the program it updates, or with
  // nothing when that is unknown, giving " - Update: X".
  if (s.DeclaredType != InstallType::Patch) {
    add(u"DisplayName", Text(NameAndVersion(s)));
    add(u"DisplayVersion", Text(s.VERSION));
  } else {
    add(u"DisplayName", Text(f.patchedProgramName.value_or(u"") + u" - Update: " + NameAndVersion(s)));
  }
  add(u"UninstallString", Text(UninstallString(f.uninstallerPath, f.uninstallFilePath)));
  if (!s.ARPICON.empty()) add(u"DisplayIcon", Text(s.ARPICON));
  if (!s.PUBLISHER.empty()) add(u"Publisher", Text(s.PUBLISHER));
  if (IsWebAddress(s.PUBLISHERURL)) add(u"URLInfoAbout", Text(s.PUBLISHERURL));
  // HelpLink falls back to the publisher address when no support address is set.
  const std::u16string& help = s.SUPPORTURL.empty() ? s.PUBLISHERURL : s.SUPPORTURL;
  if (IsWebAddress(help)) add(u"HelpLink", Text(help));
  add(u"NoModify", Number(1));
  add(u"NoRepair", Number(1));
  // Rounds the kilobytes to the nearest whole number and caps them at the largest DWORD; 1536.6
  // gives 1537, and a total of zero leaves EstimatedSize out.
  const double size = std::nearbyint(f.copiedKilobytes);
  if (size > 0) add(u"EstimatedSize", Number(static_cast<uint32_t>(std::min(size, 4294967295.0))));
  // The location always ends in exactly one backslash, whether or not the folder had one.
  add(u"InstallLocation", Text(std::u16string(WithoutTrailingBackslash(f.programFolder)) + u"\\"));
  add(u"KVOSetupInstallMode", Number(static_cast<uint32_t>(f.installMode)));
  add(u"KVOSetupInstallUser", Text(f.installUser));
  add(u"KVOSetupInstallLOUser", Text(f.loggedOnUser));
  // Names the same hive and key as the entry, so undoing the install deletes exactly this entry.
  entry.restoreStatement = std::u16string(u"DELETEKEY:") +
                           (allUsers ? u"HKEY_LOCAL_MACHINE\\" : u"HKEY_CURRENT_USER\\") + entry.key;
  return entry;
}

}  // namespace kvo
