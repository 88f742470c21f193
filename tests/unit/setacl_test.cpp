/*
 * Runs RunSetAcl from start to finish against fake security and file layers, then checks the exit
 * code, the log lines and the AddAce/WriteSddl calls that the fake records. Run appends a -log
 * path to every command, and each run rewrites that log, so Log() always shows the latest run
 * only. The fixture builds C:\Data with a file, a subfolder, a junction and two registry keys. It
 * also holds three privileges and maps the name USERS to a SID. The fake keeps its recorded calls
 * and changed DACLs across runs, so looping tests clear or rebuild it between cases.
 */
#include "setacl/setacl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text.h"
#include "setacl/backup_file.h"
#include "setacl/command.h"
#include "setacl/exit_codes.h"
#include "setacl/fake/fake_security.h"

namespace kvo::setacl {
namespace {

using fake::FakeAce;
using fake::kInherited;

constexpr auto F = ObjectType::File;
constexpr auto R = ObjectType::Registry;
// The SID that the fixture maps USERS to; commands with s:y pass it directly as the trustee.
constexpr std::u16string_view kUsers = u"S-1-5-32-545";
// Every run writes here, so later tests read line indexes of this run's log only.
const std::u16string kLog = u"C:\\Temp\\KVO-SetACLoutput1.dat";
const std::u16string kBackup = u"C:\\Program Files\\Editor\\UninstData\\kvoaclrest1.dat";

std::string U8(std::u16string_view text) { return ToUtf8(text); }

// Ends every line with "\n", including the last, so {"a","b"} becomes "a\nb\n" and a mismatch
// shows as one whole-text diff.
std::string Lines(const std::vector<std::u16string>& lines) {
  std::string text;
  for (const auto& line : lines) text += U8(line) + "\n";
  return text;
}

struct SetAclRun : ::testing::Test {
  fake::FakeSecurity security;
  fake::FakeFiles files;

  void SetUp() override {
    // The privileges the fake lets the run enable; tests empty this set or shrink it to act as a
    // process without them.
    security.held = {Privilege::Security, Privilege::TakeOwnership, Privilege::Restore};
    // Commands say n:Users and still resolve through this upper-case entry, so name lookup here
    // does not depend on case.
    security.accounts[u"USERS"] = std::u16string(kUsers);
    // C:\Data: a.txt, Sub\b.txt, and a junction Link.
    security.Add(F, u"C:\\Data", ObjectKind::Folder).dacl = {{true, kObjectInherit | kContainerInherit, 0x1F01FF,
                                                               u"S-1-5-18"}};
    // One inherited entry; after a single grant the DACL has two entries, which later tests count.
    security.Add(F, u"C:\\Data\\a.txt", ObjectKind::File).dacl = {
        {true, kInherited, 0x1F01FF, u"S-1-5-18"}};
    security.Add(F, u"C:\\Data\\Sub", ObjectKind::Folder);
    security.Add(F, u"C:\\Data\\Sub\\b.txt", ObjectKind::File);
    // The link flag marks the junction; recursion must never reach its child c.txt.
    security.Add(F, u"C:\\Data\\Link", ObjectKind::Folder).link = true;
    security.Add(F, u"C:\\Data\\Link\\c.txt", ObjectKind::File);
    // Keys are stored under MACHINE while commands name HKLM, and the expected calls show the path
    // rewritten to that form.
    security.Add(R, u"MACHINE\\SOFTWARE\\KVO Test", ObjectKind::Key);
    security.Add(R, u"MACHINE\\SOFTWARE\\KVO Test\\Sub", ObjectKind::Key);
  }

  int Run(std::u16string_view command) {
    // The quotes keep the log path as one argument; the log's first line shows the arguments
    // joined again without them.
    return RunSetAcl(SplitArguments(std::u16string(command) + u" -log \"" + kLog + u"\""), security, files);
  }

  std::vector<std::u16string> Log() { return fake::LinesOf(files.files[kLog].bytes); }

