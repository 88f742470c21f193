#include "tools/kvocheck/definition_check.h"

#include <algorithm>
#include <functional>
#include <set>

#include "definition/definition_loader.h"
#include "definition/disclaimer.h"
#include "definition/folder_setup.h"
#include "definition/install_lines.h"
#include "definition/language_loader.h"
#include "definition/program_paths.h"
#include "definition/scramble.h"
#include "definition/settings_parser.h"
#include "engine/file_install_rules.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/listing.h"
#include "engine/fs/text_codec.h"
#include "inspect/os_info.h"
#include "inspect/os_list.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/startup.h"

namespace kvo::check {

namespace {

constexpr std::u16string_view kPackageFolder = u"C:\\Users\\tester\\Downloads\\Package";
constexpr std::u16string_view kEngineName = u"setup";
// Each message traced to its line costs a search of whole engine runs; past
// this many, as compilers do, the checker gives up on the definition.
constexpr size_t kMaxLocated = 20;
constexpr std::u16string_view kTooManyErrors = u"too many errors; stopping";
// What an install section holds when the search leaves it without items, so
// that no run stops for want of them.
constexpr std::u16string_view kStandInItem = u"setup.exe <TO> <PROGRAMFOLDER>";
// The wizard's stop (26) when the information file is not in the package.
constexpr std::u16string_view kDisclaimerMissing =
    u"Error: The license/disclaimer file specified for this language cannot be found. You cannot install this "
    u"program.\r\n\r\nNote for developers: Make sure you are running your install from the created distribution "
    u"file and are not trying to just run Setup.exe by itself away from the files it needs to operate.";

struct ExampleSystem {
  std::u16string_view code;
  OsVersionReport version;
  OsVersionDetails details;
};

// One machine per release that an OS list can name; each is found by the
// engine's own list test, so that "7SP1" or "2012R2" pick what they mean.
const ExampleSystem kExampleSystems[] = {
    {u"10", {10, 0, 19045, 2, u""}, {0, 0, 0x100, 1}},
    {u"11", {10, 0, 22631, 2, u""}, {0, 0, 0x100, 1}},
    {u"XP", {5, 1, 2600, 2, u"Service Pack 3"}, {3, 0, 0x100, 1}},
    {u"VISTA", {6, 0, 6002, 2, u"Service Pack 2"}, {2, 0, 0x100, 1}},
    {u"7", {6, 1, 7600, 2, u""}, {0, 0, 0x100, 1}},
    {u"7SP1", {6, 1, 7601, 2, u"Service Pack 1"}, {1, 0, 0x100, 1}},
    {u"8", {6, 2, 9200, 2, u""}, {0, 0, 0x100, 1}},
    {u"8.1", {6, 3, 9600, 2, u""}, {0, 0, 0x100, 1}},
    {u"2003", {5, 2, 3790, 2, u"Service Pack 2"}, {2, 0, 0x110, 3}},
    {u"2008", {6, 0, 6002, 2, u"Service Pack 2"}, {2, 0, 0x110, 3}},
    {u"2008R2", {6, 1, 7601, 2, u"Service Pack 1"}, {1, 0, 0x110, 3}},
    {u"2012", {6, 2, 9200, 2, u""}, {0, 0, 0x110, 3}},
    {u"2012R2", {6, 3, 9600, 2, u""}, {0, 0, 0x110, 3}},
    {u"2016", {10, 0, 14393, 2, u""}, {0, 0, 0x110, 3}},
    {u"2019", {10, 0, 17763, 2, u""}, {0, 0, 0x110, 3}},
    {u"2022", {10, 0, 20348, 2, u""}, {0, 0, 0x110, 3}},
};

const ExampleSystem* FindExampleSystem(std::u16string_view code) {
  if (TrimSpaces(code).empty()) return &kExampleSystems[0];
  for (const auto& example : kExampleSystems) {
    fake::FakeSystemInfo system;
    system.version = example.version;
    system.details = example.details;
    OsInfo os;
    DetectOs(os, system, {});
    if (OsListMatches(os, code)) return &example;
  }
  return nullptr;
}

// The keys of the single-line sections. The engine passes over a line with
// any other key, so a misspelt key is lost without a word.
constexpr std::u16string_view kKnownKeys[] = {
    u"ACCESSOFFICEFIRSTRUN:", u"ACCESSOFFICEFIRSTRUNONUPG:", u"ACCESSTL:", u"ACLFORCE64USE:", u"ACLITEM:",
    u"ACLNOAUTORESTORE:", u"ACLSHOWERROR:", u"ADMINBYNONADMIN:", u"ADMINBYNONADMINBACKUP:",
    u"ALLOWINSTALLFILEMOVES:", u"ALLOWMULTIPLEVERSIONS:", u"ALLOWNONADMIN:", u"ALWAYSREGISTER:", u"ARPICON:",
    u"AUDIOLOOP:", u"AUDIOPLAY:", u"AUTOKEEPEXTRAFILES:", u"BYPASSADMINCHECK:", u"CPU:", u"CPUALL:",
    u"CPUCOUNT:", u"CUSTOMPREREQUISITE:", u"DESKTOPCHECKVALUE:", u"DESKTOPCHECKVISIBLE:", u"DISPLAYVERSION:",
    u"DOTNETVERSION:", u"FILETYPEASSOCIATE:", u"FLASHOCXVERSION:", u"FONTNONADMIN:", u"FORCEOLDPROGRESSBAR:",
    u"FORCESHELLUPDATE:", u"GUITYPE:", u"HD:", u"HIRESOLUTIONSCALE:", u"IEVERSION:", u"INITIALBASEPATH:",
    u"INITIALFOLDER:", u"INSTALLAS64BIT:", u"INSTALLINTERMEDIARY:", u"INSTALLIU:", u"INSTDIAG:",
    u"KEEPLOGFILE:", u"LINKUACADMIN:", u"LINKUACMETHOD:", u"LONGPATHINSTALL:", u"MODIFYRIGHTS:",
    u"MSGONFOLDERCHANGE:", u"MSGONSTARTUP:", u"MSGONSUCCESSEND:", u"NABYPASSCHECKS:", u"NAME:",
    u"NANOUPGRADEADMIN:", u"NOINSTALLOS:", u"NOLIMITOS:", u"NOSYSTEMRESTORE:", u"NOVIRTUALSTOREPROCESS:",
    u"NOWRITEKVOFILES:", u"OPENPROGRAM:", u"OPENREADME:", u"OPENURLINSTALL:", u"OPENURLUNINSTALL:", u"OSDIAG:",
    u"OVERRIDEOPERATION:", u"PATCH5XFORMATFLAG:", u"PATCHINFO:", u"PATCHNOUNINSTALLLINK:", u"PATCHTHIS:",
    u"PROCESSCLOSEALL:", u"PROCESSCLOSEMODE:", u"PROCESSREGISTRYAS64BIT:", u"PROGRAMFOLDEROVERWRITE:",
    u"PROGRAMSCHECKVALUE:", u"PROGRAMSCHECKVISIBLE:", u"PROVIDEDURLACCESS:", u"PROVIDEDURLACCESSWEBROOT:",
    u"PROVIDEDURLMAIN:", u"PROVIDEDURLWEBROOT:", u"PUBLISHER:", u"PUBLISHERURL:", u"RAM:", u"REBOOT:",
    u"REQUIRESELEVATEDADMIN:", u"SETINSTALLEDPATCH:", u"SETINSTALLEDPATCHIFEXIST:", u"SHOWANIMATION:",
    u"SHOWLINKCHANGEOPTION:", u"SHOWPROGRESSBAR:", u"SHOWSUCCESSFUL:", u"SHOWTASKPROGRESSBAR:", u"SHOWWELCOME:",
    u"STARTMENUCHECKVALUE:", u"STARTMENUCHECKVISIBLE:", u"SUPPORTURL:", u"TASKSCHEDULERITEM:",
    u"TREATADMINASNONADMIN:", u"TYPE:", u"UNINSTALLSHELLREFRESH:", u"UNINSTALLSUPPORT:", u"UNINSTDIAG:",
    u"UPDATECLOSEPROCESS:", u"UPGRADEFOLDERMODE:", u"UPGRADEFORCECOPY:", u"UPGRADELEAVEOLD:",
    u"UPGRADELEAVEOLDREGISTRY:", u"UPGRADEREMOVEOFB:", u"UPGRADETHIS:", u"USELANGUAGE:", u"VERSION:",
    u"VIDEOBIT:", u"VIDEORES:", u"WELCOMEVERSION:", u"WIZARDLEFTIMAGE:", u"WIZARDSMALLIMAGE:",
};

// A DISCLAIMER line "LANGUAGE<USE>file", split as the engine splits it.
struct LanguageFile {
  std::u16string_view language;
  std::u16string_view file;
};

std::optional<LanguageFile> LanguageFileOf(std::u16string_view line) {
  constexpr std::u16string_view kUse = u"<USE>";
  const std::u16string_view trimmed = TrimSpaces(line);
  const size_t at = FindNoCase(trimmed, kUse);
  if (at == std::u16string_view::npos) return std::nullopt;
  return LanguageFile{TrimSpaces(trimmed.substr(0, at)), TrimSpaces(trimmed.substr(at + kUse.size()))};
}

// Lines inside these are the blocks' own, not settings.
constexpr std::pair<std::u16string_view, std::u16string_view> kBlocks[] = {
    {u"CUSTOMPREREQUISITE:", u"/CUSTOMPREREQUISITE"},
    {u"TASKSCHEDULERITEM:", u"/TASKSCHEDULERITEM"},
    {u"ACLITEM:", u"/ACLITEM"},
};

// Where the engine was when it stopped.
enum class Stage { Loading, Indexing, Reading };

struct Outcome {
  std::vector<std::u16string> messages;  // every box, in order
  bool stopped = false;
  Stage stage = Stage::Reading;
};

class Machine {
 public:
  Machine(const CheckInput& input, const ExampleSystem& system) : input_(input), system_(system) {}

