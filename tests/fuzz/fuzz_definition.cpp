// Feeds arbitrary bytes to the definition loader and both settings passes, as
// resource 17 and as KVOset.dat, with arbitrary switches: they must stop
// cleanly or load, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "definition/definition_loader.h"
#include "definition/settings_parser.h"
#include "inspect/os_list.h"
#include "platform/fake/fake_platform.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  fake::FakePlatform fake;
  fake.files.AddFolder(u"C:\\pkg");
  const uint8_t flags = size > 0 ? data[0] : 0;
  const Bytes bytes(data + (size > 0 ? 1 : 0), data + size);
  if (flags & 1) {
    fake.resources.rcData[17] = bytes;
  } else {
    fake.files.AddFile(u"C:\\pkg\\KVOset.dat", bytes);
    fake.files.AddFile(u"C:\\pkg\\bp-kvosetflag.dat", {});
  }
  RunContext ctx(fake.Get());
  ctx.session.SourceFolder = u"C:\\pkg";
  ctx.session.CommandLine = (flags & 2) ? u"/DATDIAG2" : u"";
  // The real matcher on a system chosen by the flags, so that fuzzed lists reach it.
  ctx.os.MajorVersion = (flags & 4) ? 10 : 6;
  ctx.os.MinorVersion = (flags & 4) ? 0 : 1;
  ctx.os.BuildNumber = (flags & 8) ? 22621 : 19045;
  ctx.os.ProductType = (flags & 16) ? 3 : 1;
  ctx.os.ServicePackMajor = (flags & 32) ? 1 : 0;
  ctx.os.Is64BitOs = (flags & 64) != 0;
  const OsListTest matcher = [&ctx](std::u16string_view list) { return OsListMatches(ctx.os, list); };
  try {
    LoadDefinition(ctx, matcher);
    BuildSectionIndex(ctx);
    ParseSettings(ctx, SettingsPass::First);
    ParseSettings(ctx, SettingsPass::Second);
    for (const auto& s : ctx.definition.sections)
      if (s.start > ctx.definition.LineCount() || s.end > ctx.definition.LineCount()) __builtin_trap();
  } catch (const RunStopped&) {
  }
  return 0;
}
