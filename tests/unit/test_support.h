// Shared set-up for tests that run the engine against the fake platform.
#pragma once

#include <string>
#include <string_view>

#include "definition/definition_loader.h"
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

// The engine installed as C:\pkg\setup.exe, run with `arguments`.
struct EngineFixture {
  fake::FakePlatform fake;
  RunContext ctx{fake.Get()};

  explicit EngineFixture(std::u16string_view arguments = u"") {
    fake.process.modulePath = u"C:\\pkg\\setup.exe";
    fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" " + std::u16string(arguments);
    fake.process.currentDirectory = u"C:\\work";
    fake.files.AddFolder(u"C:\\pkg");
    fake.files.AddFolder(u"C:\\work");
  }
};

}  // namespace kvo::test