  // Runs the engine's start-up over `stored` as far as the definition goes:
  // loading, both settings passes with every section reader, the folder
  // tokens and the program folder. `inspect` sees the run when it got through.
  Outcome Run(const Bytes& stored, bool withPackage, const std::function<void(RunContext&)>& inspect = {}) const {
    fake::FakePlatform machine;
    machine.system.version = system_.version;
    machine.system.details = system_.details;
    machine.resources.rcData[17] = stored;
    machine.resources.rcData[kLanguageResourceId] = input_.languageFile;
    const std::u16string engine = std::u16string(kPackageFolder) + u"\\" + std::u16string(kEngineName) + u".exe";
    machine.process.modulePath = engine;
    machine.process.commandLine = u"\"" + engine + u"\"";
    if (!input_.language.empty()) machine.process.commandLine += u" /LANGFORCE:" + input_.language;
    machine.process.currentDirectory = std::u16string(kPackageFolder);
    machine.files.AddFile(engine, {});
    if (withPackage) {
      for (const auto& entry : input_.package) {
        const std::u16string path = InFolder(kPackageFolder, entry.path);
        if (entry.folder) machine.files.AddFolder(path);
        else machine.files.AddFile(path, {});
      }
    }

    Outcome outcome;
    RunContext ctx(machine.Get());
    auto& s = ctx.session;
    try {
      s.TempFolder = WithoutTrailingBackslash(machine.folders.Temp());
      s.WindowsFolder = WithoutTrailingBackslash(machine.folders.Windows());
      s.SystemFolder = WithoutTrailingBackslash(machine.folders.System());
      DetectOs(ctx.os, machine.system, {});
      LoadLanguage(ctx, u"");
      s.EngineFolder = std::u16string(kPackageFolder);
      s.EngineExeName = std::u16string(kEngineName);
      PrepareCommandLine(ctx);
      outcome.stage = Stage::Loading;
      LoadDefinition(ctx, [&ctx](std::u16string_view list) { return OsListMatches(ctx.os, list); });
      outcome.stage = Stage::Indexing;
      BuildSectionIndex(ctx);
      outcome.stage = Stage::Reading;
      ParseSettings(ctx, SettingsPass::First);
      LoadConfiguredLanguage(ctx);
      SetupFolders(ctx);
      MainInitialisation(ctx);
      ResolveProgramPaths(ctx, ProgramPathsPass::Program, {s.DefaultInstallFolder, {}, {}});
      if (inspect) inspect(ctx);
    } catch (const RunStopped&) {
      outcome.stopped = true;
    } catch (const std::exception&) {
      // The engine's own top level would turn this into its "unknown error"
      // stop; the checker says so rather than end.
      outcome.stopped = true;
      MessageRequest stop;
      stop.text = u"Setup stopped on an unexpected failure while reading the definition.";
      machine.dialogs.shown.push_back(stop);
    }
    for (const auto& shown : machine.dialogs.shown) outcome.messages.push_back(shown.text);
    return outcome;
  }

