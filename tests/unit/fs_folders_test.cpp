/*
 * Exercises the listing, removal, creation and probing side of the file layer on the fake
 * platform: the pattern rule, EnumerateEntries, AppendEntries and ListFolderTree over a small tree
 * with a junction, the file cap and message pumping, both modes of RemoveFolderTree,
 * CreateFolderPath, removal of single folders and files with their numbers, write probes,
 * existence and size queries, rejection of bad paths, attributes, the executable header reader,
 * Pause and the mutex wait. ListingTest adds a fixed tree under C:\t whose link points at
 * C:\outside, so tests can check that nothing outside is searched or deleted. Waits run on the
 * fake's simulated clock (waits.elapsed, timeOfDay and sleeps), so their counts are exact.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/fs_fixture.h"

namespace kvo {
namespace {

using fake::FsCall;
using test::B;
using test::FsTest;

// The table pins the engine's rule rather than shell wildcards. Case is ignored, and "*.dat" also
// accepts "a.data" and "b.dat.bak". Text before the star must begin the name, so "myapp.log" fails
// "app*.log". A padded " *.* " on its own accepts a name without a dot. A plain name accepts a
// longer name that contains it. A trailing semicolon adds no pattern that matches.
TEST(PatternTest, NamesMatchByTheEnginesOwnRule) {
  const struct {
    std::u16string_view patterns;
    std::u16string_view name;
    bool want;
  } cases[] = {
      {u"*.dat", u"a.dat", true},        {u"*.dat", u"a.data", true},     {u"*.dat", u"b.dat.bak", true},
      {u"*.DAT", u"x.dat", true},        {u"*.dat", u"dat", false},       {u"app*.log", u"app1.log", true},
      {u"app*.log", u"myapp.log", false}, {u"app*.log", u"app.txt", false}, {u" *.* ", u"README", true},
      {u"*.txt;*.*", u"a.dat", false},   {u"*.txt;*.*", u"a.txt", true},  {u"app*.*", u"app.exe", true},
      {u"app*.*", u"xapp.exe", false},   {u"*.dat;", u"readme", false},   {u"readme.txt", u"old_readme.txt.bak", true},
      {u"*.log;*.tmp", u"x.tmp", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, PatternMatches(cases[i].patterns, cases[i].name)) << "case " << i;
}

// Builds a tree with two levels under a, two files named c with different extensions, an empty
// folder d, and a junction to a folder outside the tree.
class ListingTest : public FsTest {
 protected:
  ListingTest() {
    fake.files.AddFile(u"C:\\t\\a\\b\\y.txt", B("y"));
    fake.files.AddFile(u"C:\\t\\a\\x.txt", B("x"));
    fake.files.AddFile(u"C:\\t\\c.txt", B("c"));
    fake.files.AddFile(u"C:\\t\\c.log", B("l"));
    fake.files.AddFolder(u"C:\\t\\d");
    fake.files.AddFile(u"C:\\outside\\keep.txt", B("k"));
    fake.files.AddJunction(u"C:\\t\\link", u"C:\\outside");
  }
};

TEST_F(ListingTest, EveryFolderComesBeforeItsContentsAndLinksAreLeftOut) {
  const ListOptions tree{.recursive = true, .includeBase = true};
  const FoundEntries all = EnumerateEntries(ctx, u"C:\\t\\", u"*.*", ListKind::FilesAndFolders, tree);
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\t\\a", u"C:\\t\\a\\b", u"C:\\t\\a\\b\\y.txt", u"C:\\t\\a\\x.txt",
                                         u"C:\\t\\c.log", u"C:\\t\\c.txt", u"C:\\t\\d", u"C:\\t"}),
            all.files);
  EXPECT_TRUE(all.folders.empty());
  const FoundEntries folders = EnumerateEntries(ctx, u"\\\\?\\C:\\t", u"*.*", ListKind::Folders, tree);
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\t\\a", u"C:\\t\\a\\b", u"C:\\t\\d", u"C:\\t"}), folders.folders);
  EXPECT_TRUE(folders.files.empty());
  // The link's target was never searched.
  for (const auto& call : fake.files.calls) EXPECT_EQ(std::u16string::npos, call.find(u"LINK")) << ToUtf8(call);
}

// The non-recursive "*.txt" search over C:\t yields only c.txt. The recursive search under a
// appends y.txt and x.txt. The three folders are a, a\b and d, with no base because includeBase is
// unset.
TEST_F(ListingTest, AppendingAddsToTheListsWithinTheirCapacities) {
  FoundEntries found = EnumerateEntries(ctx, u"C:\\t", u"*.*", ListKind::Folders, {.recursive = true});
  AppendEntries(ctx, found, u"C:\\t", u"*.txt", ListKind::Files);
  AppendEntries(ctx, found, u"C:\\t\\a", u"*.log;*.txt", ListKind::Files, {.recursive = true});
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\t\\c.txt", u"C:\\t\\a\\b\\y.txt", u"C:\\t\\a\\x.txt"}), found.files);
  EXPECT_EQ(3u, found.folders.size());
  // Capacities drop what does not fit, also when appending to a full list.
  const ListOptions two{.recursive = true, .includeBase = true, .maxFiles = 2};
  found = EnumerateEntries(ctx, u"C:\\t", u"*.*", ListKind::Files, two);
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\t\\a\\b\\y.txt", u"C:\\t\\a\\x.txt"}), found.files);
  AppendEntries(ctx, found, u"C:\\t", u"*.*", ListKind::Files, two);
  EXPECT_EQ(2u, found.files.size());
  // An empty base finds nothing.
  AppendEntries(ctx, found, u"", u"*.*", ListKind::FilesAndFolders, {.recursive = true});
  EXPECT_EQ(2u, found.files.size());
  const FoundEntries none = EnumerateEntries(ctx, u"", u"*.*", ListKind::FilesAndFolders, {.recursive = true});
  EXPECT_TRUE(none.files.empty() && none.folders.empty());
}

// Builds the expected result by hand: the folder list, then one file listing for each folder. It
// then checks that ListFolderTree returns the same pairs.
TEST_F(ListingTest, TreeListingIsTheFolderListingWithEachFoldersFilesFromOneSearchEach) {
  const struct {
    std::u16string_view patterns;
    bool recursive;
    size_t maxFolders;
    size_t searches;
  } cases[] = {
      {u"*.*", true, kMaxFoundFolders, 4}, {u"*.txt", true, kMaxFoundFolders, 4}, {u"*.log", false, kMaxFoundFolders, 1},
      // Full folder lists: the folders beyond, and then the base, are left out.
      {u"*.*", true, 2, 4},                {u"*.*", true, 3, 4},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // What listing the folders and then the files of each folder gives.
    std::vector<std::u16string> folders{u"C:\\t"};
    if (c.recursive) {
      folders = EnumerateEntries(ctx, u"C:\\t", u"*.*", ListKind::Folders,
                                 {.recursive = true, .includeBase = true, .maxFolders = c.maxFolders})
                    .folders;
    }
    std::vector<std::vector<std::u16string>> files;
    for (const auto& folder : folders) {
      files.push_back(EnumerateEntries(ctx, folder, c.patterns, ListKind::Files, {.maxFolders = c.maxFolders}).files);
    }
    // Clears the log so that only ListFolderTree's own FindFirst calls are counted.
    fake.files.calls.clear();

    const std::vector<ListedFolder> listed =
        ListFolderTree(ctx, u"C:\\t\\", c.patterns, c.recursive, kMaxFoundFiles, c.maxFolders);
    ASSERT_EQ(folders.size(), listed.size()) << "case " << i;
    for (size_t k = 0; k < listed.size(); ++k) {
      EXPECT_EQ(folders[k], listed[k].path) << "case " << i << ", folder " << k;
      EXPECT_EQ(files[k], listed[k].files) << "case " << i << ", folder " << k;
    }
    const auto searches = std::count_if(fake.files.calls.begin(), fake.files.calls.end(),
                                        [](const std::u16string& call) { return call.starts_with(u"FindFirst "); });
    // A recursive run costs one search for each of C:\t, a, a\b and d, and a flat run costs one.
    // The count stays 4 even when maxFolders trims the reported list.
    EXPECT_EQ(c.searches, static_cast<size_t>(searches)) << "case " << i;
  }
}

// 100,001 files are added, and the one over kMaxFoundFiles is dropped. The search also returns "."
// and "..", so 100,003 entries / 100 gives 1000 pumps.
TEST_F(FsTest, TheHundredThousandAndFirstFileIsDropped) {
  for (int i = 0; i <= 100'000; ++i) fake.files.AddFile(u"C:\\many\\f" + Decimal(i), {});
  EXPECT_EQ(kMaxFoundFiles, EnumerateEntries(ctx, u"C:\\many", u"*.*", ListKind::Files).files.size());
  // Messages were processed after every hundred entries ("." and ".." count).
  EXPECT_EQ(1000, pumps);
}

// In listing mode, read-only and hidden items are still removed. The link survives, so its parent
// base cannot go and the call returns false, while the files outside stay untouched.
TEST_F(ListingTest, TreeRemovalByListingNeverFollowsALink) {
  fake.files.AddFile(u"C:\\t\\a\\ro.txt", B("r"), file_attribute::kReadOnly);
  fake.files.SetAttributes(u"C:\\t\\d", file_attribute::kReadOnly | file_attribute::kHidden);
  EXPECT_FALSE(RemoveFolderTree(ctx, u"C:\\t", true, false));
  // Everything but the link and the base that holds it is gone.
  EXPECT_TRUE(fake.files.Exists(u"C:\\t\\link"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\t\\a"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\t\\c.txt"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\t\\d"));
  EXPECT_EQ(B("k"), fake.files.Contents(u"C:\\outside\\keep.txt"));

  // With the link gone, the same call on the base with a trailing backslash removes everything and
  // returns true.
  fake.files.RemoveFolder(u"C:\\t\\link");
  EXPECT_TRUE(RemoveFolderTree(ctx, u"C:\\t\\", true, false));
  EXPECT_FALSE(fake.files.Exists(u"C:\\t"));
}

// Walk mode removes the link itself instead of entering it, and sleeps once for 1000 ms.
TEST_F(ListingTest, TreeRemovalByWalkTakesLinksAwayAndWaitsASecond) {
  fake.files.AddFile(u"C:\\t\\a\\ro.txt", B("r"), file_attribute::kReadOnly);
  EXPECT_TRUE(RemoveFolderTree(ctx, u"C:\\t", true, true));
  EXPECT_FALSE(fake.files.Exists(u"C:\\t"));
  EXPECT_EQ(B("k"), fake.files.Contents(u"C:\\outside\\keep.txt"));
  EXPECT_EQ(std::vector<uint32_t>{1000}, fake.waits.sleeps);
  // A folder that is not there is gone already.
  EXPECT_TRUE(RemoveFolderTree(ctx, u"C:\\t", true, true));

  // sleeps still holds only the first 1000 after these calls. So neither the call on the missing
  // folder nor this failing one waited, yet the unlocked file was still deleted.
  fake.files.AddFile(u"C:\\u\\held.txt", B("h"));
  fake.files.AddFile(u"C:\\u\\free.txt", B("f"));
  fake.files.LockFile(u"C:\\u\\held.txt");
  EXPECT_FALSE(RemoveFolderTree(ctx, u"C:\\u", true, true));
  EXPECT_FALSE(fake.files.Exists(u"C:\\u\\free.txt"));
  EXPECT_EQ(std::vector<uint32_t>{1000}, fake.waits.sleeps);
}

// created is replaced on each call and lists only the levels made, parents first. The attribute
// argument reaches the deepest level. A call with the fifth argument true stops before the last
// component. An unknown drive or a UNC share returns false rather than raising.
TEST_F(FsTest, CreateFolderPathMakesTheMissingLevelsParentsFirst) {
  std::vector<std::u16string> created;
  EXPECT_TRUE(CreateFolderPath(ctx, u"C:\\src\\a\\b\\", true, file_attribute::kHidden, false, created));
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\src\\a", u"C:\\src\\a\\b"}), created);
  EXPECT_EQ(file_attribute::kDirectory | file_attribute::kHidden, fake.files.AttributesOf(u"C:\\src\\a\\b"));
  EXPECT_TRUE(CreateFolderPath(ctx, u"C:\\src\\x\\y", false, 0, true, created));
  EXPECT_EQ(std::vector<std::u16string>{u"C:\\src\\x"}, created);
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\x\\y"));
  EXPECT_FALSE(CreateFolderPath(ctx, u"Q:\\a\\b", false, 0, false, created));
  EXPECT_FALSE(CreateFolderPath(ctx, u"\\\\server\\share\\a", false, 0, false, created));
}

TEST_F(FsTest, SingleFolderOperationsRaiseTheMappedNumbers) {
  // This path is 257 characters long: 7 for "C:\\src\\" plus 250.
  const std::u16string deep = u"C:\\src\\" + std::u16string(250, u'n');
  fake.files.AddFile(u"C:\\src\\full\\f.txt", B("f"));
  const struct {
    bool create;
    std::u16string path;
    int32_t number;
    std::u16string description;
  } cases[] = {
      {true, u"C:\\src", 58, u"File already exists"},
      {true, u"C:\\none\\x", 53, u"File not found"},
      {true, u"C:\\src\\a|b", 53, u"File not found"},
      {true, deep, error_number::kEngine, u"UniCreateFolder error 206"},
      {false, u"C:\\src\\none", 53, u"File not found"},
      {false, u"C:\\src\\full\\f.txt", 53, u"File not found"},
      {false, u"C:\\src\\full", error_number::kEngine, u"UniRemoveEmptyFolder error 145"},
  };
  // Creating an existing folder raises 58. A missing parent or an invalid character raises 53, and
  // too long a path raises a raw 206. Removing a missing folder or a file raises 53, and a
  // non-empty folder raises a raw 145.
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string description;
    const auto operation = [&] {
      cases[i].create ? UniCreateFolder(ctx, cases[i].path) : UniRemoveEmptyFolder(ctx, cases[i].path);
    };
    EXPECT_EQ(cases[i].number, NumberRaisedBy(operation, &description)) << "case " << i;
    EXPECT_EQ(cases[i].description, description) << "case " << i;
  }
  // With LONGPATHINSTALL a deep folder is made in the long form.
  ctx.files.KeepTargetPathsShort = false;
  EXPECT_TRUE(UniCreateFolder(ctx, deep));
  EXPECT_TRUE(fake.files.IsFolder(deep));
}

// A pattern goes through the system search, matches case-insensitively and skips folders. A
// pattern that matches nothing returns true. A missing folder raises 53.
TEST_F(FsTest, UniRemoveFileDeletesOneFileOrThoseOfAPattern) {
  for (const auto name : {u"a.tmp", u"B.TMP", u"c.tmp.bak", u"keep.txt"}) fake.files.AddFile(u"C:\\src\\" + std::u16string(name), B("x"));
  fake.files.AddFolder(u"C:\\src\\sub.tmp");
  EXPECT_TRUE(UniRemoveFile(ctx, u"C:\\src\\*.tmp"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\a.tmp"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\B.TMP"));
  EXPECT_TRUE(fake.files.Exists(u"C:\\src\\c.tmp.bak"));  // the system's search does not return it
  EXPECT_TRUE(fake.files.Exists(u"C:\\src\\sub.tmp"));
  EXPECT_TRUE(UniRemoveFile(ctx, u"C:\\src\\*.tmp"));  // nothing left to delete
  EXPECT_EQ(53, NumberRaisedBy([&] { UniRemoveFile(ctx, u"C:\\none\\*.tmp"); }));

  // A read-only match makes the call return false, but the other matches are still deleted.
  fake.files.AddFile(u"C:\\src\\ro.log", B("r"), file_attribute::kReadOnly);
  fake.files.AddFile(u"C:\\src\\rw.log", B("w"));
  EXPECT_FALSE(UniRemoveFile(ctx, u"C:\\src\\*.log"));
  EXPECT_TRUE(fake.files.Exists(u"C:\\src\\ro.log"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\rw.log"));

  fake.files.AddFile(u"C:\\src\\held.txt", B("h"));
  fake.files.LockFile(u"C:\\src\\held.txt");
  const struct {
    std::u16string path;
    int32_t number;
    std::u16string description;
  } cases[] = {
      {u"C:\\src\\none.txt", 53, u"File not found"},
      {u"C:\\src\\sub.tmp", 53, u"File not found"},
      {u"C:\\src\\ro.log", 70, u"Permission denied"},
      {u"C:\\src\\held.txt", error_number::kEngine, u"UniRemoveFile error 32"},
  };
  // Every single-file failure is attributed to "Kill (overloaded) function". A read-only file maps
  // to 70, and a held file gives a raw 32.
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string description, source;
    EXPECT_EQ(cases[i].number, NumberRaisedBy([&] { UniRemoveFile(ctx, cases[i].path); }, &description, &source))
        << "case " << i;
    EXPECT_EQ(cases[i].description, description) << "case " << i;
    EXPECT_EQ(u"Kill (overloaded) function", source) << "case " << i;
  }
  EXPECT_TRUE(UniRemoveFile(ctx, u"C:\\src\\keep.txt"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\keep.txt"));
}

// A probe file left over from an earlier run is opened and removed, and the probe folder is
// removed as well.
TEST_F(FsTest, FolderWriteTestLeavesNothingBehind) {
  fake.files.AddFile(u"C:\\src\\kdjkfjpop76.dat", B("left by an earlier test"));
  EXPECT_TRUE(TestFolderWritable(ctx, u"C:\\src", WriteTest::Both));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\kdjkfjpop76.dat"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\1928283Test"));
  EXPECT_NE(fake.files.calls.end(),
            std::find(fake.files.calls.begin(), fake.files.calls.end(), u"Open C:\\src\\kdjkfjpop76.dat"));

  // A drive root gets only the folder test.
  fake.files.calls.clear();
  // A drive root gets no file probe, only the folder probe.
  EXPECT_TRUE(TestFolderWritable(ctx, u"C:\\", WriteTest::Both));
  EXPECT_EQ(fake.files.calls.end(),
            std::find(fake.files.calls.begin(), fake.files.calls.end(), u"Open C:\\kdjkfjpop76.dat"));
  EXPECT_NE(fake.files.calls.end(),
            std::find(fake.files.calls.begin(), fake.files.calls.end(), u"CreateFolder C:\\1928283Test"));

  // A missing folder is tested in its first missing level, made and removed.
  EXPECT_TRUE(TestFolderWritable(ctx, u"C:\\src\\new\\deeper", WriteTest::Both));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\new"));

  // Under denied access, both probe types fail without leaving a folder or an open handle.
  fake.files.DenyAccess(u"C:\\dst");
  EXPECT_FALSE(TestFolderWritable(ctx, u"C:\\dst", WriteTest::File));
  EXPECT_FALSE(TestFolderWritable(ctx, u"C:\\dst\\new", WriteTest::Both));
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\new"));
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
}

// FileExists is also true for folders. A sharing violation on the attribute query counts as
// present for both tests and reads as Folder. A not-found answer counts as absent even though the
// fake holds the entry. Wildcards, and a trailing backslash on a file, give Nothing.
TEST_F(FsTest, ExistenceTestsCountLockedItemsAsThere) {
  fake.files.AddFile(u"C:\\src\\a.txt", B("abc"));
  fake.files.AddFile(u"C:\\src\\pagefile.sys", B("p"), file_attribute::kHidden | file_attribute::kSystem);
  fake.files.FailCall(FsCall::GetAttributes, u"C:\\src\\pagefile.sys", system_error::kSharingViolation);
  fake.files.AddFile(u"C:\\src\\gone.sys", B("g"), file_attribute::kHidden);
  fake.files.FailCall(FsCall::GetAttributes, u"C:\\src\\gone.sys", system_error::kFileNotFound);
  const struct {
    std::u16string path;
    bool file, folder;
    PathKinds kind;
  } cases[] = {
      {u"C:\\src\\a.txt", true, false, PathKinds::File},
      {u"C:\\SRC\\A.TXT", true, false, PathKinds::File},
      {u"C:\\src", true, true, PathKinds::Folder},
      {u"C:\\src\\", true, true, PathKinds::Folder},
      {u"C:\\src\\none", false, false, PathKinds::Nothing},
      // Held: the attribute query's sharing violation answers for both tests.
      {u"C:\\src\\pagefile.sys", true, true, PathKinds::Folder},
      {u"C:\\src\\gone.sys", false, false, PathKinds::Nothing},
      {u"C:\\src\\*.txt", false, false, PathKinds::Nothing},
      {u"C:\\src\\a.txt\\", false, false, PathKinds::Nothing},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].file, FileExists(ctx, cases[i].path)) << "case " << i;
    EXPECT_EQ(cases[i].folder, FolderExists(ctx, cases[i].path)) << "case " << i;
    EXPECT_EQ(cases[i].kind, PathKind(ctx, cases[i].path)) << "case " << i;
  }
  // GetFileSize reads the held file's size from its directory entry and returns -1 for a missing
  // one.
  EXPECT_EQ(3, GetFileSize(ctx, u"C:\\src\\a.txt"));
  EXPECT_EQ(1, GetFileSize(ctx, u"C:\\src\\pagefile.sys"));  // from its directory entry
  EXPECT_EQ(-1, GetFileSize(ctx, u"C:\\src\\none"));
}

TEST_F(FsTest, BadPathsRaiseNumberedErrorsAndTouchNothingElse) {
  fake.files.AddFile(u"C:\\src\\a.txt", B("a"));
  // Takes the first 16 code units, so the embedded NUL and the characters after it stay in the
  // string.
  const std::u16string withNul(u"C:\\src\\a.txt\0.bak", 16);
  const std::u16string bad[] = {withNul, u"C:\\src\\a?.txt", u"C:\\src\\a<b>.txt",
                                u"\\\\server", u"relative\\a.txt", u"C:\\src\\" + std::u16string(300, u'x')};
  // Each bad path makes every operation raise a nonzero number and makes FileExists false. The
  // checks after the loop show that nothing was created, changed or left open.
  for (size_t i = 0; i < std::size(bad); ++i) {
    const std::u16string& path = bad[i];
    EXPECT_NE(0, NumberRaisedBy([&] { UniRemoveFile(ctx, path); })) << "case " << i;
    EXPECT_NE(0, NumberRaisedBy([&] { OpenForOutput(ctx, path, 1, 0, true); })) << "case " << i;
    EXPECT_NE(0, NumberRaisedBy([&] { OpenForInput(ctx, path, 1, -1); })) << "case " << i;
    EXPECT_NE(0, NumberRaisedBy([&] { UniCreateFolder(ctx, path); })) << "case " << i;
    EXPECT_NE(0, NumberRaisedBy([&] { NameU(ctx, path, u"C:\\dst\\moved.txt"); })) << "case " << i;
    EXPECT_FALSE(FileExists(ctx, path)) << "case " << i;
    bool verify = true;
    EXPECT_NE(0, NumberRaisedBy([&] { BestFileCopy(ctx, path, u"C:\\dst\\copy.txt", verify, false, -1, 0); }))
        << "case " << i;
  }
  EXPECT_EQ(B("a"), fake.files.Contents(u"C:\\src\\a.txt"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\moved.txt"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\copy.txt"));
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
}

TEST_F(FsTest, AttributesAreReadAndSetInTheLongForm) {
  fake.files.AddFile(u"C:\\src\\a.txt", B("a"), file_attribute::kReadOnly | file_attribute::kArchive);
  EXPECT_EQ(file_attribute::kReadOnly | file_attribute::kArchive, GetAttr(ctx, u"C:\\src\\a.txt"));
  EXPECT_EQ(u"GetAttributes \\\\?\\C:\\src\\a.txt", fake.files.calls.back());
  EXPECT_TRUE(SetAttr(ctx, u"C:\\src\\a.txt", 0));
  EXPECT_EQ(0u, GetAttr(ctx, u"C:\\src\\a.txt"));
  EXPECT_EQ(file_attribute::kDirectory, GetAttr(ctx, u"C:\\src"));
  EXPECT_FALSE(SetAttr(ctx, u"C:\\src\\none", 0));
  EXPECT_EQ(53, NumberRaisedBy([&] { GetAttr(ctx, u"C:\\src\\none"); }));
  fake.files.FailCall(FsCall::GetAttributes, u"C:\\src\\a.txt", 1117);
  std::u16string description;
  EXPECT_EQ(error_number::kEngine, NumberRaisedBy([&] { GetAttr(ctx, u"C:\\src\\a.txt"); }, &description));
  EXPECT_EQ(u"GetAttr error 1117", description);
}

TEST_F(FsTest, ExecutableMachineReadsTheFileHeader) {
  // Builds a 1200-byte image with "MZ" at the start and headerAt little-endian at offset 60. "PE"
  // and the little-endian machine value go at headerAt and headerAt + 4, but only when they fit in
  // the buffer, so 0xFFFFFFF0 leaves the header out.
  const auto image = [](uint32_t headerAt, uint16_t machine) {
    Bytes bytes(1200, 0);
    bytes[0] = 'M', bytes[1] = 'Z';
    for (int k = 0; k < 4; ++k) bytes[60 + k] = static_cast<uint8_t>(headerAt >> (8 * k));
    if (headerAt + 6 <= bytes.size()) {
      bytes[headerAt] = 'P', bytes[headerAt + 1] = 'E';
      bytes[headerAt + 4] = machine & 0xFF, bytes[headerAt + 5] = machine >> 8;
    }
    return bytes;
  };
  const struct {
    Bytes bytes;
    std::u16string want;
  } cases[] = {
      {image(0x80, 0x014C), u"x86"}, {image(0x80, 0x8664), u"AMD64"}, {image(0x80, 0x0200), u"IA64"},
      {image(0x80, 0x01C4), u"Unknown"}, {image(995, 0x014C), u"Unknown"}, {B("not an image"), u"Unknown"},
      {image(0xFFFFFFF0, 0x014C), u"Unknown"},
  };
  // Each case replaces app.exe before the read. The offset of 995 fits the builder's check yet
  // still reads as Unknown.
  for (size_t i = 0; i < std::size(cases); ++i) {
    fake.files.AddFile(u"C:\\src\\app.exe", cases[i].bytes);
    EXPECT_EQ(cases[i].want, ExecutableMachine(ctx, u"C:\\src\\app.exe")) << "case " << i;
  }
  EXPECT_EQ(u"Unknown", ExecutableMachine(ctx, u"C:\\src\\none.exe"));
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
}

// A three-second pause takes twelve sleeps, 0.25 s each on average, and one pump more than it
// sleeps.
TEST_F(FsTest, PauseKeepsMessagesFlowingUntilTimeOrStop) {
  bool stop = false;
  Pause(ctx, 3, false, stop);
  EXPECT_GE(fake.waits.elapsed, 3.0);
  EXPECT_LT(fake.waits.elapsed, 3.5);
  EXPECT_EQ(12u, fake.waits.sleeps.size());
  EXPECT_EQ(13, pumps);

  // A short wait spins; a wait across midnight still ends.
  fake.waits.sleeps.clear();
  // The clock starts 0.1 s before the end of a day's 86,400 seconds, so the wait must survive the
  // time of day wrapping to zero. A one-second wait spins without sleeping.
  fake.waits.timeOfDay = 86399.9;
  fake.waits.elapsed = 0;
  Pause(ctx, 1, false, stop);
  EXPECT_TRUE(fake.waits.sleeps.empty());
  EXPECT_GE(fake.waits.elapsed, 1.0);
  EXPECT_LT(fake.waits.elapsed, 1.1);

  // The hook sets stop after its 21st pump, which must end a 60-second pause within 5 seconds.
  ctx.hooks.processPendingMessages = [&] { stop = ++pumps > 20; };
  fake.waits.elapsed = 0;
  Pause(ctx, 60, false, stop);
  EXPECT_LT(fake.waits.elapsed, 5.0);
}

// A limit of 0 does not cap the wait. An absent mutex still costs two 1000 ms sleeps and returns
// 0, and one held for 4.5 s costs five.
TEST_F(FsTest, WaitWhileMutexExistsWaitsInSecondsUpToTheLimit) {
  EXPECT_FALSE(MutexExists(ctx, u"KVOUNINSTALL"));
  EXPECT_EQ(0, WaitWhileMutexExists(ctx, u"KVOUNINSTALL", 0));
  EXPECT_EQ((std::vector<uint32_t>{1000, 1000}), fake.waits.sleeps);

  fake.waits.sleeps.clear();
  fake.waits.mutexHeldUntil[u"KVOUNINSTALL"] = fake.waits.elapsed + 4.5;
  EXPECT_TRUE(MutexExists(ctx, u"KVOUNINSTALL"));
  // Mutex names are case-sensitive: the lower-case name is not found.
  EXPECT_FALSE(MutexExists(ctx, u"kvouninstall"));
  EXPECT_EQ(0, WaitWhileMutexExists(ctx, u"KVOUNINSTALL", 0));
  EXPECT_EQ(5u, fake.waits.sleeps.size());

  fake.waits.sleeps.clear();
  fake.waits.mutexHeldUntil[u"KVOUNINSTALL"] = 1e9;
  // A mutex that is never released stops the wait after the limit of 3 with four sleeps and
  // returns 1.
  EXPECT_EQ(1, WaitWhileMutexExists(ctx, u"KVOUNINSTALL", 3));
  EXPECT_EQ(4u, fake.waits.sleeps.size());
}

}  // namespace
}  // namespace kvo
