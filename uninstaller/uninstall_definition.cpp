/*
 * Turns the lines of an uninstall definition file into an UninstallDefinition by walking them with
 * one section state. Outside any section only a begin tag matters; inside one, the matching end
 * tag closes it and every other line goes to that section's reader. The files section moves to a
 * created-folders state after a flag line, and a scheduled-task line in the miscellaneous section
 * opens a task block that gathers lines until its own end line. ReadTextLines supplies the lines,
 * and a definition without a name is refused.
 */
#include "uninstaller/uninstall_definition.h"

#include "definition/value_forms.h"
#include "engine/fs/long_path.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"

namespace kvo {

namespace {

// Inside the files section, the lines after this one are folders that setup created; the files end
// tag still closes them.
constexpr std::u16string_view kCreatedFoldersFlag = u"--SETUPCREATEDFOLDERSFLAG--";

// Task and CreatedFolders have no tags of their own: they are entered only from inside
// Miscellaneous and Files.
enum class Section {
  None, ProgramInfo, Miscellaneous, Task, Files, CreatedFolders, Registry, RunPrograms, RemovableFolders
};

struct SectionTag {
  std::u16string_view begin;
  std::u16string_view end;
  Section section;
};

constexpr SectionTag kSections[] = {
    {u"<PROGRAMINFO>", u"</PROGRAMINFO>", Section::ProgramInfo},
    {u"<MISCELLANEOUS>", u"</MISCELLANEOUS>", Section::Miscellaneous},
    {u"<UNINSTALLFILES>", u"</UNINSTALLFILES>", Section::Files},
    {u"<REGISTRY>", u"</REGISTRY>", Section::Registry},
    {u"<RUNPROGRAMS>", u"</RUNPROGRAMS>", Section::RunPrograms},
    {u"<REMOVEPROGRAMFOLDERS>", u"</REMOVEPROGRAMFOLDERS>", Section::RemovableFolders},
};

// The value of a "KEY:value" line, or nullopt for another key.
std::optional<std::u16string> ValueOf(std::u16string_view line, std::u16string_view key) {
  // The key is matched case-insensitively as a prefix, and the rest is trimmed: "name:  Foo " with
  // key "NAME:" gives "Foo".
  if (!StartsWithNoCase(line, key)) return std::nullopt;
  return std::u16string(TrimSpaces(line.substr(key.size())));
}

// A backup set's number: a whole number from 1, else none.
int SetNumber(std::u16string_view value) {
  // At most six digits fit easily in an int. "0" gives 0 just as "12a" or "" do, so 0 means no
  // set.
  if (value.empty() || value.size() > 6 ||
      value.find_first_not_of(u"0123456789") != std::u16string_view::npos)
    return 0;
  return static_cast<int>(LeadingNumber(value));
}

// "MODIFYRIGHTS:" account "<TYPE>" ADD or REMOVE "<RIGHT>" right; nullopt
// for another line or one that names no whole change.
std::optional<RightsChange> ReadRightsLine(std::u16string_view line) {
  const auto rest = ValueOf(line, u"MODIFYRIGHTS:");
  if (!rest) return std::nullopt;
  constexpr std::u16string_view kType = u"<TYPE>";
  constexpr std::u16string_view kRight = u"<RIGHT>";
  const std::u16string_view text = *rest;
  // <RIGHT> is searched only from <TYPE> onward, so it must come after it. For "Users <TYPE> ADD
  // <RIGHT> SomeRight" the account is "Users", the kind "ADD" and the right "SomeRight".
  const size_t type = FindNoCase(text, kType);
  const size_t right = type == std::u16string_view::npos ? type : FindNoCase(text, kRight, type);
  if (right == std::u16string_view::npos) return std::nullopt;
  RightsChange change;
  change.Account = TrimSpaces(text.substr(0, type));
  change.Right = TrimSpaces(text.substr(right + kRight.size()));
  const std::u16string_view kind = TrimSpaces(text.substr(type + kType.size(), right - type - kType.size()));
  if (change.Account.empty() || change.Right.empty()) return std::nullopt;
  if (EqualsNoCase(kind, u"ADD")) change.Add = true;
  else if (!EqualsNoCase(kind, u"REMOVE")) return std::nullopt;
  return change;
}

// A line of a task block; the last NADoWhere line decides, as at install.
void ReadTaskLine(UninstallTask& task, std::u16string_view line) {
  // Every line is kept, each after a CRLF, so the block text begins with a line break.
  task.blockText += u"\r\n";
  task.blockText += line;
  const size_t key = FindNoCase(line, u"NADOWHERE:");
  if (key == std::u16string_view::npos) return;
  // 10 is the length of "NADOWHERE:". Any text after the key that starts with ADMIN or holds a '1'
  // anywhere sets the admin context, and each later such line overwrites it.
  const std::u16string value = ToUpper(line.substr(key + 10));
  task.adminContext = value.starts_with(u"ADMIN") || value.find(u'1') != std::u16string::npos;
}

void ReadProgramInfo(UninstallDefinition& d, std::u16string_view line) {
  if (auto v = ValueOf(line, u"NAME:")) d.name = std::move(*v);
  else if (auto v = ValueOf(line, u"VERSION:")) d.version = std::move(*v);
  else if (auto v = ValueOf(line, u"TYPE:")) d.patch = EqualsNoCase(*v, u"Patch");
  else if (auto v = ValueOf(line, u"INSTALLEDPATH:")) d.installedPath = WithoutTrailingBackslash(*v);
  else if (auto v = ValueOf(line, u"ADMINREQ:")) d.adminRequired = LeadingNumber(*v) != 0;
  else if (auto v = ValueOf(line, u"USEDINSTALLMODE:")) d.installMode = static_cast<int>(LeadingNumber(*v));
  else if (auto v = ValueOf(line, u"INSTALLED_UNDER_USER:")) d.installUser = std::move(*v);
  else if (auto v = ValueOf(line, u"LOGGEDON_USER_ACCOUNT:")) d.loggedOnUser = std::move(*v);
  else if (auto v = ValueOf(line, u"64BITMODE:")) {
    const double mode = LeadingNumber(*v);
    // Any other mode, including a missing number, becomes 0.
    d.bitMode = mode == 1 ? 1 : mode == 2 ? 2 : 0;
  }
}

}  // namespace

// Name "Foo" with version "2.1" gives "Foo 2.1"; with no version, just "Foo".
std::u16string UninstallDefinition::DisplayName() const { return version.empty() ? name : name + u" " + version; }

std::u16string UninstallDefinition::CurrentUserAccount() const {
  // Mode 1: an administrator acting for the standard user in that user's profile.
  return installMode == 1 ? loggedOnUser : installUser;
}

std::optional<UninstallDefinition> ReadUninstallDefinition(const std::vector<std::u16string>& lines) {
  UninstallDefinition d;
  Section section = Section::None;
  for (const std::u16string& raw : lines) {
    // Blank lines are skipped in every state, and all lines are compared after trimming.
    const std::u16string_view line = TrimSpaces(raw);
    if (line.empty()) continue;
    if (section == Section::None) {
      for (const SectionTag& tag : kSections)
        if (EqualsNoCase(line, tag.begin)) section = tag.section;
      continue;
    }
    if (section == Section::Task) {
      // A block left open ends with its section.
      const bool sectionEnd = EqualsNoCase(line, u"</MISCELLANEOUS>");
      if (EqualsNoCase(line, u"/TASKSCHEDULERITEM") || sectionEnd)
        section = sectionEnd ? Section::None : Section::Miscellaneous;
      else
        ReadTaskLine(d.tasks.back(), line);
      continue;
    }
    // The created-folders state closes on the files end tag.
    const Section open = section == Section::CreatedFolders ? Section::Files : section;
    bool closed = false;
    for (const SectionTag& tag : kSections)
      if (tag.section == open && EqualsNoCase(line, tag.end)) closed = true;
    if (closed) {
      section = Section::None;
      continue;
    }
    switch (section) {
      case Section::ProgramInfo: ReadProgramInfo(d, line); break;
      case Section::Miscellaneous:
        // This is checked apart from the chain below. A LANGUAGENAME line then runs through the
        // chain too, where "LANGUAGE:" does not match it.
        if (auto v = ValueOf(line, u"LANGUAGENAME:")) d.languageName = std::move(*v);
        if (auto v = ValueOf(line, u"ADDEDAUTORUNUNINSTALLTO:")) d.addedAutorunTo = std::move(*v);
        else if (auto v = ValueOf(line, u"LANGUAGE:")) d.languageSeries = std::move(*v);
        else if (auto v = ValueOf(line, u"OVFOLDERNUM:")) d.overwriteBackupSet = SetNumber(*v);
        else if (auto change = ReadRightsLine(line)) d.rightsChanges.push_back(std::move(*change));
        else if (auto command = ValueOf(line, u"ACLCUSTOMLINE:")) d.permissionCommands.push_back(std::move(*command));
        else if (auto action = ValueOf(line, u"TASKSCHEDULERITEM:")) {
          // The new task starts with its action, empty block text and no admin context.
          d.tasks.push_back({std::move(*action), {}, false});
          section = Section::Task;
        }
        break;
      case Section::Files:
        // Lines that are not full paths are dropped from every path list.
        if (EqualsNoCase(line, kCreatedFoldersFlag)) section = Section::CreatedFolders;
        else if (IsFullPath(line)) d.files.emplace_back(line);
        break;
      case Section::CreatedFolders:
        if (IsFullPath(line)) d.createdFolders.emplace_back(WithoutTrailingBackslash(line));
        break;
      // Registry statements and run-program lines are kept as read, in file order.
      case Section::Registry: d.registryLines.emplace_back(line); break;
      case Section::RunPrograms: d.runPrograms.emplace_back(line); break;
      case Section::RemovableFolders:
        if (IsFullPath(line)) d.removableFolders.emplace_back(WithoutTrailingBackslash(line));
        break;
      case Section::Task:
      case Section::None: break;
    }
  }
  // A file with no non-empty NAME line in its program info counts as no definition.
  if (d.name.empty()) return std::nullopt;
  return d;
}

std::vector<std::u16string> ReadTextLines(FileLayer& layer, std::u16string_view path, size_t maxLines) {
  std::vector<std::u16string> lines;
  const ScopedSlot slot(layer);
  OpenForInput(layer, path, slot.get(), codepage::kDefault);
  // Reading stops after maxLines lines, and 0 reads none. The line from the read that reports no
  // more is still appended.
  for (bool more = true; more && lines.size() < maxLines;) {
    std::u16string line;
    more = ReadLine(layer, slot.get(), line, codepage::kDefault, true);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kvo