 private:
  const CheckInput& input_;
  const ExampleSystem& system_;
};

// A line that the search leaves out of a run altogether, where a blank line
// would still cost the run its time. No kept line holds a line feed.
const std::u16string kLeftOut = u"\n";

// The kept lines again as a stored definition that the loader reads back
// unchanged: no kept line is a conditional marker.
Bytes Store(const std::vector<std::u16string>& lines) {
  std::string text = "\xEF\xBB\xBF";
  for (const auto& line : lines)
    if (line != kLeftOut) text += ToUtf8(line) + "\n";
  return Bytes(text.begin(), text.end());
}

// The stored definition's line of each kept line. The conditional blocks
// depend only on the marker lines, so every other piece is replaced by its
// own number and the split tells which survive.
std::vector<int> StoredLineNumbers(const Bytes& stored, const OsInfo& os, const CodePages& codePages) {
  const DecodedText decoded = DecodeTextBuffer(DecByteArrayBinary(stored, false), codePages);
  std::u16string numbered;
  int number = 0;
  size_t start = 0;
  for (size_t lf = decoded.text.find(u'\n'); lf != std::u16string::npos; start = lf + 1, lf = decoded.text.find(u'\n', start)) {
    const std::u16string_view piece = std::u16string_view(decoded.text).substr(start, lf - start);
    const std::u16string upper = ToUpper(TrimSpaces(piece));
    ++number;
    const bool marker = upper.starts_with(u"IFCONDITION:") || upper.find(u"/IFCONDITION") != std::u16string::npos;
    numbered += (marker ? std::u16string(piece) : Decimal(number)) + u"\n";
  }
  std::vector<int> lines;
  for (const auto& kept : SplitDefinitionText(numbered, [&os](std::u16string_view list) {
         return OsListMatches(os, list);
       }).kept)
    lines.push_back(std::stoi(ToUtf8(kept)));
  return lines;
}

// The sections in the reverse of the order in which they are read: a stop
// comes from the last section read, the sections before only feed it.
constexpr Section kReadingOrderReversed[] = {
    Section::Links,        Section::UninstallRunPrograms, Section::RunPrograms,  Section::UninstallFiles,
    Section::UninstallRegistry, Section::Registry,        Section::Install,      Section::PublisherInfo,
    Section::Miscellaneous, Section::MsgOnSuccessEnd,     Section::MsgOnFolderChange, Section::MsgOnStartup,
    Section::Gui,          Section::Prerequisites,        Section::ProgramInfo,
};

class Checker {
 public:
  Checker(const CheckInput& input, const ExampleSystem& system, std::function<bool(std::u16string_view)> known)
      : input_(input), machine_(input, system), known_(std::move(known)) {}

