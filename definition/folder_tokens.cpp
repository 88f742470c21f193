/*
 * Replaces the definition's tokens in place, one line at a time: fixed folders, date and time
 * functions, user names, the root drive, numbered shell folders, registry values and environment
 * variables. A TokenPass carries section state from line to line, so one pass has to see the lines
 * in definition order. Resolve runs its steps in a fixed order, and later steps see what earlier
 * ones put in; this is how a registry value's first %variable% becomes an environment token for
 * the last step. ResolveDefinitionTokens makes the designated temp folder, resolves every line
 * inside an impersonation scope, and, when impersonation is on, resolves the upgrade-file lines
 * again afterwards. Values from the logged-on user's registry or environment pass through Checked,
 * which drops any value holding definition syntax and queues a warning.
 */
#include "definition/folder_tokens.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <utility>

#include "definition/folder_setup.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/registry_statements.h"
#include "system/registry_views.h"

namespace kvo {

namespace {

constexpr size_t npos = std::u16string::npos;
constexpr std::u16string_view kDesignatedToken = u"<TEMPFOLDERDESIGNATED>";
// The number of fresh names tried when a folder of that name already exists.
constexpr int kDesignatedAttempts = 16;

// The characters that give a definition line its meaning: a value holding
// one could add markers or quotes to the line it is put into.
constexpr std::u16string_view kSyntaxCharacters = u"<>\"|";

// The markers that end an install line's target.
constexpr std::array<std::u16string_view, 5> kTargetMarkers{u"<NOREG>", u"<REG32>", u"<REG64>", u"<NOUPGRADE>",
                                                            u"<FLAGS>"};

// Tokens that the install reader or the installation sequence resolve.
constexpr std::array<std::u16string_view, 5> kLaterTokens{u"<PROGRAMFOLDER>", u"<UPGRADEFOLDER>", u"<ACCESSFOLDER>",
                                                          u"<SYSTEMFOLDER64BIT>", u"<SYSTEMFOLDER32BIT>"};

// TwoDigits(7) gives "07", and TwoDigits(12) gives "12".
std::u16string TwoDigits(int value) { return (value < 10 ? u"0" : u"") + Decimal(value); }

bool HoldsSyntax(std::u16string_view value) { return value.find_first_of(kSyntaxCharacters) != npos; }

// The value is parsed as hexadecimal digits, in either case; for example, "2b" gives 43. Text that
// is empty, longer than 8 digits or holds any other character gives nullopt, so at most 8 digits
// are read into the 32-bit value.
std::optional<int> HexNumber(std::u16string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char16_t c : text) {
    const char16_t upper = UpperChar(c);
    if (upper >= u'0' && upper <= u'9')
      value = value * 16 + (upper - u'0');
    else if (upper >= u'A' && upper <= u'F')
      value = value * 16 + (upper - u'A' + 10);
    else
      return std::nullopt;
  }
  return static_cast<int>(value);
}

// Replaces [at, at + length) by `value`; answers where the search goes on, so
// that a value is never read as tokens of the same kind.
size_t Put(std::u16string& line, size_t at, size_t length, std::u16string_view value) {
  line.replace(at, length, value);
  // For example, replacing 6 characters at 10 with a 20-character value returns 30. The next
  // search starts after the value, so tokens inside the value are not replaced again.
  return at + value.size();
}

// Every occurrence of `token`, found without regard to case; the count.
int ReplaceAll(std::u16string& line, std::u16string_view token, std::u16string_view value) {
  int count = 0;
  // Each search starts where Put left off, not at the beginning of the line.
  for (size_t at = FindNoCase(line, token); at != npos; at = FindNoCase(line, token, at)) {
    at = Put(line, at, token.size(), value);
    ++count;
  }
  return count;
}

// The tokens of one pass over the lines.
class TokenPass {
 public:
  // The time is read once, so every date and time token in one pass shows the same instant.
  explicit TokenPass(RunContext& ctx) : ctx_(ctx), s_(ctx.session), now_(ctx.platform.clock.Now()) {}

