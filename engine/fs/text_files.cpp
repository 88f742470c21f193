/*
 * Opens, reads, writes and closes files held in the layer's numbered file slots, as text in the
 * engine's encodings or as raw bytes. Every open first checks that its slot is free, then opens
 * through OpenOrRaise with a ScopedFile holding the handle, and fills the slot only once the file
 * is ready, so a raise on the way closes the handle and leaves the slot free. Input opens go
 * through OpenInput, which looks for a byte-order mark in the first four bytes, falls back to
 * EncodingDetector when there is none, and repositions after the mark. Text reads and writes use
 * the slot's code page unless the call passes one.
 */
#include "engine/fs/text_files.h"

#include <algorithm>

#include "engine/fs/file_queries.h"
#include "engine/fs/fs_support.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "platform/text.h"

namespace kvo {

namespace {

using fs_support::ScopedFile;

// ReadLine grows its buffer by this many bytes per read while it looks for a line end.
constexpr size_t kLineChunk = 1000;
// Detection never looks past this many bytes, so a longer file is judged by its start alone.
constexpr uint64_t kDetectionLimit = 100'000'000;
constexpr size_t kDetectionPiece = 64 * 1024;

// Names under which an open's failures are raised.
struct OpenNames {
  std::u16string_view source;
  std::u16string_view description;
};
constexpr OpenNames kOutputNames{u"OpenForOutput", u"OpenForOutput error "};
constexpr OpenNames kAppendNames{u"OpenForAppend", u"OpenForAppend error "};
constexpr OpenNames kInputNames{u"OpenForInput", u"OpenForInput error "};
constexpr OpenNames kBinaryOutputNames{u"OpenForBinaryOutput", u"OpenForBinaryOutput error "};
constexpr OpenNames kBinaryInputNames{u"OpenForBinaryInput", u"OpenForBinaryInput error "};
constexpr OpenNames kContentsNames{u"GetContents function", u"GetContents error "};

// Slots are numbered from 1: slot 3 is slots[2], while 0, negatives and numbers past the table
// give null.
FileSlot* SlotAt(FileLayer& layer, int slot) {
  auto& slots = layer.FileTable.slots;
  if (slot < 1 || slot > static_cast<int>(slots.size())) return nullptr;
  return &slots[static_cast<size_t>(slot - 1)];
}

// The slot that an open fills.
FileSlot& FreeSlot(FileLayer& layer, int slot, std::u16string_view source) {
  FileSlot* s = SlotAt(layer, slot);
  // A number out of range or a slot already holding a handle raises the engine's own number, not a
  // system one.
  if (!s || s->handle)
    throw NumberedError(error_number::kEngine, std::u16string(source),
                        std::u16string(source) + u" error: file slot " + Decimal(slot) + u" is not free");
  return *s;
}

FileSlot& OpenSlot(FileLayer& layer, int slot, std::u16string_view source) {
  FileSlot* s = SlotAt(layer, slot);
  // Reads and raw writes need an open slot; out of range or free raises kPathAccess.
  if (!s || !s->handle) RaiseNumber(error_number::kPathAccess, source);
  return *s;
}

FileHandle OpenOrRaise(FileLayer& layer, std::u16string_view systemPath, uint32_t access, Disposition disposition,
                       const OpenNames& names) {
  auto& files = layer.files;
  const FileHandle handle =
      files.Open(systemPath, access, file_share::kRead | file_share::kWrite, disposition, true);
  // A null handle raises the system's last error in the Open family, under the names of the
  // calling operation.
  if (!handle) RaiseSystemError(files.LastError(), ErrorFamily::Open, names.source, names.description);
  return handle;
}

// A new file for writing in place of any older one.
FileHandle CreateAnew(FileLayer& layer, std::u16string_view path, const OpenNames& names) {
  layer.files.Delete(SourceForm(layer, path));
  return OpenOrRaise(layer, TargetForm(layer, path), file_access::kWrite, Disposition::CreateAlways, names);
}

void WriteOrRaise(FileLayer& layer, FileHandle file, const Bytes& bytes, std::u16string_view source) {
  // Empty bytes skip the write, so writing nothing never fails.
  if (!bytes.empty() && !fs_support::WriteAll(layer.files, file, bytes.data(), bytes.size()))
    RaiseNumber(error_number::kPathAccess, source);
}

// OpenInput has already read the head, so the file is rewound first. Reading stops at `total`, at
// a read of zero bytes, or once the detector says more bytes would not change its result. For
// example, a 150,000-byte file is fed as 65,536, 65,536 and 18,928 bytes.
int DetectFileEncoding(FileSystem& files, FileHandle file, int64_t size, std::u16string_view source) {
  const uint64_t total = std::min<uint64_t>(static_cast<uint64_t>(size), kDetectionLimit);
  EncodingDetector detector(total);
  if (!files.SetPosition(file, 0)) RaiseNumber(error_number::kPathAccess, source);
  Bytes piece(kDetectionPiece);
  for (uint64_t done = 0; done < total;) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), total - done));
    if (!fs_support::ReadUpTo(files, file, piece.data(), want, got)) RaiseNumber(error_number::kDeviceIo, source);
    if (got == 0) break;
    done += got;
    if (!detector.Feed(piece.data(), got)) break;
  }
  return detector.Result();
}

