// A patch applied silently to Editor 1.0 on the fakes: its register line, its
// own entry, and its removal hooked into the program's uninstall file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "definition/link_lines.h"
#include "identity_fixture.h"
#include "platform/files.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/uninstall_data.h"
#include "ui/install_action.h"
#include "test_support.h"
#include "platform/fake/fake_launcher.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstaller.h"
#include "upgrade/patch.h"
#include "upgrade/rollback.h"

namespace kvo {
namespace {

// The temp folder, where the engine leaves kvoreturnerror.dat for ReturnError to read.
constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
// The folder Editor 1.0 is installed to; every file of the program and of its patches that the
// tests check lives here.
constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 1.0";
// Links placed at PROGRAMSALL land under this folder, so the program's group "Editor" and its
// "Installed Updates" subfolder are found here.
constexpr std::u16string_view kCommonPrograms = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
// The user's Programs menu; in the link cases a group here is found for ProgramsUser, and also for
// ProgramsALL when the common folder is unknown.
constexpr std::u16string_view kUserPrograms =
    u"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

// The patch targets "Editor 1.0" through PATCHTHIS and installs a new ed.exe into the program
// folder. The text of miscellaneous goes into the MISCELLANEOUS section unchanged, so each of its
// lines must end with "\n"; the default leaves the section empty.
std::string Patch(std::string_view miscellaneous = "") {
  return "<PROGRAMINFO>\nNAME:Editor\nVERSION:Fix 1\nTYPE:PATCH\nPATCHTHIS:Editor 1.0\n</PROGRAMINFO>\n"
         "<MISCELLANEOUS>\n" + std::string(miscellaneous) +
         "</MISCELLANEOUS>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

// A fake machine for one test; InstallProgram must run before any patch for the patch to find
// something to update.
struct PatchMachine {
  test::IdentityFixture f;

  PatchMachine() {
    // Resource 5 and the package's ed.exe are set once here, and every Run after that reuses them.
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    // The package's ed.exe sits beside setup.exe in C:\pkg; tests that overwrite it with "MZ
    // editor fixed" give the patch a different file to copy over the program's.
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
  }

  // The default switches start with a space because they are appended straight after the quoted
  // setup.exe; passing u"" leaves out /SILENT so that the patch window is shown.
  int32_t Run(const std::string& definition, std::u16string_view switches = u" /SILENT") {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\"" + std::u16string(switches);
    // The definition is read from resource 17, so each Run replaces what the previous one
    // installed from.
    f.fake.resources.rcData[17] = test::Utf8Bytes(definition);
    return RunEngine(f.fake.Get());
  }

  // Two links to the common Programs menu: the program gets its group "Editor".
  void InstallProgram() {
    // The name and version of this install give "Editor 1.0", which is what PATCHTHIS names; as a
    // void helper, a failing ASSERT returns only from here and not from the test.
    ASSERT_EQ(0, Run("<PROGRAMINFO>\nNAME:Editor\nVERSION:1.0\n</PROGRAMINFO>\n<INSTALL>\ned.exe <TO> "
                     "<PROGRAMFOLDER>\n</INSTALL>\n<LINKS>\n<PROGRAMFOLDER>\\ed.exe<LOCATION>PROGRAMSALL<NAME>Editor\n"
                     "<UNINSTALLPROGRAM><LOCATION>PROGRAMSALL<NAME>Remove Editor\n</LINKS>\n"));
  }

  std::vector<std::u16string> Lines(std::u16string_view name) {
    RunContext read(f.fake.Get());
    return ReadTextLines(read, std::u16string(kProgram) + u"\\" + std::u16string(name));
  }

  // The file is decoded as UTF-16LE after skipping its first two bytes, the byte-order mark; a
  // missing file yields an empty string and an odd trailing byte is dropped. Example: FF FE 54 00
  // gives u"T".
  std::u16string ReturnError() const {
    const auto bytes = f.fake.files.Contents(std::u16string(kTemp) + u"\\kvoreturnerror.dat");
    std::u16string text;
    for (size_t i = 2; bytes && i + 1 < bytes->size(); i += 2)
      text += static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
    return text;
  }
};

// Matches whole lines only; a line that merely contains the text does not count.
bool Holds(const std::vector<std::u16string>& lines, std::u16string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PatchTest, APatchIsRecordedListedAndRemovedWithTheProgram) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  // An included patch that is recorded already is not recorded twice.
  m->f.fake.files.AddFile(std::u16string(kProgram) + u"\\kvopatch.dat", test::Utf16LeWithMark(u"Fix 0/*\\\r\n"));

  // Fix 0 is in kvopatch.dat already, so of the two patches named here only Fix 2 is new.
  ASSERT_EQ(0, m->Run(Patch("SETINSTALLEDPATCH:Fix 0, Fix 2\n")));

  // The patch gets its own uninstall key, named by its VERSION, beside the program's.
  const std::u16string key = std::u16string(kUninstallKey) + u"Fix 1";
  EXPECT_EQ(u"Editor 1.0 - Update: Fix 1",
            m->f.fake.registry.GetString(RegistryRoot::LocalMachine, key, u"DisplayName", RegistryView::Default));
  EXPECT_EQ((std::vector<std::u16string>{u"Fix 0/*\\", u"Fix 1/*\\", u"Fix 2/*\\"}), m->Lines(u"kvopatch.dat"));
  // Only the hidden and read-only bits are compared; any other attribute is masked out.
  EXPECT_EQ(file_attribute::kHidden | file_attribute::kReadOnly,
            m->f.fake.files.AttributesOf(std::u16string(kProgram) + u"\\kvopatch.dat").value_or(0) &
                (file_attribute::kHidden | file_attribute::kReadOnly));

  // The program's uninstall runs the patch's first.
  const auto program = m->Lines(u"KVOun.dat");
  // The patch's removal command must be the line directly after the section header.
  const auto section = std::find(program.begin(), program.end(), u"<RUNPROGRAMS>");
  ASSERT_NE(program.end(), section);
  // The command runs the program's uninstaller on the patch's own uninstall file KVOun1.dat with
  // /AUTO.
  EXPECT_EQ(u"\"" + std::u16string(kProgram) + u"\\Uninstall-Editor.exe\" \"" + std::u16string(kProgram) +
                u"\\KVOun1.dat\" /AUTO",
            *(section + 1));
  // The patch's uninstall file names the file it hooked into, so that removing the patch can
  // unhook itself, and it lists the patches it included.
  const auto patch = m->Lines(u"KVOun1.dat");
  EXPECT_TRUE(Holds(patch, u"ADDEDAUTORUNUNINSTALLTO:" + std::u16string(kProgram) + u"\\KVOun.dat"));
  EXPECT_TRUE(Holds(patch, u"PATCHESINCLUDED:Fix 0, Fix 2"));
  // untemp.dat is scratch space for the hook, and it must be gone after a successful run.
  EXPECT_FALSE(m->f.fake.files.Exists(std::u16string(kProgram) + u"\\untemp.dat"));

  // Its uninstaller link, among the updates in the program's group, goes with it.
  const std::u16string updates = std::u16string(kCommonPrograms) + u"\\Editor\\Installed Updates";
  // The link goes into "Installed Updates" inside the program's group, named after the patch's
  // NAME.
  const std::u16string link = updates + u"\\Uninstall Update - Fix 1.lnk";
  // The last shortcut written is the patch's; the earlier ones come from InstallProgram.
  const auto& written = m->f.fake.shortcuts.written;
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(link, written.back().path);
  EXPECT_EQ(std::u16string(kProgram) + u"\\Uninstall-Editor.exe", written.back().target);
  // Only the quoted uninstall file is passed; /AUTO is used only for the hooked run.
  EXPECT_EQ(u"\"" + std::u16string(kProgram) + u"\\KVOun1.dat\"", written.back().arguments);
  // Both the link and its folder are listed in the patch's uninstall file, so removing the patch
  // deletes them.
  EXPECT_TRUE(Holds(patch, link));
  EXPECT_TRUE(Holds(patch, updates));

  // Applied already: a second run stops.
  EXPECT_EQ(24, m->Run(Patch()));
  EXPECT_NE(std::u16string::npos, m->ReturnError().find(u"This update patch appears to already be installed."));
}

// The program's uninstall runs the patch's inside it; the patch's own takes
// only its register line, so that it can be applied again.
TEST(PatchTest, APatchGoesWithTheProgramOrOnItsOwn) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  auto& fake = m->f.fake;
  // A changed ed.exe in the package, so that the patch overwrites the program's copy and removing
  // the patch must bring back "MZ editor".
  fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor fixed"));
  ASSERT_EQ(0, m->Run(Patch()));
  EXPECT_EQ(test::Utf8Bytes("MZ editor fixed"), fake.files.Contents(std::u16string(kProgram) + u"\\ed.exe"));
  // The patch's uninstall file records OVFOLDERNUM:1 before any removal is tried.
  EXPECT_TRUE(Holds(m->Lines(u"KVOun1.dat"), u"OVFOLDERNUM:1"));
  // Runs the uninstaller as if started from its copy in the temp folder, then restores the fake's
  // command line and module path, so that later Run calls see setup.exe again and nested calls
  // leave the outer run's state intact.
  const auto uninstall = [&fake](std::u16string commandLine) {
    const std::u16string line = fake.process.commandLine;
    const std::u16string module = fake.process.modulePath;
    fake.process.commandLine = std::move(commandLine);
    fake.process.modulePath = u"C:\\Users\\tester\\AppData\\Local\\Temp\\Uninstall-Editor.exe";
    RunContext run(fake.Get());
    const int32_t exit = RunUninstaller(run);
    fake.process.commandLine = line;
    fake.process.modulePath = module;
    return exit;
  };
  const std::u16string program(kProgram);
  const std::u16string patchKey = std::u16string(kUninstallKey) + u"Fix 1";

