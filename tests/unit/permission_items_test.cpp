// The ACLITEM step on the fakes: the tool's commands, what is saved before a
// change, and what the uninstall data keeps to put it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "identity_fixture.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/permission_items.h"
#include "test_support.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 2.0";
constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";

AclItem Item(std::u16string_view kind, std::u16string_view who, std::u16string_view permission,
             std::u16string_view mode, std::u16string_view object = u"C:\\Data") {
  AclItem item;
  item.ObjectType = kind;
  item.AppliesTo = who;
  item.Permission = permission;
  item.Mode = mode;
  item.Object = object;
  return item;
}

// Case does not matter in the item texts: "reg" and "Users" map as their upper-case forms do. The
// fixed groups become SIDs with s:y. A named account such as PC\ann stays as written, with s:n. An
// object type outside file and registry, such as PRINTER, leaves -ot empty, which gives the double
// space.
TEST(PermissionCommand, TheToolsWordsForTheItemsTexts) {
  struct Case {
    AclItem item;
    std::u16string_view command;
  };
  const Case cases[] = {
      {Item(u"FOLDER", u"EVERYONE", u"READ & EXECUTE", u"GRANT (ADD TO)"),
       u"-on \"C:\\Data\" -ot file -actn ace -ace \"n:S-1-1-0;p:read_ex;m:grant;s:y;w:dacl\""},
      {Item(u"reg", u"Users", u"full", u"Set (Replace With)", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Editor"),
       u"-on \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Editor\" -ot reg -actn ace -ace "
       u"\"n:S-1-5-32-545;p:full;m:set;s:y;w:dacl\""},
      {Item(u"FILE/FOLDER", u"PC\\ann", u"List Folder", u"DENY"),
       u"-on \"C:\\Data\" -ot file -actn ace -ace \"n:PC\\ann;p:list_folder;m:deny;s:n;w:dacl\""},
      {Item(u"PRINTER", u"GUESTS", u"Manage", u"Own"),
       u"-on \"C:\\Data\" -ot  -actn ace -ace \"n:S-1-5-32-546;p:manage;m:own;s:y;w:dacl\""},
  };
  // A default session is enough for the groups and named accounts; only the current-user alias
  // needs ProcessUser.
  SessionState session;
  for (const Case& c : cases) EXPECT_EQ(c.command, PermissionCommand(session, c.item)) << ToUtf8(c.command);
  // "current user" is replaced by the session's process account, so the ace names PC\admin.
  session.ProcessUser = u"PC\\admin";
  EXPECT_NE(std::u16string::npos, PermissionCommand(session, Item(u"FILE", u"current user", u"READ", u"GRANT"))
                                      .find(u"n:PC\\admin;"));
}

// Codes 9 and 22 read "Unable" and carry an explanation in parentheses. Code 21 gets neither and
// is reported only as a possible problem. Code 0 is the success line.
TEST(PermissionCommand, EachCodeHasItsLine) {
  EXPECT_EQ(u" - Success modifying security permissions", PermissionCodeLine(0));
  EXPECT_EQ(u" - ERROR: Unable to modify security permissions - return error code: 9 (permissions specified are "
            u"invalid)",
            PermissionCodeLine(9));
  EXPECT_EQ(u" - ERROR: Unable to modify security permissions - return error code: 22 (registry key could not be "
            u"opened)",
            PermissionCodeLine(22));
  EXPECT_EQ(u" - ERROR: Possible problem modifying security permissions - return error code: 21",
            PermissionCodeLine(21));
}

// The value after a whole argument of a command line.
std::u16string ValueAfter(std::u16string_view line, std::u16string_view option) {
  // Spaces on both sides mean only a whole argument matches, so "-log" is not found inside a
  // longer word. An option that is the very first word has no space before it, so it is not found
  // and the result is empty.
  const size_t at = line.find(std::u16string(u" ") + std::u16string(option) + u" ");
  if (at == std::u16string_view::npos) return {};
  // Skips the leading space, the option and the space after it: for " -log x", at is 0 and the
  // option is 4 long, so start is 6, the x.
  size_t start = at + option.size() + 2, end;
  // A quoted value runs to the next quote and leaves both quotes out, so a path with spaces comes
  // back whole. An unquoted value stops at the next space.
  if (line[start] == u'"') end = line.find(u'"', ++start);
  else end = line.find(u' ', start);
  // With no closing quote or space, the value is the rest of the line.
  return std::u16string(line.substr(start, end == std::u16string_view::npos ? end : end - start));
}

// One simulated install machine. The uninstaller and tool programs react to being launched, and
// the helpers read back the install log and uninstall data the engine leaves behind.
struct Machine {
  test::IdentityFixture f;
  std::vector<std::u16string> toolRuns;  // the arguments of each run
  // Exit codes the tool reports: backupCode for runs with "-actn list", and changeCode for every
  // other run.
  uint32_t changeCode = 0, backupCode = 0;
  // When false, starting the uninstaller leaves no tool in temp, which is the "no tool" case.
  bool writesTool = true;

  Machine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
    // The tool reaches temp only when the uninstaller program is started, which matches the
    // extraction named in the "no tool" error line.
    f.fake.launcher.Program(u"Uninstall-Editor.exe").onStart = [this] {
      if (writesTool) f.fake.files.AddFile(InFolder(kTemp, u"KVO-SetACL.exe"), test::Utf8Bytes("MZ tool"));
    };
    auto& tool = f.fake.launcher.Program(u"KVO-SetACL.exe");
    // &tool is the launcher's own entry, so the exitCode set inside the hook is what this run
    // reports.
    tool.onStart = [this, &tool] {
      // The tool is started through the shell, so its arguments are the last launch's shell
      // parameters.
      const std::u16string arguments = f.fake.launcher.launches.back().shell.parameters;
      toolRuns.push_back(arguments);
      const bool backup = arguments.find(u"-actn list") != std::u16string::npos;
      tool.exitCode = backup ? backupCode : changeCode;
      // Only a save run creates its -bckp file, so the uninstall data can list a saved file that
      // exists.
      if (backup) f.fake.files.AddFile(ValueAfter(arguments, u"-bckp"), test::Utf8Bytes("saved"));
      // Every run leaves a UTF-16 log at its -log path. The install log shows this line indented
      // by three spaces, and the file is gone afterwards.
      f.fake.files.AddFile(ValueAfter(arguments, u"-log"), test::Utf16LeWithMark(u"Done: 1 object\r\n"));
    };
  }
  // Wraps the given MISCELLANEOUS lines in a minimal silent script that installs one file to the
  // program folder, and returns the engine's exit code. Each item line must end in a newline,
  // because the closing tag is appended directly after it.
  int32_t Run(std::string_view miscellaneous) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    f.fake.resources.rcData[17] = test::Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n"
        "</INSTALL>\n<MISCELLANEOUS>\n" + std::string(miscellaneous) + "</MISCELLANEOUS>\n");
    return RunEngine(f.fake.Get());
  }
  std::vector<std::u16string> Log() const {
    return test::LogLines(f.fake.files, std::u16string(kProgram) + u"\\KVOLastInstallLog.txt");
  }
  bool Logged(std::u16string_view line) const {
    const auto log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Reads KVOun.dat through a fresh context and keeps, in file order, only the lines that begin
  // with key.
  std::vector<std::u16string> UninstallLines(std::u16string_view key) {
    RunContext read(f.fake.Get());
    std::vector<std::u16string> out;
    for (const auto& line : ReadTextLines(read, std::u16string(kProgram) + u"\\KVOun.dat"))
      if (line.starts_with(key)) out.push_back(line);
    return out;
  }
};

