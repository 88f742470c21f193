/*
 * Creates, writes and ends the install log, a text file in a file slot whose number is kept in
 * session.LogSlot, with 0 meaning no log is open. The path is kept in LogPath and, when the
 * session says the pointer key exists, copied into the registry. CreateLog opens the log and
 * installs the hooks, WriteLogHeader writes the facts gathered by HeaderFacts, and CloseLog,
 * FinishLog, DiscardLog and WriteStopLog end it. The write functions do nothing while LogSlot is
 * 0, so they may be called before the log exists or after it has closed.
 */
#include "engine/install_log.h"

#include "engine/fs/file_layer.h"
#include "engine/log_pointer.h"
#include "engine/safe_program_name.h"
#include "engine/version_resource.h"
#include "engine/versions.h"
#include "inspect/hardware.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kNoLog =
    u"Setup Error: The Installation Log file cannot be created.  The program cannot be installed.";

// Step lines put their message right after this text.
std::u16string DateTimeText(const RunContext& ctx) {
  const Clock& clock = ctx.platform.clock;
  const LocalTime now = clock.Now();
  return clock.ShortDate(now) + u" " + clock.LongTime(now);
}

// FinishLog and DiscardLog pass an empty path when the log is gone.
void SetPointer(RunContext& ctx, std::u16string_view path) {
  if (!ctx.session.LogPointerKeyExists) return;
  ctx.platform.registry.SetString(RegistryRoot::LocalMachine, kLogPointerKey, kLogPointerValue, path,
                                  RegistryView::Default);
}

// LogSlot goes to 0 whatever the close did, so later writes stop.
void CloseQuietly(RunContext& ctx) {
  if (ctx.session.LogSlot == 0) return;
  try {
    CloseFile(ctx, ctx.session.LogSlot);
  } catch (const NumberedError&) {
  }
  ctx.session.LogSlot = 0;
}

std::u16string RuntimeVersion(RunContext& ctx) {
  std::u16string version = RuntimeLibraryVersion(ctx);
  // A version of "-1" becomes empty text.
  return version == u"-1" ? std::u16string() : version;
}

// The Measure calls fill session.Hardware, which is read afterwards. The disk is measured for the
// default base folder in diagnostic mode or when there is no program folder; with no folder at
// all, the disk fields stay empty.
HardwareHeader MeasuredHardware(RunContext& ctx) {
  HardwareHeader h;
  const ScreenPixels screen = ScreenSize(ctx);
  h.screenWidth = screen.width;
  h.screenHeight = screen.height;
  h.colourDepth = ColourDepth(ctx);
  MeasureProcessors(ctx, u"1M");
  MeasureMemory(ctx, u"", 0);
  const auto& s = ctx.session;
  const std::u16string& folder = IsDiagnosticMode(s.CommandLine) || s.ProgramFolder.empty() ? s.DefaultBaseFolder
                                                                                              : s.ProgramFolder;
  if (!folder.empty()) MeasureDisk(ctx, folder, u"");
  const HardwareFacts& facts = s.Hardware;
  h.processorCount = facts.ProcessorCount;
  h.firstSpeed = facts.FirstSpeedText;
  h.totalSpeed = facts.TotalSpeedText;
  h.diskLetter = folder.substr(0, 1);
  h.diskTotal = folder.empty() ? std::u16string() : facts.DiskTotalText;
  h.diskFree = folder.empty() ? std::u16string() : facts.DiskFreeText;
  h.memoryTotal = facts.MemoryTotalText;
  h.memoryFree = facts.MemoryFreeText;
  return h;
}

// A numbered raise keeps what was set so far: existence without a size gives size 0, as does a
// negative size.
LibraryFact Library(RunContext& ctx, std::u16string_view label, std::u16string_view folder, std::u16string_view name) {
  LibraryFact fact{std::u16string(label), false, 0};
  try {
    const std::u16string path = InFolder(folder, name);
    fact.exists = FileExists(ctx, path);
    if (fact.exists) fact.size = std::max<int64_t>(GetFileSize(ctx, path), 0);
  } catch (const NumberedError&) {
  }
  return fact;
}

