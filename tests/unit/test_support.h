// Shared set-up for tests that run the engine against the fake platform.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "definition/definition_loader.h"
#include "definition/language_loader.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo::test {

inline Bytes Utf8Bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes Utf16LeWithMark(std::u16string_view text) {
  Bytes out{0xFF, 0xFE};
  for (const char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// The language file the engine carries, read from the source tree.
inline const Bytes& ShippedTranslations() {
  static const Bytes bytes = [] {
    std::ifstream file(KVO_TRANSLATIONS_FILE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// The lines of the log at `path`, step lines without the fake clock's date
// and time.
inline std::vector<std::u16string> LogLines(const fake::FakeFileSystem& files, std::u16string_view path) {
  constexpr std::u16string_view kDateTime = u"12/12/2026 10:30:05 PM";
  const auto bytes = files.Contents(path);
  if (!bytes) return {};
  const std::u16string text = FromUtf8(std::string(bytes->begin(), bytes->end()));
  std::vector<std::u16string> lines;
  for (size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
    std::u16string line = text.substr(start, end - start);
    if (line.starts_with(kDateTime)) line.erase(0, kDateTime.size());
    lines.push_back(line);
  }
  return lines;
}

// A definition with both required sections.
inline constexpr std::string_view kMinimalDefinition =
    "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n";

// Makes `text` the loaded definition, lines cut at LF, sections indexed.
inline void UseDefinition(RunContext& ctx, std::string_view text) {
  ctx.definition = SetupDefinition{};
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; start = lf + 1, lf = text.find('\n', start))
    ctx.definition.lines.push_back(FromUtf8(text.substr(start, lf - start)));
  IndexSections(ctx.definition);
}

// The engine installed as C:\pkg\setup.exe, run with `arguments`, carrying
// the shipped language file; `ctx` has the system's language loaded, as
// start-up has before it reads the definition.
struct EngineFixture {
  fake::FakePlatform fake;
  RunContext ctx{fake.Get()};

  explicit EngineFixture(std::u16string_view arguments = u"") {
    fake.process.modulePath = u"C:\\pkg\\setup.exe";
    fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" " + std::u16string(arguments);
    fake.process.currentDirectory = u"C:\\work";
    fake.files.AddFolder(u"C:\\pkg");
    fake.files.AddFolder(u"C:\\work");
    fake.resources.rcData[kLanguageResourceId] = ShippedTranslations();
    LoadLanguage(ctx, u"");
  }
};

}  // namespace kvo::test
