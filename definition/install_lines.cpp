/*
 * Turns the INSTALL section into file items. Each line with "<TO>" gives a source, a target and
 * options; ERRORGENERATE: and OVERWRITE: set defaults for the item lines after them.
 * ParseInstallLines uses only its arguments and reports problems as an error value.
 * ReadInstallLines gives it the session's folders, the uninstaller name and the no-error-file
 * switch, then either stores the items in the run records or shows a message and stops the run.
 * Markers after the target set the register and upgrade options, a "<FLAGS>" list sets the rest,
 * and FullTarget adds the source's file name when the target names a folder.
 */
#include "definition/install_lines.h"

#include "definition/section_lines.h"
#include "definition/value_forms.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kTo = u"<TO>";
constexpr std::u16string_view kRecursive = u"<RECURSIVE>";

struct Marker {
  std::u16string_view text;
  void (*apply)(FileInstallItem&);
};

// In the order they are looked for; each one ends the target text.
constexpr Marker kMarkers[] = {
    {u"<NOREG>", [](FileInstallItem& i) { i.RegisterMode = RegisterModes::None; }},
    {u"<REG32>", [](FileInstallItem& i) { i.RegisterMode = RegisterModes::Bits32; }},
    {u"<REG64>", [](FileInstallItem& i) { i.RegisterMode = RegisterModes::Bits64; }},
    {u"<NOUPGRADE>", [](FileInstallItem& i) { i.NoUpgrade = NoUpgrade::Set; }},
};

// The list is split at commas and unknown flags are ignored; for example, "OVERWRITE,ATTRIBHIDDEN"
// sets OverwriteMode 1 and Attributes 2. An empty piece, as with an empty list or a trailing
// comma, sets nothing.
void ApplyFlags(std::u16string_view list, FileInstallItem& item) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(u',', start), list.size());
    // Compared as written: a blank after a comma makes the flag unknown.
    const std::u16string flag = ToUpper(list.substr(start, comma - start));
    if (flag == u"OVERWRITE") item.OverwriteMode = 1;
    else if (flag == u"ERRORIGNORE") item.ErrorGenerate = 0;
    else if (flag == u"REGISTERNONE") item.RegisterMode = RegisterModes::None;
    else if (flag == u"REGISTER32") item.RegisterMode = RegisterModes::Bits32;
    else if (flag == u"REGISTER64") item.RegisterMode = RegisterModes::Bits64;
    else if (flag == u"REGISTER") item.RegisterMode = RegisterModes::InstallBitness;
    else if (flag == u"NOUPGRADE") item.NoUpgrade = NoUpgrade::Set;
    else if (flag == u"ATTRIBREADONLY") item.Attributes = static_cast<int8_t>((item.Attributes < 0 ? 0 : item.Attributes) + 1);
    else if (flag == u"ATTRIBHIDDEN") item.Attributes = static_cast<int8_t>((item.Attributes < 0 ? 0 : item.Attributes) + 2);
    else if (flag == u"ATTRIBNORMAL") item.Attributes = 0;
    else if (flag == u"ACC32") item.AccessBits = 32;
    else if (flag == u"ACC64") item.AccessBits = 64;
    start = comma + 1;
  }
}

std::u16string_view AfterLastBackslash(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The target of a line whose target names a folder gets the source's name.
std::u16string FullTarget(std::u16string_view source, std::u16string_view target) {
  std::u16string_view sourceName = AfterLastBackslash(source);
  // A "<RECURSIVE>" suffix is cut from the name, but only when something comes before it; for
  // example, "*.*<RECURSIVE>" gives "*.*".
  if (const size_t recursive = FindNoCase(sourceName, kRecursive); recursive != std::u16string_view::npos && recursive > 0)
    sourceName = sourceName.substr(0, recursive);
  const std::u16string_view targetName = AfterLastBackslash(target);
  const bool bareToken = target.find(u'\\') == std::u16string_view::npos && target.find(u'>') != std::u16string_view::npos;
  // "<PROGRAMFOLDER>\bin\" names a folder as plainly as a bare token does.
  const bool namesFolder = bareToken || target.ends_with(u'\\');
  // A wildcard source going to a target without a wildcard also needs the source name.
  const bool wildcardIntoFile = sourceName.find(u"*.") != std::u16string_view::npos &&
                                targetName.find(u"*.") == std::u16string_view::npos;
  // For example, source "a.exe" with target "C:\\x\\b.exe" keeps the target as written.
  if (!namesFolder && !wildcardIntoFile) return std::u16string(target);
  std::u16string full(target);
  if (!full.ends_with(u'\\')) full += u'\\';
  // For example, source "bin\\*.dll" with target "<PROGRAMFOLDER>" gives "<PROGRAMFOLDER>\\*.dll".
  return full + std::u16string(sourceName);
}

}  // namespace

