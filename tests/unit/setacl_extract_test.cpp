/*
 * Checks the uninstaller's /GETSETACL switch, which writes the permission tool it carries as an RC
 * data resource to the temp folder as KVO-SetACL.exe. On success the file replaces an earlier copy
 * and the run returns Removed. When the resource is missing, or the file cannot be written or read
 * back, the run returns PermissionToolNotWritten and leaves no file. The fixture makes the fake
 * process look like the uninstaller started with that switch, and it keeps another uninstaller
 * busy throughout.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "startup/run_context.h"
#include "uninstaller/permission_tool.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

// Resource content that the fake hands out; the tests compare the written file with it byte for
// byte.
const Bytes kTool{'M', 'Z', 0x90, 0, 'S', 'e', 't', 'A', 'C', 'L'};

struct GetSetAcl : ::testing::Test {
  fake::FakePlatform fake;
  RunContext ctx{fake.Get()};
  std::u16string target;

  void SetUp() override {
    fake.process.modulePath = u"C:\\Program Files\\Editor\\Uninstall-Editor.exe";
    fake.process.commandLine = u"\"C:\\Program Files\\Editor\\Uninstall-Editor.exe\" /GETSETACL";
    fake.files.AddFolder(fake.folders.temp);
    target = fake.folders.temp + u"\\KVO-SetACL.exe";
    // Another uninstaller is running all along: this switch neither waits for
    // it nor takes the mutex.
    fake.waits.mutexHeldUntil[u"KVOUNINSTALL"] = 1e9;
  }

  int32_t Run() { return RunUninstaller(ctx); }
};

TEST_F(GetSetAcl, WritesTheToolItCarriesAndNothingElse) {
  fake.resources.rcData[kPermissionToolResourceId] = kTool;
  // An older file already sits at the target, so the equality check below proves that it was
  // overwritten and not appended to.
  fake.files.AddFile(target, {'o', 'l', 'd'});
  EXPECT_EQ(static_cast<int32_t>(UninstallExit::Removed), Run());
  EXPECT_EQ(kTool, fake.files.Contents(target));
  // No dialog appears, either on success or on any failure case below.
  EXPECT_TRUE(fake.dialogs.shown.empty());
  EXPECT_TRUE(fake.waits.sleeps.empty());
  EXPECT_TRUE(fake.waits.held.empty());
}

TEST_F(GetSetAcl, LeavesNoToolWhenItCannotBeWrittenExactly) {
  const struct {
    std::string what;
    bool carried;
    std::optional<fake::FsCall> failing;
  } cases[] = {
      {"no resource", false, std::nullopt},
      {"not written", true, fake::FsCall::Write},
      {"not read back", true, fake::FsCall::Read},
  };
  for (const auto& c : cases) {
    // The fixture is shared by all cases in the loop, so resources and injected failures are reset
    // each time.
    fake.resources.rcData.clear();
    fake.files.ClearFailures();
    if (c.carried) fake.resources.rcData[kPermissionToolResourceId] = kTool;
    fake.files.AddFile(target, {'o', 'l', 'd'});  // from an earlier run
    // A failed read-back (error 5) still expects no file, so a tool written but not verified must
    // be removed again.
    if (c.failing) fake.files.FailCall(*c.failing, target, 5);
    EXPECT_EQ(static_cast<int32_t>(UninstallExit::PermissionToolNotWritten), Run()) << c.what;
    // Clears the injected failures before the check, so no failure is still in effect while the
    // file's existence is tested.
    fake.files.ClearFailures();
    EXPECT_FALSE(fake.files.Exists(target)) << c.what;
    EXPECT_TRUE(fake.dialogs.shown.empty()) << c.what;
  }
}

}  // namespace
}  // namespace kvo