  // The patch alone: 1.0 stays as it was, the patch can be applied again.
  EXPECT_EQ(0, uninstall(u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + program + u"\\KVOun1.dat\" /NS"));
  // The program's original ed.exe comes back from the backup, and the backup folder goes.
  EXPECT_EQ(test::Utf8Bytes("MZ editor"), fake.files.Contents(program + u"\\ed.exe"));
  EXPECT_FALSE(fake.files.Exists(program + u"\\OverwriteFileBackups"));
  EXPECT_FALSE(fake.registry.KeyExists(RegistryRoot::LocalMachine, patchKey, RegistryView::Default));
  // The program's own uninstall file stays, and the checks below show that its hook line is gone
  // from it.
  EXPECT_TRUE(fake.files.Exists(program + u"\\KVOun.dat"));
  const std::u16string group = std::u16string(kCommonPrograms) + u"\\Editor";
  // The updates subfolder goes, while the program's own link in the same group stays.
  EXPECT_FALSE(fake.files.Exists(group + u"\\Installed Updates"));
  EXPECT_TRUE(fake.files.Exists(group + u"\\Editor.lnk"));
  const auto lines = m->Lines(u"KVOun.dat");
  EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::u16string& line) {
              return line.find(u"KVOun1.dat") != std::u16string::npos;
            })) << "the program's uninstall no longer runs the removed patch's";
  // With its register line gone, the patch applies again instead of ending with 24.
  ASSERT_EQ(0, m->Run(Patch()));

  std::u16string inner;
  // When the program's uninstall starts Uninstall-Editor.exe, the hook records the command line of
  // that start, whether it came as a process creation or as a shell launch, and runs it as a
  // nested uninstall, so the patch's removal really happens inside the program's.
  fake.launcher.Program(u"Uninstall-Editor.exe").onStart = [&] {
    const auto& launch = fake.launcher.launches.back();
    inner = launch.kind == fake::LaunchKind::Create ? launch.process.commandLine
                                                    : u"\"" + launch.shell.file + u"\" " + launch.shell.parameters;
    uninstall(inner);
  };
  EXPECT_EQ(0, uninstall(u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + program + u"\\KVOun.dat\" /NS"));
  // The inner run is marked /KVOINNER and passes on /NS.
  EXPECT_NE(std::u16string::npos, inner.find(u"/KVOINNER /NS")) << ToUtf8(inner);
  EXPECT_FALSE(fake.registry.KeyExists(RegistryRoot::LocalMachine, patchKey, RegistryView::Default));
  EXPECT_FALSE(fake.registry.KeyExists(RegistryRoot::LocalMachine, std::u16string(kUninstallKey) + u"Editor 1.0",
                                       RegistryView::Default));
  // Removing the program also removed the re-applied patch, kvopatch.dat included, so the folder
  // is empty and gone.
  EXPECT_FALSE(fake.files.Exists(program)) << "nothing is left of the program, its patch register included";
  EXPECT_FALSE(fake.files.Exists(group));
}