// Three items: a folder grant applied at install; a custom line whose quoted object itself
// contains " -ot reg"; and a revoke that runs only at uninstall.
constexpr std::string_view kThreeItems =
    "ACLITEM:FOLDER\nACLWHEN:INSTALL\nACLAPPLIESTO:EVERYONE\nACLMODE:GRANT (ADD TO)\n"
    "ACLPERMISSION:READ & EXECUTE\nACLOBJECT:<PROGRAMFOLDER>\\Data\n/ACLITEM\n"
    "ACLITEM:CUSTOM\nACLWHEN:INSTALL\n"
    "ACLCUSTOMLINE:-on \"C:\\Shared -ot reg\" -ot file -actn ace -ace \"n:S-1-5-32-545;p:change;m:grant;s:y\" "
    "-rec cont_obj\n/ACLITEM\n"
    "ACLITEM:FILE\nACLWHEN:UNINSTALL\nACLAPPLIESTO:USERS\nACLMODE:REVOKE\nACLPERMISSION:FULL\n"
    "ACLOBJECT:C:\\Shared\n/ACLITEM\n";

TEST(PermissionItems, ChangesAreSavedFirstAndPutBackLastFirst) {
  const auto m = std::make_unique<Machine>();
  ASSERT_EQ(0, m->Run(kThreeItems));
  const std::u16string data = std::u16string(kProgram) + u"\\UninstData";
  // Only the two install-time items run the tool, each once to save and once to change, so 2 × 2 =
  // 4 runs. The uninstall item runs nothing yet.
  ASSERT_EQ(4u, m->toolRuns.size());
  // The save run keeps the object and type, puts "-actn list" in place of the change, and adds a
  // numbered backup file under UninstData and a numbered output file in temp.
  EXPECT_EQ(u"-on \"" + std::u16string(kProgram) + u"\\Data\" -ot file -actn list -lst \"f:sddl;w:d\" -bckp \"" +
                data + u"\\kvoaclrest1.dat\" -log \"" + std::u16string(kTemp) + u"\\KVO-SetACLoutput1.dat\"",
            m->toolRuns[0]);
  // A path holding an option's letters is still the object.
  EXPECT_EQ(u"-on \"C:\\Shared -ot reg\" -ot file -actn list -lst \"f:sddl;w:d\" -rec cont_obj -bckp \"" + data +
                u"\\kvoaclrest2.dat\" -log \"" + std::u16string(kTemp) + u"\\KVO-SetACLoutput2.dat\"",
            m->toolRuns[2]);
  // The logged settings are the change command alone, without the backup or log options.
  EXPECT_TRUE(m->Logged(u" - Attempting to modify security permissions with these settings: -on \"" +
                        std::u16string(kProgram) + u"\\Data\" -ot file -actn ace -ace "
                        u"\"n:S-1-1-0;p:read_ex;m:grant;s:y;w:dacl\""));
  EXPECT_TRUE(m->Logged(u"   Done: 1 object"));
  EXPECT_TRUE(m->Logged(u" - Success backing up security permissions"));
  EXPECT_TRUE(m->Logged(u" - Success modifying security permissions"));
  // The tool's output file is deleted once its line is in the install log.
  EXPECT_FALSE(m->f.fake.files.Exists(std::u16string(kTemp) + u"\\KVO-SetACLoutput1.dat"));
  // Restores come newest first, kvoaclrest2 before kvoaclrest1, and use the fixed object text
  // "dummy entry". The uninstall-time item follows them with its own command.
  EXPECT_EQ((std::vector<std::u16string>{
                u"ACLCUSTOMLINE:-on \"dummy entry\" -ot file -actn restore -bckp \"" + data + u"\\kvoaclrest2.dat\"",
                u"ACLCUSTOMLINE:-on \"dummy entry\" -ot file -actn restore -bckp \"" + data + u"\\kvoaclrest1.dat\"",
                u"ACLCUSTOMLINE:-on \"C:\\Shared\" -ot file -actn ace -ace \"n:S-1-5-32-545;p:full;m:revoke;s:y;w:dacl\"",
            }),
            m->UninstallLines(u"ACLCUSTOMLINE:"));
  // The saved permissions go with the program, and only administrators may
  // change what the elevated uninstaller will apply.
  const auto& privateFolders = m->f.fake.files.privateFolders;
  EXPECT_NE(privateFolders.end(), std::find(privateFolders.begin(), privateFolders.end(), data));
  const auto files = m->UninstallLines(data);
  // Each saved file is listed ahead of the folder that holds it.
  EXPECT_EQ((std::vector<std::u16string>{data + u"\\kvoaclrest1.dat", data + u"\\kvoaclrest2.dat", data}), files);
}