  void Resolve(std::u16string& line) {
    // The upper-case copy is used for the section markers and the target check, which compare
    // against upper-case text.
    const std::u16string upper = ToUpper(line);
    Track(upper, u"<PREREQUISITES>", u"</PREREQUISITES>", insidePrerequisites_);
    Track(upper, u"<MISCELLANEOUS>", u"</MISCELLANEOUS>", insideMiscellaneous_);
    Track(upper, u"<INSTALL>", u"</INSTALL>", insideInstall_);
    // This runs before the folder tokens are resolved, while a bare target token can still be
    // recognized.
    if (insideInstall_) KeepBareTargetAFolder(line, upper);
    ResolveFolders(line);
    ResolveFunctions(line);
    ResolveSpecialFolders(line);
    ResolveRegistryValues(line);
    ResolveEnvironment(line);
  }

 private:
  static void Track(const std::u16string& upper, std::u16string_view opening, std::u16string_view closing,
                    bool& inside) {
    // When a line holds both the opening and the closing marker, the closing check runs last, so
    // the flag ends up false.
    if (upper.find(opening) != npos) inside = true;
    if (upper.find(closing) != npos) inside = false;
  }

  // An install line whose target is a token alone copies into that folder;
  // once the token is a path, only its closing backslash still says so.
  static void KeepBareTargetAFolder(std::u16string& line, const std::u16string& upper) {
    const size_t to = upper.find(u"<TO>");
    if (to == npos) return;
    const size_t start = to + 4;
    size_t end = upper.size();
    // The target ends at the earliest marker after "<TO>", or at the end of the line if there is
    // none.
    for (const std::u16string_view marker : kTargetMarkers) end = std::min(end, upper.find(marker, start));
    const std::u16string_view target = TrimSpaces(std::u16string_view(line).substr(start, end - start));
    // Only a single token with nothing else qualifies, such as "<WINDOWSFOLDER>": it has at least
    // 3 characters, is wrapped in angle brackets, has no backslash and no second "<".
    if (target.size() < 3 || target.front() != u'<' || target.back() != u'>' || target.find(u'\\') != npos ||
        target.find(u'<', 1) != npos)
      return;
    // The tokens in kLaterTokens are left alone, since they stay unresolved in this pass.
    for (const std::u16string_view later : kLaterTokens)
      if (EqualsNoCase(target, later)) return;
    // The pointer difference gives the target's offset within the line. For example, "a.dll <TO>
    // <WINDOWSFOLDER>" becomes "a.dll <TO> <WINDOWSFOLDER>\\".
    line.insert(static_cast<size_t>(target.data() - line.data()) + target.size(), u"\\");
  }

  bool InSystemSections() const { return insidePrerequisites_ || insideMiscellaneous_; }

  bool NonAdminInstall() const { return ctx_.settings.ALLOWNONADMIN == 1 && !s_.IsAdmin; }

  void ResolveFolders(std::u16string& line) {
    // The two counts are added, so the use of either folder counts.
    const int system =
        ReplaceAll(line, u"<WINDOWSFOLDER>", s_.WindowsFolder) + ReplaceAll(line, u"<SYSTEMFOLDER>", s_.SystemFolder);
    // Uses in the PREREQUISITES and MISCELLANEOUS sections do not set the flag.
    if (system > 0 && !InSystemSections()) s_.SystemLocationsUsed = true;
    ReplaceAll(line, u"<SETUPFOLDER>", s_.EngineFolder);
    ReplaceAll(line, u"<TEMPFOLDER>", s_.TempFolder);
    // The folder is made only when a line asks for it. If it cannot be made, the token stays in
    // the line.
    if (FindNoCase(line, kDesignatedToken) != npos) {
      const std::u16string folder = DesignatedTempFolder(ctx_);
      if (!folder.empty()) ReplaceAll(line, kDesignatedToken, folder);
    }
  }