TEST(PatchTest, UninstallLinkOnlyWhereThePatchedProgramHasAGroup) {
  // Each case sets the state around AddPatchUninstallLink and gives the single link expected, or
  // none when location is empty.
  struct Case {
    std::u16string group;  // made before; empty: none
    std::vector<int> unknownFolders;
    bool uninstallSupport;
    bool noUninstallLink;  // PATCHNOUNINSTALLLINK
    std::u16string_view location;  // empty: no link
  };
  const std::u16string common(kCommonPrograms);
  const std::u16string user(kUserPrograms);
  // The group is found under the program's display name as well as under its name. When both the
  // common and the user folders are unknown, a group under the Windows folder's Start Menu still
  // counts as ProgramsALL. A missing group, a group with another name, no uninstall support or
  // PATCHNOUNINSTALLLINK each give no link.
  const Case cases[] = {
      {common + u"\\Editor 1.0", {}, true, false, u"ProgramsALL"},
      {user + u"\\Editor", {}, true, false, u"ProgramsUser"},
      // The user's folder stands in for an unknown common one.
      {user + u"\\Editor", {csidl::kCommonPrograms}, true, false, u"ProgramsALL"},
      {u"C:\\Windows\\Start Menu\\Programs\\Editor", {csidl::kCommonPrograms, csidl::kPrograms}, true, false,
       u"ProgramsALL"},
      {u"", {}, true, false, u""},
      {common + u"\\Other", {}, true, false, u""},
      {common + u"\\Editor", {}, false, false, u""},
      {common + u"\\Editor", {}, true, true, u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    test::IdentityFixture g;
    g.ctx.settings.NAME = u"Fix 1";
    // Only case 1 has a VERSION, and it is appended to the link name: "Uninstall Update - Fix 1
    // b".
    g.ctx.settings.VERSION = i == 1 ? u"b" : u"";
    g.ctx.settings.DeclaredType = g.ctx.settings.EffectiveType = InstallType::Patch;
    // An empty uninstaller file name is how a patch without uninstall support is set up here.
    g.ctx.settings.UninstallerFileName = cases[i].uninstallSupport ? u"Uninstall-Editor.exe" : u"";
    g.ctx.settings.PATCHNOUNINSTALLLINK = cases[i].noUninstallLink;
    // The earlier installation is the program being patched; its display name and its name are the
    // two group names that can match.
    auto& patched = g.ctx.session.EarlierInstallation.emplace();
    patched.record.displayName = u"Editor 1.0";
    patched.name = u"Editor";
    // Erasing a CSIDL from the fake's shell folder map makes that folder unknown to the code under
    // test.
    for (const int folder : cases[i].unknownFolders) g.fake.folders.shell.erase(folder);
    if (!cases[i].group.empty()) g.fake.files.AddFolder(cases[i].group);

    AddPatchUninstallLink(g.ctx);

    // The expected link runs the <UNINSTALLPROGRAM> placeholder, takes its icon from it at index
    // 0, and uses show command 5.
    std::vector<LinkItem> want;
    if (!cases[i].location.empty()) {
      LinkItem& link = want.emplace_back();
      link.Target = link.IconFile = u"<UNINSTALLPROGRAM>";
      link.Location = cases[i].location;
      link.Name = i == 1 ? u"Uninstall Update - Fix 1 b" : u"Uninstall Update - Fix 1";
      link.IconIndex = u"0";
      link.ShowCommand = u"5";
    }
    EXPECT_EQ(want, g.ctx.records.links) << "case " << i;
  }
}

// A patch that fails after its files were copied puts back the program's.
TEST(PatchTest, AFailedPatchLeavesTheProgramAsItWas) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  auto& fake = m->f.fake;
  const std::u16string program(kProgram);
  const auto before = fake.files.Contents(program + u"\\KVOun.dat");
  fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor fixed"));
  // Opening the scratch file fails, which the comment above places after ed.exe was copied, so
  // this run must take everything back.
  fake.files.FailCall(fake::FsCall::Open, program + u"\\untemp.dat", 5);

  // 11 is the exit code when the patch was rolled back.
  EXPECT_EQ(11, m->Run(Patch()));
  EXPECT_EQ(test::Utf8Bytes("MZ editor"), fake.files.Contents(program + u"\\ed.exe"));
  // The program's uninstall file is byte for byte as it was before the patch.
  EXPECT_EQ(before, fake.files.Contents(program + u"\\KVOun.dat"));
  EXPECT_TRUE(fake.files.Exists(program + u"\\Uninstall-Editor.exe")) << "the program's uninstaller stays";
  EXPECT_FALSE(fake.files.Exists(program + u"\\OverwriteFileBackups"));
  // No register line is left, so the failed patch does not count as applied.
  EXPECT_FALSE(fake.files.Exists(program + u"\\kvopatch.dat"));
}