  // The AddAce and WriteSddl calls, one per line.
  std::string Calls() { return Lines(security.calls); }
};

// The last number of each call differs by object kind: a file gets 0, a key 2, a folder 3, except
// 2 for list_folder. For keys, read and read_ex give the same mask. list_folder is refused on a
// file or key with kPermissionNotForObject, and nothing is written.
TEST_F(SetAclRun, EachPermissionReachesTheSystemAsItsAccessForTheKindOfObject) {
  const struct {
    ObjectType type;
    std::u16string_view object;
    std::u16string_view ace;
    int code;
    std::string call;  // without the trustee
  } cases[] = {
      {F, u"C:\\Data\\a.txt", u"p:read;m:grant", 0, "AddAce C:\\Data\\a.txt grant 0x120089 0"},
      {F, u"C:\\Data\\a.txt", u"p:read_ex;m:set", 0, "AddAce C:\\Data\\a.txt set 0x1200A9 0"},
      {F, u"C:\\Data\\a.txt", u"p:write;m:deny", 0, "AddAce C:\\Data\\a.txt deny 0x120116 0"},
      {F, u"C:\\Data\\a.txt", u"p:change;m:revoke", 0, "AddAce C:\\Data\\a.txt revoke 0x1301BF 0"},
      {F, u"C:\\Data\\a.txt", u"p:profile;m:grant", 0, "AddAce C:\\Data\\a.txt grant 0x1701BF 0"},
      {F, u"C:\\Data\\a.txt", u"p:full;m:grant", 0, "AddAce C:\\Data\\a.txt grant 0x1F01FF 0"},
      {F, u"C:\\Data\\a.txt", u"p:list_folder;m:grant", exit_code::kPermissionNotForObject, ""},
      {F, u"C:\\Data", u"p:read;m:grant", 0, "AddAce C:\\Data grant 0x120089 3"},
      {F, u"C:\\Data", u"p:full;m:set", 0, "AddAce C:\\Data set 0x1F01FF 3"},
      {F, u"C:\\Data", u"p:list_folder;m:grant", 0, "AddAce C:\\Data grant 0x1200A9 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:read;m:grant", 0, "AddAce MACHINE\\SOFTWARE\\KVO Test grant 0x20019 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:read_ex;m:grant", 0, "AddAce MACHINE\\SOFTWARE\\KVO Test grant 0x20019 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:write;m:set", 0, "AddAce MACHINE\\SOFTWARE\\KVO Test set 0x20006 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:change;m:deny", 0, "AddAce MACHINE\\SOFTWARE\\KVO Test deny 0x3001F 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:profile;m:grant", 0, "AddAce MACHINE\\SOFTWARE\\KVO Test grant 0x7001F 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:full;m:revoke", 0, "AddAce MACHINE\\SOFTWARE\\KVO Test revoke 0xF003F 2"},
      {R, u"HKLM\\SOFTWARE\\KVO Test", u"p:list_folder;m:grant", exit_code::kPermissionNotForObject, ""},
  };
  for (const auto& c : cases) {
    // Calls pile up across runs, so each case starts from an empty list.
    security.calls.clear();
    const std::u16string command = u"-on \"" + std::u16string(c.object) + u"\" -ot " +
                                   (c.type == F ? u"file" : u"reg") + u" -actn ace -ace \"n:" +
                                   std::u16string(kUsers) + u";s:y;" + std::u16string(c.ace) + u"\"";
    EXPECT_EQ(c.code, Run(command)) << U8(command);
    // A failing case expects no call at all; a passing one expects exactly one call, with the SID
    // appended.
    EXPECT_EQ(c.call.empty() ? "" : c.call + " S-1-5-32-545\n", Calls()) << U8(command);
  }
}

// Starting from deny, allow-read and inherited entries: grant ORs the mask into the existing allow
// entry; set drops both explicit entries of the trustee and adds one allow entry; deny ORs into
// the existing deny entry; revoke removes only the allow entry. The inherited entry is never
// touched, and the order of entries is kept.
TEST_F(SetAclRun, TheFourModesChangeTheExplicitEntriesOfTheTrustee) {
  const FakeAce inherited{true, kInherited, 0x1F01FF, u"S-1-5-18"};
  const FakeAce usersRead{true, 0, 0x120089, std::u16string(kUsers)};
  const FakeAce usersDenied{false, 0, 0x10000, std::u16string(kUsers)};
  const struct {
    std::u16string_view ace;
    std::vector<FakeAce> want;
  } cases[] = {
      {u"p:write;m:grant", {usersDenied, {true, 0, 0x120089 | 0x120116, std::u16string(kUsers)}, inherited}},
      {u"p:write;m:set", {{true, 0, 0x120116, std::u16string(kUsers)}, inherited}},
      {u"p:full;m:deny", {{false, 0, 0x10000 | 0x1F01FF, std::u16string(kUsers)}, usersRead, inherited}},
      {u"p:read;m:revoke", {usersDenied, inherited}},
  };
  for (const auto& c : cases) {
    // Each case starts from the same DACL, since the previous case changed it.
    security.Find(F, u"C:\\Data\\a.txt")->dacl = {usersDenied, usersRead, inherited};
    ASSERT_EQ(0, Run(u"-on C:\\Data\\a.txt -ot file -actn ace -ace \"n:Users;" + std::u16string(c.ace) + u"\""))
        << U8(c.ace);
    EXPECT_EQ(c.want, security.Find(F, u"C:\\Data\\a.txt")->dacl) << U8(c.ace);
  }
}

// The log echoes the command under the program name, then tells how the trustee was resolved and
// what was done to each object, and ends with the exit code and its text.
TEST_F(SetAclRun, TheLogTellsEachObjectAndTheCode) {
  ASSERT_EQ(0, Run(u"-on C:\\Data\\a.txt -ot file -actn ace -ace \"n:Users;p:read;m:grant;s:n;w:dacl\""));
  EXPECT_EQ(Lines({u"KVO-SetACL -on C:\\Data\\a.txt -ot file -actn ace -ace n:Users;p:read;m:grant;s:n;w:dacl -log "
                   u"C:\\Temp\\KVO-SetACLoutput1.dat",
                   u"Trustee Users: S-1-5-32-545",
                   u"ACE set on C:\\Data\\a.txt: grant read for S-1-5-32-545",
                   u"Exit code 0: success"}),
            Lines(Log()));
  // UTF-16 with its mark, lines ended by CR LF.
  const Bytes& bytes = files.files[kLog].bytes;
  // Makes sure that the two four-byte slices below lie inside the buffer.
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ((Bytes{0xFF, 0xFE, 'K', 0}), Bytes(bytes.begin(), bytes.begin() + 4));
  EXPECT_EQ((Bytes{'\r', 0, '\n', 0}), Bytes(bytes.end() - 4, bytes.end()));
}

// An unknown option is rejected before any object is touched: the run returns code 3 and makes no
// AddAce call.
TEST_F(SetAclRun, AMalformedLineChangesNothingAndSaysWhy) {
  EXPECT_EQ(exit_code::kBadParameters, Run(u"-on C:\\Data -ot file -actn ace -ace \"n:Users;p:read;m:grant\" -x 1"));
  EXPECT_EQ(Lines({u"KVO-SetACL -on C:\\Data -ot file -actn ace -ace n:Users;p:read;m:grant -x 1 -log "
                   u"C:\\Temp\\KVO-SetACLoutput1.dat",
                   u"ERROR: Unknown option: -x", u"Exit code 3: parameters incorrect"}),
            Lines(Log()));
  EXPECT_EQ("", Calls());
}

TEST_F(SetAclRun, ATrusteeWithoutASidChangesNothing) {
  // Each failure is logged as the second log line, with the fake's error number and its text, and
  // no ACE is written.
  const struct {
    std::u16string_view ace;
    std::string error;
  } cases[] = {
      {u"n:Nobody;s:n", "ERROR: No SID found for trustee Nobody: system error 1332 (text of 1332)"},
      // Taken for a SID, a name is none: the system is not asked.
      {u"n:Users;s:y", "ERROR: No SID found for trustee Users: system error 1337 (text of 1337)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exit_code::kTrusteeNotFound,
              Run(u"-on C:\\Data -ot file -actn ace -ace \"p:read;m:grant;" + std::u16string(c.ace) + u"\""));
    EXPECT_EQ(c.error, U8(Log().at(1)));
    EXPECT_EQ("", Calls());
  }
}

// With obj, Sub\b.txt is reached while Sub itself is not, so recursion still descends through
// folders it leaves unchanged. The junction is reported, never entered, whenever any recursion is
// asked for.
TEST_F(SetAclRun, RecursionReachesTheKindsAskedForParentsFirstAndNeverThroughALink) {
  const struct {
    std::u16string_view rec;
    std::string calls;
  } cases[] = {
      {u"no", "C:\\Data\n"},
      {u"cont", "C:\\Data\nC:\\Data\\Sub\n"},
      {u"obj", "C:\\Data\nC:\\Data\\a.txt\nC:\\Data\\Sub\\b.txt\n"},
      {u"cont_obj", "C:\\Data\nC:\\Data\\a.txt\nC:\\Data\\Sub\nC:\\Data\\Sub\\b.txt\n"},
  };
  for (const auto& c : cases) {
    security.calls.clear();
    ASSERT_EQ(0, Run(u"-on C:\\Data -ot file -actn ace -ace \"n:Users;p:read;m:grant\" -rec " + std::u16string(c.rec)));
    std::string reached;
    // Cuts the 7 characters of "AddAce " and everything from " grant" onward, so "AddAce C:\Data
    // grant ..." becomes "C:\Data".
    for (const auto& call : security.calls) reached += U8(call.substr(7, call.find(u" grant") - 7)) + "\n";
    EXPECT_EQ(c.calls, reached) << U8(c.rec);
    const auto log = Log();
    const bool linkTold = std::find(log.begin(), log.end(), u"Link not followed: C:\\Data\\Link") != log.end();
    EXPECT_EQ(c.rec != u"no", linkTold) << U8(c.rec);
  }
}

// Keys have no leaf objects, so obj recursion changes only the root key, while cont also reaches
// Sub.
TEST_F(SetAclRun, KeysRecurseIntoSubkeysOnly) {
  ASSERT_EQ(0, Run(u"-on \"HKLM\\SOFTWARE\\KVO Test\" -ot reg -actn ace -ace \"n:Users;p:read;m:grant\" -rec obj"));
  EXPECT_EQ("AddAce MACHINE\\SOFTWARE\\KVO Test grant 0x20019 2 S-1-5-32-545\n", Calls());
  security.calls.clear();
  ASSERT_EQ(0, Run(u"-on \"HKLM\\SOFTWARE\\KVO Test\" -ot reg -actn ace -ace \"n:Users;p:read;m:grant\" -rec cont"));
  EXPECT_EQ(
      "AddAce MACHINE\\SOFTWARE\\KVO Test grant 0x20019 2 S-1-5-32-545\n"
      "AddAce MACHINE\\SOFTWARE\\KVO Test\\Sub grant 0x20019 2 S-1-5-32-545\n",
      Calls());
}

// b.txt always fails with 1305 after the case's own failure, so the code returned shows that the
// first failure in traversal order wins. With a.txt failing first with 5, the result is
// kWriteAccessDenied rather than kObjectNotSet.
TEST_F(SetAclRun, EveryObjectIsTriedAndTheFirstFailureGivesTheCode) {
  const struct {
    std::u16string_view failing;  // b.txt, later, fails too, with 1305 on writing
    // A member pointer picks which error field of the fake object is set.
    uint32_t fake::FakeObject::*how;
    uint32_t error;
    int code;
  } cases[] = {
      {u"C:\\Data\\a.txt", &fake::FakeObject::writeError, 5, exit_code::kWriteAccessDenied},
      {u"C:\\Data\\Sub", &fake::FakeObject::writeError, 1305, exit_code::kObjectNotSet},
      {u"C:\\Data\\Sub", &fake::FakeObject::readError, 5, exit_code::kObjectNotRead},
      {u"C:\\Data\\Sub", &fake::FakeObject::listError, 5, exit_code::kFolderNotListed},
  };
  for (const auto& c : cases) {
    // Rebuilding the fake and rerunning SetUp drops the previous case's errors and added entries.
    security = fake::FakeSecurity{};
    SetUp();
    security.Find(F, c.failing)->*c.how = c.error;
    security.Find(F, u"C:\\Data\\Sub\\b.txt")->writeError = 1305;
    EXPECT_EQ(c.code, Run(u"-on C:\\Data -ot file -actn ace -ace \"n:Users;p:read;m:grant\" -rec cont_obj"))
        << U8(c.failing);
    // The objects around the failing one were changed all the same.
    EXPECT_EQ(2u, security.Find(F, u"C:\\Data")->dacl.size()) << U8(c.failing);
    // a.txt has two entries unless it was the failing object, so the run went on past failures.
    EXPECT_EQ(c.failing != u"C:\\Data\\a.txt", security.Find(F, u"C:\\Data\\a.txt")->dacl.size() == 2)
        << U8(c.failing);
  }
}

// A missing file is logged as the third line, after the command and trustee lines. A missing key
// and a key whose subkeys cannot be listed give their own registry codes.
TEST_F(SetAclRun, AMissingObjectOrKeyIsTold) {
  EXPECT_EQ(exit_code::kObjectNotRead, Run(u"-on C:\\Nothing -ot file -actn ace -ace \"n:Users;p:read;m:grant\""));
  EXPECT_EQ("ERROR: Could not open C:\\Nothing: system error 2 (text of 2)", U8(Log().at(2)));
  EXPECT_EQ(exit_code::kRegistryKeyNotOpened,
            Run(u"-on HKLM\\SOFTWARE\\Nothing -ot reg -actn ace -ace \"n:Users;p:read;m:grant\""));
  security.Find(R, u"MACHINE\\SOFTWARE\\KVO Test")->listError = 5;
  EXPECT_EQ(exit_code::kRegistryKeysNotListed,
            Run(u"-on \"HKLM\\SOFTWARE\\KVO Test\" -ot reg -actn list -lst f:sddl -rec cont"));
}

// Lines one to four of the log: objects in traversal order, each with owner and DACL. The junction
// is reported in place of its contents, and with obj the folder Sub is not listed.
TEST_F(SetAclRun, ListingTellsTheSddlOfEachObject) {
  ASSERT_EQ(0, Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,o\" -rec obj"));
  const auto log = Log();
  EXPECT_EQ(
      "SDDL of C:\\Data: O:S-1-5-32-544D:AI(A;OICI;0x1F01FF;;;S-1-5-18)\n"
      "SDDL of C:\\Data\\a.txt: O:S-1-5-32-544D:AI(A;ID;0x1F01FF;;;S-1-5-18)\n"
      "Link not followed: C:\\Data\\Link\n"
      "SDDL of C:\\Data\\Sub\\b.txt: O:S-1-5-32-544D:AI\n",
      Lines({log.begin() + 1, log.begin() + 5}));
  // Listing without -bckp writes no backup file.
  EXPECT_FALSE(files.files.count(kBackup));
}

// A listing with -bckp saves four objects, leaving the junction out. The test then changes the
// DACLs, owner and SACL, and restores. Every object is written back with the same trailing number,
// as each was saved with the same parts.
TEST_F(SetAclRun, ABackupPutsBackWhatWasChanged) {
  security.Find(F, u"C:\\Data")->sacl = u"(AU;SA;0x10000;;;S-1-1-0)";
  const std::u16string before = security.SddlOf(F, u"C:\\Data") + security.SddlOf(F, u"C:\\Data\\Sub\\b.txt");
  ASSERT_EQ(0, Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,s,o,g\" -rec cont_obj -bckp \"" + kBackup +
                   u"\""));
  const auto log = Log();
  EXPECT_EQ(u"Backup written to " + kBackup + u": 4 objects", log.at(log.size() - 2));
  EXPECT_TRUE(security.enabled.empty()) << "privileges stay enabled";