// Optional parts are set only when known: the program folder when it is non-empty, an earlier
// installation when one was found, the OS when MajorVersion is non-zero, and the DEP policy unless
// it is unknown. Libraries are added only in diagnostic mode.
LogHeaderFacts HeaderFacts(RunContext& ctx) {
  const SessionState& s = ctx.session;
  LogHeaderFacts f;
  f.commandLine = s.CommandLine;
  f.runMode = s.RunMode;
  f.exeDistribution = s.ExeDistribution;
  f.dateTime = DateTimeText(ctx);
  f.runtimeVersion = RuntimeVersion(ctx);
  f.settings = &ctx.settings;
  f.languageName = s.LanguageName;
  f.sourceFolder = s.SourceFolder;
  if (!s.ProgramFolder.empty()) f.programFolder = s.ProgramFolder;
  if (const auto& earlier = s.EarlierInstallation)
    f.found = LogHeaderFacts::Found{earlier->record.displayVersion, earlier->record.installFolder};
  const OsInfo& os = ctx.os;
  if (os.MajorVersion != 0) {
    OsFacts facts{os.MajorVersion, os.MinorVersion, os.BuildNumber, os.CsdVersion, os.OsName, os.Is64BitOs, {}};
    if (os.DepPolicy != kDepUnknown) facts.depPolicy = os.DepPolicy;
    f.os = facts;
  }
  f.folders = FolderFacts{s.WindowsFolder, s.SystemFolder, s.SystemWow64Folder, s.ProgramFilesFolder};
  UserFacts user;
  user.checksDisabled = ctx.settings.BYPASSADMINCHECK;
  user.account = s.ProcessUser;
  user.admin = s.IsAdmin;
  user.treatedAsNonAdmin = s.TreatingAdminAsNonAdmin;
  user.startedBy = s.LoggedOnUser;
  user.startedByPrivilege = s.LoggedOnUserPrivilege;
  user.userQueryCode = s.UserQueryCode;
  user.impersonation = s.ImpersonationOn;
  user.installMode = std::u16string(to_string(s.InstallMode));
  f.user = user;
  f.hardware = MeasuredHardware(ctx);
  if (!ctx.records.prerequisites.empty()) {
    // Each check log is written once.
    std::vector<std::u16string> results;
    for (auto& record : ctx.records.prerequisites) results.push_back(std::exchange(record.CheckLog, {}));
    f.prerequisiteResults = std::move(results);
  }
  if (IsDiagnosticMode(s.CommandLine)) {
    f.libraries = {Library(ctx, u"GIF89.DLL in System Folder: ", s.SystemFolder, u"Gif89.dll"),
                   Library(ctx, u"psapi.dll in System Folder: ", s.SystemFolder, u"psapi.dll"),
                   Library(ctx, u"psapi.dll in Source Folder: ", s.SourceFolder, u"psapi.dll")};
  }
  f.beginInstallationStepLine = f.dateTime + u" - BEGIN Program Installation";
  return f;
}

}  // namespace

// The program's NAME passes through SafeProgramName between the fixed prefix and ".txt".
std::u16string LogFileName(const RunContext& ctx) {
  return u"Install Log-" + SafeProgramName(ctx.settings.NAME) + u".txt";
}

// Any open log is closed first. One slot is taken for every attempt; with slot 0, every candidate
// is skipped and the failure path runs. The first folder where OpenForOutput succeeds holds the
// log, written in TextEncoding with its mark.
void CreateLog(RunContext& ctx) {
  auto& s = ctx.session;
  CloseQuietly(ctx);
  const int slot = FindFreeSlot(ctx);
  const std::u16string name = LogFileName(ctx);
  // Logs of an earlier run of the same program go from all three places.
  for (const auto* folder : {&s.TempFolder, &s.SourceFolder, &s.LocalAppDataFolder})
    if (!folder->empty()) DeleteFileQuietly(ctx, InFolder(*folder, name));

  std::vector<std::u16string> candidates;
  // A setup that an archive unpacked into the temp folder writes no log there
  // twice over.
  if (!s.TempFolder.empty() && s.SourceFolder.find(s.TempFolder) != std::u16string::npos)
    candidates = {s.TempFolder, s.LocalAppDataFolder};
  else
    candidates = {s.SourceFolder, s.TempFolder, s.LocalAppDataFolder};

  for (const auto& folder : candidates) {
    if (folder.empty() || slot == 0) continue;
    const std::u16string path = InFolder(folder, name);
    try {
      OpenForOutput(ctx, path, slot, ctx.files.TextEncoding, true);
    } catch (const NumberedError&) {
      continue;
    }
    s.LogSlot = slot;
    s.LogPath = path;
    SetPointer(ctx, path);
    // The hooks hold ctx by reference, so ctx must outlive them.
    ctx.hooks.writeStepLine = [&ctx](std::u16string_view message) { WriteStepLine(ctx, message); };
    ctx.hooks.writeLogLine = [&ctx](std::u16string_view line) { WriteLogLine(ctx, line); };
    return;
  }
  // The English text is the only one there is: the return-error file has no
  // translated message for it.
  if (s.RunMode == RunMode::Silent) {
    WriteReturnError(ctx, u"The Installation Log file cannot be created.", u"");
  } else {
    MsgBoxCustom(ctx, kNoLog);
  }
  // Runs only after the failure has been told, as a return error or as a message box.
  StopRun(ctx, ExitCode::LogNotCreated);
}

void WriteLogHeader(RunContext& ctx, HeaderForm form) {
  for (const auto& line : LogHeaderLines(HeaderFacts(ctx), form)) WriteLogLine(ctx, line);
  // Warnings that a silent run did not show are told here instead.
  for (const auto& line : ctx.session.DeferredLogLines) WriteStepLine(ctx, u" - " + line);
  // Cleared so that a second header does not repeat the deferred lines.
  ctx.session.DeferredLogLines.clear();
}