// The program's uninstall file in its own encoding, with the patch's removal
// as the first program of its RUNPROGRAMS section, byte for byte otherwise.
TEST(PatchTest, TheProgramsUninstallFileGetsThePatchsRemovalFirst) {
  const std::u16string program(kProgram);
  const std::u16string head = u"<PROGRAMINFO>\r\nNAME:Editor\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
  const std::u16string end = u"*****END OF UNINSTALL DEFINITION FILE FOR Editor 1.0*****\r\n";
  // Inserted exactly as written, including its CRLF.
  const std::u16string command = u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + program + u"\\KVOun1.dat\" /AUTO\r\n";
  struct Case {
    const char* what;
    std::u16string before;
    std::u16string after;
  };
  // An existing section gets the command before its first program. Without a section, a new one
  // plus a blank line goes before the end line. Without an end line, the section is appended at
  // the end of the file.
  const Case cases[] = {
      {"a section", head + u"<RUNPROGRAMS>\r\nnotes.exe\r\n</RUNPROGRAMS>\r\n" + end,
       head + u"<RUNPROGRAMS>\r\n" + command + u"notes.exe\r\n</RUNPROGRAMS>\r\n" + end},
      {"no section", head + end, head + u"<RUNPROGRAMS>\r\n" + command + u"</RUNPROGRAMS>\r\n\r\n" + end},
      {"no end line", head, head + u"<RUNPROGRAMS>\r\n" + command + u"</RUNPROGRAMS>\r\n"},
  };
  // Each case runs once as UTF-16LE with a byte-order mark and once as UTF-8, and the output must
  // keep the encoding of the input.
  for (const bool utf16 : {true, false}) {
    for (const Case& c : cases) {
      const auto m = std::make_unique<PatchMachine>();
      m->InstallProgram();
      auto& files = m->f.fake.files;
      const auto encode = [utf16](const std::u16string& text) {
        return utf16 ? test::Utf16LeWithMark(text) : test::Utf8Bytes(ToUtf8(text));
      };
      // Replaces the file InstallProgram wrote and makes it hidden and read-only, so that the hook
      // has to write through read-only and then put both bits back.
      files.AddFile(program + u"\\KVOun.dat", encode(c.before), file_attribute::kHidden | file_attribute::kReadOnly);
      ASSERT_EQ(0, m->Run(Patch())) << c.what << " " << utf16;
      EXPECT_EQ(encode(c.after), files.Contents(program + u"\\KVOun.dat")) << c.what << " " << utf16;
      // The low byte must hold exactly these two bits and no others.
      EXPECT_EQ(file_attribute::kHidden | file_attribute::kReadOnly,
                files.AttributesOf(program + u"\\KVOun.dat").value_or(0) & 0xFF)
          << c.what;
    }
  }
}