  std::vector<Finding> Run() {
    const Outcome first = machine_.Run(input_.definition, false);
    if (first.stopped && first.stage == Stage::Loading) {
      Report(0, Severity::Error, first.messages);
      return findings_;
    }
    LoadLines();
    std::set<std::u16string> warned;
    for (size_t located = 0;;) {
      const Outcome outcome = machine_.Run(Store(lines_), false);
      const size_t told = outcome.messages.size() - (outcome.stopped && !outcome.messages.empty() ? 1 : 0);
      for (size_t k = 0; k < told; ++k) {
        if (!warned.insert(outcome.messages[k]).second) continue;
        if (located++ == kMaxLocated) return TooManyErrors();
        const int line = Locate(outcome.messages[k], false);
        Add(line != 0 ? BlockOpening(line) : MissingSomething(), Severity::Warning, outcome.messages[k]);
      }
      if (!outcome.stopped) break;
      const std::u16string stop = outcome.messages.empty() ? u"Setup stopped." : outcome.messages.back();
      if (outcome.stage == Stage::Indexing) {
        Add(UnclosedRequiredSection(), Severity::Error, stop);
        return findings_;
      }
      if (StopsForWantOfItems(stop)) {
        Add(Indexed(lines_).SectionOf(Section::Install).start, Severity::Error, stop);
        return findings_;
      }
      if (located++ == kMaxLocated) return TooManyErrors();
      const int line = Locate(stop, true);
      // A stop that no line brings about cannot be stepped over.
      if (line == 0) {
        Add(MissingSomething(), Severity::Error, stop);
        return findings_;
      }
      const int opening = BlockOpening(line);
      Add(opening, Severity::Error, stop);
      for (int n = opening; n <= line; ++n) lines_[static_cast<size_t>(n - 1)].clear();
    }
    CheckKeys();
    CheckLanguages();
    CheckPackage();
    return findings_;
  }

