/*
 * Loads the setup definition at start-up. LoadDefinition gathers facts about the embedded
 * resource, the definition file, the flag file, the log pointer key and the command line, and lets
 * ChooseDefinitionSource pick the source. It then decodes the chosen bytes and lets
 * SplitDefinitionText cut them into lines without the non-matching IFCONDITION blocks, storing the
 * lines and the UPGRADEFILES lines in ctx.definition. BuildSectionIndex must run afterwards to
 * record each section's first and last line. Unreadable or unusable input stops the run through
 * StopRun.
 */
#include "definition/definition_loader.h"

#include "definition/language_text.h"
#include "definition/scramble.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/message_box.h"

namespace kvo {

// A line opens or closes a section when its upper-cased, trimmed text contains one of these
// strings anywhere, so each marker must be written in upper case.
const std::array<SectionMarkers, kSectionCount> kSectionMarkers{{
    {Section::PublisherInfo, u"<PUBLISHERINFO>", u"</PUBLISHERINFO>"},
    {Section::ProgramInfo, u"<PROGRAMINFO>", u"</PROGRAMINFO>"},
    {Section::Gui, u"<GUI>", u"</GUI>"},
    {Section::UpgradeFiles, u"<UPGRADEFILES>", u"</UPGRADEFILES>"},
    {Section::Install, u"<INSTALL>", u"</INSTALL>"},
    {Section::Links, u"<LINKS>", u"</LINKS>"},
    {Section::Registry, u"<REGISTRY>", u"</REGISTRY>"},
    {Section::UninstallFiles, u"<UNINSTALLFILES>", u"</UNINSTALLFILES>"},
    {Section::UninstallRegistry, u"<UNINSTALLREGISTRY>", u"</UNINSTALLREGISTRY>"},
    {Section::Disclaimer, u"<DISCLAIMER>", u"</DISCLAIMER>"},
    {Section::Miscellaneous, u"<MISCELLANEOUS>", u"</MISCELLANEOUS>"},
    {Section::RunPrograms, u"<RUNPROGRAMS>", u"</RUNPROGRAMS>"},
    {Section::UninstallRunPrograms, u"<UNINSTALLRUNPROGRAMS>", u"</UNINSTALLRUNPROGRAMS>"},
    {Section::Prerequisites, u"<PREREQUISITES>", u"</PREREQUISITES>"},
    {Section::MsgOnStartup, u"MSGONSTARTUP:", u"/ENDMSGONSTARTUP"},
    {Section::MsgOnFolderChange, u"MSGONFOLDERCHANGE:", u"/ENDMSGONFOLDERCHANGE"},
    {Section::MsgOnSuccessEnd, u"MSGONSUCCESSEND:", u"/ENDMSGONSUCCESSEND"},
}};

// Line numbers are 1-based: with three lines, Line(1) is lines[0], and Line(0) and Line(4) are
// empty.
std::u16string_view SetupDefinition::Line(int number) const {
  if (number < 1 || number > static_cast<int>(lines.size())) return {};
  return lines[static_cast<size_t>(number - 1)];
}

namespace {

constexpr std::u16string_view kDefinitionFileName = u"KVOset.dat";
constexpr std::u16string_view kFlagFileName = u"bp-kvosetflag.dat";
constexpr int kDefinitionResourceId = 17;
constexpr std::u16string_view kMissingSections =
    u"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup "
    u"aborted.";

// Shows the language's files-missing text, then ends the run with DefinitionUnreadable.
[[noreturn]] void FailToLoad(RunContext& ctx) {
  MsgBoxCustom(ctx, LanguageText(ctx, entry::kFilesMissing));
  StopRun(ctx, ExitCode::DefinitionUnreadable);
}

// "IFCONDITION: OS-7, OS-10" lists "7,10".
std::u16string ConditionOsList(std::u16string_view upperAfterKey) {
  std::u16string list;
  size_t pos = 0;
  while (true) {
    const size_t next = upperAfterKey.find(u"OS-", pos);
    list += TrimSpaces(upperAfterKey.substr(pos, next == std::u16string_view::npos ? next : next - pos));
    if (next == std::u16string_view::npos) break;
    pos = next + 3;
  }
  return list;
}

// A copy for the author's eyes: a failure to write it changes nothing.
void WriteDiagnosticCopy(RunContext& ctx, std::u16string_view name, const std::vector<std::u16string>& lines) {
  // Written to the process's current directory, not the source folder.
  const std::u16string folder(WithoutTrailingBackslash(ctx.platform.process.CurrentDirectory()));
  try {
    WriteLines(ctx, folder + u"\\" + std::u16string(name), lines, codepage::kDefault, true);
  } catch (const NumberedError&) {
  }
}

}  // namespace

// With the file present, the flag file or log key picks the file; otherwise the file is used only
// when a resource exists and "/PS" is given. With file and resource but none of the three, the
// resource wins. Without the file, only the resource can be used, and "/PS" rules it out.
DefinitionSource ChooseDefinitionSource(const SourceFacts& f) {
  if (f.fileExists) {
    if (f.flagFileExists || f.logPointerKeyExists) return DefinitionSource::File;
    if (!f.resourceExists) return DefinitionSource::None;
    return f.patchStub ? DefinitionSource::File : DefinitionSource::Resource;
  }
  if (!f.resourceExists || f.patchStub) return DefinitionSource::None;
  return DefinitionSource::Resource;
}

// Only a line that contains "/IFCONDITION" ends skipping, so a later matching IFCONDITION does not
// cancel an earlier one. Both kinds of marker line are dropped even when nothing is skipped, and
// an IFCONDITION with an empty list skips nothing.
SplitResult SplitDefinitionText(std::u16string_view text, const OsListTest& osListMatches) {
  constexpr std::u16string_view kConditionKey = u"IFCONDITION:";
  SplitResult result;
  bool skipping = false;
  bool marker = false;
  size_t start = 0;
  // Text after the last LF never becomes a piece, so a document without a final LF loses its last
  // line.
  for (size_t lf = text.find(u'\n'); lf != std::u16string_view::npos; start = lf + 1, lf = text.find(u'\n', start)) {
    std::u16string_view piece = text.substr(start, lf - start);
    // Lines of a CR LF document must not carry the CR into every value.
    if (!piece.empty() && piece.back() == u'\r') piece.remove_suffix(1);
    result.pieces.emplace_back(piece);

    // The upper-cased copy is used only for matching; kept lines keep their own case and spacing.
    const std::u16string upper = ToUpper(TrimSpaces(piece));
    if (upper.starts_with(kConditionKey)) {
      const std::u16string list = ConditionOsList(std::u16string_view(upper).substr(kConditionKey.size()));
      if (!list.empty() && !osListMatches(list)) skipping = true;
      marker = true;
    }
    if (upper.find(u"/IFCONDITION") != std::u16string::npos) {
      skipping = false;
      marker = true;
    }
    // `marker` drops only the marker line itself and is cleared for the next line.
    if (!marker && !skipping) {
      result.kept.emplace_back(piece);
    } else if (marker) {
      marker = false;
    }
  }
  return result;
}

// `count` starts at -1 so the opening tag's line counts as 0 and is not stored; the closing line
// clears `inside` before it is counted. Lines "<UPGRADEFILES>", "a", "b", "</UPGRADEFILES>" give a
// count of 2 and lines a and b. Lines past kMaxUpgradeFileLines are counted but not stored, and
// several blocks add to one count.
void CollectUpgradeFileLines(SetupDefinition& definition) {
  definition.upgradeFileLines.clear();
  int count = -1;
  bool inside = false;
  for (const auto& line : definition.lines) {
    if (ContainsNoCase(line, u"<UPGRADEFILES>")) inside = true;
    if (ContainsNoCase(line, u"</UPGRADEFILES>")) inside = false;
    if (!inside) continue;
    ++count;
    if (count >= 1 && count <= kMaxUpgradeFileLines) definition.upgradeFileLines.push_back(line);
  }
  // No UPGRADEFILES section leaves count at -1, stored as 0.
  definition.upgradeFileCount = static_cast<int16_t>(count < 0 ? 0 : count);
}

void LoadDefinition(RunContext& ctx, const OsListTest& osListMatches) {
  auto& platform = ctx.platform;
  auto& session = ctx.session;
  const std::u16string folder(WithoutTrailingBackslash(session.SourceFolder));
  // Tested and read in the same place: the source folder.
  const std::u16string filePath = folder + u"\\" + std::u16string(kDefinitionFileName);

  // The resource is read before the choice, because whether it exists is one of the facts; it is
  // moved into `stored` only when chosen.
  std::optional<Bytes> resource = platform.resources.OwnRcData(kDefinitionResourceId);
  SourceFacts facts;
  facts.resourceExists = resource.has_value();
  facts.fileExists = FileExists(ctx, filePath);
  facts.flagFileExists = FileExists(ctx, folder + u"\\" + std::u16string(kFlagFileName));
  facts.logPointerKeyExists = session.LogPointerKeyExists;
  // Matches "/PS" anywhere in the command line, in any case.
  facts.patchStub = ContainsNoCase(session.CommandLine, u"/PS");

  std::optional<Bytes> stored;
  switch (ChooseDefinitionSource(facts)) {
    case DefinitionSource::Resource: stored = std::move(resource); break;
    case DefinitionSource::File:
      try {
        // A read error leaves `stored` empty, which stops the run just below.
        stored = ReadFileBytes(ctx, filePath);
      } catch (const NumberedError&) {
      }
      break;
    case DefinitionSource::None: break;
  }
  if (!stored) FailToLoad(ctx);

  const DecodedText decoded = DecodeTextBuffer(DecByteArrayBinary(*stored, false), platform.codePages);
  SplitResult split = SplitDefinitionText(decoded.text, osListMatches);
  // Line numbers are 16-bit everywhere; a longer document cannot be used.
  if (split.kept.size() > static_cast<size_t>(kMaxDefinitionLines)) FailToLoad(ctx);

  SetupDefinition& definition = ctx.definition;
  // Resets the whole definition, so nothing from an earlier load survives.
  definition = SetupDefinition{};
  definition.TextEncoding = decoded.codePage;
  ctx.files.TextEncoding = decoded.codePage;
  definition.lines = std::move(split.kept);
  CollectUpgradeFileLines(definition);

  // "/DATDIAG2" also contains "/DATDIAG", so it writes both copies.
  if (ContainsNoCase(session.CommandLine, u"/DATDIAG")) WriteDiagnosticCopy(ctx, u"KVOset-noenc.dat", split.pieces);
  if (ContainsNoCase(session.CommandLine, u"/DATDIAG2"))
    WriteDiagnosticCopy(ctx, u"KVOset-noenc-afterprocessing.dat", definition.lines);
}

// Every marker is tested against every line, and a later match overwrites an earlier one, so the
// last opening and the last closing line win; 0 stays for a marker that never appears.
void IndexSections(SetupDefinition& definition) {
  definition.sections.fill(DefinitionSection{});
  for (int n = 1; n <= definition.LineCount(); ++n) {
    const std::u16string upper = ToUpper(TrimSpaces(definition.Line(n)));
    for (const auto& markers : kSectionMarkers) {
      auto& section = definition.sections[static_cast<size_t>(markers.section)];
      if (upper.find(markers.opening) != std::u16string::npos) section.start = static_cast<int16_t>(n);
      if (upper.find(markers.closing) != std::u16string::npos) section.end = static_cast<int16_t>(n);
    }
  }
}

void BuildSectionIndex(RunContext& ctx) {
  IndexSections(ctx.definition);
  const auto& program = ctx.definition.SectionOf(Section::ProgramInfo);
  const auto& install = ctx.definition.SectionOf(Section::Install);
  // Only presence is checked: an end before its start still passes.
  if (program.start == 0 || program.end == 0 || install.start == 0 || install.end == 0) {
    MsgBoxCustom(ctx, kMissingSections);
    StopRun(ctx, ExitCode::DefinitionFaulty);
  }
}

}  // namespace kvo
