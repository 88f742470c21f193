#include "startup/shutdown.h"

#include <array>

#include "engine/fs/text_codec.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::array<std::u16string_view, 7> kTempFilesOfARun{
    u"KVOTICA5.GIF", u"KVOAnimSupport.exe", u"KVOIU.EXE", u"DEDEVAD.GIF",
    u"KVO-SetACL.exe", u"kvoun-if.dat", u"kvoun-cf.dat",
};

std::u16string InFolder(std::u16string_view folder, std::u16string_view name) {
  return std::u16string(WithoutTrailingBackslash(folder)) + u"\\" + std::u16string(name);
}

void RemoveTempFiles(RunContext& ctx) {
  auto& files = ctx.platform.files;
  const auto& temp = ctx.session.TempFolder;
  if (temp.empty()) return;
  for (const auto name : kTempFilesOfARun) files.DeleteFile(InFolder(temp, name));
  if (!ctx.session.UninstallerFileName.empty())
    files.DeleteFile(InFolder(temp, u"S-" + ctx.session.UninstallerFileName));
  files.DeleteFile(InFolder(temp, u"kvoiuinterproc.dat"));
}

}  // namespace

Bytes ReturnErrorBytes(std::u16string_view reason, std::u16string_view languageName, std::u16string_view message) {
  const std::u16string_view lines[] = {reason, languageName, u"", message};
  // The file's byte layout is fixed for the programs that read it, whatever
  // the definition's encoding.
  Bytes out = ByteOrderMark(codepage::kUtf16Le);
  for (const auto line : lines) {
    for (const char16_t unit : line) {
      out.push_back(static_cast<uint8_t>(unit & 0xFF));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    out.insert(out.end(), {'\r', 0, '\n', 0});
  }
  return out;
}

void WriteReturnError(RunContext& ctx, std::u16string_view reason, std::u16string_view message) {
  if (ctx.session.TempFolder.empty()) return;
  ctx.platform.files.WriteAll(InFolder(ctx.session.TempFolder, kReturnErrorFileName),
                              ReturnErrorBytes(reason, ctx.session.LanguageName, message));
}

void RemoveStaleReturnError(RunContext& ctx) {
  if (ctx.session.TempFolder.empty()) return;
  ctx.platform.files.DeleteFile(InFolder(ctx.session.TempFolder, kReturnErrorFileName));
}

int32_t EndRun(RunContext& ctx) {
  auto& session = ctx.session;
  RemoveTempFiles(ctx);
  if ((HasSwitch(session.CommandLine, Switch::ShowLog) || session.ShowLogAtExit) && !session.LogPath.empty() &&
      !session.WindowsFolder.empty()) {
    ctx.platform.process.StartDetached(InFolder(session.WindowsFolder, u"notepad.exe"), u"\"" + session.LogPath + u"\"");
  }
  if (!session.DesignatedTempFolder.empty()) ctx.platform.files.DeleteTree(session.DesignatedTempFolder);
  return session.ExitCode;
}

void StopRun(RunContext& ctx, ExitCode code) {
  ctx.session.ExitCode = ToInt(code);
  throw RunStopped();
}

void StopWithMessage(RunContext& ctx, ExitCode code, std::u16string_view reason, std::u16string_view message) {
  if (ctx.session.RunModeKnown && ctx.session.RunMode == RunMode::Silent) {
    WriteReturnError(ctx, reason, message);
  } else {
    MsgBoxCustom(ctx, message);
  }
  StopRun(ctx, code);
}

}  // namespace kvo