// slotCodePage is the code page the slot will read with; encoding is what the head of the file
// showed; size stays -1 until measured.
struct OpenedInput {
  FileHandle handle = 0;
  int slotCodePage = codepage::kDefault;
  InputEncoding encoding;
  int64_t size = -1;
};

// With a code page that is neither kDefault nor Unicode, nothing is read: encoding keeps its
// defaults and the position stays at 0. Otherwise a mark decides `detected`, and detection runs
// when there is no mark. A requested Unicode code page is still kept for the slot, so a UTF-8
// request on a file with a UTF-16 mark reads as UTF-8.
OpenedInput OpenInput(FileLayer& layer, std::u16string_view path, int requested, const OpenNames& names) {
  auto& files = layer.files;
  ScopedFile file(files, OpenOrRaise(layer, SourceForm(layer, path), file_access::kRead, Disposition::OpenExisting, names));
  OpenedInput opened;
  opened.size = files.Size(file.get());
  if (opened.size < 0) RaiseNumber(error_number::kFileNotFound, names.source);
  opened.slotCodePage = requested;
  if (requested == codepage::kDefault || IsUnicodeCodePage(requested)) {
    uint8_t head[4];
    size_t got = 0;
    // At most four bytes, so a file shorter than four is read whole and an empty one reads
    // nothing.
    if (!fs_support::ReadUpTo(files, file.get(), head, static_cast<size_t>(std::min<int64_t>(4, opened.size)), got))
      RaiseNumber(error_number::kDeviceIo, names.source);
    size_t markLength = 0;
    const int marked = MarkedCodePage(head, got, markLength);
    opened.encoding.markPresent = marked != codepage::kDefault;
    opened.encoding.detected =
        opened.encoding.markPresent ? marked : DetectFileEncoding(files, file.get(), opened.size, names.source);
    if (requested == codepage::kDefault) opened.slotCodePage = opened.encoding.detected;
    // Needed even without a mark: detection moved the position, and markLength 0 rewinds it to the
    // start.
    if (!files.SetPosition(file.get(), static_cast<int64_t>(markLength)))
      RaiseNumber(error_number::kPathAccess, names.source);
  }
  opened.handle = file.release();
  return opened;
}

// Writable slots are flushed before closing. The slot is cleared only when the close succeeds, so
// after a failed close it still holds its handle.
void CloseSlot(FileLayer& layer, FileSlot& slot) {
  if (!slot.handle) return;
  auto& files = layer.files;
  if (slot.writable) files.Flush(slot.handle);
  if (files.Close(slot.handle)) slot = FileSlot{};
}

}  // namespace

