/*
 * Exercises the copy and move side of the file layer against the fake platform: choosing the long
 * path form, mapping system error codes to the layer's numbers, BestFileCopy's move threshold, its
 * fallback from the system copy to plain reads and writes, its size check and attribute handling,
 * the kilobyte tally, and the NameU and UniMoveFile move chain. Most tests use FsTest, whose ctx
 * runs on the fake, gathers hook step lines in steps and counts message pumps. Assertions read
 * file contents from the fake and its call log, whose last entry shows the exact path forms a call
 * received. Each table of cases is checked in a loop that streams the case index into failures.
 */
#include <gtest/gtest.h>

#include "tests/unit/fs_fixture.h"

namespace kvo {
namespace {

using fake::FsCall;
using test::B;
using test::FsTest;

// Turns the 30 passed to BestFileCopy into a byte threshold of 31,457,280.
constexpr int64_t kMiB = 1024 * 1024;

// Pads start with 'd' up to exactly length code units, but puts a backslash wherever the index is
// 49 modulo 50, so no segment grows far past 50 characters.
std::u16string PathOfLength(std::u16string_view start, size_t length) {
  std::u16string path(start);
  while (path.size() < length) path += path.size() % 50 == 49 ? u'\\' : u'd';
  // A path whose length is a multiple of 50 would end on a separator, which makes it a folder
  // form; this replaces that last backslash with 'e'. For example, length 50 puts '\\' at index
  // 49, which then becomes 'e'.
  if (path.back() == u'\\') path.back() = u'e';
  return path;
}

TEST(LongPathTest, FormsFollowLengthRoleAndOptions) {
  const std::u16string p259 = PathOfLength(u"C:\\", 259);
  const std::u16string p260 = PathOfLength(u"C:\\", 260);
  const std::u16string unc260 = PathOfLength(u"\\\\server\\share\\", 260);
  const std::u16string p300 = PathOfLength(u"C:\\", 300);
  const struct {
    std::u16string path;
    bool target;
    bool option;
    size_t minimum;
    bool keepShort;
    std::u16string want;
  } cases[] = {
      {p259, false, true, 260, true, p259},
      {p260, false, true, 260, true, u"\\\\?\\" + p260},
      {unc260, false, true, 260, true, u"\\\\?\\UNC\\" + unc260.substr(2)},
      {p300, true, true, 260, true, p300},
      {p300, true, true, 260, false, u"\\\\?\\" + p300},
      {u"\\\\?\\" + p300, true, true, 260, true, p300},
      {u"\\\\?\\" + p300, false, true, 260, true, u"\\\\?\\" + p300},
      {u"\\\\?\\UNC\\srv\\sh\\x", false, false, 260, false, u"\\\\srv\\sh\\x"},
      {u"\\\\?\\C:\\x", false, false, 260, false, u"C:\\x"},
      {PathOfLength(u"C:\\", 248), true, true, 248, false, u"\\\\?\\" + PathOfLength(u"C:\\", 248)},
      {PathOfLength(u"C:\\", 247), true, true, 248, false, PathOfLength(u"C:\\", 247)},
      {u"C:\\x", false, true, 1, false, u"\\\\?\\C:\\x"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.want, LongPathForm(c.path, c.target, c.option, c.minimum, c.keepShort)) << "case " << i;
  }
}

// The source, 280 long, is always passed prefixed. While ctx.files.KeepTargetPathsShort holds, the
// 300-character target is passed plain and the copy fails. Clearing the flag sends it prefixed and
// the copy succeeds.
TEST_F(FsTest, LongTargetsStayPlainUntilLongPathInstall) {
  const std::u16string source = PathOfLength(u"C:\\src\\", 280);
  const std::u16string target = PathOfLength(u"C:\\dst\\", 300);
  fake.files.AddFile(source, B("data"));
  // Makes the target's parent folder so that only the path form decides the outcome.
  fake.files.AddFolder(target.substr(0, target.rfind(u'\\')));
  EXPECT_FALSE(CopyFileApi(ctx, source, target, false));
  // The fake logs each copy as "Copy source|target", with the paths exactly as they were passed.
  EXPECT_EQ(u"Copy \\\\?\\" + source + u"|" + target, fake.files.calls.back());

  ctx.files.KeepTargetPathsShort = false;  // LONGPATHINSTALL
  EXPECT_TRUE(CopyFileApi(ctx, source, target, false));
  EXPECT_EQ(u"Copy \\\\?\\" + source + u"|\\\\?\\" + target, fake.files.calls.back());
  EXPECT_EQ(B("data"), fake.files.Contents(target));
}

// The same system code can map differently for each operation family. For example, 267 gives 53
// only for the two folder families, and 183 gives 58 except when removing. E (kEngine) marks codes
// with no specific number, which then reach callers as raw engine errors. Other tests pair 53, 70
// and 58 with "File not found", "Permission denied" and "File already exists".
TEST(ErrorMappingTest, SystemErrorsBecomeTheLayersNumbers) {
  constexpr int32_t E = error_number::kEngine;
  using F = ErrorFamily;
  const struct {
    uint32_t code;
    int32_t open, createFolder, removeFolder, removeFile, move, shellMove;
  } cases[] = {
      {2, 53, 53, 53, 53, 53, 53},      {3, 53, 53, 53, 53, 53, 53},      {20, 53, 53, 53, 53, 53, 53},
      {53, 53, 53, 53, 53, 53, 53},     {110, 53, 53, 53, 53, 53, 53},    {123, 53, 53, 53, 53, 53, 53},
      {267, E, 53, 53, E, E, E},        {5, 70, 70, 70, 70, 70, 70},      {12, 70, 70, 70, 70, 70, 70},
      {19, 70, 70, 70, 70, 70, 70},     {29, 70, 70, 70, 70, 70, 70},     {65, 70, 70, 70, 70, 70, 70},
      {32, E, E, E, E, 70, 70},         {74, E, E, E, E, 70, 70},         {116, E, E, E, E, E, 70},
      {120, E, E, E, E, E, 70},         {183, 58, 58, E, E, 58, 58},      {80, E, E, E, E, E, E},
      {145, E, E, E, E, E, E},
  };
  // Every row is checked against all six families, so a new family needs a column here.
  for (const auto& c : cases) {
    EXPECT_EQ(c.open, NumberForSystemError(c.code, F::Open)) << "code " << c.code;
    EXPECT_EQ(c.createFolder, NumberForSystemError(c.code, F::CreateFolder)) << "code " << c.code;
    EXPECT_EQ(c.removeFolder, NumberForSystemError(c.code, F::RemoveFolder)) << "code " << c.code;
    EXPECT_EQ(c.removeFile, NumberForSystemError(c.code, F::RemoveFile)) << "code " << c.code;
    EXPECT_EQ(c.move, NumberForSystemError(c.code, F::Move)) << "code " << c.code;
    EXPECT_EQ(c.shellMove, NumberForSystemError(c.code, F::ShellMove)) << "code " << c.code;
  }
}

// The 10,000,000-byte file is under 31,457,280 bytes, so it is copied and its source stays. The
// 40,000,000-byte file is moved. Only the move writes a step line, and both files add to the
// tally.
TEST_F(FsTest, BestFileCopyMovesFilesAboveTheThreshold) {
  fake.files.AddFile(u"C:\\src\\small.bin", Bytes(10'000'000, 1));
  fake.files.AddFile(u"C:\\src\\big.bin", Bytes(40'000'000, 2));
  for (const auto name : {u"small.bin", u"big.bin"}) {
    bool verify = true;
    EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\" + std::u16string(name), u"C:\\dst\\" + std::u16string(name), verify,
                             false, kNoAttributes, 30 * kMiB));
  }
  EXPECT_TRUE(fake.files.Exists(u"C:\\src\\small.bin"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\big.bin"));
  EXPECT_EQ(40'000'000u, fake.files.Contents(u"C:\\dst\\big.bin")->size());
  EXPECT_EQ(std::vector<std::u16string>{u" - File is > 30MB; Move performed instead and it succeeded."}, steps);
  // 50,000,000 / 1024 KB.
  EXPECT_EQ(488'281'250, ctx.files.CopiedKilobytes.tenThousandths);
}

// With a threshold of 1, every file is tried as a move. No step line is written, either for the
// move or for the copy that follows when the move fails.
TEST_F(FsTest, BestFileCopyWithThresholdOneMovesEverythingAndFallsBackToCopy) {
  fake.files.AddFile(u"C:\\src\\a.txt", B("new"));
  fake.files.AddFile(u"C:\\src\\b.txt", B("new"));
  fake.files.AddFile(u"C:\\dst\\b.txt", B("old"));
  bool verify = true;
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\a.txt", u"C:\\dst\\a.txt", verify, false, kNoAttributes, 1));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\a.txt"));
  // The target is taken, so the move fails and a copy overwrites it.
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\b.txt", u"C:\\dst\\b.txt", verify, false, kNoAttributes, 1));
  EXPECT_TRUE(fake.files.Exists(u"C:\\src\\b.txt"));
  EXPECT_EQ(B("new"), fake.files.Contents(u"C:\\dst\\b.txt"));
  EXPECT_TRUE(steps.empty());