 private:
  // The kept lines as the loader makes them, and their place in the file.
  void LoadLines() {
    fake::FakePlatform reader;
    reader.resources.rcData[17] = input_.definition;
    RunContext ctx(reader.Get());
    ctx.session.SourceFolder = std::u16string(kPackageFolder);
    DetectOs(ctx.os, SystemOf(reader), {});
    try {
      LoadDefinition(ctx, [&ctx](std::u16string_view list) { return OsListMatches(ctx.os, list); });
    } catch (const RunStopped&) {
    }
    lines_ = ctx.definition.lines;
    loaded_ = lines_;
    stored_ = StoredLineNumbers(input_.definition, ctx.os, reader.codePages);
  }

  fake::FakeSystemInfo& SystemOf(fake::FakePlatform& machine) const {
    const ExampleSystem* system = FindExampleSystem(input_.os);
    machine.system.version = system->version;
    machine.system.details = system->details;
    return machine.system;
  }

  SetupDefinition Indexed(const std::vector<std::u16string>& lines) const {
    SetupDefinition definition;
    definition.lines = lines;
    IndexSections(definition);
    return definition;
  }

  bool Reproduces(const std::vector<std::u16string>& lines, const std::u16string& message, bool stop) const {
    const Outcome outcome = machine_.Run(Store(lines), false);
    if (stop) return outcome.stopped && !outcome.messages.empty() && outcome.messages.back() == message;
    return std::find(outcome.messages.begin(), outcome.messages.end(), message) != outcome.messages.end();
  }

  std::vector<Finding> TooManyErrors() {
    Add(0, Severity::Error, std::u16string(kTooManyErrors));
    return findings_;
  }

  // The kept line that brings `message` about: the section whose emptying
  // makes it go, then the first line of that section that, with the lines
  // before it, brings it again. 0 when no section's lines do.
  int Locate(const std::u16string& message, bool stop) const {
    // Sections read after the one at fault only make each run longer; the
    // search first drops them, and keeps them only when that finds nothing.
    if (const int line = Locate(message, stop, true)) return line;
    return Locate(message, stop, false);
  }

  int Locate(const std::u16string& message, bool stop, bool dropPassedOver) const {
    const SetupDefinition definition = Indexed(lines_);
    std::vector<std::u16string> searched = lines_;
    for (const Section section : kReadingOrderReversed) {
      const DefinitionSection bounds = definition.SectionOf(section);
      if (bounds.start == 0 || bounds.end <= bounds.start + 1) continue;
      const auto keepingFirst = [&](int count) {
        std::vector<std::u16string> lines = searched;
        for (int n = bounds.start + 1 + count; n < bounds.end; ++n) lines[static_cast<size_t>(n - 1)] = kLeftOut;
        if (section == Section::Install && !HoldsItem(lines, bounds))
          lines[static_cast<size_t>(bounds.start)] = kStandInItem;
        return lines;
      };
      if (std::vector<std::u16string> emptied = keepingFirst(0); Reproduces(emptied, message, stop)) {
        if (dropPassedOver) searched = std::move(emptied);
        continue;
      }
      int low = 1, high = bounds.end - bounds.start - 1;
      while (low < high) {
        const int middle = low + (high - low) / 2;
        if (Reproduces(keepingFirst(middle), message, stop)) high = middle;
        else low = middle + 1;
      }
      return bounds.start + low;
    }
    return 0;
  }

