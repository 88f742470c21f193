/*
 * Tests the setacl command-line front end. SplitArguments and ArgumentsOfCommandLine break a
 * Windows command line into arguments. NameObject and ChildName turn file and registry paths into
 * ObjectName values with a user path and a system name. ParseCommand checks the argument list and
 * fills a Command with its action, object, ACE, list parts, recursion and file paths, returning an
 * exit code and a problem text. In the last test the log path is kept even though the rest is
 * refused.
 */
#include "setacl/command.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "setacl/exit_codes.h"

namespace kvo::setacl {
namespace {

std::string U8(std::u16string_view text) { return ToUtf8(text); }

// Brackets each argument so empty ones and boundaries show, e.g. a and an empty argument give
// [a][].
std::string Joined(const std::vector<std::u16string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += "[" + U8(piece) + "]";
  return text;
}

// Backslashes are literal unless they precede a quote: 2n backslashes and a quote give n
// backslashes and toggle quoting, while 2n+1 give n and a literal quote. For example, the text a,
// two backslashes, quote, b c, quote halves the pair to one backslash and opens quoting, giving
// [a\b c]. A doubled quote inside quotes gives one quote, and an unclosed quote runs to the end.
TEST(SetAclArguments, SplitAsWindowsProgramsSplitThem) {
  const struct {
    std::u16string_view text;
    std::string want;
  } cases[] = {
      {u"a b  c", "[a][b][c]"},
      {u"a\tb", "[a][b]"},
      {u"  ", ""},
      {u"\"a b\" c", "[a b][c]"},
      {u"-on \"C:\\Program Files\\Editor\" -ot file", "[-on][C:\\Program Files\\Editor][-ot][file]"},
      {u"a\\b\\\\c", "[a\\b\\\\c]"},
      {u"\"a\\\"b\"", "[a\"b]"},
      {u"a\\\\\"b c\"", "[a\\b c]"},
      {u"\"C:\\dir\\\\\" x", "[C:\\dir\\][x]"},
      {u"\"\" x", "[][x]"},
      {u"\"a\"\"b\"", "[a\"b]"},
      {u"x\"y z\"w", "[xy zw]"},
      {u"\"open", "[open]"},
      {u"-ace \"n:S-1-1-0;p:read;m:grant;s:y;w:dacl\"", "[-ace][n:S-1-1-0;p:read;m:grant;s:y;w:dacl]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Joined(SplitArguments(c.text))) << U8(c.text);
}

// The program name follows its own rule: a quoted name ends at its closing quote even with no
// blank after it, and an unquoted one ends at the first blank.
TEST(SetAclArguments, ProgramNameIsPassedOver) {
  const struct {
    std::u16string_view line;
    std::string want;
  } cases[] = {
      {u"\"C:\\Temp dir\\KVO-SetACL.exe\" -on x", "[-on][x]"},
      {u"C:\\Temp\\KVO-SetACL.exe -on \"a b\"", "[-on][a b]"},
      {u"\"C:\\a\\KVO-SetACL.exe\"-on x", "[-on][x]"},
      {u"KVO-SetACL.exe", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Joined(ArgumentsOfCommandLine(c.line))) << U8(c.line);
}

TEST(SetAclArguments, JoinedForTheLogWithQuotesWhereNeeded) {
  // An argument holding a blank and an empty argument are quoted; the others here are written
  // bare.
  EXPECT_EQ(u"-on \"C:\\a b\" -ot file \"\"", JoinArguments({u"-on", u"C:\\a b", u"-ot", u"file", u""}));
}

TEST(SetAclObjects, FullPathsAreNamedForTheSecurityFunctions) {
  constexpr auto F = ObjectType::File;
  constexpr auto R = ObjectType::Registry;
  constexpr int kOk = exit_code::kSuccess;
  constexpr int kBad = exit_code::kBadParameters;
  constexpr int kKey = exit_code::kRegistryPathIncorrect;
  const struct {
    ObjectType type;
    std::u16string_view text;
    int code;
    std::u16string_view path;
    std::u16string_view system;
  } cases[] = {
      {F, u"C:\\Program Files\\Editor", kOk, u"C:\\Program Files\\Editor", u"C:\\Program Files\\Editor"},
      {F, u"d:\\data\\", kOk, u"d:\\data", u"d:\\data"},
      {F, u"C:\\", kOk, u"C:\\", u"C:\\"},
      {F, u"\\\\server\\share", kOk, u"\\\\server\\share", u"\\\\server\\share"},
      {F, u"\\\\server\\share\\dir\\", kOk, u"\\\\server\\share\\dir", u"\\\\server\\share\\dir"},
      {F, u"C:", kBad, {}, {}},
      {F, u"C:data", kBad, {}, {}},
      {F, u"data\\file.txt", kBad, {}, {}},
      {F, u"\\data", kBad, {}, {}},
      {F, u"C:/data", kBad, {}, {}},
      {F, u"C:\\data\\\\x", kBad, {}, {}},
      {F, u"C:\\data\\..\\Windows", kBad, {}, {}},
      {F, u"C:\\data\\.", kBad, {}, {}},
      {F, u"C:\\data:stream", kBad, {}, {}},
      {F, u"C:\\da*ta", kBad, {}, {}},
      {F, u"\\\\?\\C:\\data", kBad, {}, {}},
      {F, u"\\\\.\\C:", kBad, {}, {}},
      {F, u"\\\\server", kBad, {}, {}},
      {F, u"\\\\server\\", kBad, {}, {}},
      {F, u"HKLM\\SOFTWARE", kBad, {}, {}},
      {R, u"HKLM\\SOFTWARE\\KVO Test", kOk, u"HKLM\\SOFTWARE\\KVO Test", u"MACHINE\\SOFTWARE\\KVO Test"},
      {R, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\", kOk, u"HKEY_LOCAL_MACHINE\\SOFTWARE", u"MACHINE\\SOFTWARE"},
      {R, u"hkcu\\Software\\X", kOk, u"hkcu\\Software\\X", u"CURRENT_USER\\Software\\X"},
      {R, u"HKEY_CURRENT_USER", kOk, u"HKEY_CURRENT_USER", u"CURRENT_USER"},
      {R, u"HKCR\\.txt", kOk, u"HKCR\\.txt", u"CLASSES_ROOT\\.txt"},
      {R, u"HKEY_CLASSES_ROOT\\txtfile", kOk, u"HKEY_CLASSES_ROOT\\txtfile", u"CLASSES_ROOT\\txtfile"},
      {R, u"HKU\\.DEFAULT", kOk, u"HKU\\.DEFAULT", u"USERS\\.DEFAULT"},
      {R, u"HKEY_USERS\\S-1-5-18", kOk, u"HKEY_USERS\\S-1-5-18", u"USERS\\S-1-5-18"},
      {R, u"SOFTWARE\\KVO Test", kBad, {}, {}},
      {R, u"HKCC\\System", kBad, {}, {}},
      {R, u"HKEY_CURRENT_CONFIG\\System", kBad, {}, {}},
      {R, u"MACHINE\\SOFTWARE", kBad, {}, {}},
      {R, u"C:\\data", kBad, {}, {}},
      {R, u"HKLM\\\\SOFTWARE", kKey, {}, {}},
      {R, u"HKLM\\SOFTWARE\\\\", kKey, {}, {}},
  };
  for (const auto& c : cases) {
    ObjectName name;
    const int code = NameObject(c.type, c.text, name);
    EXPECT_EQ(c.code, code) << U8(c.text);
    // Fields are compared only when both codes are success, so a wrong code is reported once.
    if (code != kOk || c.code != kOk) continue;
    EXPECT_EQ(c.type, name.type) << U8(c.text);
    EXPECT_EQ(c.path, name.path) << U8(c.text);
    EXPECT_EQ(c.system, name.system) << U8(c.text);
  }
}

TEST(SetAclObjects, ChildrenAreJoinedOnce) {
  ObjectName root;
  ASSERT_EQ(exit_code::kSuccess, NameObject(ObjectType::File, u"C:\\", root));
  EXPECT_EQ(u"C:\\a", ChildName(root, u"a").system);
  ObjectName key;
  ASSERT_EQ(exit_code::kSuccess, NameObject(ObjectType::Registry, u"HKLM\\SOFTWARE", key));
  const ObjectName child = ChildName(key, u"Sub");
  EXPECT_EQ(u"HKLM\\SOFTWARE\\Sub", child.path);
  EXPECT_EQ(u"MACHINE\\SOFTWARE\\Sub", child.system);
}

// A full ace command: a quoted object path, a quoted semicolon-separated ACE spec and a -log path.
constexpr std::u16string_view kAceLine =
    u"-on \"C:\\Program Files\\Editor\" -ot file -actn ace -ace \"n:S-1-1-0;p:read_ex;m:grant;s:y;w:dacl\" "
    u"-log \"C:\\Temp\\KVO-SetACLoutput1.dat\"";

TEST(SetAclCommand, TheEnginesAceLine) {
  // s:y marks the trustee as a SID, read_ex maps to ReadExecute, and with no -rec the recursion is
  // None.
  const ParsedCommand parsed = ParseCommand(SplitArguments(kAceLine));
  ASSERT_EQ(exit_code::kSuccess, parsed.exitCode) << U8(parsed.problem);
  const Command& c = parsed.command;
  EXPECT_EQ(Action::Ace, c.action);
  EXPECT_EQ(ObjectType::File, c.object.type);
  EXPECT_EQ(u"C:\\Program Files\\Editor", c.object.system);
  EXPECT_EQ(u"S-1-1-0", c.ace.trustee);
  EXPECT_TRUE(c.ace.trusteeIsSid);
  EXPECT_EQ(Permission::ReadExecute, c.ace.permission);
  EXPECT_EQ(AceMode::Grant, c.ace.mode);
  EXPECT_EQ(Recursion::None, c.recursion);
  EXPECT_EQ(u"C:\\Temp\\KVO-SetACLoutput1.dat", c.logPath);
}

TEST(SetAclCommand, TheEnginesBackupAndRestoreLines) {
  // w:d,s,o sets the DACL, SACL and owner bits, and cont_obj maps to Recursion::Both.
  const ParsedCommand backup = ParseCommand(SplitArguments(
      u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,s,o\" -rec cont_obj -bckp \"C:\\P Q\\kvoaclrest1.dat\""));
  ASSERT_EQ(exit_code::kSuccess, backup.exitCode) << U8(backup.problem);
  EXPECT_EQ(Action::List, backup.command.action);
  EXPECT_EQ(unsigned{kDacl | kSacl | kOwner}, backup.command.listParts);
  EXPECT_EQ(Recursion::Both, backup.command.recursion);
  EXPECT_EQ(u"C:\\P Q\\kvoaclrest1.dat", backup.command.backupPath);

  // Restore takes its objects from the file: "-on" names none.
  const ParsedCommand restore = ParseCommand(
      SplitArguments(u"-on \"dummy entry\" -ot file -actn restore -bckp \"C:\\P Q\\kvoaclrest1.dat\""));
  // The -on value is accepted though it is no full path.
  ASSERT_EQ(exit_code::kSuccess, restore.exitCode) << U8(restore.problem);
  EXPECT_EQ(Action::Restore, restore.command.action);
  EXPECT_EQ(u"C:\\P Q\\kvoaclrest1.dat", restore.command.backupPath);
}

TEST(SetAclCommand, OptionWordsAndValuesInAnyCase) {
  // Option names, type words and list values match in any case. The trailing two backslashes
  // before the closing quote split into one backslash, which naming then drops.
  const ParsedCommand parsed = ParseCommand(SplitArguments(
      u"-ON \"hkcu\\Software\\X\\\\\" -OT REG -ACTN LIST -LST \"F:SDDL;W:O,G\" -REC CONT"));
  ASSERT_EQ(exit_code::kSuccess, parsed.exitCode) << U8(parsed.problem);
  EXPECT_EQ(u"CURRENT_USER\\Software\\X", parsed.command.object.system);
  EXPECT_EQ(unsigned{kOwner | kGroup}, parsed.command.listParts);
  EXPECT_EQ(Recursion::Containers, parsed.command.recursion);
}

TEST(SetAclCommand, LeftOutFieldsTakeTheirDefaults) {
  // Without s:, a name such as DOMAIN\Team is not taken as a SID, and a trailing semicolon is
  // accepted; -lst without w: lists the DACL only.
  const ParsedCommand ace = ParseCommand(
      SplitArguments(u"-on \\\\server\\share\\dir -ot file -actn ace -ace \"n:DOMAIN\\Team;p:list_folder;m:revoke;\""));
  ASSERT_EQ(exit_code::kSuccess, ace.exitCode) << U8(ace.problem);
  EXPECT_EQ(u"DOMAIN\\Team", ace.command.ace.trustee);
  EXPECT_FALSE(ace.command.ace.trusteeIsSid);
  EXPECT_EQ(AceMode::Revoke, ace.command.ace.mode);
  const ParsedCommand list = ParseCommand(SplitArguments(u"-on C:\\x -ot file -actn list -lst f:sddl"));
  ASSERT_EQ(exit_code::kSuccess, list.exitCode) << U8(list.problem);
  EXPECT_EQ(unsigned{kDacl}, list.command.listParts);
}

// Every refusal must also carry a problem text. Most faults give kBadParameters; an empty key
// segment gives kRegistryPathIncorrect and an unknown permission word gives kPermissionUnknown.
// Refused here: a missing action or ACE, options that do not belong to the action, and a repeated
// option or ACE field. Also refused: an option without its value or with a relative path, a
// slash-style option, and ACE or list fields outside the accepted words.
TEST(SetAclCommand, MalformedLinesAreRefused) {
  constexpr int kBad = exit_code::kBadParameters;
  const std::u16string ace = u" -ace \"n:S-1-1-0;p:read;m:grant\"";
  const std::u16string onFile = u"-on C:\\x -ot file";
  const struct {
    std::u16string text;
    int code;
  } cases[] = {
      {u"", kBad},
      {onFile, kBad},
      {onFile + u" -actn ace", kBad},
      {onFile + u" -actn delete" + ace, kBad},
      {onFile + u" -actn ace" + ace + u" -foo bar", kBad},
      {onFile + u" -actn ace" + ace + u" /log C:\\l.txt", kBad},
      {onFile + u" -actn ace" + ace + u" -on C:\\y", kBad},
      {onFile + u" -actn ace" + ace + u" -log", kBad},
      {onFile + u" -actn ace" + ace + u" -log out.txt", kBad},
      {onFile + u" -actn ace" + ace + u" -lst f:sddl", kBad},
      {onFile + u" -actn ace" + ace + u" -bckp C:\\b.dat", kBad},
      {onFile + u" -actn ace" + ace + u" -rec deep", kBad},
      {u"-on \"\" -ot file -actn ace" + ace, kBad},
      {u"-ot file -actn ace" + ace, kBad},
      {u"-on C:\\x -actn ace" + ace, kBad},
      {u"-on C:\\x -ot folder -actn ace" + ace, kBad},
      {u"-on x.txt -ot file -actn ace" + ace, kBad},
      {u"-on C: -ot file -actn ace" + ace, kBad},
      {u"-on \\\\?\\C:\\x -ot file -actn ace" + ace, kBad},
      {u"-on SOFTWARE\\x -ot reg -actn ace" + ace, kBad},
      {u"-on HKCC\\x -ot reg -actn ace" + ace, kBad},
      {u"-on HKLM\\\\x -ot reg -actn ace" + ace, exit_code::kRegistryPathIncorrect},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;p:readall;m:grant\"", exit_code::kPermissionUnknown},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;p:read;m:add\"", kBad},
      {onFile + u" -actn ace -ace \"p:read;m:grant\"", kBad},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;m:grant\"", kBad},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;p:read\"", kBad},
      {onFile + u" -actn ace -ace \"n:;p:read;m:grant\"", kBad},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;p:read;m:grant;w:sacl\"", kBad},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;p:read;m:grant;s:maybe\"", kBad},
      {onFile + u" -actn ace -ace \"n:S-1-1-0;p:read;m:grant;x:1\"", kBad},
      {onFile + u" -actn ace -ace \"n:a;n:b;p:read;m:grant\"", kBad},
      {onFile + u" -actn ace -ace \"n=S-1-1-0;p:read;m:grant\"", kBad},
      {onFile + u" -actn list", kBad},
      {onFile + u" -actn list -lst \"f:csv;w:d\"", kBad},
      {onFile + u" -actn list -lst \"f:sddl;w:d,x\"", kBad},
      {onFile + u" -actn list -lst \"f:sddl;w:d,\"", kBad},
      {onFile + u" -actn list -lst \"f:sddl;w:dacl\"", kBad},
      {onFile + u" -actn list -lst f:sddl -bckp backup.dat", kBad},
      {onFile + u" -actn list -lst f:sddl" + ace, kBad},
      {u"-actn restore", kBad},
      {u"-actn restore -bckp C:\\b.dat -rec cont", kBad},
      {u"-actn restore -bckp C:\\b.dat -ot registry", kBad},
  };
  for (const auto& c : cases) {
    const ParsedCommand parsed = ParseCommand(SplitArguments(c.text));
    EXPECT_EQ(c.code, parsed.exitCode) << U8(c.text);
    EXPECT_FALSE(parsed.problem.empty()) << U8(c.text);
  }
}

TEST(SetAclCommand, TheLogIsKnownWhateverElseIsWrong) {
  // The log path is taken even though the action is unknown, and the problem names the bad action
  // word.
  const ParsedCommand parsed = ParseCommand(SplitArguments(u"-log \"C:\\Temp\\out 1.dat\" -actn bogus -on x"));
  EXPECT_EQ(exit_code::kBadParameters, parsed.exitCode);
  EXPECT_EQ(u"C:\\Temp\\out 1.dat", parsed.command.logPath);
  EXPECT_EQ(u"Unknown action: bogus", parsed.problem);
}

}  // namespace
}  // namespace kvo::setacl