// Returns the 1-based number of the first slot without a handle.
int FindFreeSlot(const FileLayer& layer) {
  const auto& slots = layer.FileTable.slots;
  for (size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].handle) return static_cast<int>(i + 1);
  return 0;
}

void OpenForOutput(FileLayer& layer, std::u16string_view path, int slot, int codePage, bool writeMark) {
  // The slot is checked before the file is touched, so a taken slot raises without replacing the
  // file.
  FileSlot& s = FreeSlot(layer, slot, kOutputNames.source);
  ScopedFile file(layer.files, CreateAnew(layer, path, kOutputNames));
  const int used = codePage == codepage::kDefault ? layer.TextEncoding : codePage;
  if (writeMark) WriteOrRaise(layer, file.get(), ByteOrderMark(used), kOutputNames.source);
  // The third field is -1 for output opens and the file size for input opens; the last marks the
  // slot as writable, which makes CloseSlot flush it.
  s = FileSlot{file.release(), used, -1, true};
}

void OpenForAppend(FileLayer& layer, std::u16string_view path, int slot, int codePage, bool writeMark) {
  FileSlot& s = FreeSlot(layer, slot, kAppendNames.source);
  auto& files = layer.files;
  // Measured before the write open, which creates a missing file.
  const int64_t size = GetFileSize(layer, path);
  int used = codePage == codepage::kDefault ? layer.TextEncoding : codePage;
  // An empty file has no encoding to keep: it is written like a new one.
  if (size > 0) {
    try {
      // The probe reads as OpenForInput would, taking the mark or else detection. Any numbered
      // failure leaves `used` as the requested code page.
      const OpenedInput probe = OpenInput(layer, path, codepage::kDefault, kAppendNames);
      // The probe's handle is closed before the file is opened again for writing.
      files.Close(probe.handle);
      used = probe.encoding.detected;
    } catch (const NumberedError&) {
    }
  }
  ScopedFile file(files, OpenOrRaise(layer, TargetForm(layer, path), file_access::kWrite, Disposition::OpenAlways, kAppendNames));
  const int64_t end = files.Size(file.get());
  if (end < 0) RaiseNumber(error_number::kPathAccess, kAppendNames.source);
  // A mark goes only into a file that is empty when opened; there the position is already 0, so no
  // seek is needed.
  if (writeMark && end == 0) {
    WriteOrRaise(layer, file.get(), ByteOrderMark(used), kAppendNames.source);
  } else if (!files.SetPosition(file.get(), end)) {
    RaiseNumber(error_number::kPathAccess, kAppendNames.source);
  }
  s = FileSlot{file.release(), used, size, true};
}

InputEncoding OpenForInput(FileLayer& layer, std::u16string_view path, int slot, int requestedCodePage) {
  FileSlot& s = FreeSlot(layer, slot, kInputNames.source);
  const OpenedInput opened = OpenInput(layer, path, requestedCodePage, kInputNames);
  // The slot takes the handle that OpenInput left positioned after the mark.
  s = FileSlot{opened.handle, opened.slotCodePage, opened.size, false};
  return opened.encoding;
}

void OpenForBinaryOutput(FileLayer& layer, std::u16string_view path, int slot) {
  FileSlot& s = FreeSlot(layer, slot, kBinaryOutputNames.source);
  s = FileSlot{CreateAnew(layer, path, kBinaryOutputNames), codepage::kAnsi, -1, true};
}

void OpenForBinaryInput(FileLayer& layer, std::u16string_view path, int slot) {
  FileSlot& s = FreeSlot(layer, slot, kBinaryInputNames.source);
  const FileHandle handle =
      OpenOrRaise(layer, SourceForm(layer, path), file_access::kRead, Disposition::OpenExisting, kBinaryInputNames);
  s = FileSlot{handle, codepage::kAnsi, layer.files.Size(handle), false};
}