  void ResolveFunctions(std::u16string& line) {
    const auto& clock = ctx_.platform.clock;
    // Year, month and day joined by hyphens, with month and day padded to two digits.
    const std::u16string date = Decimal(now_.year) + u"-" + TwoDigits(now_.month) + u"-" + TwoDigits(now_.day);
    const auto time = [this](std::u16string_view separator) {
      return TwoDigits(now_.hour) + std::u16string(separator) + TwoDigits(now_.minute) + std::u16string(separator) +
             TwoDigits(now_.second);
    };
    // DATE and TIME use the clock's formatted forms, trimmed of blanks. The STD forms are fixed:
    // for example, TIMESTD gives "09:05:03", and TIMESTD2 gives "09.05.03".
    ReplaceAll(line, u"<FUNCTION:DATE>", TrimSpaces(clock.ShortDate(now_)));
    ReplaceAll(line, u"<FUNCTION:DATESTD>", date);
    ReplaceAll(line, u"<FUNCTION:TIME>", TrimSpaces(clock.LongTime(now_)));
    ReplaceAll(line, u"<FUNCTION:TIMESTD>", time(u":"));
    ReplaceAll(line, u"<FUNCTION:TIMESTD2>", time(u"."));
    ReplaceAll(line, u"<CURRENTUSER>", s_.ProcessUser);
    ReplaceAll(line, u"<LOUSER>", s_.LoggedOnUser);

    constexpr std::u16string_view kRootDrive = u"<ROOTDRIVE>";
    // The first letter of the Windows folder plus a colon; for example, "C:\\WINDOWS" gives "C:".
    const std::u16string drive = s_.WindowsFolder.substr(0, 1) + u":";
    for (size_t at = FindNoCase(line, kRootDrive); at != npos; at = FindNoCase(line, kRootDrive, at)) {
      // A token with only blanks after it gets a backslash: a trailing "<ROOTDRIVE>" becomes
      // "C:\\", while "<ROOTDRIVE>\\x" becomes "C:\\x".
      const bool last = TrimSpaces(std::u16string_view(line).substr(at + kRootDrive.size())).empty();
      at = Put(line, at, kRootDrive.size(), last ? drive + u"\\" : drive);
    }
  }

  // Every "<&Hnn>" of the line, also those after an environment token.
  void ResolveSpecialFolders(std::u16string& line) {
    // A line with "<LOCATION>" is a link line; see SpecialFolder.
    const bool linkLine = FindNoCase(line, u"<LOCATION>") != npos;
    for (size_t at = FindNoCase(line, u"<&H"); at != npos; at = FindNoCase(line, u"<&H", at)) {
      // "<&H%" starts an environment token. It is stepped over here and left for
      // ResolveEnvironment.
      if (at + 3 < line.size() && line[at + 3] == u'%') {
        at += 3;
        continue;
      }
      const size_t close = line.find(u'>', at);
      // An unclosed token ends the scan for the rest of the line.
      if (close == npos) return;
      const auto number = HexNumber(std::u16string_view(line).substr(at + 3, close - at - 3));
      // For example, "<&H1A>" asks for folder number 26. A number that is not valid hexadecimal
      // becomes kFolderNotFound.
      at = Put(line, at, close - at + 1, number ? SpecialFolder(*number, linkLine) : std::u16string(kFolderNotFound));
    }
  }

  std::u16string SpecialFolder(int number, bool linkLine) {
    // For a non-admin install on a link line, an all-users folder is swapped for its current-user
    // twin.
    if (NonAdminInstall() && linkLine)
      for (const auto& [common, own] : kCommonAndOwnFolders)
        if (number == common) number = own;

    std::u16string folder;
    // The session's Program Files and Common Files take precedence, so the 64-bit choice made by
    // FindProgramFiles applies here too.
    if (number == csidl::kProgramFiles && !s_.ProgramFilesFolder.empty()) {
      folder = s_.ProgramFilesFolder;
    } else if (number == csidl::kProgramFilesCommon && !s_.CommonFilesFolder.empty()) {
      folder = s_.CommonFilesFolder;
    } else {
      folder = ShellFolderPath(ctx_, number);
      // A folder that is unknown or does not exist becomes the not-found marker.
      if (folder.empty() || !FolderExists(ctx_, folder)) folder = kFolderNotFound;
    }

    // Unless checks are bypassed, a non-admin install marks system locations as used when the
    // folder is not writable; with FONTNONADMIN, a folder inside the fonts folder also counts as
    // usable. The folder is returned either way.
    if (NonAdminInstall() && !ctx_.settings.NABYPASSCHECKS) {
      const bool usable =
          folder != kFolderNotFound && ((ctx_.settings.FONTNONADMIN && IsInFolder(folder, s_.FontsFolder)) ||
                                        TestFolderWritable(ctx_, folder, WriteTest::Both));
      if (!usable && !InSystemSections()) s_.SystemLocationsUsed = true;
    }
    return folder;
  }

