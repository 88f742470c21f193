// Numbered file slots: text files in the six encodings, and raw bytes.
// Slot numbers come from FindFreeSlot just before the open. Opens raise 53,
// 58 or 70 for the system's usual failures and the engine's own number for
// others; a failed open leaves the slot free. Files are opened with read and
// write sharing, so another process may read a file while the engine writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/text_codec.h"

namespace kvo {

struct FileLayer;

// The lowest free slot; 0 when every slot is in use.
int FindFreeSlot(const FileLayer& layer);

// Replaces any file at `path` (a failed deletion is ignored; the creation
// then tells) and writes the code page's mark when asked. kDefault: the
// run's TextEncoding.
void OpenForOutput(FileLayer& layer, std::u16string_view path, int slot, int codePage, bool writeMark);

// Opens or creates the file and positions at its end. An existing file with
// text keeps its own encoding (by its mark or by detection); an empty or new
// one takes `codePage` (kDefault: TextEncoding) and gets its mark when asked.
void OpenForAppend(FileLayer& layer, std::u16string_view path, int slot, int codePage, bool writeMark);

struct InputEncoding {
  int detected = codepage::kDefault;  // kDefault when the bytes were not looked at
  bool markPresent = false;
};

// Opens for reading and positions after the byte-order mark. With kDefault
// or a Unicode code page the mark decides, else the detection of the text;
// a requested Unicode code page still wins for reading. Any other code page
// (ANSI too) is taken as it is. A missing file raises 53; a failed first
// read 57.
InputEncoding OpenForInput(FileLayer& layer, std::u16string_view path, int slot, int requestedCodePage);

void OpenForBinaryOutput(FileLayer& layer, std::u16string_view path, int slot);
void OpenForBinaryInput(FileLayer& layer, std::u16string_view path, int slot);

// Encodes `text` (kDefault: the slot's code page) and hands it to the system
// in one write with the line end when asked; raises 75 when the write fails.
// A free slot does nothing.
void WriteText(FileLayer& layer, int slot, std::u16string_view text, int codePage, bool lineEnd);

// The next line, read in pieces of at most 1,000 bytes and without its end
// (CR LF, CR, or with `lfAlone` an LF; whole code units in UTF-16 and
// UTF-32). True when a line end was found and more bytes follow: the last
// line answers false. Text that cannot be decoded gives an empty line and
// false. Raises 75 when a read fails or the slot is free.
bool ReadLine(FileLayer& layer, int slot, std::u16string& text, int codePage, bool lfAlone);

struct FileContents {
  std::u16string text;  // after the mark, up to the first NUL
  int codePage = codepage::kAnsi;
  bool markPresent = false;
};

// The whole text of a file, read as OpenForInput reads it.
FileContents GetContents(FileLayer& layer, std::u16string_view path, int requestedCodePage);

// Replaces the file with `lines`, each with its line end, in `codePage`
// (kDefault: TextEncoding) and its mark when asked; raises as
// OpenForOutput and WriteText do.
void WriteLines(FileLayer& layer, std::u16string_view path, const std::vector<std::u16string>& lines, int codePage,
                bool writeMark);

// Raw bytes: up to `count` from the slot's position (fewer at the end), and
// all of `data`. Both raise 75 on a failed read or write or a free slot.
Bytes ReadBytes(FileLayer& layer, int slot, size_t count);
void WriteBytes(FileLayer& layer, int slot, const Bytes& data);

// The file's bytes, at most `limit` of them from the start; raises as
// OpenForBinaryInput does.
inline constexpr size_t kWholeFile = SIZE_MAX;
Bytes ReadFileBytes(FileLayer& layer, std::u16string_view path, size_t limit = kWholeFile);

// Flushes what was written and closes; the slot is free once the close
// succeeds. -1 closes every slot; other numbers of 0 or below do nothing.
void CloseFile(FileLayer& layer, int slot);

// The lowest free slot, closed on every path out.
class ScopedSlot {
 public:
  explicit ScopedSlot(FileLayer& layer) : layer_(layer), slot_(FindFreeSlot(layer)) {}
  ~ScopedSlot() { CloseFile(layer_, slot_); }
  ScopedSlot(const ScopedSlot&) = delete;
  ScopedSlot& operator=(const ScopedSlot&) = delete;

  int get() const { return slot_; }

 private:
  FileLayer& layer_;
  int slot_;
};

}  // namespace kvo