// Unlike ReadLine, a free or out-of-range slot returns silently. Text and line end are joined so
// that the system gets one write: UTF-16LE "A" with a line end is 2 + 4 = 6 bytes.
void WriteText(FileLayer& layer, int slot, std::u16string_view text, int codePage, bool lineEnd) {
  FileSlot* s = SlotAt(layer, slot);
  if (!s || !s->handle) return;
  const int used = codePage == codepage::kDefault ? s->codePage : codePage;
  Bytes bytes = text.empty() ? Bytes{} : EncodeText(text, used, layer.codePages);
  if (lineEnd) {
    const Bytes end = LineEnd(used);
    bytes.insert(bytes.end(), end.begin(), end.end());
  }
  WriteOrRaise(layer, s->handle, bytes, u"WriteText");
}

bool ReadLine(FileLayer& layer, int slot, std::u16string& text, int codePage, bool lfAlone) {
  constexpr std::u16string_view kSource = u"ReadLine";
  text.clear();
  const FileSlot& s = OpenSlot(layer, slot, kSource);
  auto& files = layer.files;
  const int used = codePage == codepage::kDefault ? s.codePage : codePage;
  const size_t unit = CodeUnitSize(used);
  const bool bigEndian = used == codepage::kUtf16Be || used == codepage::kUtf32Be;
  const int64_t start = files.Position(s.handle);
  if (start < 0) RaiseNumber(error_number::kPathAccess, kSource);

  Bytes bytes;  // from the line's start
  bool atEnd = false;
  // Reads whole chunks until `count` bytes are buffered or a read returns nothing; true when
  // `count` bytes are there.
  const auto have = [&](size_t count) {
    while (bytes.size() < count && !atEnd) {
      const size_t old = bytes.size();
      bytes.resize(old + kLineChunk);
      size_t got = 0;
      if (!files.Read(s.handle, bytes.data() + old, kLineChunk, got)) RaiseNumber(error_number::kPathAccess, kSource);
      bytes.resize(old + got);
      atEnd = got == 0;
    }
    return bytes.size() >= count;
  };
  // Builds a unit from its bytes in the slot's order: UTF-16LE bytes 0D 00 give 0x000D.
  const auto unitAt = [&](size_t offset) {
    uint32_t value = 0;
    for (size_t k = 0; k < unit; ++k) value = (value << 8) | bytes[offset + (bigEndian ? k : unit - 1 - k)];
    return value;
  };

  // Line ends count only as whole code units at their own offsets in the file.
  size_t at = (unit - static_cast<size_t>(start) % unit) % unit;
  size_t endLength = 0;
  // The scan starts at the first unit boundary at or after the file position: start 5 with unit 2
  // gives `at` 1, file offset 6. Bytes before that boundary still belong to the line's text.
  for (; have(at + unit); at += unit) {
    const uint32_t c = unitAt(at);
    if (c == 0x0D) {
      // CR followed by LF takes both units; a CR at the end of the file or before anything else
      // ends the line alone.
      endLength = have(at + 2 * unit) && unitAt(at + unit) == 0x0A ? 2 * unit : unit;
      break;
    }
    // Without lfAlone, an LF stays inside the line's text.
    if (c == 0x0A && lfAlone) {
      endLength = unit;
      break;
    }
  }

  // With no line end, everything up to the end of the file is the line, and the file has been read
  // to its end.
  const size_t lineLength = endLength ? at : bytes.size();
  bool more = false;
  if (endLength) {
    // Example in ANSI, "ab\r\n" from start 0: `at` is 2, endLength 2, and the next line starts at
    // 4.
    const int64_t next = start + static_cast<int64_t>(at + endLength);
    if (!files.SetPosition(s.handle, next)) RaiseNumber(error_number::kPathAccess, kSource);
    // False when nothing follows the end, so a last line that ends in CR LF still answers false.
    more = bytes.size() > at + endLength || files.Size(s.handle) > next;
  }
  text = DecodeText(bytes.data(), lineLength, used, layer.codePages);
  // The position has already moved past the line end, so the undecodable line is skipped.
  if (IsReadErrorMarker(text)) {
    text.clear();
    return false;
  }
  return more;
}