  // A statement block's lines bring a stop about only once its closing line
  // is there, so that is where the search ends; the block is at fault. The
  // line that opens the block that `line` closes, else `line`.
  int BlockOpening(int line) const {
    const SetupDefinition definition = Indexed(lines_);
    for (const Section section : {Section::Prerequisites, Section::Miscellaneous}) {
      const DefinitionSection bounds = definition.SectionOf(section);
      if (line <= bounds.start || line >= bounds.end) continue;
      int opening = 0;
      std::u16string_view closing;
      for (int n = bounds.start + 1; n <= line; ++n) {
        const std::u16string upper = ToUpper(TrimSpaces(definition.Line(n)));
        if (!closing.empty()) {
          if (upper.find(closing) == std::u16string::npos) continue;
          if (n == line) return opening;
          closing = {};
          continue;
        }
        for (const auto& [start, end] : kBlocks)
          if (upper.find(start) != std::u16string::npos) {
            closing = end;
            opening = n;
          }
      }
    }
    return line;
  }

  static bool HoldsItem(const std::vector<std::u16string>& lines, DefinitionSection install) {
    for (int n = install.start + 1; n < install.end; ++n)
      if (ContainsNoCase(lines[static_cast<size_t>(n - 1)], u"<TO>")) return true;
    return false;
  }

  // Something missing rather than something written: the install section
  // when it names no file, else the program's own section.
  int MissingSomething() const {
    const SetupDefinition definition = Indexed(lines_);
    const DefinitionSection install = definition.SectionOf(Section::Install);
    bool installsSomething = false;
    for (int n = install.start + 1; n < install.end; ++n) installsSomething |= ContainsNoCase(definition.Line(n), u"<TO>");
    return installsSomething ? definition.SectionOf(Section::ProgramInfo).start : install.start;
  }

  // An install section without a single item stops the run; the lines
  // before it only feed that stop.
  bool StopsForWantOfItems(const std::u16string& stop) const {
    const DefinitionSection install = Indexed(lines_).SectionOf(Section::Install);
    if (HoldsItem(lines_, install)) return false;
    if (install.end <= install.start + 1) return true;
    std::vector<std::u16string> lines = lines_;
    lines[static_cast<size_t>(install.start)] = kStandInItem;
    return !Reproduces(lines, stop, true);
  }

  int UnclosedRequiredSection() const {
    const SetupDefinition definition = Indexed(lines_);
    for (const Section section : {Section::ProgramInfo, Section::Install}) {
      const DefinitionSection bounds = definition.SectionOf(section);
      if (bounds.start != 0 && bounds.end == 0) return bounds.start;
      if (bounds.start == 0 && bounds.end != 0) return bounds.end;
    }
    return 0;
  }

  // Read as loaded: the body of a block whose opening line was a stop is
  // still the block's, not settings.
  void CheckKeys() {
    const SetupDefinition definition = Indexed(loaded_);
    std::vector<bool> messageLine(lines_.size() + 1, false);
    for (const Section block : {Section::MsgOnStartup, Section::MsgOnFolderChange, Section::MsgOnSuccessEnd}) {
      const DefinitionSection bounds = definition.SectionOf(block);
      if (bounds.start == 0 || bounds.end == 0) continue;
      for (int n = bounds.start + 1; n < bounds.end; ++n) messageLine[static_cast<size_t>(n)] = true;
    }
    for (const Section section :
         {Section::ProgramInfo, Section::Prerequisites, Section::Gui, Section::Miscellaneous, Section::PublisherInfo}) {
      const DefinitionSection bounds = definition.SectionOf(section);
      if (bounds.start == 0 || bounds.end == 0) continue;
      std::u16string_view closing;
      for (int n = bounds.start + 1; n < bounds.end; ++n) {
        const std::u16string upper = ToUpper(TrimSpaces(definition.Line(n)));
        if (!closing.empty()) {
          if (upper.find(closing) != std::u16string::npos) closing = {};
          continue;
        }
        for (const auto& [start, end] : kBlocks)
          if (upper.find(start) != std::u16string::npos) closing = end;
        if (!closing.empty() || messageLine[static_cast<size_t>(n)]) continue;
        size_t colon = 0;
        while (colon < upper.size() && ((upper[colon] >= u'A' && upper[colon] <= u'Z') ||
                                        (upper[colon] >= u'0' && upper[colon] <= u'9') || upper[colon] == u'_'))
          ++colon;
        if (colon == 0 || colon >= upper.size() || upper[colon] != u':') continue;
        const bool known = std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys), [&](std::u16string_view key) {
          return FindKey(upper, key, false) != std::u16string::npos;
        });
        if (!known)
          Add(n, Severity::Error, u"Unknown key " + upper.substr(0, colon + 1) +
                                      u" - Setup passes this line over.");
      }
    }
  }