// Whichever call of the hook fails, the program's uninstall file is either
// as it was (unreadable: 8 before anything changed; else the patch taken
// back, 11) or complete with the patch (0).
TEST(PatchTest, AFailingCallOfTheHookLeavesTheProgramsUninstallFileWhole) {
  const std::u16string program(kProgram);
  // Each of the seven calls fails once on the uninstall file or on the scratch file, every time on
  // a fresh machine.
  for (const std::u16string path : {program + u"\\KVOun.dat", program + u"\\untemp.dat"}) {
    for (const auto call : {fake::FsCall::Open, fake::FsCall::Read, fake::FsCall::Write, fake::FsCall::GetAttributes,
                            fake::FsCall::SetAttributes, fake::FsCall::Copy, fake::FsCall::Delete}) {
      const auto m = std::make_unique<PatchMachine>();
      m->InstallProgram();
      auto& files = m->f.fake.files;
      const auto before = files.Contents(program + u"\\KVOun.dat");
      files.FailCall(call, path, 5);
      const int32_t exit = m->Run(Patch());
      // Failures are cleared before reading back, so that Lines itself cannot fail.
      files.ClearFailures();
      const std::string what = ToUtf8(path) + " call " + std::to_string(static_cast<int>(call));
      const auto lines = m->Lines(u"KVOun.dat");
      // Hooked means that some line carries the tail of the patch's removal command.
      const bool hooked = std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
        return line.find(u"KVOun1.dat\" /AUTO") != std::u16string::npos;
      });
      // Success must have hooked the file; any failure must leave both the uninstall file and
      // ed.exe untouched.
      if (exit == 0) {
        EXPECT_TRUE(hooked) << what;
      } else {
        EXPECT_TRUE(exit == 8 || exit == 11) << what << ": exit " << exit;
        EXPECT_EQ(before, files.Contents(program + u"\\KVOun.dat")) << what;
        EXPECT_EQ(test::Utf8Bytes("MZ editor"), files.Contents(program + u"\\ed.exe")) << what;
      }
      // The scratch file stays only when deleting it was the call that failed; in every other case
      // it is gone, whatever the exit code.
      const bool scratchStays = call == fake::FsCall::Delete && path.ends_with(u"untemp.dat");
      EXPECT_EQ(scratchStays, files.Exists(program + u"\\untemp.dat")) << what;
    }
  }
}