  ASSERT_EQ(0, Run(u"-on C:\\Data -ot file -actn ace -ace \"n:Users;p:full;m:set\" -rec cont_obj"));
  auto* data = security.Find(F, u"C:\\Data");
  data->owner = u"S-1-5-21-1-2-3-1001";
  data->sacl.reset();
  ASSERT_NE(before, security.SddlOf(F, u"C:\\Data") + security.SddlOf(F, u"C:\\Data\\Sub\\b.txt"));

  security.calls.clear();
  // The -on value is not used by restore; the objects come from the backup.
  ASSERT_EQ(0, Run(u"-on \"dummy entry\" -ot file -actn restore -bckp \"" + kBackup + u"\""));
  EXPECT_EQ(before, security.SddlOf(F, u"C:\\Data") + security.SddlOf(F, u"C:\\Data\\Sub\\b.txt"));
  EXPECT_EQ(
      "WriteSddl C:\\Data 15\nWriteSddl C:\\Data\\a.txt 15\nWriteSddl C:\\Data\\Sub 15\n"
      "WriteSddl C:\\Data\\Sub\\b.txt 15\n",
      Calls());
  EXPECT_TRUE(security.enabled.empty()) << "privileges stay enabled";
}

// Without privileges, a requested SACL is skipped with a warning, and the run returns
// kPrivilegeNotEnabled while still saving a backup that holds only the DACL.
TEST_F(SetAclRun, WithoutThePrivilegesTheSaclAndOwnerAreLeftOut) {
  security.held = {};
  security.Find(F, u"C:\\Data")->sacl = u"(AU;SA;0x10000;;;S-1-1-0)";
  EXPECT_EQ(exit_code::kPrivilegeNotEnabled,
            Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,s\" -bckp \"" + kBackup + u"\""));
  EXPECT_EQ("WARNING: SeSecurityPrivilege could not be enabled, so the SACL is left out", U8(Log().at(1)));
  const auto saved = ReadBackup(files.files[kBackup].bytes);
  ASSERT_TRUE(saved.intact);
  ASSERT_EQ(1u, saved.objects.size());
  EXPECT_EQ(unsigned{kDacl}, saved.objects[0].parts);

  // Reading the owner needs no privilege.
  EXPECT_EQ(0, Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,o\""));
  EXPECT_EQ("SDDL of C:\\Data: O:S-1-5-32-544D:AI(A;OICI;0x1F01FF;;;S-1-5-18)", U8(Log().at(1)));

  // A backup of everything, put back by a process without the privileges.
  security.held = {Privilege::Security, Privilege::TakeOwnership, Privilege::Restore};
  ASSERT_EQ(0, Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,s,o\" -bckp \"" + kBackup + u"\""));
  // With only the Security privilege left, the restore writes a smaller set of parts than were
  // saved, and it reports the missing privilege.
  security.held = {Privilege::Security};
  security.calls.clear();
  EXPECT_EQ(exit_code::kPrivilegeNotEnabled, Run(u"-actn restore -bckp \"" + kBackup + u"\""));
  EXPECT_EQ("WriteSddl C:\\Data 3\n", Calls());
}