  // The engine quietly takes the system's language for a name that its
  // language file lacks, and never shows a file named for such a language;
  // the author meant another.
  void CheckLanguages() {
    const SetupDefinition definition = Indexed(lines_);
    const DefinitionSection gui = definition.SectionOf(Section::Gui);
    constexpr std::u16string_view kKey = u"USELANGUAGE:";
    for (int n = gui.start + 1; gui.end != 0 && n < gui.end; ++n) {
      const std::u16string_view trimmed = TrimSpaces(definition.Line(n));
      const size_t at = FindKey(ToUpper(trimmed), kKey, false);
      if (at == std::u16string::npos) continue;
      const std::u16string_view name = TrimSpaces(trimmed.substr(at + kKey.size()));
      if (name.empty() || EqualsNoCase(name, u"AUTO") || known_(name)) continue;
      Add(n, Severity::Error, u"USELANGUAGE: the engine's language file has no language " + std::u16string(name) + u".");
    }
    const DefinitionSection disclaimer = definition.SectionOf(Section::Disclaimer);
    for (int n = disclaimer.start + 1; disclaimer.end != 0 && n < disclaimer.end; ++n) {
      const auto use = LanguageFileOf(definition.Line(n));
      if (!use || EqualsNoCase(use->language, u"DEFAULT") || known_(use->language)) continue;
      Add(n, Severity::Error,
          u"DISCLAIMER: the engine's language file has no language " + std::u16string(use->language) + u".");
    }
  }

  // Every source that an install line names, and every file that the
  // DISCLAIMER section names for a language, must be in the package.
  void CheckPackage() {
    machine_.Run(Store(lines_), true, [this](RunContext& ctx) {
      CheckInstallSources(ctx);
      CheckDisclaimerFiles(ctx);
    });
  }

  void CheckInstallSources(RunContext& ctx) {
    const SetupDefinition& definition = ctx.definition;
    const DefinitionSection install = definition.SectionOf(Section::Install);
    const InstallLineContext context{ctx.session.SourceFolder, ctx.session.SystemFolder, u"",
                                     HasSwitch(ctx.session.CommandLine, Switch::NoErrorFile)};
    std::vector<std::u16string_view> lines;
    for (int n = install.start + 1; n < install.end; ++n) lines.push_back(definition.Line(n));
    // The section read whole gives each item its error mode; read line by
    // line it tells which line made which item.
    const std::vector<FileInstallItem> items = ParseInstallLines(lines, context).items;
    size_t next = 0;
    for (size_t k = 0; k < lines.size() && next < items.size(); ++k)
      if (!ParseInstallLines({lines[k]}, context).items.empty())
        CheckSource(ctx, install.start + 1 + static_cast<int>(k), items[next++]);
  }

  // An interactive run on a system of that language stops on the missing
  // file; a silent one never looks.
  void CheckDisclaimerFiles(RunContext& ctx) {
    const SetupDefinition& definition = ctx.definition;
    const DefinitionSection disclaimer = definition.SectionOf(Section::Disclaimer);
    for (int n = disclaimer.start + 1; disclaimer.end != 0 && n < disclaimer.end; ++n) {
      const auto use = LanguageFileOf(definition.Line(n));
      if (!use || use->file.empty()) continue;
      if (!FileExists(ctx, DisclaimerFilePath(ctx.session.SourceFolder, use->file)))
        Add(n, Severity::Error, std::u16string(kDisclaimerMissing));
    }
  }

