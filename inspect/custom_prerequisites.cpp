/*
 * Evaluates the definition's custom prerequisites. For each record a Check runs its checker
 * programs, then its file conditions, then its registry conditions, feeding each result into
 * After, so that AND mode (ModeToUse 0) stops the file and registry checks at the first failure
 * and OR mode (1) at the first pass; the verdict goes into the record's Failed and the log text
 * into CheckLog. Checker programs run from a private copy in the temp folder and answer through
 * result files there; file checks may switch 64-bit file-system redirection through
 * RedirectionSwitch, which puts it back when the check ends. CheckCustomPrerequisites runs every
 * record with full logging, or reruns one record by its 1-based index without logging, and turns
 * redirection failures and other exceptions into a stopped run.
 */
#include "inspect/custom_prerequisites.h"

#include <algorithm>

#include "definition/language_text.h"
#include "definition/value_forms.h"
#include "engine/fs/file_layer.h"
#include "engine/fs/numbered_error.h"
#include "engine/install_log.h"
#include "engine/version_resource.h"
#include "engine/versions.h"
#include "inspect/user_registry.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"

namespace kvo {

namespace {

// A checker reports failure by leaving the first file; the second is read only for special flags 2
// and 3 and carries extra facts.
constexpr std::u16string_view kResult1 = u"kvosetup-ret1.dat";
constexpr std::u16string_view kResult2 = u"kvosetup-ret2.dat";
// A result file is a few lines; anything larger is not one.
constexpr int64_t kMaxResultFileBytes = 64 * 1024;
// Checker folders are tried in the temp folder as prefix plus 1 up to 500, and the first one that
// can be created is used.
constexpr std::u16string_view kCheckerFolderPrefix = u"KVOCHK-";
constexpr int kMaxCheckerFolders = 500;

// Stops the run: redirection could not be switched as a check needs.
struct RedirectionFault {
  std::u16string logLine;
  std::u16string reason;
};

// One record's evaluation; the three flags carry the AND/OR state across all its checks, so a
// Check serves a single Run.
class Check {
 public:
  Check(RunContext& ctx, CustomPrerequisite& record, bool full, bool redirectionOff)
      : ctx_(ctx), r_(record), full_(full), redirectionOff_(redirectionOff) {}

  bool Run();

 private:
  // Lines are joined with CRLF; in the quiet rerun nothing is logged at all.
  void Log(std::u16string_view line) {
    if (!full_) return;
    if (!r_.CheckLog.empty()) r_.CheckLog += u"\r\n";
    r_.CheckLog += line;
  }
  // In OR mode the first pass clears every earlier failure and marks the record satisfied, e.g.
  // fail, fail, pass ends with the record passed.
  void After(bool failed) {
    if (failed) failedSoFar_ = true;
    else somePassed_ = true;
    if (r_.ModeToUse == 1 && somePassed_) {
      failedSoFar_ = false;
      satisfied_ = true;
    }
  }
  // Consulted by the file and registry loops only; the checker programs always all run.
  bool MayGoOn() const { return !satisfied_ && !(r_.ModeToUse == 0 && failedSoFar_); }

  void RunChecker(size_t k);
  std::optional<bool> FileCheck(std::u16string_view entry);
  bool FileAttempt(const FileCondition& condition, std::u16string path, int which);
  bool RegistryCheck(size_t k);
  bool KeyExistsOrGreater(RegistryRoot root, std::u16string_view subKey, std::u16string_view rootName,
                          RegistryView view);

  bool Is64() const { return ctx_.os.Is64BitOs; }
  // True only for a 64-bit install on a 64-bit system; the system-folder tokens and redirection
  // switches below follow it.
  bool Install64() const { return ctx_.settings.INSTALLAS64BIT && ctx_.os.Is64BitOs; }

  RunContext& ctx_;
  CustomPrerequisite& r_;
  bool full_;
  bool redirectionOff_;
  bool failedSoFar_ = false;
  bool somePassed_ = false;
  bool satisfied_ = false;
};

// Splits on LF and drops one CR per line; a trailing newline gives no empty last line and empty
// text gives no lines.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines of a result file; nullopt when it cannot be read or is too large
// to be one.
std::optional<std::vector<std::u16string>> ReadResultFile(RunContext& ctx, std::u16string_view path) {
  try {
    const int64_t size = GetFileSize(ctx, path);
    // A negative size (unknown) or one over kMaxResultFileBytes gives nullopt without reading;
    // read errors thrown as NumberedError do too.
    if (size < 0 || size > kMaxResultFileBytes) return std::nullopt;
    return SplitLines(GetContents(ctx, path, codepage::kDefault).text);
  } catch (const NumberedError&) {
    return std::nullopt;
  }
}

// Lines are numbered from 1; a number past the end gives an empty text.
std::u16string Line(const std::vector<std::u16string>& lines, size_t number) {
  return number <= lines.size() ? lines[number - 1] : std::u16string();
}

// Switching redirection for one check, put back when the check ends, however
// it ends.
class RedirectionSwitch {
 public:
  // Holds a reference to the caller's flag, so the flag always shows the current state; was_ is
  // the state at construction and the target of every restore.
  RedirectionSwitch(RunContext& ctx, bool& off) : ctx_(ctx), off_(off), was_(off) {}
  // Restores on every exit, including a RedirectionFault thrown out of FileCheck; a failure here
  // cannot be reported to the caller.
  ~RedirectionSwitch() {
    if (off_ == was_) return;
    const bool ok = was_ ? ctx_.platform.system.DisableRedirection() : ctx_.platform.system.RevertRedirection();
    off_ = was_;
    if (!ok) failedBack_ = true;
  }
  RedirectionSwitch(const RedirectionSwitch&) = delete;
  RedirectionSwitch& operator=(const RedirectionSwitch&) = delete;