// A per-object refusal to read the SACL is treated like a missing privilege: a warning,
// kPrivilegeNotEnabled, and a DACL-only backup.
TEST_F(SetAclRun, ASaclTheSystemWillNotGiveIsLeftOutOfTheBackup) {
  security.Find(F, u"C:\\Data")->saclReadError = 5;
  EXPECT_EQ(exit_code::kPrivilegeNotEnabled,
            Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:d,s\" -bckp \"" + kBackup + u"\""));
  EXPECT_EQ("WARNING: The SACL of C:\\Data was left out: system error 5 (text of 5)", U8(Log().at(1)));
  const auto saved = ReadBackup(files.files[kBackup].bytes);
  ASSERT_EQ(1u, saved.objects.size());
  EXPECT_EQ(unsigned{kDacl}, saved.objects[0].parts);
}

TEST_F(SetAclRun, APrivilegeThatStaysOnIsTold) {
  security.stuck = {Privilege::Security};
  EXPECT_EQ(exit_code::kPrivilegeNotDisabled, Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:s\""));
  // The warning is the third line, after the listing of C:\Data.
  EXPECT_EQ("WARNING: SeSecurityPrivilege could not be disabled again", U8(Log().at(2)));
  // A privilege that was on before the run stays on after it.
  security.stuck = {};
  EXPECT_EQ(0, Run(u"-on C:\\Data -ot file -actn list -lst \"f:sddl;w:s\""));
  // Security is still enabled from the stuck run above, and this run leaves it on.
  EXPECT_EQ(std::set<Privilege>{Privilege::Security}, security.enabled);
}

