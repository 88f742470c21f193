/*
 * Splits a command line into program path, folder, file name and trimmed arguments. A quoted path
 * ends at its closing quote; an unquoted one ends at the space chosen by UnquotedPathEnd.
 */
#include "system/command_line_split.h"

#include "platform/text.h"

namespace kvo {

namespace {

// End of an unquoted program path: the space after the last dot of the path.
size_t UnquotedPathEnd(std::u16string_view text) {
  // Trace: in C:\a.b\c d.exe x, the text between the first dot and the next space is "b\c", which
  // holds a backslash, so the search moves to ".exe", whose following space ends the path as
  // C:\a.b\c d.exe.
  size_t dot = text.find(u'.');
  while (dot != std::u16string_view::npos) {
    const size_t space = text.find(u' ', dot);
    // No space after this dot: the whole text is the path.
    if (space == std::u16string_view::npos) return text.size();
    const std::u16string_view between = text.substr(dot + 1, space - dot - 1);
    if (between.find_first_of(u".\\") == std::u16string_view::npos) return space;
    dot = text.find(u'.', dot + 1);
  }
  // No dot at all: the whole text is the path and there are no arguments.
  return text.size();
}

}  // namespace

SplitCommand SplitCommandLine(std::u16string_view text) {
  SplitCommand result;
  std::u16string_view rest;
  if (!text.empty() && text.front() == u'"') {
    const size_t close = text.find(u'"', 1);
    // An unclosed quote takes everything after it as the path and leaves no arguments.
    result.programPath = text.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
    rest = close == std::u16string_view::npos ? std::u16string_view{} : text.substr(close + 1);
  } else {
    const size_t end = UnquotedPathEnd(text);
    std::u16string_view path = text.substr(0, end);
    // A lone trailing quote is dropped only when the unquoted path spans the whole text.
    if (end == text.size() && !path.empty() && path.back() == u'"') path.remove_suffix(1);
    result.programPath = path;
    rest = text.substr(end);
  }
  const size_t slash = result.programPath.rfind(u'\\');
  // Without a backslash the folder stays empty.
  if (slash == std::u16string::npos) {
    result.fileName = result.programPath;
  } else {
    result.folder = result.programPath.substr(0, slash);
    result.fileName = result.programPath.substr(slash + 1);
  }
  result.arguments = TrimSpaces(rest);
  return result;
}

}  // namespace kvo