  // Switches to `off`; false when the system refuses.
  bool Set(bool off) {
    // A no-op when already in the requested state; the flag changes only when the system agrees.
    if (off_ == off) return true;
    const bool ok = off ? ctx_.platform.system.DisableRedirection() : ctx_.platform.system.RevertRedirection();
    if (ok) off_ = off;
    return ok;
  }
  // Puts the state back now; false when the system refuses.
  bool Restore() {
    if (off_ == was_) return true;
    const bool ok = was_ ? ctx_.platform.system.DisableRedirection() : ctx_.platform.system.RevertRedirection();
    if (ok) off_ = was_;
    return ok;
  }
  bool WasOff() const { return was_; }

 private:
  RunContext& ctx_;
  bool& off_;
  bool was_;
  bool failedBack_ = false;
};

// Only the first match, found without regard to case, is replaced; text without the token comes
// back unchanged.
std::u16string ReplaceNoCase(std::u16string text, std::u16string_view token, std::u16string_view by) {
  const size_t at = FindNoCase(text, token);
  if (at != std::u16string::npos) text.replace(at, token.size(), by);
  return text;
}

// Copies are taken because CompareVersions rewrites its arguments; IsOlderOrSame swaps them, so "a
// is not newer than b" is tested as "b is not older than a".
bool IsNewerOrSame(std::u16string a, std::u16string b) { return CompareVersions(a, b) != VersionOrder::Older; }
bool IsOlderOrSame(std::u16string a, std::u16string b) { return CompareVersions(b, a) != VersionOrder::Older; }
bool IsSame(std::u16string a, std::u16string b) { return CompareVersions(a, b) == VersionOrder::Same; }

struct RootChoice {
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::u16string name = u"HKEY_LOCAL_MACHINE";
  std::u16string subKey;
};

// The long names are searched anywhere in the text and, if several appear, the last in kRoots
// order wins; the sub-key starts one unit after the name, e.g. "HKEY_CURRENT_USER\Software\X"
// gives CurrentUser and "Software\X". Short names count only as a prefix; with neither, the local
// machine root and the whole text are used.
RootChoice ChooseRoot(std::u16string_view keyText) {
  const std::u16string upper = ToUpper(keyText);
  RootChoice choice{RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", std::u16string(keyText)};
  struct Name { std::u16string_view text; RegistryRoot root; };
  constexpr Name kRoots[] = {{u"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
                             {u"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
                             {u"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
                             {u"HKEY_USERS", RegistryRoot::Users}};
  bool found = false;
  for (const Name& n : kRoots) {
    const size_t at = upper.find(n.text);
    if (at == std::u16string::npos) continue;
    found = true;
    choice.root = n.root;
    choice.name = n.text;
    // The min keeps the cut inside the text when the root name ends it, leaving an empty sub-key.
    const size_t from = std::min(keyText.size(), at + n.text.size() + 1);
    choice.subKey = keyText.substr(from);
  }
  if (found) return choice;
  constexpr Name kShort[] = {{u"HKLM\\", RegistryRoot::LocalMachine},
                             {u"HKCU\\", RegistryRoot::CurrentUser},
                             {u"HKCR\\", RegistryRoot::ClassesRoot},
                             {u"HKU\\", RegistryRoot::Users}};
  for (const Name& n : kShort)
    if (upper.starts_with(n.text)) {
      choice.root = n.root;
      choice.subKey = keyText.substr(n.text.size());
      for (const Name& l : kRoots)
        if (l.root == n.root) choice.name = l.text;
    }
  return choice;
}

// QWORD values are assembled little-endian from up to eight bytes and printed as signed;
// multi-strings are decoded as one plain string; other types give empty text.
std::u16string ValueText(const Registry::Value& value) {
  switch (value.type) {
    case Registry::kDword: return Decimal(value.number);
    case Registry::kQword: {
      uint64_t number = 0;
      for (size_t i = 0; i < 8 && i < value.bytes.size(); ++i) number |= uint64_t{value.bytes[i]} << (8 * i);
      return Decimal(static_cast<int64_t>(number));
    }
    case Registry::kString:
    case Registry::kExpandString: return value.text;
    case Registry::kMultiString: return Registry::FromStoredBytes(Registry::kString, value.bytes).text;
    default: return {};
  }
}

}  // namespace

ResolvedCommand ResolveProgramPath(RunContext& ctx, std::u16string_view command, std::u16string_view baseFolder) {
  return ResolveCommandLine(ctx.platform.process, command, baseFolder);
}

// The program is copied into a fresh private folder and run only if the copy reads back byte for
// byte equal to the original; a failed folder creation, copy or comparison returns the outcome
// untouched, without running anything. The copy and its folder are removed in every case.
RunOutcome RunPrivateCopy(RunContext& ctx, const SplitCommand& program, const RunOptions& options) {
  const auto& s = ctx.session;
  RunOutcome outcome;
  std::u16string folder;
  const std::u16string base = InFolder(s.TempFolder, kCheckerFolderPrefix);
  for (int n = 1; n <= kMaxCheckerFolders && folder.empty(); ++n)
    if (ctx.platform.files.CreatePrivateFolder(base + Decimal(n))) folder = base + Decimal(n);
  if (folder.empty()) return outcome;
  const std::u16string copy = InFolder(folder, program.fileName);
  bool same = false;
  try {
    if (CopyFileApi(ctx, program.programPath, copy, true))
      same = ReadFileBytes(ctx, program.programPath) == ReadFileBytes(ctx, copy);
  } catch (const NumberedError&) {
  }
  if (same) outcome = RunProgram(ctx, copy, options);
  DeleteFileQuietly(ctx, copy);
  UniRemoveEmptyFolder(ctx, folder);
  return outcome;
}

void RestoreCurrentDirectory(RunContext& ctx, std::u16string_view sourceFolder) {
  if (sourceFolder.empty()) return;
  std::u16string folder(sourceFolder);
  // A bare drive such as "C:" gets a backslash, since without one Windows would take the drive's
  // current folder instead of its root.
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  ctx.platform.process.SetCurrentDirectory(folder);
}

// Operators are sought in the order ">=" or "=>", then "<=" or "=<", then "!=", then "=", so "<="
// is never split at its "=". A ">=" version may carry a "<=" upper bound, e.g.
// "C:\a.dll>=1.0<=2.0" gives path "C:\a.dll", version "1.0" and bound "2.0"; without an operator
// the test is left unset and only existence is checked.
FileCondition ParseFileCondition(std::u16string_view text) {
  const std::u16string upper = ToUpper(text);
  FileCondition c;
  const auto cut = [&](size_t at, size_t length, VersionTest test) {
    c.path = text.substr(0, at);
    c.version = text.substr(at + length);
    c.test = test;
  };
  size_t at;
  if ((at = upper.find(u">=")) != std::u16string::npos || (at = upper.find(u"=>")) != std::u16string::npos) {
    cut(at, 2, VersionTest::AtLeast);
    const size_t range = c.version.find(u"<=");
    if (range != std::u16string::npos) {
      c.upperBound = c.version.substr(range + 2);
      c.version.resize(range);
    }
  } else if ((at = upper.find(u"<=")) != std::u16string::npos || (at = upper.find(u"=<")) != std::u16string::npos) {
    cut(at, 2, VersionTest::AtMost);
  } else if ((at = upper.find(u"!=")) != std::u16string::npos) {
    cut(at, 2, VersionTest::NotEqual);
  } else if ((at = upper.find(u'=')) != std::u16string::npos) {
    cut(at, 1, VersionTest::Equal);
  } else {
    c.path = text;
  }
  return c;
}

// The number is the first run of digits and dots with trailing dots dropped; the rest is the text
// before it plus the text after it, e.g. "v2.5.x" gives number "2.5" and rest "v.x"; text without
// digits is all rest.
NumericSplit SplitNumeric(std::u16string_view text) {
  const auto digit = [](char16_t ch) { return ch >= u'0' && ch <= u'9'; };
  const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), digit) - text.begin());
  if (first == text.size()) return {u"", std::u16string(text)};
  size_t end = first;
  while (end < text.size() && (digit(text[end]) || text[end] == u'.')) ++end;
  size_t numberEnd = end;
  while (numberEnd > first && text[numberEnd - 1] == u'.') --numberEnd;
  NumericSplit split{std::u16string(text.substr(first, numberEnd - first)), std::u16string(text.substr(0, first))};
  split.rest += text.substr(numberEnd);
  return split;
}

ValueVerdict CompareRegistryValue(std::u16string_view condition, std::u16string_view value, std::u16string_view name,
                                  std::u16string_view keyText) {
  VersionTest test = VersionTest::Equal;
  std::u16string operand;
  std::optional<std::u16string> upperBound;
  // A one-unit condition is the operand itself, except a bare "=", which asks for an empty value;
  // no operator means equality.
  if (condition.size() < 2) {
    operand = condition == u"=" ? std::u16string_view{} : condition;
  } else if (condition.starts_with(u">=") || condition.starts_with(u"=>")) {
    test = VersionTest::AtLeast;
    operand = condition.substr(2);
    if (const size_t range = operand.find(u"<="); range != std::u16string::npos) {
      upperBound = operand.substr(range + 2);
      operand.resize(range);
    }
  } else if (condition.starts_with(u"<=") || condition.starts_with(u"=<")) {
    test = VersionTest::AtMost;
    operand = condition.substr(2);
  } else if (condition.starts_with(u"!=")) {
    test = VersionTest::NotEqual;
    operand = condition.substr(2);
  } else if (condition.starts_with(u"=")) {
    operand = condition.substr(1);
  } else {
    operand = condition;
  }
  const std::u16string lead = u"' in '" + std::u16string(keyText) + u"'. The content of this value was '" +
                              std::u16string(value);
  const auto line = [&](bool passed, std::u16string_view failText, std::u16string_view passText,
                        std::u16string_view against, std::u16string_view end) {
    return (passed ? u"Success on registry value: '" : u"Failed on registry value: '") + std::u16string(name) + lead +
           std::u16string(passed ? passText : failText) + std::u16string(against) + std::u16string(passed ? u"'" : end);
  };
  // Ordered comparison: a text rest on one side only, or differing rests,
  // cannot be ordered.
  const auto ordered = [&](std::u16string_view against, bool atLeast) {
    // Equal texts pass at once; when both sides have a text rest the rests must match and only the
    // numbers are compared, e.g. "v1.2" against ">=v1.0" passes, while a rest on one side only
    // fails.
    if (EqualsNoCase(value, against)) return true;
    NumericSplit v = SplitNumeric(value), o = SplitNumeric(against);
    std::u16string a(value), b(against);
    if (!v.rest.empty() && !o.rest.empty()) {
      if (!EqualsNoCase(v.rest, o.rest)) return false;
      a = v.number;
      b = o.number;
    } else if (!v.rest.empty() || !o.rest.empty()) {
      return false;
    }
    return atLeast ? IsNewerOrSame(a, b) : IsOlderOrSame(a, b);
  };
  switch (test) {
    case VersionTest::NotEqual: {
      const bool passed = !EqualsNoCase(value, operand);
      return {passed, line(passed, u"' and needed to be NOT equal to '", u"' and needed to be NOT equal to '", operand, u"'")};
    }
    case VersionTest::AtLeast: {
      bool passed = ordered(operand, true);
      std::u16string text = line(passed, u"' but needed to be greater than or equal to '",
                                 u"' and needed to be greater than or equal to '", operand, u"'.");
      // The upper bound is tested only after the lower one passed, and its outcome then replaces
      // the log line.
      if (passed && upperBound) {
        passed = ordered(*upperBound, false);
        text = line(passed, u"' but needed to be less than or equal to '", u"' and needed to be less than or equal to '",
                    *upperBound, u"'.");
      }
      return {passed, text};
    }
    case VersionTest::AtMost: {
      const bool passed = ordered(operand, false);
      return {passed, line(passed, u"' but needed to be less than or equal to '",
                           u"' and needed to be less than or equal to '", operand, u"'.")};
    }
    // Plain equality ignores case and does no version normalisation, so "5" does not equal "5.0"
    // here.
    default: {
      const bool passed = EqualsNoCase(value, operand);
      return {passed, line(passed, u"' but needed to be '", u"' and needed to be '", operand, u"'")};
    }
  }
}

void Check::RunChecker(size_t k) {
  auto& s = ctx_.session;
  const std::u16string result1 = InFolder(s.TempFolder, kResult1), result2 = InFolder(s.TempFolder, kResult2);
  // Whatever a crashed run left behind must not answer for this checker.
  DeleteFileQuietly(ctx_, result1);
  DeleteFileQuietly(ctx_, result2);
  const ResolvedCommand resolved = ResolveProgramPath(ctx_, r_.RunCheckExe[k], s.SourceFolder);
  // The resolved command line replaces the record's entry, so later reruns and log lines use the
  // resolved form.
  r_.RunCheckExe[k] = resolved.commandLine;
  const std::u16string& command = resolved.commandLine;

  RunOptions options;
  options.arguments = resolved.parts.arguments;
  options.workingFolder = resolved.parts.folder;
  options.method = StartMethod::Direct;
  options.wait = true;
  const RunOutcome outcome = RunPrivateCopy(ctx_, resolved.parts, options);
  // The checker ran with its own working folder, so the current directory is set back to the
  // source folder.
  RestoreCurrentDirectory(ctx_, s.SourceFolder);

  // A missing exit code counts as 0; only the first checker's code is stored in CheckerExitCode.
  const int32_t exitCode = outcome.exitCode ? static_cast<int32_t>(*outcome.exitCode) : 0;
  if (k == 0) r_.CheckerExitCode = exitCode;
  // A checker that could not start counts as a failure, and any result files are removed so they
  // cannot answer for the next checker.
  if (!outcome.started) {
    Log(u"Failed RunCheckEXE: '" + command + u"'. Could not run this program.");
    DeleteFileQuietly(ctx_, result1);
    DeleteFileQuietly(ctx_, result2);
    After(true);
    return;
  }
  const bool office = r_.SpecialFlag == 2 || r_.SpecialFlag == 3;
  const bool result1Exists = FileExists(ctx_, result1);
  if (office && FileExists(ctx_, result2)) {
    if (const auto lines = ReadResultFile(ctx_, result2)) {
      PrerequisiteFindings& findings = s.Prerequisites;
      findings.OfficeFacts = {Line(*lines, 1), Line(*lines, 2)};
      std::u16string rest;
      for (size_t i = 3; i <= lines->size(); ++i) rest += (i > 3 ? u"\r\n" : u"") + (*lines)[i - 1];
      Log(rest);
      if (result1Exists) {
        constexpr std::u16string_view kMarker = u"office version: ";
        // Every match of kMarker, in any case, yields the word after it up to a space or line end;
        // each distinct word is kept once, and only when the first result file exists too.
        for (size_t at = FindNoCase(rest, kMarker); at != std::u16string::npos; at = FindNoCase(rest, kMarker, at + 1)) {
          const size_t from = at + kMarker.size();
          const size_t end = rest.find_first_of(u" \r\n", from);
          const std::u16string version = rest.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from);
          if (!version.empty() && std::find(findings.OfficeVersions.begin(), findings.OfficeVersions.end(), version) ==
                                      findings.OfficeVersions.end())
            findings.OfficeVersions.push_back(version);
        }
      }
    } else {
      Log(u"The result file " + std::u16string(kResult2) + u" could not be read.");
    }
    DeleteFileQuietly(ctx_, result2);
  }
  // The first result file's absence alone means the checker passed, whatever its exit code.
  if (!result1Exists) {
    Log(u"Success on RunCheckEXE: '" + command + u"'. It reported that its checks passed. [Exit Code: " +
        Decimal(exitCode) + u"]");
    After(false);
    return;
  }
  const auto lines = ReadResultFile(ctx_, result1);
  DeleteFileQuietly(ctx_, result1);
  const std::u16string reason = lines ? Line(*lines, 1) : u"(its result file could not be read)";
  if (office && lines) {
    s.Prerequisites.AccessCheckerLines.assign(lines->begin(), lines->begin() + std::min<size_t>(lines->size(), 6));
    const double expected = LeadingNumber(Line(*lines, 6));
    if (k == 0 && expected != 0 && r_.CheckerExitCode == 0) {
      r_.CheckerExitCode = static_cast<int32_t>(expected);
      Log(u"Unusual situation: The exit code returned from the Access checker doesn't match the expected exit code "
          u"based on the temp log. Expected exit code was " + Decimal(r_.CheckerExitCode) +
          u", but 0 was returned. Proceeding based on expected exit code.");
    }
  }
  std::u16string text = u"Failed RunCheckEXE: '" + command + u"'. It reported that its checks failed. Specific reason: " +
                        reason + u" [Exit Code: " + Decimal(exitCode) + u"]";
  if (office) text += u" [IU/WEB Access Ver: " + (lines ? Line(*lines, 2) : std::u16string()) + u"]";
  Log(text);
  After(true);
}

bool Check::FileAttempt(const FileCondition& condition, std::u16string path, int which) {
  auto& s = ctx_.session;
  // Two "*": the last matching file of the folder, in name order.
  if (std::count(path.begin(), path.end(), u'*') == 2) {
    const size_t star = path.find(u'*'), second = path.find(u'*', star + 1);
    const std::u16string folder = path.substr(0, star);
    const std::u16string fragment = path.substr(star + 1, second - star - 1);
    const std::u16string ending = path.substr(second + 1);
    std::vector<std::u16string> names;
    try {
      for (const auto& listed : ListFolderTree(ctx_, WithoutTrailingBackslash(folder), u"*" + ending, false, 100'000, 1))
        for (const auto& file : listed.files) {
          const size_t slash = file.rfind(u'\\');
          std::u16string name = slash == std::u16string::npos ? file : file.substr(slash + 1);
          if (ContainsNoCase(name, fragment) && ToUpper(name).ends_with(ToUpper(ending))) names.push_back(std::move(name));
        }
    } catch (const NumberedError&) {
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return ToUpper(a) < ToUpper(b); });
    if (!names.empty()) path = folder + names.back();
  }
  std::u16string shown = path;
  // Only the logged path changes: the tested path stays under SystemFolder, and the redirection
  // state decides which system folder Windows maps it to.
  if (Is64() && which != 0 && !s.SystemFolder.empty()) {
    const std::u16string& real = which == 32 && !s.SystemWow64Folder.empty() ? s.SystemWow64Folder : s.SystemFolder;
    shown = ReplaceNoCase(path, s.SystemFolder, real);
  }
  bool exists = false;
  try {
    exists = PathKind(ctx_, path) == PathKinds::File;
  } catch (const NumberedError&) {
  }
  if (!exists) {
    Log(u"Failed file check on '" + shown + u"'. File could not be found / does not exist.");
    return false;
  }
  if (condition.test == VersionTest::None) {
    Log(u"Successful file check on '" + shown + u"'. The file did exist.");
    return true;
  }
  const auto info = ReadFileVersion(ctx_.platform.resources, path);
  if (!info) {
    Log(u"Failed file check on '" + shown + u"'. Could not get the file's version info.");
    return false;
  }
  // The four-part file version is compared as text through CompareVersions, so "1.2" as a
  // requirement meets 1.2.0.0.
  const std::u16string version = VersionText(*info);
  const std::u16string required(TrimSpaces(condition.version));
  bool passed = false;
  // What the version had to be, after "' but " or "' and ".
  std::u16string_view needed;
  std::u16string against = required;
  switch (condition.test) {
    case VersionTest::Equal:
      passed = IsSame(version, required);
      needed = u"needed to have a version of '";
      break;
    case VersionTest::AtLeast:
      passed = IsNewerOrSame(version, required);
      needed = u"needed to have a version of at least '";
      // The upper bound is tested only once the lower bound passed, and the log then names the
      // bound that decided.
      if (passed && condition.upperBound) {
        against = std::u16string(TrimSpaces(*condition.upperBound));
        passed = IsOlderOrSame(version, against);
        needed = u"needed to have a version of less than or equal to '";
      }
      break;
    case VersionTest::AtMost:
      passed = IsOlderOrSame(version, required);
      needed = u"needed to have a version of less than or equal to '";
      break;
    // Any other test here is NotEqual, the only one left after the three above.
    default:
      passed = !IsSame(version, required);
      needed = u"needed to NOT have a version of '";
      break;
  }
  Log((passed ? u"Successful file check on '" : u"Failed file check on '") + shown + u"'. Its reported version was '" +
      version + (passed ? u"' and " : u"' but ") + std::u16string(needed) + against + u"'");
  return passed;
}

// nullopt: the condition is ignored.
std::optional<bool> Check::FileCheck(std::u16string_view entry) {
  auto& s = ctx_.session;
  const FileCondition condition = ParseFileCondition(entry);
  // A condition missing its path, or with an operator but no version, counts as failed rather than
  // ignored.
  if ((condition.test != VersionTest::None && TrimSpaces(condition.version).empty()) ||
      TrimSpaces(condition.path).empty()) {
    Log(u"Failed file check on '" + std::u16string(entry) + u"'. The condition has no path or no version.");
    return false;
  }
  std::u16string path(TrimSpaces(condition.path));
  // The switch lives for this call only, so every return and every throw below puts redirection
  // back to the state at entry.
  RedirectionSwitch redirection(ctx_, redirectionOff_);
  int which = 0;
  const bool token32 = ContainsNoCase(path, u"<SYSTEMFOLDER32BIT>");
  const bool token64 = ContainsNoCase(path, u"<SYSTEMFOLDER64BIT>");
  const auto fail15 = [&](std::u16string logLine, std::u16string reason) {
    throw RedirectionFault{std::move(logLine), std::move(reason)};
  };
  // The plain token or a literal system-folder path makes no switch: the tested folder follows the
  // install's bitness alone.
  if (!token32 && !token64 &&
      (ContainsNoCase(path, u"<SYSTEMFOLDER>") || (!s.SystemFolder.empty() && ContainsNoCase(path, s.SystemFolder)))) {
    path = ReplaceNoCase(path, u"<SYSTEMFOLDER>", s.SystemFolder);
    which = Install64() ? 64 : 32;
    Log((which == 64 ? u"64-bit system folder will be used. (Line: " : u"32-bit system folder will be used. (Line: ") +
        path + u")");
    if (Is64()) Log(Install64() ? u"64-bit filesystem redirection is off." : u"64-bit filesystem redirection is on.");
  } else if (token32) {
    which = 32;
    path = ReplaceNoCase(path, u"<SYSTEMFOLDER32BIT>", s.SystemFolder);
    Log(u"32-bit system folder will be used. (Line: " + path + u")");
    // For a 64-bit install redirection is turned on, so the SystemFolder path reaches the 32-bit
    // system folder.
    if (Install64()) {
      if (!redirection.Set(false))
        fail15(u"ERROR: 64-bit redirection could not be enabled.",
               u"64-bit filesystem redirection was needed but could not be enabled on your computer.");
      Log(u"64-bit filesystem redirection is on.");
    }
  } else if (token64) {
    path = ReplaceNoCase(path, u"<SYSTEMFOLDER64BIT>", s.SystemFolder);
    if (!Is64()) {
      // With SysFolderMode 0 the 64-bit token on a 32-bit system is ignored: nullopt leaves the
      // AND/OR state untouched.
      if (r_.SysFolderMode == 0) {
        Log(u"This is a 32-bit OS which does not have a 64-bit system folder. This file condition will be ignored.");
        return std::nullopt;
      }
      which = 32;
      Log(u"This is a 32-bit OS which does not have a 64-bit system folder, but the 32-bit folder will be used to test "
          u"this condition instead.");
    } else {
      which = 64;
      Log(u"64-bit system folder will be used. (Line: " + path + u")");
      if (!Install64()) {
        if (!redirection.Set(true))
          fail15(u"ERROR: 64-bit redirection could not be disabled.",
                 u"64-bit filesystem redirection could not be disabled on your computer.");
        Log(u"64-bit filesystem redirection is off.");
      }
    }
  }
  bool passed = FileAttempt(condition, path, which);
  // With SysFolderMode 1 a failed system-folder check on a 64-bit system is retried in the other
  // folder, after redirection is first put back to its state at entry.
  if (!passed && which != 0 && Is64() && r_.SysFolderMode == 1) {
    // The other system folder, from the state before the first attempt.
    if (!redirection.Restore()) {
      Log(redirection.WasOff() ? u"ERROR: 64-bit filesystem redirection could not be re-disabled."
                               : u"ERROR: 64-bit filesystem redirection could not be re-enabled.");
    } else if (which == 32) {
      Log(u"Attempting re-try of file condition in 64-bit system folder.");
      if (!Install64() && !redirection.Set(true)) Log(u"ERROR: 64-bit redirection could not be disabled.");
      passed = FileAttempt(condition, path, 64);
    } else {
      Log(u"Attempting re-try of file condition in 32-bit system folder.");
      if (Install64() && !redirection.Set(false)) Log(u"ERROR: 64-bit redirection could not be enabled.");
      passed = FileAttempt(condition, path, 32);
    }
  }
  // Failing to restore here throws RedirectionFault, which CheckCustomPrerequisites turns into a
  // stopped run.
  if (!redirection.Restore()) {
    if (redirection.WasOff())
      fail15(u"ERROR: 64-bit filesystem redirection could not be re-disabled.",
             u"64-bit filesystem redirection could not be re-disabled on your computer.");
    fail15(u"ERROR: 64-bit filesystem redirection could not be re-enabled.",
           u"64-bit filesystem redirection could not be re-enabled on your computer.");
  }
  return passed;
}

bool Check::KeyExistsOrGreater(RegistryRoot root, std::u16string_view subKey, std::u16string_view rootName,
                               RegistryView view) {
  UserRegistry registry(ctx_, ctx_.platform.registry);
  const size_t marker = FindNoCase(subKey, u"[ORGREATER]");
  if (marker == std::u16string_view::npos) return registry.KeyExists(root, subKey, view);
  const std::u16string before(TrimSpaces(subKey.substr(0, marker)));
  // The marker is 11 units long; whatever follows it is appended to every candidate.
  const std::u16string tail(TrimSpaces(subKey.substr(marker + 11)));
  const size_t slash = before.rfind(u'\\');
  const std::u16string parent = slash == std::u16string::npos ? std::u16string() : before.substr(0, slash + 1);
  const std::u16string segment = slash == std::u16string::npos ? before : before.substr(slash + 1);
  const NumericSplit split = SplitNumeric(segment);
  // The number is located by its first occurrence in the segment; the text before it and after it
  // frame every candidate.
  const size_t numberAt = split.number.empty() ? segment.size() : segment.find(split.number);
  const std::u16string prefix = segment.substr(0, numberAt);
  const std::u16string suffix = segment.substr(std::min(segment.size(), numberAt + split.number.size()));
  std::vector<std::u16string> candidates;
  const size_t dot = split.number.find(u'.');
  if (dot != std::u16string::npos) {
    const int64_t major = static_cast<int64_t>(LeadingNumber(split.number.substr(0, dot)));
    const std::u16string minorText = split.number.substr(dot + 1);
    const int64_t minor = static_cast<int64_t>(LeadingNumber(minorText));
    for (int64_t m = major; m <= major + 19; ++m) {
      // A number ending in a full stop, such as "5.", gives one candidate per major with nothing
      // after the stop.
      if (minorText.empty()) {
        candidates.push_back(parent + prefix + Decimal(m) + u"." + suffix + tail);
        continue;
      }
      for (int64_t n = m == major ? minor : 0; n <= minor + 20; ++n)
        candidates.push_back(parent + prefix + Decimal(m) + u"." + Decimal(n) + suffix + tail);
    }
  } else {
    const int64_t number = static_cast<int64_t>(LeadingNumber(split.number));
    for (int64_t n = number; n <= number + 20; ++n) candidates.push_back(parent + prefix + Decimal(n) + suffix + tail);
  }
  const std::u16string rootText(rootName);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (registry.KeyExists(root, candidates[i], view)) {
      Log(u"Checking possible key: '" + rootText + u"\\" + candidates[i] + u"'. The key DOES exist.");
      return true;
    }
    // After the first candidate fails, the range still to be tried is logged once.
    if (i == 0 && candidates.size() > 1) {
      Log(u"Checking possible key: '" + rootText + u"\\" + candidates[i] + u"'. The key does not exist.");
      Log(u"Now checking up to: '" + rootText + u"\\" + candidates.back() + u"'.");
    }
  }
  return false;
}

bool Check::RegistryCheck(size_t k) {
  const std::u16string& keyText = r_.RegistryKeys[k];
  const RootChoice root = ChooseRoot(keyText);
  std::vector<RegistryView> views;
  // A 32-bit system uses the default view only; otherwise RegistryView 1 means 64-bit, 2 means
  // 32-bit and anything else tries 64-bit then 32-bit, stopping at the first view that passes.
  if (!Is64()) views = {RegistryView::Default};
  else if (r_.RegistryView == 1) views = {RegistryView::Bits64};
  else if (r_.RegistryView == 2) views = {RegistryView::Bits32};
  else views = {RegistryView::Bits64, RegistryView::Bits32};
  const auto& name = r_.RegistryValueNames[k];
  const auto& condition = r_.RegistryConditions[k];
  UserRegistry registry(ctx_, ctx_.platform.registry);
  const bool orGreater = ContainsNoCase(keyText, u"[ORGREATER]");
  if (orGreater && !name) Log(u"[ORGREATER] found for: '" + keyText + u"'.");
  std::vector<std::u16string> lines;
  bool passed = false;
  for (const RegistryView view : views) {
    lines.clear();
    lines.push_back(view == RegistryView::Bits64 ? u"Setting registry view to 64-bit." : u"Setting registry view to 32-bit.");
    if (name) {
      Registry::Value value;
      const int32_t code = registry.ReadValue(root.root, root.subKey, *name, view, value);
      // Any nonzero read code counts as a missing value; with no condition the value's existence
      // alone passes.
      if (code != 0) {
        lines.push_back(u"Failed on registry value: '" + *name + u"' in '" + keyText +
                        u"'. The value does not exist. The function return code was '" + Decimal(code) + u"'");
      } else if (!condition) {
        lines.push_back(u"Success on registry value: '" + *name + u"' in '" + keyText + u"'. The value does exist.");
        passed = true;
      } else {
        // The value text is trimmed before it is compared.
        const ValueVerdict verdict =
            CompareRegistryValue(*condition, TrimSpaces(ValueText(value)), *name, keyText);
        lines.push_back(verdict.line);
        passed = verdict.passed;
      }
    } else {
      // The view line is flushed first so that it precedes the lines KeyExistsOrGreater logs
      // itself.
      for (const auto& line : lines) Log(line);
      lines.clear();
      passed = KeyExistsOrGreater(root.root, root.subKey, root.name, view);
      lines.push_back(passed ? u"Success on registry key: '" + keyText + u"'. The key does exist."
                             : u"Failed on registry key: '" + keyText + u"'. The key does not exist.");
    }
    for (const auto& line : lines) Log(line);
    if (passed) break;
  }
  return passed;
}

bool Check::Run() {
  r_.CheckLog.clear();
  Log(u"Checking " + r_.Name);
  if (r_.ModeToUse == 0) Log(u"All checks must be successful for this prerequisite to pass (AND mode).");
  if (r_.ModeToUse == 1) Log(u"At least 1 check must be successful for this prerequisite to pass (OR mode).");
  // The lists end at their first empty entry; checkers run unconditionally, while file and
  // registry checks stop once MayGoOn turns false.
  for (size_t k = 0; k < r_.RunCheckExe.size() && !r_.RunCheckExe[k].empty(); ++k) RunChecker(k);
  for (size_t k = 0; k < r_.Files.size() && !r_.Files[k].empty() && MayGoOn(); ++k)
    if (const auto passed = FileCheck(r_.Files[k])) After(!*passed);
  for (size_t k = 0; k < r_.RegistryKeys.size() && !r_.RegistryKeys[k].empty() && MayGoOn(); ++k)
    After(!RegistryCheck(k));
  if (full_ && r_.SpecialFlag == 3) {
    Log(u"Special Flag 3 encountered - Will add Access Trusted Location info to registry during install");
    ctx_.session.Prerequisites.AccessTrustedLocations = true;
  }
  // With no checks at all nothing has failed, so the record passes in either mode.
  r_.Failed = failedSoFar_;
  Log(r_.Failed ? u"Prerequisite failed." : u"Prerequisite passed.");
  return r_.Failed;
}

// Index 0 runs every record with full logging and returns false; index k reruns record k without
// logging, keeps its earlier CheckLog and returns whether it failed. An empty list or an index
// past the end returns false.
bool CheckCustomPrerequisites(RunContext& ctx, int index) {
  auto& list = ctx.records.prerequisites;
  if (list.empty()) return false;
  // The flag is the redirection state the caller is taken to leave: off only for the full pass of
  // a 64-bit install on a 64-bit system.
  bool redirectionOff = ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs && index == 0;
  try {
    if (index > 0) {
      if (static_cast<size_t>(index) > list.size()) return false;
      const std::u16string log = list[static_cast<size_t>(index) - 1].CheckLog;
      Check check(ctx, list[static_cast<size_t>(index) - 1], false, redirectionOff);
      const bool failed = check.Run();
      list[static_cast<size_t>(index) - 1].CheckLog = log;
      return failed;
    }
    for (auto& record : list) Check(ctx, record, true, redirectionOff).Run();
    return false;
  } catch (const RunStopped&) {
    throw;
  } catch (const RedirectionFault& fault) {
    WriteStepLine(ctx, u" - " + fault.logLine);
    const std::u16string text = u"Error: This installer will not work on your computer. Reason: " + fault.reason;
    // A silent run writes the error to the return channel; any other run shows it in a message
    // box; both then stop with RedirectionBroken.
    if (ctx.session.RunMode == RunMode::Silent) {
      WriteReturnError(ctx, text, u"");
    } else {
      MessageRequest request;
      request.text = text;
      request.title = u"Error";
      ctx.platform.dialogs.ShowMessage(request);
    }
    StopRun(ctx, ExitCode::RedirectionBroken);
  } catch (const std::exception& e) {
    // Any other exception becomes a numbered message; a run that is not silent shows it through
    // StopWithMessage before the return error is written.
    const std::u16string text =
        u"An unknown error occurred while processing custom prerequisites. The program cannot be installed. Error #" +
        Decimal(ErrorNumberOf(e)) + u".";
    if (ctx.session.RunMode != RunMode::Silent) StopWithMessage(ctx, ExitCode::PrerequisiteCheckFailed, text, text);
    WriteReturnError(ctx, text, u"");
    StopRun(ctx, ExitCode::PrerequisiteCheckFailed);
  }
}

}  // namespace kvo