// A patch that fails after it hooked itself in takes its line out again.
TEST(PatchTest, ARollbackPutsTheProgramsUninstallFileBack) {
  test::IdentityFixture f;
  const std::u16string file = std::u16string(kProgram) + u"\\KVOun.dat";
  // The file on disk holds the hooked content with only the read-only bit set.
  f.fake.files.AddFile(file, test::Utf8Bytes("hooked\r\n"), file_attribute::kReadOnly);
  // The record holds the path, the original bytes and the original attributes, and RollBackInstall
  // restores all three.
  f.ctx.session.PatchHookedFile = HookedUninstallFile{file, test::Utf8Bytes("as it was\r\n"),
                                                      file_attribute::kHidden | file_attribute::kReadOnly};
  RollBackInstall(f.ctx);
  EXPECT_EQ(test::Utf8Bytes("as it was\r\n"), f.fake.files.Contents(file));
  EXPECT_EQ(file_attribute::kHidden | file_attribute::kReadOnly, f.fake.files.AttributesOf(file).value_or(0) & 0xFF);
  // The record is cleared once it has been used.
  EXPECT_FALSE(f.ctx.session.PatchHookedFile);
}

TEST(PatchTest, NothingToPatchEndsWithTwentyFive) {
  const auto m = std::make_unique<PatchMachine>();
  // With no Editor 1.0 installed, the run ends with 25 and creates no program folder.
  EXPECT_EQ(25, m->Run(Patch()));
  EXPECT_FALSE(m->f.fake.files.Exists(kProgram));
}