  void ResolveRegistryValues(std::u16string& line) {
    constexpr std::u16string_view kToken = u"<REGVAL:";
    for (size_t at = FindNoCase(line, kToken); at != npos; at = FindNoCase(line, kToken, at)) {
      const size_t close = line.find(u'>', at);
      if (close == npos) return;
      // The reference runs from after "<REGVAL:" up to ">". Text after a "|" is the fallback,
      // which may be empty.
      std::u16string_view reference = std::u16string_view(line).substr(at + kToken.size(), close - at - kToken.size());
      std::optional<std::u16string> fallback;
      if (const size_t bar = reference.find(u'|'); bar != npos) {
        fallback = std::u16string(reference.substr(bar + 1));
        reference = reference.substr(0, bar);
      }
      std::u16string value = RegistryValue(reference);
      // For example, "%ProgramData%\\x" becomes "<%ProgramData%>\\x", which the environment step
      // expands later. A value with a single "%" is left unchanged.
      if (const size_t open = value.find(u'%'); open != npos) {
        // An expandable value: its first variable goes to the environment step.
        if (const size_t end = value.find(u'%', open + 1); end != npos) {
          value.insert(end + 1, u">");
          value.insert(open, u"<");
        }
      }
      // A value that is empty, including one refused by Checked, is replaced by the fallback, or
      // else by the not-found marker.
      if (value.empty()) value = fallback ? *fallback : std::u16string(kFolderNotFound);
      at = Put(line, at, close - at + 1, value);
    }
  }

  std::u16string RegistryValue(std::u16string_view reference) {
    const HiveKey hive = SplitHive(reference);
    const RegistryRoot root = hive.root;
    const std::u16string_view path = hive.path;
    // The last backslash separates the key from the value name. A path without a backslash is read
    // as a value name with an empty key.
    const size_t slash = path.rfind(u'\\');
    const std::u16string_view key = slash == npos ? std::u16string_view{} : path.substr(0, slash);
    const std::u16string_view name = slash == npos ? path : path.substr(slash + 1);
    Registry::Value read;
    // A nonzero result from ReadValue counts as failure and gives empty.
    if (ctx_.platform.registry.ReadValue(root, key, name, StatementView(ctx_), read) != 0) return {};
    std::u16string value;
    // String and expandable-string values keep their text, and a DWORD becomes decimal text; any
    // other type gives empty.
    if (read.type == Registry::kString || read.type == Registry::kExpandString)
      value = read.text;
    else if (read.type == Registry::kDword)
      value = Decimal(read.number);
    // The classes root shows the user's own classes too.
    const bool users = root == RegistryRoot::CurrentUser || root == RegistryRoot::ClassesRoot;
    // Only the user's own hives, read while impersonating, go through Checked.
    return users && s_.ImpersonationOn ? Checked(u"<REGVAL:" + std::u16string(path) + u">", value) : value;
  }

  void ResolveEnvironment(std::u16string& line) {
    for (size_t at = EnvironmentToken(line, 0); at != npos; at = EnvironmentToken(line, at)) {
      // For "<%NAME%>" the name starts 2 characters in, and for "<&H%NAME%>" it starts 4
      // characters in.
      const size_t nameStart = at + (line[at + 1] == u'%' ? 2 : 4);
      const size_t close = line.find(u"%>", nameStart);
      if (close == npos) return;
      const std::u16string name = line.substr(nameStart, close - nameStart);
      std::u16string value = Environment(name);
      // Before major version 6 there is no PUBLIC variable, so an empty PUBLIC falls back to
      // ALLUSERSPROFILE.
      if (value.empty() && EqualsNoCase(name, u"PUBLIC") && ctx_.os.MajorVersion < 6)
        value = Environment(u"ALLUSERSPROFILE");
      // The search resumes after the value, so a value that holds "<%" is not expanded again.
      at = Put(line, at, close + 2 - at, value.empty() ? kFolderNotFound : std::u16string_view(value));
    }
  }

