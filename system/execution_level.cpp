/*
 * Reads the requestedExecutionLevel that an executable's manifest asks for, first from the
 * manifest resource embedded in the image and then from a ".manifest" file beside it.
 * CheckOpenProgramLevel applies this to OPENPROGRAM and records the level in the session. It logs
 * a warning when no level is found, and it turns REQUIRESELEVATEDADMIN on when the program asks
 * for administrator or highest available rights.
 */
#include "system/execution_level.h"

#include "engine/fs/file_layer.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
#include "engine/install_log.h"
#include "platform/pe_resources.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/command_line_split.h"

namespace kvo {

namespace {

// Resource type and id under which the image's manifest is looked up.
constexpr uint32_t kManifestType = 24;
constexpr uint32_t kManifestName = 1;
constexpr size_t kLargestManifest = 100000;

std::u16string Decoded(RunContext& ctx, const Bytes& bytes) {
  // An empty manifest, or one over kLargestManifest bytes, decodes to empty text, which yields no
  // level.
  if (bytes.empty() || bytes.size() > kLargestManifest) return {};
  return DecodeText(bytes.data(), bytes.size(), DetectEncoding(bytes.data(), bytes.size()), ctx.platform.codePages);
}

}  // namespace

std::u16string RequestedLevelOfManifest(std::u16string_view manifest) {
  // A template's commented-out line must not decide.
  std::u16string text;
  // e.g. a<!--b-->c leaves "ac"; an unclosed comment drops the rest of the text.
  for (size_t at = 0; at < manifest.size();) {
    const size_t open = manifest.find(u"<!--", at);
    text += manifest.substr(at, open == std::u16string_view::npos ? std::u16string_view::npos : open - at);
    if (open == std::u16string_view::npos) break;
    const size_t close = manifest.find(u"-->", open + 4);
    at = close == std::u16string_view::npos ? manifest.size() : close + 3;
  }
  const std::u16string upper = ToUpper(text);
  const size_t tag = upper.find(u"REQUESTEDEXECUTIONLEVEL");
  if (tag == std::u16string::npos) return {};
  // Only the element up to its first '>' is searched, so a level word elsewhere does not count;
  // without a '>', the rest of the text is searched.
  const size_t end = upper.find(u'>', tag);
  const std::u16string_view element = std::u16string_view(upper).substr(tag, end == std::u16string::npos ? end : end - tag);
  constexpr std::pair<std::u16string_view, std::u16string_view> kLevels[] = {
      {u"ASINVOKER", u"asInvoker"},
      {u"HIGHESTAVAILABLE", u"highestAvailable"},
      {u"REQUIREADMINISTRATOR", u"requireAdministrator"},
  };
  // The first word matched in this order wins, returned in its manifest spelling.
  for (const auto& [word, level] : kLevels)
    if (element.find(word) != std::u16string_view::npos) return std::u16string(level);
  return {};
}

std::u16string ReadRequestedExecutionLevel(RunContext& ctx, std::u16string_view program) {
  try {
    if (FileExists(ctx, program)) {
      if (const auto manifest = ResourceOfImage(ReadFileBytes(ctx, program), kManifestType, kManifestName)) {
        const std::u16string level = RequestedLevelOfManifest(Decoded(ctx, *manifest));
        // An embedded manifest without a level falls through to the side file.
        if (!level.empty()) return level;
      }
    }
    const std::u16string beside = std::u16string(program) + u".manifest";
    // A file-layer error while reading either manifest gives no level instead of failing.
    if (FileExists(ctx, beside)) return RequestedLevelOfManifest(Decoded(ctx, ReadFileBytes(ctx, beside)));
  } catch (const NumberedError&) {
  }
  return {};
}

void CheckOpenProgramLevel(RunContext& ctx) {
  auto& s = ctx.session;
  const std::u16string_view openProgram = TrimSpaces(ctx.settings.OPENPROGRAM);
  // Only the program path of OPENPROGRAM is read; its arguments are dropped.
  const std::u16string program = openProgram.empty() ? std::u16string() : SplitCommandLine(openProgram).programPath;
  s.OpenProgramLevel = program.empty() ? std::u16string() : ReadRequestedExecutionLevel(ctx, program);
  WriteStepLine(ctx, u" - OpenProgram's detected requestedExecutionLevel: " +
                         (s.OpenProgramLevel.empty() ? std::u16string(u"None detected") : s.OpenProgramLevel));
  if (!program.empty() && s.OpenProgramLevel.empty()) {
    WriteLogLine(ctx, u"");
    WriteStepLine(ctx, u" - WARNING: The lack of a requestedExecutionLevel in a manifest signifies that your program "
                       u"may not be fully Windows Vista/7 aware and thus may not operate as expected on Vista/7 (or "
                       u"greater OS). It should install fine, but you may want to make sure your program operates as "
                       u"you expect it to on these OS's.");
    WriteLogLine(ctx, u"");
  }
  const bool asksForAdministrator =
      s.OpenProgramLevel == u"requireAdministrator" || s.OpenProgramLevel == u"highestAvailable";
  // The setting is only ever raised here, never lowered.
  if (!ctx.settings.REQUIRESELEVATEDADMIN && asksForAdministrator) {
    ctx.settings.REQUIRESELEVATEDADMIN = true;
    WriteStepLine(ctx, u" - Because the requestedExecutionLevel specifies needing admin or highestavailable, the "
                       u"program has been changed to be run as an elevated admin");
  }
}

}  // namespace kvo
