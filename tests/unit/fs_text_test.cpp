/*
 * Checks the text-file layer through a context `ctx` backed by `fake`, whose `files` records
 * written bytes and open handles. The tests write each code page's mark, text and line ends, then
 * read them back. They also detect encodings from whole buffers and from byte-by-byte feeding,
 * open files for input with and without a requested code page, and split lines across read chunks.
 * Further tests decode whole buffers, append, read whole files, hand out numbered slots and map
 * failed opens to error numbers. Most tests open, write or read, then close, and several end by
 * asserting that no handle is left open.
 */
#include <gtest/gtest.h>

#include "tests/unit/fs_fixture.h"

namespace kvo {
namespace {

using test::B;
using test::FsTest;
using test::operator+;
using fake::FsCall;

// "Aé€" and the mark and line end of each code page, byte for byte.
struct Encoding {
  int codePage;
  Bytes mark;
  Bytes text;
  Bytes lineEnd;
};
// Code page 0 has no mark and one byte per character; every other entry encodes the same three
// characters and CR LF at its own unit width and byte order, after its mark.
const Encoding kEncodings[] = {
    {0, {}, {0x41, 0xE9, 0x80}, {0x0D, 0x0A}},
    {1200, {0xFF, 0xFE}, {0x41, 0, 0xE9, 0, 0xAC, 0x20}, {0x0D, 0, 0x0A, 0}},
    {1201, {0xFE, 0xFF}, {0, 0x41, 0, 0xE9, 0x20, 0xAC}, {0, 0x0D, 0, 0x0A}},
    {65001, {0xEF, 0xBB, 0xBF}, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {0x0D, 0x0A}},
    {12000, {0xFF, 0xFE, 0, 0}, {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0xAC, 0x20, 0, 0}, {0x0D, 0, 0, 0, 0x0A, 0, 0, 0}},
    {12001, {0, 0, 0xFE, 0xFF}, {0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0, 0x20, 0xAC}, {0, 0, 0, 0x0D, 0, 0, 0, 0x0A}},
};

TEST_F(FsTest, EveryEncodingWritesItsMarkAndLineEndsAndReadsBack) {
  for (const auto& e : kEncodings) {
    const std::u16string path = u"C:\\src\\t" + Decimal(e.codePage) + u".txt";
    const int slot = FindFreeSlot(ctx);
    // The mark flag is set, so each non-zero code page must start the file with its mark; code
    // page 0 writes none.
    OpenForOutput(ctx, path, slot, e.codePage, true);
    WriteText(ctx, slot, u"Aé€", codepage::kDefault, true);
    // Empty text with the line-end flag writes just a line end, which gives the empty second line.
    WriteText(ctx, slot, u"", codepage::kDefault, true);
    // No line end is written here, so the file ends on text and the third ReadLine must report no
    // more lines.
    WriteText(ctx, slot, u"Aé€", codepage::kDefault, false);
    CloseFile(ctx, slot);
    EXPECT_EQ(e.mark + e.text + e.lineEnd + e.lineEnd + e.text, fake.files.Contents(path)) << "code page " << e.codePage;

    // The same slot is reused once CloseFile has freed it; with kDefault the encoding comes from
    // the file's bytes, so detection must name the code page that was written.
    const InputEncoding found = OpenForInput(ctx, path, slot, codepage::kDefault);
    EXPECT_EQ(e.codePage, found.detected) << "code page " << e.codePage;
    EXPECT_EQ(e.codePage != 0, found.markPresent) << "code page " << e.codePage;
    std::u16string line;
    const bool more1 = ReadLine(ctx, slot, line, codepage::kDefault, true);
    EXPECT_EQ(u"Aé€", line) << "code page " << e.codePage;
    const bool more2 = ReadLine(ctx, slot, line, codepage::kDefault, true);
    EXPECT_EQ(u"", line) << "code page " << e.codePage;
    const bool more3 = ReadLine(ctx, slot, line, codepage::kDefault, true);
    EXPECT_EQ(u"Aé€", line) << "code page " << e.codePage;
    // ReadLine returns true while a line end followed the line, and false for the last line, which
    // here has none.
    EXPECT_TRUE(more1 && more2 && !more3) << "code page " << e.codePage;
    CloseFile(ctx, slot);
  }
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
}

TEST_F(FsTest, DetectEncodingFollowsTheProbesAndTheUtf8Check) {
  const struct {
    Bytes bytes;
    int want;
  } cases[] = {
      {{}, 0},
      {B("plain ASCII text\r\n"), 0},
      {{0xC3, 0xA9}, 65001},
      {{0xE9}, 0},
      {{0x41, 0, 0x42, 0}, 1200},
      {{0x41, 0}, 1200},
      {{0, 0x41, 0, 0x42}, 1201},
      {{0, 0x41}, 1201},
      {{0x41, 0, 0, 0, 0x42, 0, 0, 0}, 12000},
      {{0, 0, 0, 0x41, 0, 0, 0, 0x42}, 12001},
      // A first character with two non-zero bytes: a later probe decides.
      {{0xAC, 0x20, 0x20, 0, 0x62, 0}, 1200},
      {{0x20, 0xAC, 0, 0x20, 0, 0x62}, 1201},
      // Good UTF-8 beats a UTF-16 verdict; any invalid byte makes it ANSI.
      {{0x41, 0, 0x42, 0, 0xC3, 0xA9}, 65001},
      {{0xE9, 0x20, 0xC3, 0xA9}, 0},
      // The fifth probe still decides; the sixth is dropped.
      {B("x y y y yy ") + Bytes{0, 0x41, 0}, 1200},
      {B("x y y y y yy ") + Bytes{0, 0x41, 0}, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].want, DetectEncoding(cases[i].bytes.data(), cases[i].bytes.size())) << "case " << i;
    // Fed one byte at a time, the answer is the same.
    EncodingDetector detector(cases[i].bytes.size());
    for (const uint8_t b : cases[i].bytes) detector.Feed(&b, 1);
    EXPECT_EQ(cases[i].want, detector.Result()) << "case " << i << " byte by byte";
  }
}

TEST_F(FsTest, OpenForInputTakesTheMarkThenDetectsAndPositionsAfterTheMark) {
  const struct {
    Bytes bytes;
    int requested;
    int detected;
    bool mark;
    std::u16string firstLine;
  } cases[] = {
      {{0xFF, 0xFE, 0x41, 0}, -1, 1200, true, u"A"},
      {{0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}, -1, 12000, true, u"A"},
      {{0xFF, 0xFE}, -1, 1200, true, u""},
      {{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}, -1, 65001, true, u"é"},
      {{0xC3, 0xA9}, -1, 65001, false, u"é"},
      {{0x41, 0, 0x42, 0}, -1, 1200, false, u"AB"},
      // A requested Unicode code page reads even where the mark says otherwise.
      {{0xEF, 0xBB, 0xBF, 0x41, 0x42}, 1200, 65001, true, u"\u4241"},
      // ANSI is taken as asked, mark bytes and all.
      {{0xEF, 0xBB, 0xBF, 0x41}, 0, -1, false, u"ï»¿A"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    fake.files.AddFile(u"C:\\src\\in.txt", cases[i].bytes);
    // With -1 the code page is detected from the mark or the content. A requested code page is
    // used for decoding while `detected` still reports the mark: in the 1200 case, 41 42 after the
    // three-byte mark read as one little-endian unit, U+4241. Requesting 0 gives detected -1 and
    // no mark, so the mark bytes come through as three ANSI characters.
    const InputEncoding found = OpenForInput(ctx, u"C:\\src\\in.txt", 1, cases[i].requested);
    EXPECT_EQ(cases[i].detected, found.detected) << "case " << i;
    EXPECT_EQ(cases[i].mark, found.markPresent) << "case " << i;
    std::u16string line;
    // Reading starts after the mark, so FF FE alone yields an empty line; FF FE 00 00 is taken as
    // the four-byte mark, not as a two-byte mark followed by a NUL unit.
    ReadLine(ctx, 1, line, codepage::kDefault, true);
    EXPECT_EQ(cases[i].firstLine, line) << "case " << i;
    CloseFile(ctx, 1);
  }
}

struct LineCase {
  int codePage;
  std::u16string text;  // written as the file's content, without a mark
  // Whether a lone LF ends a line; with false, "a\nb\r\n" comes back as the single line "a\nb". A
  // lone CR ends a line, as "a\rb\n" shows.
  bool lfAlone;
  // Each pair holds the expected line and ReadLine's return for it; an empty file still yields one
  // empty line, with false.
  std::vector<std::pair<std::u16string, bool>> lines;
};

TEST_F(FsTest, ReadLineFindsEveryLineEndAcrossChunks) {
  // At 2,500 characters this is longer than one 1,000-byte chunk, so the line must be gathered
  // over several reads.
  const std::u16string longLine(2500, u'a');
  const std::u16string edgeLine(999, u'x');  // its CR ends the first chunk of 1,000 bytes
  const std::u16string wideEdge(499, u'y');  // the same in UTF-16
  // The UTF-16 cases hold units such as U+0D41 and U+0A0D whose single bytes equal CR or LF, so
  // line ends must be matched per code unit in the file's byte order, not per byte. In the 1201
  // case the trailing CR after x ends the last line, which still returns false.
  const LineCase cases[] = {
      {0, u"a\r\nb", true, {{u"a", true}, {u"b", false}}},
      {0, u"a\rb\n", true, {{u"a", true}, {u"b", false}}},
      {0, u"a\nb\r\n", false, {{u"a\nb", false}}},
      {0, u"", true, {{u"", false}}},
      {65001, u"ü\r\n\r\nß", true, {{u"ü", true}, {u"", true}, {u"ß", false}}},
      {65001, longLine + u"\nz", true, {{longLine, true}, {u"z", false}}},
      {65001, edgeLine + u"\r\nq", true, {{edgeLine, true}, {u"q", false}}},
      {1200, u"č\u0D41\r\nx", true, {{u"č\u0D41", true}, {u"x", false}}},
      {1201, u"\u0A0D\u0D0A\nx\r", true, {{u"\u0A0D\u0D0A", true}, {u"x", false}}},
      {1200, wideEdge + u"\r\nq", true, {{wideEdge, true}, {u"q", false}}},
      {1201, longLine + u"\rz", true, {{longLine, true}, {u"z", false}}},
      {12000, u"a\r\nb", true, {{u"a", true}, {u"b", false}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The text is encoded without a mark and its code page is passed to OpenForInput, so detection
    // plays no part.
    fake.files.AddFile(u"C:\\src\\lines.txt", EncodeText(c.text, c.codePage, fake.codePages));
    OpenForInput(ctx, u"C:\\src\\lines.txt", 1, c.codePage);
    for (size_t n = 0; n < c.lines.size(); ++n) {
      std::u16string line;
      const bool more = ReadLine(ctx, 1, line, codepage::kDefault, c.lfAlone);
      EXPECT_EQ(c.lines[n].first, line) << "case " << i << " line " << n;
      EXPECT_EQ(c.lines[n].second, more) << "case " << i << " line " << n;
    }
    CloseFile(ctx, 1);
  }
}

TEST_F(FsTest, UndecodableTextReadsAsAnEmptyLastLine) {
  fake.files.AddFile(u"C:\\src\\bin.dat", {0x41, 0x42, 0, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x0D, 0x0A, 0x49});
  // The first nine bytes hold a NUL at index 2; decoded as ANSI they return the kAnsiReadError
  // value rather than raising.
  EXPECT_EQ(kAnsiReadError, DecodeText(fake.files.Contents(u"C:\\src\\bin.dat")->data(), 9, 0, fake.codePages));
  OpenForInput(ctx, u"C:\\src\\bin.dat", 1, codepage::kAnsi);
  std::u16string line = u"old";
  // When the chunk can't be decoded, ReadLine clears the caller's line ("old" becomes empty) and
  // returns false, which ends the file.
  EXPECT_FALSE(ReadLine(ctx, 1, line, codepage::kDefault, true));
  EXPECT_EQ(u"", line);
  const Bytes utf32{0xFF, 0xFE, 0, 0, 0x41, 0, 0x01, 0};
  // A marked UTF-32 buffer that fails to decode reports kUtf32ReadError as its text.
  EXPECT_EQ(kUtf32ReadError, DecodeTextBuffer(utf32, fake.codePages).text);
}

TEST_F(FsTest, DecodeTextBufferGoesByTheMarkOnly) {
  const struct {
    Bytes bytes;
    int codePage;
    std::u16string text;
  } cases[] = {
      {{0xFF, 0xFE, 0x41, 0, 0, 0, 0x42, 0}, 1200, u"A"},
      {{0xFF, 0xFE, 0, 0}, 12000, u""},
      {{0xFF}, 0, u"ÿ"},
      {{}, 0, u""},
      {{0x41, 0, 0x42, 0}, 0, u"A"},
      {{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}, 65001, u"é"},
      {{0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}, 12001, u"A"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Only a mark selects the code page: unmarked UTF-16 bytes decode as code page 0, and a lone
    // FF is one ANSI character. Decoding stops at the first NUL unit, so FF FE 41 00 00 00 42 00
    // yields "A" and drops B.
    const DecodedText decoded = DecodeTextBuffer(cases[i].bytes, fake.codePages);
    EXPECT_EQ(cases[i].codePage, decoded.codePage) << "case " << i;
    EXPECT_EQ(cases[i].text, decoded.text) << "case " << i;
  }
  // With 1200 passed in, the mark is not consumed and comes through as U+FEFF before A.
  EXPECT_EQ(u"\uFEFFA", DecodeTextBuffer({0xFF, 0xFE, 0x41, 0}, fake.codePages, 1200).text);
}

TEST_F(FsTest, AppendKeepsAFilesOwnEncodingAndMarksNewOnes) {
  // The context default is set to ANSI, yet the existing file's FF FE mark decides how the
  // appended text is written.
  ctx.files.TextEncoding = codepage::kAnsi;
  fake.files.AddFile(u"C:\\src\\wide.log", {0xFF, 0xFE, 0x41, 0, 0x0D, 0, 0x0A, 0});
  OpenForAppend(ctx, u"C:\\src\\wide.log", 1, codepage::kDefault, true);
  WriteText(ctx, 1, u"B", codepage::kDefault, true);
  CloseFile(ctx, 1);
  // The new text and its CR LF follow in two-byte little-endian units, with no second mark.
  EXPECT_EQ((Bytes{0xFF, 0xFE, 0x41, 0, 0x0D, 0, 0x0A, 0, 0x42, 0, 0x0D, 0, 0x0A, 0}),
            fake.files.Contents(u"C:\\src\\wide.log"));

  // New and empty files take the given encoding with its mark.
  fake.files.AddFile(u"C:\\src\\empty.log", {});
  for (const auto path : {u"C:\\src\\new.log", u"C:\\src\\empty.log"}) {
    // Both for a path that doesn't exist and for an empty file, the requested UTF-8 is used and
    // its three-byte mark is written first.
    OpenForAppend(ctx, path, 1, codepage::kUtf8, true);
    WriteText(ctx, 1, u"é", codepage::kDefault, false);
    CloseFile(ctx, 1);
    EXPECT_EQ((Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), fake.files.Contents(path)) << ToUtf8(path);
  }
}

TEST_F(FsTest, GetContentsReadsTheWholeTextUpToItsFirstNul) {
  fake.files.AddFile(u"C:\\src\\c.txt", {0xFE, 0xFF, 0, 0x41, 0, 0x0A, 0, 0x42, 0, 0, 0, 0x43});
  const FileContents contents = GetContents(ctx, u"C:\\src\\c.txt", codepage::kDefault);
  // The big-endian mark sets 1201; the 00 00 unit ends the text, so C is never read, while the LF
  // inside is kept.
  EXPECT_EQ(u"A\nB", contents.text);
  EXPECT_EQ(1201, contents.codePage);
  EXPECT_TRUE(contents.markPresent);
  // GetContents closes its handle before it returns.
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
  std::u16string source;
  // A missing file raises 53, and the third NumberRaisedBy argument receives this function as the
  // source.
  EXPECT_EQ(53, NumberRaisedBy([&] { GetContents(ctx, u"C:\\src\\none.txt", -1); }, nullptr, &source));
  EXPECT_EQ(u"GetContents function", source);
}

TEST_F(FsTest, SlotsAreTakenLowestFirstAndFreedByClosing) {
  // Slots are numbered from 1, and FindFreeSlot returns the lowest one without a handle.
  EXPECT_EQ(1, FindFreeSlot(ctx));
  OpenForOutput(ctx, u"C:\\src\\a.txt", 1, 0, false);
  OpenForOutput(ctx, u"C:\\src\\b.txt", 2, 0, false);
  EXPECT_EQ(3, FindFreeSlot(ctx));
  CloseFile(ctx, 1);
  EXPECT_EQ(1, FindFreeSlot(ctx));
  // A failed open leaves the slot free; a taken slot is refused.
  EXPECT_EQ(53, NumberRaisedBy([&] { OpenForInput(ctx, u"C:\\src\\none.txt", 1, -1); }));
  EXPECT_EQ(1, FindFreeSlot(ctx));
  // Slot 2 still holds b.txt, so opening it again raises kEngine.
  EXPECT_EQ(error_number::kEngine, NumberRaisedBy([&] { OpenForOutput(ctx, u"C:\\src\\c.txt", 2, 0, false); }));
  // A free slot takes no text and raises nothing; 0 and below close nothing.
  WriteText(ctx, 5, u"lost", codepage::kDefault, true);
  CloseFile(ctx, 0);
  // Only b.txt in slot 2 is still open, so neither the write nor the close touched a handle.
  EXPECT_EQ(1u, fake.files.OpenHandleCount());
  for (int n = 1; n <= FileTable::kSlots; ++n)
    if (!ctx.files.FileTable.slots[static_cast<size_t>(n - 1)].handle) OpenForOutput(ctx, u"C:\\src\\n" + Decimal(n), n, 0, false);
  // With every slot taken, FindFreeSlot returns 0.
  EXPECT_EQ(0, FindFreeSlot(ctx));
  // Going by the counts that follow, CloseFile with -1 closes every open slot.
  CloseFile(ctx, -1);
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
  EXPECT_EQ(1, FindFreeSlot(ctx));
}

TEST_F(FsTest, OpensRaiseTheMappedNumbers) {
  // The fake supplies a read-only file, a locked file and a file whose open fails with a chosen
  // system code.
  fake.files.AddFile(u"C:\\src\\ro.txt", B("x"), file_attribute::kReadOnly);
  fake.files.AddFile(u"C:\\src\\held.txt", B("x"));
  fake.files.LockFile(u"C:\\src\\held.txt");
  fake.files.AddFile(u"C:\\src\\odd.txt", B("x"));
  fake.files.FailCall(FsCall::Open, u"C:\\src\\odd.txt", 1117);
  const struct {
    std::u16string path;
    bool output;
    int32_t number;
    std::u16string description;
  } cases[] = {
      {u"C:\\src\\none.txt", false, 53, u"File not found"},
      {u"C:\\nowhere\\none.txt", false, 53, u"File not found"},
      {u"C:\\src\\bad<name.txt", true, 53, u"File not found"},
      {u"C:\\src", false, 70, u"Permission denied"},
      {u"C:\\src\\ro.txt", true, 70, u"Permission denied"},
      {u"C:\\src\\held.txt", false, error_number::kEngine, u"OpenForInput error 32"},
      {u"C:\\src\\held.txt", true, error_number::kEngine, u"OpenForOutput error 32"},
      {u"C:\\src\\odd.txt", false, error_number::kEngine, u"OpenForInput error 1117"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string description;
    const int32_t number = NumberRaisedBy(
        [&] {
          if (cases[i].output)
            OpenForOutput(ctx, cases[i].path, 1, 0, true);
          else
            OpenForInput(ctx, cases[i].path, 1, -1);
        },
        &description);
    // Missing files or folders and a name containing '<' map to 53, and a folder or a read-only
    // target maps to 70. Other system codes raise kEngine with the operation and the code in the
    // description.
    EXPECT_EQ(cases[i].number, number) << "case " << i;
    EXPECT_EQ(cases[i].description, description) << "case " << i;
  }
  // No failed open leaves a handle behind, and the refused open for output left the read-only
  // file's bytes unchanged.
  EXPECT_EQ(0u, fake.files.OpenHandleCount());
  EXPECT_EQ(B("x"), fake.files.Contents(u"C:\\src\\ro.txt"));
}

}  // namespace
}  // namespace kvo