  // The threshold is raised to 2 so that the fallback's step line appears.
  fake.files.AddFile(u"C:\\src\\c.txt", B("ccc"));
  fake.files.AddFile(u"C:\\dst\\c.txt", B("old"));
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\c.txt", u"C:\\dst\\c.txt", verify, false, kNoAttributes, 2));
  // The threshold is shown in MiB with its full decimal expansion: 2 / 1,048,576 =
  // 0.0000019073486328125.
  EXPECT_EQ(std::vector<std::u16string>{u" - File is > 0.0000019073486328125MB; Move attempt performed instead but "
                                        u"it failed, so trying copy."},
            steps);
}

TEST_F(FsTest, BestFileCopyRetriesAFailedSystemCopyWithPlainReadsAndWrites) {
  fake.files.AddFile(u"C:\\src\\a.txt", Bytes(3000, 7));
  fake.files.FailCall(FsCall::Copy, u"C:\\src\\a.txt", 1117);
  bool verify = true;
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\a.txt", u"C:\\dst\\a.txt", verify, true, 2, 0));
  EXPECT_EQ(Bytes(3000, 7), fake.files.Contents(u"C:\\dst\\a.txt"));
  EXPECT_EQ(file_attribute::kHidden, fake.files.AttributesOf(u"C:\\dst\\a.txt"));
  EXPECT_EQ((std::vector<std::u16string>{u" - Warning: File failed to be copied with API.",
                                         u" - File attributes set on C:\\dst\\a.txt is 2"}),
            steps);
  EXPECT_EQ(29297, ctx.files.CopiedKilobytes.tenThousandths);  // 2.9296875 KB, rounded

  // Over a target that was already there the outcome is doubtful.
  steps.clear();
  // The target now exists from the first call, so the failed system copy makes the call return
  // false with a "possibly" warning, rather than falling back.
  EXPECT_FALSE(BestFileCopy(ctx, u"C:\\src\\a.txt", u"C:\\dst\\a.txt", verify, false, kNoAttributes, 0));
  EXPECT_EQ(u" - Warning: File possibly was failed to be copied.", steps.back());

  // A plain copy that cannot even open raises.
  fake.files.LockFile(u"C:\\src\\a.txt");
  std::u16string description;
  EXPECT_EQ(error_number::kEngine,
            NumberRaisedBy([&] { BestFileCopy(ctx, u"C:\\src\\a.txt", u"C:\\dst\\b.txt", verify, false, kNoAttributes, 0); },
                           &description));
  EXPECT_EQ(u"OpenForBinaryInput error 32", description);
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
}