// The window a person sees: what Load puts on it, then Next, Cancel or the
// close box.
TEST(PatchTest, TheWindowShowsWhatItWillDo) {
  struct Case {
    const char* name;
    std::string miscellaneous;
    std::string programInfo;
    bool installed;
    std::u16string heading;
    bool headingVisible;
    std::u16string info;
    std::u16string instructions;
  };
  // The text shown when the patch has uninstall support.
  const std::u16string removable = u"This update can be removed later if you so choose. Click 'Next' to apply this "
                                   u"patch to Editor 1.0.";
  // With PATCHINFO the heading is shown, the info shows that text, and the removable notice moves
  // to the instructions. UNINSTALLSUPPORT:0 changes the notice. With nothing installed, the
  // heading carries the message and is not underlined.
  const Case cases[] = {
      {"plain", "", "", true, u"Description", false, removable, u""},
      {"with PATCHINFO", "", "PATCHINFO:Fixes the save button.\n", true, u"Description", true,
       u"Fixes the save button.", removable},
      {"without uninstall support", "", "UNINSTALLSUPPORT:0\n", true, u"Description", false,
       u"Once applied, this update cannot be removed. Click 'Next' to apply this patch to Editor 1.0.", u""},
      {"nothing installed", "", "", false, u"Nothing found to update/patch.", true, u"", u""},
  };
  for (const Case& c : cases) {
    const auto m = std::make_unique<PatchMachine>();
    if (c.installed) m->InstallProgram();
    std::string definition = Patch(c.miscellaneous);
    // The extra PROGRAMINFO lines go just before its closing tag, so each must end with "\n".
    definition.insert(definition.find("</PROGRAMINFO>"), c.programInfo);
    // Cancel is pressed at the first input, so every case ends with 22.
    m->f.fake.patch.inputs = {PatchInput::Cancel};
    EXPECT_EQ(22, m->Run(definition, u"")) << c.name;
    ASSERT_FALSE(m->f.fake.patch.views.empty()) << c.name;
    // The first view is the one Load produced, before any input.
    const PatchControls& view = m->f.fake.patch.views.front();
    EXPECT_EQ(u"Fix 1", view.caption) << c.name;
    EXPECT_EQ(u"Fix 1", view.title) << c.name;
    EXPECT_EQ(c.heading, view.heading) << c.name;
    EXPECT_EQ(c.headingVisible, view.headingVisible) << c.name;
    EXPECT_EQ(c.installed, view.headingUnderlined) << c.name;
    if (c.installed) {
      EXPECT_EQ(c.info, view.info) << c.name;
      EXPECT_EQ(c.instructions, view.instructions) << c.name;
    }
    EXPECT_EQ(c.installed, view.nextVisible) << c.name;
    // Cancel takes Next's place only when there is nothing to patch.
    EXPECT_EQ(!c.installed, view.cancelInNextsPlace) << c.name;
    EXPECT_EQ(u"Next >", view.nextCaption) << c.name;
    EXPECT_EQ(u"Cancel", view.cancelCaption) << c.name;
    if (c.installed) {
      // A cancelled window has changed nothing, so no patch is registered.
      EXPECT_FALSE(m->f.fake.files.Exists(std::u16string(kProgram) + u"\\kvopatch.dat")) << c.name << ": cancelled";
    }
  }
}

TEST(PatchTest, AnAppliedPatchShowsOnlyCancel) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  ASSERT_EQ(0, m->Run(Patch()));
  // The fake still feeds Next, but with Next hidden it must not apply the patch again.
  m->f.fake.patch.inputs = {PatchInput::Next};  // not the user's: Next is hidden
  EXPECT_EQ(22, m->Run(Patch(), u"")) << "the close box ends it";
  // The first view shows the already-installed message, with only Cancel left.
  const PatchControls& view = m->f.fake.patch.views.front();
  EXPECT_EQ(u"This update patch appears to already be installed.", view.heading);
  EXPECT_FALSE(view.headingUnderlined);
  EXPECT_FALSE(view.infoVisible || view.instructionsVisible || view.nextVisible);
  EXPECT_TRUE(view.cancelInNextsPlace);
}