TEST(PermissionItems, TheUninstallerPutsThemBackWithItsOwnTool) {
  const auto m = std::make_unique<Machine>();
  ASSERT_EQ(0, m->Run(kThreeItems));
  const auto restores = m->UninstallLines(u"ACLCUSTOMLINE:");
  // Resource 30 gives the uninstaller a tool image of its own.
  m->f.fake.resources.rcData[30] = test::Utf8Bytes("MZ tool");
  // Launches before this point belong to the install and are skipped.
  const size_t before = m->f.fake.launcher.launches.size();
  m->f.fake.process.commandLine =
      u"\"" + std::u16string(kProgram) + u"\\Uninstall-Editor.exe\" \"" + std::u16string(kProgram) + u"\\KVOun.dat\" /NS";
  // The uninstaller runs as a copy in temp.
  m->f.fake.process.modulePath = std::u16string(kTemp) + u"\\Uninstall-Editor.exe";
  RunContext uninstall(m->f.fake.Get());
  EXPECT_EQ(0, RunUninstaller(uninstall));
  std::vector<std::u16string> ran;
  for (size_t i = before; i < m->f.fake.launcher.launches.size(); ++i) {
    const std::u16string& line = m->f.fake.launcher.launches[i].process.commandLine;
    if (line.find(u"KVO-SetACL.exe") == std::u16string::npos) continue;
    // Every restore uses the tool copy in temp\KVOACL-1.
    EXPECT_TRUE(line.starts_with(u"\"" + std::u16string(kTemp) + u"\\KVOACL-1\\KVO-SetACL.exe\" ")) << ToUtf8(line);
    // The first quote followed by a space ends the quoted program path. The rest is the argument
    // text, which is prefixed again for comparison with the statements.
    ran.push_back(u"ACLCUSTOMLINE:" + line.substr(line.find(u"\" ") + 2));
  }
  // The same statements run in the same order: restore 2, restore 1, then the revoke.
  EXPECT_EQ(restores, ran);
  EXPECT_FALSE(m->f.fake.files.Exists(std::u16string(kTemp) + u"\\KVOACL-1"));
  EXPECT_FALSE(m->f.fake.files.Exists(std::u16string(kProgram) + u"\\UninstData"));
}