// A missing backup, one others may change, and one whose checksum fails each return kBackupDamaged
// before any WriteSddl call.
TEST_F(SetAclRun, ARestoreRefusesABackupItCannotTrust) {
  ASSERT_EQ(0, Run(u"-on C:\\Data -ot file -actn list -lst f:sddl -bckp \"" + kBackup + u"\""));
  Bytes damaged = files.files[kBackup].bytes;
  damaged[damaged.size() - 40] ^= 1;  // a digit of the last SID
  const struct {
    std::string what;
    bool present;
    Bytes bytes;
    bool othersMayWrite;
    std::string line;
  } cases[] = {
      {"missing", false, {}, false, "ERROR: Could not read the backup " + U8(kBackup) + ": system error 2 (text of 2)"},
      {"writable by others", true, files.files[kBackup].bytes, true,
       "ERROR: The backup " + U8(kBackup) + " can be changed by others than the administrators: nothing restored"},
      {"damaged", true, damaged, false,
       "ERROR: The backup " + U8(kBackup) + " is damaged (line 3: the checksum does not match): nothing restored"},
  };
  for (const auto& c : cases) {
    files.files.erase(kBackup);
    // othersMayWrite is the fake's flag for a file that non-administrators can change.
    if (c.present) files.files[kBackup] = {c.bytes, c.othersMayWrite};
    security.calls.clear();
    EXPECT_EQ(exit_code::kBackupDamaged, Run(u"-actn restore -bckp \"" + kBackup + u"\"")) << c.what;
    EXPECT_EQ(c.line, U8(Log().at(1))) << c.what;
    EXPECT_EQ("", Calls()) << c.what;
  }
}

// Failing to save the backup fails a listing that would otherwise succeed.
TEST_F(SetAclRun, ABackupThatCannotBeWrittenFailsTheList) {
  files.writeErrors[kBackup] = 5;
  EXPECT_EQ(exit_code::kBackupNotWritten,
            Run(u"-on C:\\Data -ot file -actn list -lst f:sddl -bckp \"" + kBackup + u"\""));
}

// A log write failure neither changes the exit code nor stops the change to C:\Data.
TEST_F(SetAclRun, ALogThatCannotBeWrittenChangesNoCode) {
  files.writeErrors[kLog] = 5;
  EXPECT_EQ(0, Run(u"-on C:\\Data -ot file -actn ace -ace \"n:Users;p:read;m:grant\""));
  EXPECT_EQ(2u, security.Find(F, u"C:\\Data")->dacl.size());
  EXPECT_FALSE(files.files.count(kLog));
}

}  // namespace
}  // namespace kvo::setacl
