// The six text encodings of the engine's files: their byte-order marks and
// line ends, encoding and decoding, and the detection of a file's encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepages.h"
#include "platform/resources.h"

namespace kvo {

namespace codepage {
inline constexpr int kAnsi = 0;
inline constexpr int kUtf16Le = 1200;
inline constexpr int kUtf16Be = 1201;
inline constexpr int kUtf8 = 65001;
inline constexpr int kUtf32Le = 12000;
inline constexpr int kUtf32Be = 12001;
// Where an operation takes a code page: the default that it states.
inline constexpr int kDefault = -1;
}  // namespace codepage

inline constexpr std::u16string_view kUtf32ReadError = u"<<***ERROR ON UTF32 READ***>>";
inline constexpr std::u16string_view kAnsiReadError = u"<<***ERROR ON ANSI READ***>>";

// The five code pages with marks: UTF-16 and UTF-32 in both orders, UTF-8.
bool IsUnicodeCodePage(int codePage);

// Bytes per code unit when splitting lines: 2 for UTF-16, 4 for UTF-32, else 1.
size_t CodeUnitSize(int codePage);

// The text of `size` bytes in `codePage`, or one of the two error markers.
std::u16string DecodeText(const uint8_t* data, size_t size, int codePage, const CodePages& system);
bool IsReadErrorMarker(std::u16string_view text);

struct DecodedText {
  std::u16string text;
  int codePage = codepage::kAnsi;
};

// With kDefault: the code page of the buffer's byte-order mark (no mark:
// ANSI, no guessing); the mark is dropped and the text ends at its first
// NUL. With a code page: the buffer decoded as it is.
DecodedText DecodeTextBuffer(const Bytes& bytes, const CodePages& system, int codePage = codepage::kDefault);

// The code page of the byte-order mark at the start of `data`, with the
// mark's length; kDefault when there is none. FF FE 00 00 is UTF-32 whenever
// all four bytes are there.
int MarkedCodePage(const uint8_t* data, size_t size, size_t& markLength);

// The byte-order mark of a code page; empty for ANSI.
Bytes ByteOrderMark(int codePage);

// CR LF in the code page's units and byte order.
Bytes LineEnd(int codePage);

// `text` in `codePage`; UTF-32 takes each UTF-16 unit as one unit, so that
// reading gives back the same text.
Bytes EncodeText(std::u16string_view text, int codePage, const CodePages& system);

// The encoding of text without a byte-order mark, by one scan that probes for
// UTF-16/UTF-32 at the start and after spaces and line ends, and checks the
// UTF-8 sequences. Pure ASCII is ANSI. Fed in pieces of any size.
class EncodingDetector {
 public:
  // `total`: how many bytes will be fed.
  explicit EncodingDetector(uint64_t total);

  // False once the scan has ended early: more bytes would not change it.
  bool Feed(const uint8_t* data, size_t size);
  int Result() const;

 private:
  void Step();
  void Probe(uint64_t at);
  uint8_t At(uint64_t offset) const { return window_[offset - windowStart_]; }

  uint64_t total_;
  Bytes window_;  // bytes from windowStart_ on
  uint64_t windowStart_ = 0;
  uint64_t next_ = 0;
  int verdict_ = codepage::kDefault;
  bool probing_ = true;
  int probes_ = 0;
  int pending_ = 0;  // continuation bytes still due in a UTF-8 sequence
  bool lastSequenceGood_ = false;
  bool invalidSeen_ = false;
  bool ended_ = false;
};

int DetectEncoding(const uint8_t* data, size_t size);

}  // namespace kvo