TEST(PatchTest, NextAppliesThePatchUnderTheInstallingNotice) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  auto& fake = m->f.fake;
  fake.patch.inputs = {PatchInput::Next};
  // Clearing the sleeps leaves only those of this run to be counted.
  fake.waits.sleeps.clear();
  EXPECT_EQ(0, m->Run(Patch(), u""));

  EXPECT_TRUE(fake.patch.shown);
  // At least one view was in the busy state while the patch was being applied.
  EXPECT_TRUE(std::any_of(fake.patch.views.begin(), fake.patch.views.end(),
                          [](const PatchControls& view) { return view.busy; }));
  // The installing notice was created once and is closed by the end of the run.
  ASSERT_EQ(1u, fake.dialogs.installing.size());
  EXPECT_FALSE(fake.dialogs.installingShown);
  // A patch applied at once keeps its notice four more seconds.
  uint32_t slept = 0;
  // Adds up every sleep; an almost instant apply gets 4 extra seconds, i.e. 4000 ms.
  for (const uint32_t sleep : fake.waits.sleeps) slept += sleep;
  EXPECT_GE(slept, 4000u);
  ASSERT_FALSE(fake.dialogs.notices.empty());
  EXPECT_EQ(u"The update patch was installed successfully.", fake.dialogs.notices.back().message);
  // Without a restart, the closing notice shows no check box.
  EXPECT_FALSE(fake.dialogs.notices.back().checkVisible);
  // Only Fix 1 is registered, since InstallProgram registers no patch.
  EXPECT_EQ((std::vector<std::u16string>{u"Fix 1/*\\"}), m->Lines(u"kvopatch.dat"));
}

// The licence comes before anything changes: refused, nothing is patched.
TEST(PatchTest, NextShowsTheLicenceFirst) {
  for (const DisclaimerAnswer answer : {DisclaimerAnswer::Install, DisclaimerAnswer::Cancel}) {
    const auto m = std::make_unique<PatchMachine>();
    m->InstallProgram();
    auto& fake = m->f.fake;
    fake.patch.inputs = {PatchInput::Next};
    fake.dialogs.disclaimerAnswer = answer;
    const bool agreed = answer == DisclaimerAnswer::Install;
    // The DISCLAIMER section follows INSTALL; Install applies the patch (0), while Cancel ends
    // with 22 and leaves no kvopatch.dat.
    EXPECT_EQ(agreed ? 0 : 22, m->Run(Patch() + "<DISCLAIMER>\nRead this first.\n</DISCLAIMER>\n", u""));
    ASSERT_EQ(1u, fake.dialogs.disclaimers.size());
    EXPECT_NE(std::u16string::npos, fake.dialogs.disclaimers[0].text.find(u"Read this first."));
    EXPECT_EQ(agreed, fake.files.Exists(std::u16string(kProgram) + u"\\kvopatch.dat"));
  }
}

TEST(PatchTest, ARestartAfterThePatchIsOfferedAndReported) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  auto& fake = m->f.fake;
  fake.patch.inputs = {PatchInput::Next};
  fake.dialogs.tickCheck = true;  // restart later
  // REBOOT:1 with restart-later ticked ends with 3010.
  EXPECT_EQ(3010, m->Run(Patch("REBOOT:1\n"), u""));
  ASSERT_FALSE(fake.dialogs.notices.empty());
  const NoticeWindow& closing = fake.dialogs.notices.back();
  // The success message is followed by a CRLF and more text, and the notice shows the check box.
  EXPECT_NE(std::u16string::npos, closing.message.find(u"The update patch was installed successfully.\r\n"));
  EXPECT_TRUE(closing.checkVisible);
}

TEST(PatchTest, TheNoticeStaysLongEnoughToBeRead) {
  struct Case {
    double took;
    int extra;
  };
  // Below 1.5 s the notice stays 4 more seconds, from 1.5 s up to below 3 s it stays 3, and from 3
  // s on it gets none; for example, 1.49 gives 4 and 1.5 gives 3.
  for (const Case c : {Case{0, 4}, Case{1.49, 4}, Case{1.5, 3}, Case{2.99, 3}, Case{3, 0}, Case{40, 0}})
    EXPECT_EQ(c.extra, PatchNoticeExtraSeconds(c.took)) << c.took;
}

}  // namespace
}  // namespace kvo
