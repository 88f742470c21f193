/*
 * Runs the checker from the command line against files on the host. It parses the arguments, then
 * finds the definition, either a file given directly or KVOset.dat inside a given folder. It reads
 * the definition, lists the package folder beside it and passes both, with the built-in language
 * file, to CheckDefinition. Each finding is printed to stdout, and the exit code reports the worst
 * outcome.
 */
#include "tools/kvocheck/kvocheck.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "tools/kvocheck/definition_check.h"
#include "tools/kvocheck/language_file.h"

namespace kvo::check {

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: kvocheck [--language NAME] [--os CODE] [--strict] PACKAGE_FOLDER_OR_DEFINITION\n";
// A definition is a few thousand lines; a file far beyond that is no
// definition, and the engine could not hold it either.
constexpr uintmax_t kMaxDefinitionBytes = 64u << 20;
// Caps the package listing so a huge tree cannot grow the entry list without end; entries past the
// cap are left out.
constexpr size_t kMaxPackageEntries = 200'000;

void Print(FILE* to, std::u16string_view text) {
  const std::string bytes = ToUtf8(text) + "\n";
  fwrite(bytes.data(), 1, bytes.size(), to);
}

// Usage problems go to stderr and return 2, the same code that errors in the definition give.
int Refuse(std::u16string_view text) {
  Print(stderr, u"kvocheck: " + std::u16string(text));
  fputs(kUsage, stderr);
  return 2;
}

// The definition in a package folder: "KVOset.dat" in any letter case.
std::optional<fs::path> DefinitionIn(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (EqualsNoCase(entry.path().filename().u16string(), u"KVOset.dat")) return entry.path();
  return std::nullopt;
}

std::vector<PackageEntry> PackageEntries(const fs::path& folder) {
  std::vector<PackageEntry> entries;
  std::error_code error;
  // The error_code overloads and skip_permission_denied keep a bad folder from throwing; on an
  // error the loop stops with what it has listed so far.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
  for (; !error && it != end && entries.size() < kMaxPackageEntries; it.increment(error)) {
    // For example "sub/a.txt" becomes "sub\a.txt", the form PackageEntry expects.
    std::u16string relative = it->path().lexically_relative(folder).u16string();
    for (auto& c : relative)
      if (c == u'/') c = u'\\';
    entries.push_back({relative, it->is_directory(error)});
  }
  return entries;
}

}  // namespace

int KvoCheckMain(const std::vector<std::u16string>& args) {
  CheckInput input;
  bool strict = false;
  std::optional<fs::path> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // A value flag given last has no value, so it falls through to the refusal.
    if (arg == u"--language" && hasValue) input.language = args[++i];
    else if (arg == u"--os" && hasValue) input.os = args[++i];
    else if (arg == u"--strict") strict = true;
    else if (!arg.starts_with(u"--") && !given) given = fs::path(arg);
    else return Refuse(u"cannot use the argument " + arg);
  }
  if (!given) return Refuse(u"no package folder or definition given");

  std::error_code error;
  fs::path definition = *given;
  // A bare file name has an empty parent, which is replaced by "." below.
  fs::path folder = given->parent_path();
  if (fs::is_directory(*given, error)) {
    folder = *given;
    const auto found = DefinitionIn(folder);
    if (!found) return Refuse(u"no KVOset.dat in " + given->u16string());
    definition = *found;
  }
  if (folder.empty()) folder = ".";
  const uintmax_t size = fs::file_size(definition, error);
  if (error || !fs::is_regular_file(definition, error)) return Refuse(u"cannot read " + definition.u16string());
  // An oversized file is reported as a finding on stdout, not as a refusal, but it still exits
  // with 2.
  if (size > kMaxDefinitionBytes) {
    Print(stdout, FormatFinding(definition.u16string(), {0, Severity::Error, u"The file is too large for a setup definition."}));
    return 2;
  }
  std::ifstream file(definition, std::ios::binary);
  input.definition.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves the stream failed without reaching end of file, so it is
  // refused here.
  if (!file && !file.eof()) return Refuse(u"cannot read " + definition.u16string());
  input.package = PackageEntries(folder);
  input.languageFile = EngineLanguageFile();

  std::u16string problem;
  const auto findings = CheckDefinition(input, &problem);
  // nullopt means an unknown OS code or language, and CheckDefinition explains which in problem.
  if (!findings) return Refuse(problem);
  bool errors = false, warnings = false;
  for (const auto& finding : *findings) {
    Print(stdout, FormatFinding(definition.u16string(), finding));
    (finding.severity == Severity::Error ? errors : warnings) = true;
  }
  return errors ? 2 : (warnings && strict) ? 1 : 0;
}

}  // namespace kvo::check