InstallLinesResult ParseInstallLines(const std::vector<std::u16string_view>& lines, const InstallLineContext& context) {
  InstallLinesResult result;
  int16_t errorGenerate = 1;
  int16_t overwrite = 0;
  // This is upper-cased to match the upper-case line it is compared with.
  const std::u16string systemFolder = ToUpper(WithoutTrailingBackslash(context.systemFolder));
  for (const std::u16string_view line : lines) {
    const std::u16string_view trimmed = TrimSpaces(line);
    const std::u16string upper = ToUpper(trimmed);
    if (const size_t at = upper.find(u"ERRORGENERATE:"); at != std::u16string::npos) {
      // The offset 14 is the length of "ERRORGENERATE:". A value that cannot be read or rounded to
      // int16 fails the whole section.
      const auto value = RoundToInt16(LeadingNumber(trimmed.substr(at + 14)));
      if (!value) return {{}, InstallLinesError::NothingToInstall};
      errorGenerate = *value;
    }
    if (const size_t at = upper.find(u"OVERWRITE:"); at != std::u16string::npos) {
      // The offset 10 is the length of "OVERWRITE:".
      const auto value = RoundToInt16(LeadingNumber(trimmed.substr(at + 10)));
      if (!value) return {{}, InstallLinesError::NothingToInstall};
      overwrite = *value;
    }
    const size_t to = upper.find(kTo);
    // Lines without "<TO>" only set defaults.
    if (to == std::u16string::npos) continue;

    // A wildcard line that mentions the system folder or either system-folder token is refused for
    // the whole section.
    if (upper.find(u"*.") != std::u16string::npos &&
        ((!systemFolder.empty() && upper.find(systemFolder) != std::u16string::npos) ||
         upper.find(u"<SYSTEMFOLDER32BIT>") != std::u16string::npos ||
         upper.find(u"<SYSTEMFOLDER64BIT>") != std::u16string::npos))
      return {{}, InstallLinesError::WildcardIntoSystemFolder};

    // When an uninstaller is named, an empty item is placed before the first real one, which
    // therefore starts at index 1.
    if (result.items.empty() && !context.uninstallerFileName.empty()) result.items.emplace_back();

    FileInstallItem item;
    // "/NOERRORFILE" forces ErrorGenerate to 0, whatever the section says.
    item.ErrorGenerate = context.noErrorFile ? 0 : errorGenerate;
    item.OverwriteMode = overwrite;
    const std::u16string_view source = TrimSpaces(trimmed.substr(0, to));
    const std::u16string_view rest = trimmed.substr(to + kTo.size());
    const std::u16string upperRest = ToUpper(rest);

    // Every marker is looked for in the whole rest of the line, so that one
    // marker does not hide the flags after another.
    const size_t flags = upperRest.find(u"<FLAGS>");
    // The target ends at "<FLAGS>" or at the earliest marker. Markers after "<FLAGS>" end the flag
    // list; for example, "b <FLAGS> OVERWRITE <NOREG>" gives target "b" and flags "OVERWRITE".
    size_t targetEnd = std::min(rest.size(), flags);
    size_t flagsEnd = rest.size();
    for (const Marker& marker : kMarkers) {
      const size_t at = upperRest.find(marker.text);
      if (at == std::u16string::npos) continue;
      marker.apply(item);
      targetEnd = std::min(targetEnd, at);
      if (flags != std::u16string::npos && at > flags) flagsEnd = std::min(flagsEnd, at);
    }
    // The offset 7 is the length of "<FLAGS>". Flags are applied after the markers, so a REGISTER
    // flag overrides a register marker.
    if (flags != std::u16string::npos) ApplyFlags(TrimSpaces(rest.substr(flags + 7, flagsEnd - flags - 7)), item);
    const std::u16string_view target = TrimSpaces(rest.substr(0, targetEnd));

    const std::u16string folder(WithoutTrailingBackslash(context.sourceFolder));
    // A source that starts with a backslash is joined without adding another.
    item.SourcePath = source.starts_with(u'\\') ? folder + std::u16string(source) : folder + u"\\" + std::u16string(source);
    item.TargetPath = FullTarget(source, target);
    // The update module is installed by the sequence itself.
    if (ContainsNoCase(source, u"KVOINTERNETUPDATER.EXE")) continue;
    result.items.push_back(std::move(item));
  }
  // The section fails when no item was collected.
  if (result.items.empty()) result.error = InstallLinesError::NothingToInstall;
  return result;
}

void ReadInstallLines(RunContext& ctx) {
  const std::vector<std::u16string_view> lines = SectionLinesToRead(ctx, Section::Install);
  const InstallLineContext context{ctx.session.SourceFolder, ctx.session.SystemFolder, ctx.settings.UninstallerFileName,
                                   HasSwitch(ctx.session.CommandLine, Switch::NoErrorFile)};
  InstallLinesResult result = ParseInstallLines(lines, context);
  switch (result.error) {
    case InstallLinesError::None:
      ctx.records.installItems = std::move(result.items);
      return;
    case InstallLinesError::WildcardIntoSystemFolder:
      MsgBoxCustom(ctx, u"KVOset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the "
                        u"System folder.  You must list any System files one by one.");
      break;
    case InstallLinesError::NothingToInstall:
      MsgBoxCustom(ctx, u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.");
      break;
  }
  // Reached after either error message: the run stops as a faulty definition.
  StopRun(ctx, ExitCode::DefinitionFaulty);
}

}  // namespace kvo