// ShortenCopiesTo makes the fake write one byte less than the source, so the verification after
// the copy sees 2047 against 2048 and raises.
TEST_F(FsTest, BestFileCopyRaisesWhenTheSizesDiffer) {
  fake.files.AddFile(u"C:\\src\\a.bin", Bytes(2048, 1));
  fake.files.ShortenCopiesTo(u"C:\\dst\\a.bin");
  bool verify = true;
  std::u16string description, source;
  EXPECT_EQ(error_number::kEngine,
            NumberRaisedBy([&] { BestFileCopy(ctx, u"C:\\src\\a.bin", u"C:\\dst\\a.bin", verify, false, kNoAttributes, 0); },
                           &description, &source));
  EXPECT_EQ(u"FileCopy source and target bytes do not match or could not be verified to match.", description);
  EXPECT_EQ(u"BestFileCopy function", source);
  // The short target's size still counts.
  EXPECT_EQ(19990, ctx.files.CopiedKilobytes.tenThousandths);  // 2047 bytes

  // Without verification nothing is checked or counted.
  verify = false;
  // Resets the tally so that the unverified copy's contribution is seen alone. The tally is
  // 1.9990234375 KB (2047 / 1024) while verifying and stays 0 when not.
  ctx.files.CopiedKilobytes = {};
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\a.bin", u"C:\\dst\\a.bin", verify, false, kNoAttributes, 0));
  EXPECT_EQ(0, ctx.files.CopiedKilobytes.tenThousandths);
}

