// The System Restore point around an install: when one is made, closed at
// the end, and removed when the install is taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "identity_fixture.h"
#include "platform/fake/fake_platform.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/restore_point.h"
#include "platform/text.h"
#include "test_support.h"

namespace kvo {
namespace {

// Program folder the fake Editor 2.0 install lands in, where its install log is read from.
constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 2.0";

TEST(RestorePointTest, WhenAnInstallMakesOne) {
  struct Case {
    const char* what;
    std::u16string commandLine;
    bool noSystemRestore;
    bool logPointer;
    bool askedByKey;
    int major, minor;
    bool wanted;
  };
  // Each case checks one precedence rule. /SRY beats the NOSYSTEMRESTORE setting, the key request
  // beats /SRN, OS 5.0 never gets a point even with /SRY, and 5.1 does.
  const Case cases[] = {
      {"by default", u"", false, false, false, 10, 0, true},
      {"NOSYSTEMRESTORE", u"", true, false, false, 10, 0, false},
      {"/SRN", u"setup.exe /SRN", false, false, false, 10, 0, false},
      {"a log pointer", u"", false, true, false, 10, 0, false},
      {"/SRY over NOSYSTEMRESTORE", u"setup.exe /SRY", true, false, false, 10, 0, true},
      {"Alt+F11 over /SRN", u"setup.exe /SRN", false, false, true, 10, 0, true},
      {"Windows 2000", u"setup.exe /SRY", false, false, false, 5, 0, false},
      {"Windows XP", u"", false, false, false, 5, 1, true},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh fixture, so no setting carries over from one case to the next.
    test::IdentityFixture f;
    f.ctx.session.CommandLine = c.commandLine;
    f.ctx.settings.NOSYSTEMRESTORE = c.noSystemRestore;
    f.ctx.session.LogPointerKeyExists = c.logPointer;
    f.ctx.session.RestorePointRequested = c.askedByKey;
    f.ctx.os.MajorVersion = c.major;
    f.ctx.os.MinorVersion = c.minor;
    EXPECT_EQ(c.wanted, RestorePointWanted(f.ctx)) << c.what;
  }
}

// A fake machine holding an uninstaller resource and the package file. Run writes the install
// script into resource 17 with any extra lines in `more`, then runs the engine and returns its
// exit code.
struct Machine {
  test::IdentityFixture f;
  Machine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
  }
  int32_t Run(std::string_view more = "", std::u16string_view switches = u" /SILENT") {
    // The default " /SILENT" switch runs without the wizard. Passing empty switches shows it.
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\"" + std::u16string(switches);
    f.fake.resources.rcData[17] = test::Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n" +
        std::string(more) + "</INSTALL>\n");
    return RunEngine(f.fake.Get());
  }
  std::vector<std::u16string> Log() const {
    return test::LogLines(f.fake.files, std::u16string(kProgram) + u"\\KVOLastInstallLog.txt");
  }
};

bool Holds(const std::vector<std::u16string>& lines, std::u16string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(RestorePointTest, AnInstallOpensAndClosesItsPoint) {
  const auto m = std::make_unique<Machine>();
  ASSERT_EQ(0, m->Run());
  const auto& points = m->f.fake.system.restorePoints;
  // A successful install leaves one point, named from the program name and version, that is ended
  // and not removed.
  ASSERT_EQ(1u, points.size());
  EXPECT_EQ(u"Installed Editor 2.0", points[0].description);
  EXPECT_TRUE(points[0].ended);
  EXPECT_FALSE(points[0].removed);
}

// The wizard says what it waits for, and shows its progress again after.
TEST(RestorePointTest, TheWizardTellsWhileThePointIsMade) {
  const auto m = std::make_unique<Machine>();
  // Scripted wizard clicks: Next starts the install and Finish closes it.
  m->f.fake.wizard.inputs = {{WizardInputKind::Next}, {WizardInputKind::Finish}};
  ASSERT_EQ(0, m->Run("", u""));
  const auto& views = m->f.fake.wizard.views;
  const auto making = std::find_if(views.begin(), views.end(), [](const WizardControls& view) {
    return view.title == u"Creating a restore point.\r\nPlease wait...";
  });
  ASSERT_NE(views.end(), making);
  EXPECT_FALSE(making->progressVisible);
  // The view right after the restore-point message must already be the install progress title.
  ASSERT_NE(views.end(), making + 1);
  EXPECT_EQ(u"Installing Editor.\r\nPlease wait...", (making + 1)->title);
}

TEST(RestorePointTest, APointTheSystemRefusesIsLoggedAndTheInstallGoesOn) {
  const auto m = std::make_unique<Machine>();
  m->f.fake.system.restorePointsWork = false;
  ASSERT_EQ(0, m->Run());
  EXPECT_TRUE(m->f.fake.system.restorePoints.empty());
  const auto log = m->Log();
  // Both failures are logged and the install still returns 0. The finalize line carries a
  // different description from the create line.
  for (const std::u16string_view line :
       {u" - Create Restore Point: Installed Editor 2.0", u" - Restore Point creation failed (okay for non-Admins)",
        u" - Finalize Restore Point: Editor 2.0 Install",
        u" - Restore Point finalization failed (okay for non-Admins)"})
    EXPECT_TRUE(Holds(log, line)) << ToUtf8(line);
}

// A failed install takes its point away with everything else.
TEST(RestorePointTest, ARolledBackInstallRemovesItsPoint) {
  const auto m = std::make_unique<Machine>();
  // Both copying and opening the installed file fail with error 5, which makes the install fail
  // with exit code 3 and roll back.
  m->f.fake.files.FailCall(fake::FsCall::Copy, std::u16string(kProgram) + u"\\ed.exe", 5);
  m->f.fake.files.FailCall(fake::FsCall::Open, std::u16string(kProgram) + u"\\ed.exe", 5);
  EXPECT_EQ(3, m->Run());
  const auto& points = m->f.fake.system.restorePoints;
  ASSERT_EQ(1u, points.size());
  EXPECT_FALSE(points[0].ended);
  EXPECT_TRUE(points[0].removed);
}

}  // namespace
}  // namespace kvo