TEST(PermissionItems, WhatCannotBeSavedOrChangedIsTold) {
  struct Case {
    const char* what;
    std::string_view more;
    bool writesTool;
    uint32_t backupCode, changeCode;
    std::vector<std::u16string_view> lines;
    size_t restores;
  };
  // A save that returns 4 still keeps its restore. Code 99 keeps none, yet the change still goes
  // ahead. ACLNOAUTORESTORE:1 skips saving, so there is nothing to restore.
  const Case cases[] = {
      {"no tool", "", false, 0, 0,
       {u" - ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the KVO-SetACL.exe program to "
        u"the temp folder.  Further ACLITEM processing suspended."},
       0},
      {"not saved", "", true, 99, 0,
       {u" - Failure or possible failure backing up security permissions - return error code: 99 (access is denied)",
        u" - Success modifying security permissions"},
       0},
      {"saved in part", "", true, 4, 0,
       {u" - Failure or possible failure backing up security permissions - return error code: 4"}, 1},
      {"a change that failed part-way is put back", "", true, 0, 4,
       {u" - ERROR: Unable to modify security permissions - return error code: 4 (Object could not be set)"}, 1},
      {"nothing saved when asked", "ACLNOAUTORESTORE:1\n", true, 0, 0, {u" - Success modifying security permissions"},
       0},
  };
  for (const Case& c : cases) {
    const auto m = std::make_unique<Machine>();
    m->writesTool = c.writesTool;
    m->backupCode = c.backupCode;
    m->changeCode = c.changeCode;
    // The item has no ACLWHEN line, yet it is still applied during the install, as the success
    // lines show.
    ASSERT_EQ(0, m->Run(std::string(c.more) +
                        "ACLITEM:FOLDER\nACLAPPLIESTO:EVERYONE\nACLMODE:GRANT (ADD TO)\n"
                        "ACLPERMISSION:READ\nACLOBJECT:C:\\Data\n/ACLITEM\n"))
        << c.what;
    for (const auto line : c.lines) EXPECT_TRUE(m->Logged(line)) << c.what << ": " << ToUtf8(line);
    EXPECT_EQ(c.restores, m->UninstallLines(u"ACLCUSTOMLINE:").size()) << c.what;
    // Only save code 99 or a failed change brings the closing notice. A save returning 4 and a
    // missing tool do not.
    const bool problem = c.backupCode == 99 || c.changeCode != 0;
    EXPECT_EQ(problem, m->Logged(u" - Notice: There was a problem setting security permissions on your computer. "
                                 u"Install will continue, but be advised that the program may not be installed "
                                 u"correctly or operate as intended."))
        << c.what;
  }
}

}  // namespace
}  // namespace kvo
