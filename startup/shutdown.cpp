/*
 * Ends every run and reports a stopped run's reason to whoever started it. StopRun and
 * StopWithMessage store the exit code in the session and throw RunStopped, which unwinds to the
 * top level, where EndRun runs and returns that code. EndRun deletes the files named in
 * TempFileNames, stops the package sound, closes files, may open the log in Notepad, removes the
 * designated temp folder and releases the logged-on user's token. A silent run's stop writes its
 * message to the return-error file in the temp folder instead of showing it.
 * RemoveStaleReturnError clears that file at start-up.
 */
#include "startup/shutdown.h"

#include <algorithm>

#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/install_mode.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/audio_player.h"
#include "system/run_program.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

// A failed removal is swallowed, so the remaining names are still tried.
void DeleteIfThere(RunContext& ctx, std::u16string_view path) {
  try {
    UniRemoveFile(ctx, path);
  } catch (const NumberedError&) {
  }
}

void RemoveTempFiles(RunContext& ctx) {
  auto& s = ctx.session;
  if (!s.TempFolder.empty())
    for (const auto& name : s.TempFileNames) DeleteIfThere(ctx, InFolder(s.TempFolder, name));
  // The list is emptied even when no temp folder is known.
  s.TempFileNames.clear();
}

}  // namespace

void AddTempFileName(SessionState& session, std::u16string name) {
  auto& names = session.TempFileNames;
  // A name already in the list is dropped, so each file is deleted at most once.
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

Bytes ReturnErrorBytes(std::u16string_view reason, std::u16string_view languageName, std::u16string_view message) {
  // The empty third line belongs to the fixed four-line layout.
  const std::u16string_view lines[] = {reason, languageName, u"", message};
  // The file's byte layout is fixed for the programs that read it, whatever
  // the definition's encoding.
  Bytes out = ByteOrderMark(codepage::kUtf16Le);
  for (const auto line : lines) {
    for (const char16_t unit : line) {
      // Each UTF-16 code unit is written low byte first; u'A' (0x0041) gives 0x41 then 0x00.
      out.push_back(static_cast<uint8_t>(unit & 0xFF));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // CR LF as two UTF-16LE units; every line ends with it, the message included.
    out.insert(out.end(), {'\r', 0, '\n', 0});
  }
  return out;
}

void WriteReturnError(RunContext& ctx, std::u16string_view reason, std::u16string_view message) {
  // With no temp folder there is nowhere to write, and the stop goes on without the file.
  if (ctx.session.TempFolder.empty()) return;
  try {
    const ScopedSlot slot(ctx);
    OpenForBinaryOutput(ctx, InFolder(ctx.session.TempFolder, kReturnErrorFileName), slot.get());
    WriteBytes(ctx, slot.get(), ReturnErrorBytes(reason, ctx.session.LanguageName, message));
  } catch (const NumberedError&) {
  }
}

void RemoveStaleReturnError(RunContext& ctx) {
  if (ctx.session.TempFolder.empty()) return;
  DeleteIfThere(ctx, InFolder(ctx.session.TempFolder, kReturnErrorFileName));
}

namespace {

// The package's sound ends with the run, and before a message that ends it.
void StopPackageAudio(RunContext& ctx) {
  auto& s = ctx.session;
  // AfterPrerequisites means the sound never started, so only Playing needs stopping.
  if (s.AudioState != AudioStates::Playing) return;
  StopAudio(ctx.platform.audio, s.Audio);
  s.AudioState = AudioStates::None;
}

}  // namespace

int32_t EndRun(RunContext& ctx) {
  auto& session = ctx.session;
  RemoveTempFiles(ctx);
  StopPackageAudio(ctx);
  CloseFile(ctx, -1);
  // The log opens for the ShowLog switch or ShowLogAtExit, and only when both the log path and the
  // Windows folder (where Notepad is looked for) are known.
  if ((HasSwitch(session.CommandLine, Switch::ShowLog) || session.ShowLogAtExit) && !session.LogPath.empty() &&
      !session.WindowsFolder.empty()) {
    const std::u16string notepad = InFolder(session.WindowsFolder, u"notepad.exe");
    const std::u16string log = u"\"" + session.LogPath + u"\"";
    if (!ElevatedFromStandardUser(session)) {
      ctx.platform.process.StartDetached(notepad, log);
    } else {
      // An elevated Notepad would hand the standard user an elevated file
      // dialog: his own, or none when his token is not at hand.
      try {
        // Any failure to start Notepad as the user is ignored; the run still ends.
        RunAsLoggedOnUser(ctx, session.LoggedOnUserToken.get(), QuotedCommand(notepad, log), {}, false, false);
      } catch (const std::exception&) {
      }
    }
  }
  if (!session.DesignatedTempFolder.empty()) RemoveFolderTree(ctx, session.DesignatedTempFolder, true, true);
  // The token is released only after its possible use to start Notepad.
  ReleaseUserToken(ctx);
  return session.ExitCode;
}

void StopRun(RunContext& ctx, ExitCode code) {
  // The code is stored before the throw, because EndRun returns whatever ExitCode holds.
  ctx.session.ExitCode = ToInt(code);
  throw RunStopped();
}

void StopWithMessage(RunContext& ctx, ExitCode code, std::u16string_view reason, std::u16string_view message) {
  // Before the first settings pass RunModeKnown is false, so even a run that will turn out silent
  // shows the box.
  if (ctx.session.RunModeKnown && ctx.session.RunMode == RunMode::Silent) {
    WriteReturnError(ctx, reason, message);
  } else {
    // The sound stops before the box appears, not only at EndRun.
    StopPackageAudio(ctx);
    MsgBoxCustom(ctx, message);
  }
  StopRun(ctx, code);
}

}  // namespace kvo