// With the fifth argument true, the copy's attributes are set to kNormal, which GetAttr reports as
// 0. With it false, ReadOnly and Archive carry over. Neither call writes a step line.
TEST_F(FsTest, BestFileCopyClearsAttributesOfACopyFromCd) {
  fake.files.AddFile(u"C:\\src\\ro.txt", B("x"), file_attribute::kReadOnly | file_attribute::kArchive);
  bool verify = true;
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\ro.txt", u"C:\\dst\\ro.txt", verify, true, kNoAttributes, 0));
  EXPECT_EQ(file_attribute::kNormal, fake.files.AttributesOf(u"C:\\dst\\ro.txt"));
  EXPECT_EQ(0u, GetAttr(ctx, u"C:\\dst\\ro.txt"));
  EXPECT_TRUE(BestFileCopy(ctx, u"C:\\src\\ro.txt", u"C:\\dst\\kept.txt", verify, false, kNoAttributes, 0));
  EXPECT_EQ(file_attribute::kReadOnly | file_attribute::kArchive, GetAttr(ctx, u"C:\\dst\\kept.txt"));
  EXPECT_TRUE(steps.empty());
}

// AddKilobytesOf stores bytes / 1024 in ten-thousandths, and halves go to the even neighbour. Thus
// 1 byte is 9.765625, which becomes 10; 32 bytes is 312.5, which becomes 312; and 96 bytes is
// 937.5, which becomes 938.
TEST(CopiedKilobytesTest, AddsBytesOverTwoToTheTenRoundedToFourDecimals) {
  const struct {
    int64_t bytes;
    int64_t tenThousandths;
  } cases[] = {{1024, 10000}, {1536, 15000}, {1, 10}, {3, 29}, {32, 312}, {96, 938}, {0, 0}};
  for (const auto& c : cases) {
    FixedPoint4 total;
    total.AddKilobytesOf(c.bytes);
    EXPECT_EQ(c.tenThousandths, total.tenThousandths) << c.bytes << " bytes";
  }
}

