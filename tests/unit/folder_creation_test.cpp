/*
 * Tests CreateFolderTree against a fake file system. Each missing level of a path is made parent
 * first, and each folder it makes is appended to the session's CreatedFoldersList unless recording
 * is turned off. Failures, including a failed attribute change and the folder-count limit, are
 * kept in FolderCreationError or dropped depending on the error mode and the ignoreErrors option.
 * A later successful call clears a kept error.
 */
#include "engine/folder_creation.h"

#include <gtest/gtest.h>

#include "fs_fixture.h"

namespace kvo {
namespace {

using fake::FsCall;
using Folders = std::vector<std::u16string>;

class FolderCreationTest : public test::FsTest {
 protected:
  // Both accessors read session state that persists across calls within one test, so each check
  // sees everything made so far.
  const Folders& Created() const { return ctx.session.FileInstall.CreatedFoldersList; }
  const std::optional<NumberedError>& Error() const { return ctx.session.FileInstall.FolderCreationError; }
};

TEST_F(FolderCreationTest, MissingLevelsParentsFirst) {
  fake.files.AddFolder(u"C:\\Program Files");
  // Only C:\Program Files exists beforehand, so two levels are made, parent first. The trailing
  // backslash does not appear in the recorded names.
  CreateFolderTree(ctx, u"C:\\Program Files\\Editor\\data\\", 1, {});
  EXPECT_EQ((Folders{u"C:\\Program Files\\Editor", u"C:\\Program Files\\Editor\\data"}), Created());
  EXPECT_TRUE(fake.files.IsFolder(u"C:\\Program Files\\Editor\\data"));
  EXPECT_FALSE(Error());

  // The list goes on across calls; an unrecorded creation leaves it alone.
  CreateFolderTree(ctx, u"\\\\?\\C:\\Program Files\\Editor\\more", 1, {});
  CreateFolderTree(ctx, u"C:\\staging", 1, {.record = false});
  EXPECT_EQ(u"C:\\Program Files\\Editor\\more", Created().back());
  EXPECT_EQ(3u, Created().size());
  EXPECT_TRUE(fake.files.IsFolder(u"C:\\staging"));
}

TEST_F(FolderCreationTest, AKnownParentSparesTheSearchForTheDeepestLevel) {
  fake.files.AddFolder(u"C:\\dst\\a");
  // Clearing the call log after the setup call means that only the calls made by CreateFolderTree
  // are compared below.
  fake.files.calls.clear();
  CreateFolderTree(ctx, u"C:\\dst\\a\\b\\", 1, {.parentExists = true});
  EXPECT_EQ((Folders{u"C:\\dst\\a\\b"}), Created());
  // With parentExists set, the one missing folder is created directly, with no existence probes on
  // the upper levels.
  EXPECT_EQ((Folders{u"CreateFolder C:\\dst\\a\\b"}), fake.files.calls);
  EXPECT_FALSE(Error());
}

TEST_F(FolderCreationTest, AttributesOnEveryCreatedLevel) {
  CreateFolderTree(ctx, u"C:\\dst\\a\\b", 1, {.applyAttributes = true, .attributes = file_attribute::kHidden});
  // Only the low three attribute bits are compared. C:\dst already existed, so it keeps none of
  // them.
  EXPECT_EQ(file_attribute::kHidden, *fake.files.AttributesOf(u"C:\\dst\\a") & 0x7);
  EXPECT_EQ(file_attribute::kHidden, *fake.files.AttributesOf(u"C:\\dst\\a\\b") & 0x7);
  EXPECT_EQ(0u, *fake.files.AttributesOf(u"C:\\dst") & 0x7);
}

TEST_F(FolderCreationTest, FailuresByErrorMode) {
  fake.files.DenyAccess(u"C:\\dst");
  struct Case {
    int errorMode;
    bool ignoreErrors;
    bool errorKept;
  };
  // Error modes 1 and 2 keep the error, while 0 and -1 drop it. ignoreErrors drops it even in mode
  // 1.
  const Case cases[] = {{1, false, true}, {2, false, true}, {0, false, false}, {-1, false, false}, {1, true, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    CreateFolderTree(ctx, u"C:\\dst\\a\\b", cases[i].errorMode, {.ignoreErrors = cases[i].ignoreErrors});
    EXPECT_EQ(cases[i].errorKept, Error().has_value()) << "case " << i;
    if (Error()) {
      EXPECT_EQ(error_number::kPermissionDenied, Error()->Number()) << "case " << i;
    }
    EXPECT_TRUE(Created().empty()) << "case " << i;
  }
  // A later success empties the kept error.
  CreateFolderTree(ctx, u"C:\\src\\ok", 1, {});
  EXPECT_FALSE(Error());

  // A drive that does not exist: nothing made, nothing recorded, nothing raised.
  CreateFolderTree(ctx, u"Q:\\a\\b", 0, {});
  // The size is still 1, holding only C:\src\ok from the previous call.
  EXPECT_EQ(1u, Created().size());
}

TEST_F(FolderCreationTest, AttributeFailureIsAFolderFailure) {
  // Failing the attribute call on the first level stops the walk before the second level is made.
  fake.files.FailCall(FsCall::SetAttributes, u"C:\\dst\\a", 5);
  CreateFolderTree(ctx, u"C:\\dst\\a\\b", 1, {.applyAttributes = true, .attributes = file_attribute::kHidden});
  ASSERT_TRUE(Error());
  // The folder that exists is recorded; the creation stopped there.
  EXPECT_EQ((Folders{u"C:\\dst\\a"}), Created());
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\a\\b"));
}

TEST_F(FolderCreationTest, ThirtyThousandFoldersAtMost) {
  auto& list = ctx.session.FileInstall.CreatedFoldersList;
  // The list is prefilled to one below the limit. C:\dst already exists, so "last" becomes the
  // entry that reaches the limit, and "beyond" is refused with an engine-numbered error.
  list.assign(kMaxCreatedFolders - 1, u"C:\\earlier");
  CreateFolderTree(ctx, u"C:\\dst\\last\\beyond", 1, {});
  ASSERT_TRUE(Error());
  EXPECT_EQ(error_number::kEngine, Error()->Number());
  EXPECT_EQ(u"CreateFolder function", Error()->Source());
  EXPECT_EQ(u"Error: Too many folders encountered. KVO Setup can only handle creating up to 30,000 folders.",
            Error()->Description());
  // The 30,000th is made and recorded; the 30,001st is not made at all.
  EXPECT_EQ(u"C:\\dst\\last", list.back());
  EXPECT_EQ(kMaxCreatedFolders, list.size());
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\last\\beyond"));

  // Ignored, the limit still holds: nothing more is made.
  CreateFolderTree(ctx, u"C:\\dst\\other", 0, {});
  // Mode 0 hides the error, but the full list still blocks any further creation.
  EXPECT_FALSE(Error());
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\other"));
  EXPECT_EQ(kMaxCreatedFolders, list.size());
}

}  // namespace
}  // namespace kvo
