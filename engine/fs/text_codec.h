// The six text encodings of the engine's files, their byte-order marks, and
// decoding of in-memory buffers.
#pragma once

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
}  // namespace codepage

inline constexpr std::u16string_view kUtf32ReadError = u"<<***ERROR ON UTF32 READ***>>";
inline constexpr std::u16string_view kAnsiReadError = u"<<***ERROR ON ANSI READ***>>";

// The text of `size` bytes in `codePage`, or one of the two error markers.
std::u16string DecodeText(const uint8_t* data, size_t size, int codePage, const CodePages& system);

struct DecodedText {
  std::u16string text;
  int codePage = codepage::kAnsi;
};

// The text of a buffer by its byte-order mark (no mark: ANSI, no guessing);
// the mark is dropped and the text ends at its first NUL.
DecodedText DecodeTextBuffer(const Bytes& bytes, const CodePages& system);

// The byte-order mark of a code page; empty for ANSI.
Bytes ByteOrderMark(int codePage);

// `text` in `codePage`.
Bytes EncodeText(std::u16string_view text, int codePage, const CodePages& system);

// Lines, each ended by CR LF, in `codePage`, with the code page's mark first
// when `withMark` is set.
Bytes EncodeLines(const std::u16string_view* lines, size_t count, int codePage, bool withMark,
                  const CodePages& system);

}  // namespace kvo