  static size_t EnvironmentToken(const std::u16string& line, size_t from) {
    const size_t plain = line.find(u"<%", from);
    const size_t special = FindNoCase(line, u"<&H%", from);
    // npos is the largest size_t, so the minimum picks whichever form occurs first, or npos if
    // neither does.
    return std::min(plain, special);
  }

  std::u16string Environment(const std::u16string& name) {
    // Without impersonation the value comes from the engine's own environment and is not checked.
    if (!s_.ImpersonationOn) return ctx_.platform.system.EnvironmentVariable(name).value_or(u"");
    return Checked(u"<%" + name + u"%>", UserEnvironmentVariable(ctx_, name).value_or(u""));
  }

  // A value the logged-on user controls, refused when it could change what
  // the line says.
  std::u16string Checked(std::u16string_view token, std::u16string value) {
    // A value without < > " or | passes unchanged.
    if (!HoldsSyntax(value)) return value;
    s_.DeferredLogLines.push_back(u"WARNING: The value of " + std::u16string(token) +
                                  u" for the logged-on user holds one of the characters < > \" | and was not used.");
    return {};
  }

  RunContext& ctx_;
  SessionState& s_;
  const LocalTime now_;
  // These flags persist from line to line within one pass.
  bool insidePrerequisites_ = false;
  bool insideMiscellaneous_ = false;
  bool insideInstall_ = false;
};

bool AnyLineUses(const SetupDefinition& definition, std::u16string_view token) {
  for (const auto& line : definition.lines)
    if (FindNoCase(line, token) != npos) return true;
  return false;
}

}  // namespace

std::u16string DesignatedTempFolder(RunContext& ctx) {
  auto& s = ctx.session;
  // The first folder made is reused. An empty TempFolder gives empty without trying.
  if (!s.DesignatedTempFolder.empty() || s.TempFolder.empty()) return s.DesignatedTempFolder;
  // A name that nobody could have made beforehand, and a creation that fails
  // rather than adopt a folder that is already there.
  std::random_device random;
  for (int attempt = 0; attempt < kDesignatedAttempts; ++attempt) {
    // The name is built from two 8-digit hexadecimal random values.
    const std::u16string folder = s.TempFolder + u"\\KVOTF1-" + Hex(random(), 8) + Hex(random(), 8);
    try {
      // When a folder of that name already exists, the error is kFileExists and the next attempt
      // uses a fresh name. Any other error ends the attempts. After 16 collisions the result is
      // still empty.
      UniCreateFolder(ctx, folder);
      s.DesignatedTempFolder = folder;
      break;
    } catch (const NumberedError& e) {
      if (e.Number() != error_number::kFileExists) break;
    }
  }
  return s.DesignatedTempFolder;
}

void correctfolders(RunContext& ctx, TokenLines lines) {
  // A fresh pass per call, so each call starts outside every section.
  TokenPass pass(ctx);
  auto& definition = ctx.definition;
  for (auto& line : lines == TokenLines::All ? definition.lines : definition.upgradeFileLines) pass.Resolve(line);
}

void ResolveDefinitionTokens(RunContext& ctx) {
  try {
    // Made as the engine, never as the user it may act for.
    if (AnyLineUses(ctx.definition, kDesignatedToken)) DesignatedTempFolder(ctx);
    {
      // Impersonation lasts until this block closes.
      ImpersonationScope asUser(ctx);
      correctfolders(ctx, TokenLines::All);
    }
    if (ctx.session.ImpersonationOn) correctfolders(ctx, TokenLines::UpgradeFiles);
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& e) {
    // Any other failure ends the run with its error number in the message.
    StopWithMessage(ctx, ExitCode::FolderTokensUnresolved,
                    u"An error occurred while working with the folders on your computer (correctfolders error).",
                    u"Setup Error: An error occurred while working with the folders on your computer (correctfolders "
                    u"error).  Error Code: " +
                        Decimal(ErrorNumberOf(e)));
  }
}

}  // namespace kvo