// NameU moves a file into a folder that does not exist yet, and moves a whole tree given with a
// trailing backslash. A target that is taken raises 58, including a folder named in a different
// case, and leaves both sides untouched. A missing source and a wildcard source both raise 53.
TEST_F(FsTest, NameUMovesAcrossFoldersAndRefusesTakenTargets) {
  fake.files.AddFile(u"C:\\src\\a.txt", B("a"));
  fake.files.AddFile(u"C:\\src\\tree\\x\\y.txt", B("y"));
  fake.files.AddFile(u"C:\\dst\\taken.txt", B("old"));
  fake.files.AddFolder(u"C:\\dst\\taken");

  EXPECT_TRUE(NameU(ctx, u"C:\\src\\a.txt", u"C:\\dst\\new\\b.txt"));
  EXPECT_EQ(B("a"), fake.files.Contents(u"C:\\dst\\new\\b.txt"));
  EXPECT_TRUE(NameU(ctx, u"C:\\src\\tree\\", u"C:\\dst\\tree"));
  EXPECT_EQ(B("y"), fake.files.Contents(u"C:\\dst\\tree\\x\\y.txt"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\tree"));

  fake.files.AddFile(u"C:\\src\\c.txt", B("c"));
  for (const auto target : {u"C:\\dst\\taken.txt", u"C:\\dst\\TAKEN"}) {
    EXPECT_EQ(58, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\c.txt", target); })) << ToUtf8(target);
  }
  EXPECT_EQ(B("c"), fake.files.Contents(u"C:\\src\\c.txt"));
  EXPECT_EQ(B("old"), fake.files.Contents(u"C:\\dst\\taken.txt"));
  EXPECT_EQ(53, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\none.txt", u"C:\\dst\\none.txt"); }));
  EXPECT_EQ(53, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\*.txt", u"C:\\dst\\all.txt"); }));
}

// The chain runs in this order: system move, then shell move, then copy and delete for files. Only
// when the delete of the source fails is the copy removed and a raw kEngine error naming the
// delete raised.
TEST_F(FsTest, NameUFallsBackToCopyAndDeleteAndNamesTheFailedStep) {
  // The system's move is tried first; the shell takes what it refuses.
  fake.files.AddFile(u"C:\\src\\a.txt", B("a"));
  fake.files.FailCall(FsCall::Move, u"C:\\src\\a.txt", 5);
  fake.files.FailCall(FsCall::ShellMove, u"C:\\src\\a.txt", 1234);
  EXPECT_TRUE(NameU(ctx, u"C:\\src\\a.txt", u"C:\\dst\\a.txt"));
  EXPECT_FALSE(fake.files.Exists(u"C:\\src\\a.txt"));

  // The source cannot go: the copy is taken back.
  fake.files.AddFile(u"C:\\src\\b.txt", B("b"));
  fake.files.FailCall(FsCall::Move, u"C:\\src\\b.txt", 5);
  fake.files.FailCall(FsCall::ShellMove, u"C:\\src\\b.txt", 1234);
  fake.files.FailCall(FsCall::Delete, u"C:\\src\\b.txt", 1235);
  std::u16string description;
  EXPECT_EQ(error_number::kEngine, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\b.txt", u"C:\\dst\\b.txt"); }, &description));
  EXPECT_EQ(u"CopyFileW/DeleteFileW move error 1235", description);
  EXPECT_FALSE(fake.files.Exists(u"C:\\dst\\b.txt"));

  // A held file: the shell's sharing violation, then the copy's, is denied access.
  fake.files.AddFile(u"C:\\src\\held.txt", B("h"));
  fake.files.LockFile(u"C:\\src\\held.txt");
  EXPECT_EQ(70, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\held.txt", u"C:\\dst\\held.txt"); }));

  // Folders have no fallback: the shell's own code is reported.
  fake.files.AddFolder(u"C:\\src\\f1");
  fake.files.AddFolder(u"C:\\src\\f2");
  fake.files.FailCall(FsCall::Move, u"C:\\src\\f1", 5);
  fake.files.FailCall(FsCall::Move, u"C:\\src\\f2", 5);
  fake.files.FailCall(FsCall::ShellMove, u"C:\\src\\f1", 1234);
  fake.files.FailCall(FsCall::ShellMove, u"C:\\src\\f2", 116);
  EXPECT_EQ(error_number::kEngine, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\f1", u"C:\\dst\\f1"); }, &description));
  EXPECT_EQ(u"SHFileOperationW move error 1234", description);
  EXPECT_EQ(70, NumberRaisedBy([&] { NameU(ctx, u"C:\\src\\f2", u"C:\\dst\\f2"); }));
}

// With long targets allowed, a move goes through the system move, and the access reset is then
// applied to the upper-cased target.
TEST_F(FsTest, LongMovesGoThroughTheSystemMoveWithTheAccessReset) {
  ctx.files.KeepTargetPathsShort = false;
  const std::u16string source = PathOfLength(u"C:\\src\\", 270);
  const std::u16string target = PathOfLength(u"C:\\dst\\", 290);
  fake.files.AddFile(source, B("long"));
  fake.files.AddFolder(target.substr(0, target.rfind(u'\\')));
  EXPECT_TRUE(NameU(ctx, source, target));
  EXPECT_EQ(B("long"), fake.files.Contents(target));
  EXPECT_EQ(std::vector<std::u16string>{ToUpper(target)}, fake.files.accessResets);

  // A failed reset with undo puts the file back.
  fake.files.AddFile(source, B("again"));
  // Only the reset of target + "2" fails. With the last argument true, UniMoveFile moves the file
  // back and returns false. With it false, the same call leaves the file at the target and returns
  // true.
  fake.files.FailCall(FsCall::ResetAccess, target + u"2", 1336);
  EXPECT_FALSE(UniMoveFile(ctx, source, target + u"2", true, true, true));
  EXPECT_EQ(B("again"), fake.files.Contents(source));
  EXPECT_FALSE(fake.files.Exists(target + u"2"));
  EXPECT_TRUE(UniMoveFile(ctx, source, target + u"2", true, true, false));
  EXPECT_EQ(B("again"), fake.files.Contents(target + u"2"));
}

}  // namespace
}  // namespace kvo