FileContents GetContents(FileLayer& layer, std::u16string_view path, int requestedCodePage) {
  auto& files = layer.files;
  const OpenedInput opened = OpenInput(layer, path, requestedCodePage, kContentsNames);
  ScopedFile file(files, opened.handle);
  const int64_t position = files.Position(file.get());
  // Reads the size minus the position after the mark, never below 0: a 10-byte file with a 2-byte
  // mark reads 8 bytes.
  Bytes bytes(static_cast<size_t>(std::max<int64_t>(0, opened.size - std::max<int64_t>(0, position))));
  size_t got = 0;
  if (!fs_support::ReadUpTo(files, file.get(), bytes.data(), bytes.size(), got))
    RaiseNumber(error_number::kPathAccess, kContentsNames.source);
  FileContents contents;
  contents.codePage = opened.slotCodePage;
  contents.markPresent = opened.encoding.markPresent;
  contents.text = DecodeText(bytes.data(), got, opened.slotCodePage, layer.codePages);
  // Text after the first NUL is dropped.
  if (const size_t nul = contents.text.find(u'\0'); nul != std::u16string::npos) contents.text.resize(nul);
  return contents;
}

Bytes ReadBytes(FileLayer& layer, int slot, size_t count) {
  const FileSlot& s = OpenSlot(layer, slot, u"ReadBytes");
  // The buffer is trimmed to what was read, so the result is shorter near the end of the file.
  Bytes out(count);
  size_t got = 0;
  if (!fs_support::ReadUpTo(layer.files, s.handle, out.data(), count, got))
    RaiseNumber(error_number::kPathAccess, u"ReadBytes");
  out.resize(got);
  return out;
}

void WriteBytes(FileLayer& layer, int slot, const Bytes& data) {
  WriteOrRaise(layer, OpenSlot(layer, slot, u"WriteBytes").handle, data, u"WriteBytes");
}

Bytes ReadFileBytes(FileLayer& layer, std::u16string_view path, size_t limit) {
  auto& files = layer.files;
  ScopedFile file(files, OpenOrRaise(layer, SourceForm(layer, path), file_access::kRead, Disposition::OpenExisting,
                                     kBinaryInputNames));
  const int64_t size = files.Size(file.get());
  if (size < 0) RaiseNumber(error_number::kPathAccess, kBinaryInputNames.source);
  // min(size, limit); the default kWholeFile reads the whole file.
  Bytes out(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), limit)));
  size_t got = 0;
  if (!fs_support::ReadUpTo(files, file.get(), out.data(), out.size(), got))
    RaiseNumber(error_number::kPathAccess, kBinaryInputNames.source);
  out.resize(got);
  return out;
}

void CloseFile(FileLayer& layer, int slot) {
  // -1 closes every slot; other numbers go through SlotAt, so out-of-range numbers do nothing.
  if (slot == -1) {
    for (auto& s : layer.FileTable.slots) CloseSlot(layer, s);
  } else if (FileSlot* s = SlotAt(layer, slot)) {
    CloseSlot(layer, *s);
  }
}

void WriteLines(FileLayer& layer, std::u16string_view path, const std::vector<std::u16string>& lines, int codePage,
                bool writeMark) {
  // With no free slot this is 0, and OpenForOutput raises. The destructor closes the slot even
  // when a write raises.
  const ScopedSlot slot(layer);
  OpenForOutput(layer, path, slot.get(), codePage, writeMark);
  // kDefault writes each line in the code page that OpenForOutput chose for the slot.
  for (const auto& line : lines) WriteText(layer, slot.get(), line, codepage::kDefault, true);
}

}  // namespace kvo
