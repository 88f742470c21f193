// A patch applied silently to Editor 1.0 on the fakes: its register line, its
// own entry, and its removal hooked into the program's uninstall file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "identity_fixture.h"
#include "platform/files.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/uninstall_data.h"
#include "test_support.h"
#include "platform/fake/fake_launcher.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 1.0";

std::string Patch(std::string_view miscellaneous = "") {
  return "<PROGRAMINFO>\nNAME:Editor\nVERSION:Fix 1\nTYPE:PATCH\nPATCHTHIS:Editor 1.0\n</PROGRAMINFO>\n"
         "<MISCELLANEOUS>\n" + std::string(miscellaneous) +
         "</MISCELLANEOUS>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

struct PatchMachine {
  test::IdentityFixture f;

  PatchMachine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
  }

  int32_t Run(const std::string& definition) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    f.fake.resources.rcData[17] = test::Utf8Bytes(definition);
    return RunEngine(f.fake.Get());
  }

  void InstallProgram() {
    ASSERT_EQ(0, Run("<PROGRAMINFO>\nNAME:Editor\nVERSION:1.0\n</PROGRAMINFO>\n<INSTALL>\ned.exe <TO> "
                     "<PROGRAMFOLDER>\n</INSTALL>\n"));
  }

  std::vector<std::u16string> Lines(std::u16string_view name) {
    RunContext read(f.fake.Get());
    return ReadTextLines(read, std::u16string(kProgram) + u"\\" + std::u16string(name));
  }

  std::u16string ReturnError() const {
    const auto bytes = f.fake.files.Contents(std::u16string(kTemp) + u"\\kvoreturnerror.dat");
    std::u16string text;
    for (size_t i = 2; bytes && i + 1 < bytes->size(); i += 2)
      text += static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
    return text;
  }
};

bool Holds(const std::vector<std::u16string>& lines, std::u16string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PatchTest, APatchIsRecordedListedAndRemovedWithTheProgram) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  // An included patch that is recorded already is not recorded twice.
  m->f.fake.files.AddFile(std::u16string(kProgram) + u"\\kvopatch.dat", test::Utf16LeWithMark(u"Fix 0/*\\\r\n"));

  ASSERT_EQ(0, m->Run(Patch("SETINSTALLEDPATCH:Fix 0, Fix 2\n")));

  const std::u16string key = std::u16string(kUninstallKey) + u"Fix 1";
  EXPECT_EQ(u"Editor 1.0 - Update: Fix 1",
            m->f.fake.registry.GetString(RegistryRoot::LocalMachine, key, u"DisplayName", RegistryView::Default));
  EXPECT_EQ((std::vector<std::u16string>{u"Fix 0/*\\", u"Fix 1/*\\", u"Fix 2/*\\"}), m->Lines(u"kvopatch.dat"));
  EXPECT_EQ(file_attribute::kHidden | file_attribute::kReadOnly,
            m->f.fake.files.AttributesOf(std::u16string(kProgram) + u"\\kvopatch.dat").value_or(0) &
                (file_attribute::kHidden | file_attribute::kReadOnly));

  // The program's uninstall runs the patch's first.
  const auto program = m->Lines(u"KVOun.dat");
  const auto section = std::find(program.begin(), program.end(), u"<RUNPROGRAMS>");
  ASSERT_NE(program.end(), section);
  EXPECT_EQ(u"\"" + std::u16string(kProgram) + u"\\Uninstall-Editor.exe\" \"" + std::u16string(kProgram) +
                u"\\KVOun1.dat\" /AUTO",
            *(section + 1));
  const auto patch = m->Lines(u"KVOun1.dat");
  EXPECT_TRUE(Holds(patch, u"ADDEDAUTORUNUNINSTALLTO:" + std::u16string(kProgram) + u"\\KVOun.dat"));
  EXPECT_TRUE(Holds(patch, u"PATCHESINCLUDED:Fix 0, Fix 2"));
  EXPECT_FALSE(m->f.fake.files.Exists(std::u16string(kProgram) + u"\\untemp.dat"));

  // Applied already: a second run stops.
  EXPECT_EQ(24, m->Run(Patch()));
  EXPECT_NE(std::u16string::npos, m->ReturnError().find(u"This update patch appears to already be installed."));
}

// The program's uninstall runs the patch's inside it; the patch's own takes
// only its register line, so that it can be applied again.
TEST(PatchTest, APatchGoesWithTheProgramOrOnItsOwn) {
  const auto m = std::make_unique<PatchMachine>();
  m->InstallProgram();
  ASSERT_EQ(0, m->Run(Patch()));
  auto& fake = m->f.fake;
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

  // The patch alone: 1.0 stays, the patch can be applied again.
  EXPECT_EQ(0, uninstall(u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + program + u"\\KVOun1.dat\" /NS"));
  EXPECT_FALSE(fake.registry.KeyExists(RegistryRoot::LocalMachine, patchKey, RegistryView::Default));
  EXPECT_TRUE(fake.files.Exists(program + u"\\KVOun.dat"));
  const auto lines = m->Lines(u"KVOun.dat");
  EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::u16string& line) {
              return line.find(u"KVOun1.dat") != std::u16string::npos;
            })) << "the program's uninstall no longer runs the removed patch's";
  ASSERT_EQ(0, m->Run(Patch()));

  std::u16string inner;
  fake.launcher.Program(u"Uninstall-Editor.exe").onStart = [&] {
    const auto& launch = fake.launcher.launches.back();
    inner = launch.kind == fake::LaunchKind::Create ? launch.process.commandLine
                                                    : u"\"" + launch.shell.file + u"\" " + launch.shell.parameters;
    uninstall(inner);
  };
  EXPECT_EQ(0, uninstall(u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + program + u"\\KVOun.dat\" /NS"));
  EXPECT_NE(std::u16string::npos, inner.find(u"/KVOINNER /NS")) << ToUtf8(inner);
  EXPECT_FALSE(fake.registry.KeyExists(RegistryRoot::LocalMachine, patchKey, RegistryView::Default));
  EXPECT_FALSE(fake.registry.KeyExists(RegistryRoot::LocalMachine, std::u16string(kUninstallKey) + u"Editor 1.0",
                                       RegistryView::Default));
  EXPECT_FALSE(fake.files.Exists(program)) << "nothing is left of the program, its patch register included";
}

TEST(PatchTest, NothingToPatchEndsWithTwentyFive) {
  const auto m = std::make_unique<PatchMachine>();
  EXPECT_EQ(25, m->Run(Patch()));
  EXPECT_FALSE(m->f.fake.files.Exists(kProgram));
}

}  // namespace
}  // namespace kvo