  void CheckSource(RunContext& ctx, int line, const FileInstallItem& item) {
    const Severity severity = item.ErrorGenerate != 0 ? Severity::Error : Severity::Warning;
    PathParts source = SplitAtLastBackslash(item.SourcePath);
    const size_t recursive = FindNoCase(source.name, u"<RECURSIVE>");
    if (recursive != std::u16string::npos) source.name.erase(recursive);
    const auto shown = [&](std::u16string_view path) {
      const std::u16string folder = std::u16string(kPackageFolder) + u"\\";
      return StartsWithNoCase(path, folder) ? std::u16string(path.substr(folder.size())) : std::u16string(path);
    };
    if (!IsPattern(source.name) && recursive == std::u16string::npos) {
      if (!FileExists(ctx, item.SourcePath))
        Add(line, severity, u"ERROR: The source file " + shown(item.SourcePath) + u" is not in the package - NOT copied.");
      return;
    }
    if (!FolderExists(ctx, source.folder)) {
      Add(line, severity, u"ERROR: The source folder " + shown(source.folder) + u" does not exist - NOT copied.");
      return;
    }
    const auto folders = ListFolderTree(ctx, source.folder, source.name, recursive != std::u16string::npos,
                                        kMaxFoundFiles, kMaxFoundFolders);
    const bool any = std::any_of(folders.begin(), folders.end(), [](const ListedFolder& f) { return !f.files.empty(); });
    if (!any)
      Add(line, Severity::Warning, u"No file in " + shown(source.folder) + u" matches " + source.name +
                                       u" - the line installs nothing.");
  }

  void Report(int keptLine, Severity severity, const std::vector<std::u16string>& messages) {
    Add(keptLine, severity, messages.empty() ? u"Setup stopped." : messages.back());
  }

  void Add(int keptLine, Severity severity, const std::u16string& text) {
    const int line = keptLine >= 1 && static_cast<size_t>(keptLine) <= stored_.size()
                         ? stored_[static_cast<size_t>(keptLine - 1)]
                         : 0;
    findings_.push_back({line, severity, text});
  }

  const CheckInput& input_;
  Machine machine_;
  std::function<bool(std::u16string_view)> known_;
  std::vector<std::u16string> loaded_;
  std::vector<std::u16string> lines_;  // the loaded ones less each stop found
  std::vector<int> stored_;
  std::vector<Finding> findings_;
};

std::vector<std::u16string> LanguageNames(const Bytes& languageFile) {
  fake::FakeCodePages codePages;
  const DecodedText decoded = DecodeTextBuffer(languageFile, codePages);
  std::vector<std::u16string> names;
  for (const auto& record : ReadLanguageRecords(LanguageLines(decoded.text)).records) names.push_back(record.name);
  return names;
}

}  // namespace

std::vector<std::u16string> ExampleSystems() {
  std::vector<std::u16string> codes;
  for (const auto& example : kExampleSystems) codes.emplace_back(example.code);
  return codes;
}

std::optional<std::vector<Finding>> CheckDefinition(const CheckInput& input, std::u16string* usageProblem) {
  const auto refuse = [&](std::u16string text) -> std::optional<std::vector<Finding>> {
    if (usageProblem) *usageProblem = std::move(text);
    return std::nullopt;
  };
  const ExampleSystem* system = FindExampleSystem(input.os);
  if (!system) return refuse(u"no example machine runs the system " + input.os);
  const std::vector<std::u16string> names = LanguageNames(input.languageFile);
  const auto known = [&](std::u16string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const auto& n) { return EqualsNoCase(n, TrimSpaces(name)); });
  };
  if (!input.language.empty() && !known(input.language))
    return refuse(u"the engine's language file has no language " + input.language);

  return Checker(input, *system, known).Run();
}

std::u16string FormatFinding(std::u16string_view file, const Finding& finding) {
  std::u16string text(file);
  if (finding.line > 0) text += u":" + Decimal(finding.line);
  text += finding.severity == Severity::Error ? u": error: " : u": warning: ";
  // One finding, one line: a message box's line breaks become a blank.
  for (size_t k = 0; k < finding.text.size(); ++k) {
    const bool lineBreak = finding.text[k] == u'\r' || finding.text[k] == u'\n';
    if (!lineBreak) text += finding.text[k];
    else if (!text.ends_with(u' ')) text += u' ';
  }
  return text;
}

}  // namespace kvo::check