void WriteLogLine(RunContext& ctx, std::u16string_view text) {
  if (ctx.session.LogSlot == 0) return;
  // WriteText raises when the write fails; callers that must go on catch NumberedError.
  WriteText(ctx, ctx.session.LogSlot, text, codepage::kDefault, true);
}

void WriteStepLine(RunContext& ctx, std::u16string_view message) {
  if (ctx.session.LogSlot == 0) return;
  WriteLogLine(ctx, DateTimeText(ctx) + std::u16string(message));
}

// The description comes from a NumberedError or from what() read as UTF-8; the number comes from
// ErrorNumberOf.
void WriteCriticalErrorBlock(RunContext& ctx, const std::exception& error) {
  const auto* numbered = dynamic_cast<const NumberedError*>(&error);
  const std::u16string description =
      numbered ? numbered->Description() : FromUtf8(error.what());
  // A log that fails here has already told its failure once.
  try {
    WriteLogLine(ctx, u"**CRITICAL ERROR ENCOUNTERED!**");
    WriteLogLine(ctx, u"ERROR NUMBER: " + Decimal(ErrorNumberOf(error)));
    WriteLogLine(ctx, u"ERROR DESCRIPTION: " + std::u16string(TrimSpaces(description)));
    WriteLogLine(ctx, u"");
    WriteLogLine(ctx, u"**INSTALL FAILED!**");
  } catch (const NumberedError&) {
  }
}

void CloseLog(RunContext& ctx) {
  auto& s = ctx.session;
  CloseQuietly(ctx);
  // The log is made read-only only when it lies in the program folder under its own name, compared
  // case-insensitively.
  if (!s.ProgramFolder.empty() && !s.LogPath.empty() && EqualsNoCase(s.LogPath, InFolder(s.ProgramFolder, LogFileName(ctx)))) {
    try {
      SetAttr(ctx, s.LogPath, file_attribute::kReadOnly);
    } catch (const NumberedError&) {
    }
  }
}

void FinishLog(RunContext& ctx, std::u16string_view programFolder) {
  auto& s = ctx.session;
  CloseQuietly(ctx);
  if (s.LogPath.empty()) return;
  try {
    // Clearing the attributes undoes CloseLog's read-only flag, so the log can be renamed or
    // deleted.
    SetAttr(ctx, s.LogPath, 0);
  } catch (const NumberedError&) {
  }
  if (s.KeepLog) {
    // The patch name is used only when both the declared and the effective type are Patch.
    const bool patch =
        ctx.settings.DeclaredType == InstallType::Patch && ctx.settings.EffectiveType == InstallType::Patch;
    const std::u16string kept = InFolder(programFolder, patch ? kKeptPatchLogName : kKeptLogName);
    DeleteFileQuietly(ctx, kept);
    try {
      // A rename that returns false or raises leaves LogPath and the pointer unchanged.
      if (!NameU(ctx, s.LogPath, kept)) return;
    } catch (const NumberedError&) {
      return;  // the log stays where it was
    }
    s.LogPath = kept;
    SetPointer(ctx, kept);
    return;
  }
  // The ShowLog switch keeps the log with its path and pointer.
  if (HasSwitch(s.CommandLine, Switch::ShowLog)) return;
  DeleteFileQuietly(ctx, s.LogPath);
  s.LogPath.clear();
  SetPointer(ctx, u"");
}

void DiscardLog(RunContext& ctx) {
  auto& s = ctx.session;
  CloseQuietly(ctx);
  if (!s.LogPath.empty()) DeleteFileQuietly(ctx, s.LogPath);
  s.LogPath.clear();
  SetPointer(ctx, u"");
}

// Each path ends with CloseLog. A closed log still on disk gets the reason appended, without a
// mark and in its own detected encoding; an open log gets the line written to it; with no log,
// CreateLog runs first, and it may stop the run.
void WriteStopLog(RunContext& ctx, std::u16string_view reason) {
  auto& s = ctx.session;
  // An install that stops keeps the log that tells what it did: the reason
  // goes at its end instead of a new log in its place.
  if (!s.LogPath.empty() && s.LogSlot == 0 && FileExists(ctx, s.LogPath)) {
    const int slot = FindFreeSlot(ctx);
    try {
      if (slot != 0) {
        OpenForAppend(ctx, s.LogPath, slot, ctx.files.TextEncoding, false);
        s.LogSlot = slot;
        WriteLogLine(ctx, reason);
      }
    } catch (const NumberedError&) {
    }
    CloseLog(ctx);
    return;
  }
  if (s.LogSlot != 0) {
    try {
      WriteLogLine(ctx, reason);
    } catch (const NumberedError&) {
    }
    CloseLog(ctx);
    return;
  }
  CreateLog(ctx);
  try {
    WriteLogHeader(ctx, HeaderForm::Short);
    WriteLogLine(ctx, reason);
  } catch (const NumberedError&) {
  }
  CloseLog(ctx);
}

std::u16string MaskedForLog(std::u16string_view secret) {
  // Any non-empty secret becomes eight asterisks whatever its length, so the log does not show the
  // length; an empty one stays empty.
  return secret.empty() ? std::u16string() : std::u16string(u"********");
}

}  // namespace kvo
