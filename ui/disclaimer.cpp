/*
 * Shows the DISCLAIMER text, or a file it names, before an interactive install goes on.
 * ShowDisclaimerIfAny picks the source, and ShowDisclaimer reads a file through
 * ReadDisclaimerFile. DisclaimerView builds the window's title, captions, fonts and
 * label-or-text-box choice. The dialog's answer then either lets the run continue or ends it.
 */
#include "ui/disclaimer.h"

#include "definition/language_text.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
#include "engine/install_log.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/language_font.h"

namespace kvo {

namespace {

constexpr int kStartInstallEntry = 10;
constexpr int kCancelEntry = 11;
constexpr int kLicenceTitleEntry = 24;
constexpr int kInformationTitleEntry = 25;
constexpr int kAgreeEntry = 45;
constexpr int kDisagreeEntry = 46;

std::u16string UnreadableText(std::u16string_view path) {
  return u"The file: " + std::u16string(path) +
         u" that contains information about the program cannot be accessed or is having trouble being read "
         u"correctly.  You cannot install this program.";
}

}  // namespace

// A file goes to the label only for type 0 within the limit. A longer text goes to the label only
// for type 0, and a shorter one unless the type is 1. For example, 300 characters of type 2 go to
// the label and 600 go to the text box.
bool DisclaimerPrefersLabel(int disclaimerType, size_t length, DisclaimerUse use) {
  if (use == DisclaimerUse::File) return disclaimerType == 0 && length <= kDisclaimerLabelLimit;
  if (length > kDisclaimerLabelLimit) return disclaimerType == 0;
  return disclaimerType != 1;
}

std::optional<std::u16string> ReadDisclaimerFile(RunContext& ctx, std::u16string_view path) {
  try {
    const ScopedSlot slot(ctx);
    OpenForInput(ctx, path, slot.get(), codepage::kDefault);
    std::u16string text;
    std::u16string line;
    // The line from the call that returns false is still appended, so every line, the last
    // included, ends in CR LF.
    for (bool more = true; more;) {
      more = ReadLine(ctx, slot.get(), line, codepage::kDefault, true);
      text += line;
      text += u"\r\n";
    }
    return text;
  } catch (const NumberedError&) {
    return std::nullopt;
  }
}

DisclaimerWindow DisclaimerView(const RunContext& ctx, std::u16string text, DisclaimerUse use) {
  const auto& disclaimer = ctx.settings.Disclaimer;
  DisclaimerWindow w;
  w.title = LanguageText(ctx, disclaimer.TEXTTYPE == 0 ? kLicenceTitleEntry : kInformationTitleEntry,
                         ctx.settings.NAME);
  w.preferLabel = DisclaimerPrefersLabel(disclaimer.DISCLAIMERTYPE, text.size(), use);
  w.text = std::move(text);
  const auto& language = ctx.session.LanguageTable;
  w.agreeCaption = language.Text(kAgreeEntry);
  w.disagreeCaption = language.Text(kDisagreeEntry);
  w.cancelCaption = ButtonCaption(language.Text(kCancelEntry));
  w.installCaption = ButtonCaption(language.Text(kStartInstallEntry));
  // The text box uses size 10 for font class 0 and 12 otherwise; the other fonts have fixed sizes.
  const int small = language.fontClass == 0 ? 10 : 12;
  w.titleFont = LanguageWindowFont(ctx, 16, true);
  w.labelFont = LanguageWindowFont(ctx, 12, false);
  w.textBoxFont = LanguageWindowFont(ctx, small, false);
  w.buttonFont = LanguageWindowFont(ctx, 12, false);
  return w;
}

void ShowDisclaimer(RunContext& ctx, DisclaimerUse use, std::u16string_view dFullFileToOpen) {
  std::u16string text = ctx.settings.Disclaimer.DisclaimerText;
  if (use == DisclaimerUse::File) {
    auto read = ReadDisclaimerFile(ctx, dFullFileToOpen);
    if (!read) {
      const std::u16string message = UnreadableText(dFullFileToOpen);
      // The same message fills both text arguments, and the run ends with the unreadable-file
      // code.
      StopWithMessage(ctx, ExitCode::DisclaimerUnreadable, message, message);
    }
    text = std::move(*read);
  }
  switch (ctx.platform.dialogs.ShowDisclaimer(DisclaimerView(ctx, std::move(text), use))) {
    case DisclaimerAnswer::Install:
      return;
    case DisclaimerAnswer::Cancel:
      DiscardLog(ctx);
      StopRun(ctx, ExitCode::UserCancelled);
    // A close keeps an exit code set earlier and fills in user-cancelled only when none is set,
    // then unwinds the run by throwing RunStopped.
    case DisclaimerAnswer::Closed:
      if (ctx.session.ExitCode == 0) ctx.session.ExitCode = ToInt(ExitCode::UserCancelled);
      throw RunStopped();
  }
}

void ShowDisclaimerIfAny(RunContext& ctx) {
  if (ctx.session.RunMode != RunMode::Normal) return;
  const auto& disclaimer = ctx.settings.Disclaimer;
  // A named file takes precedence over the section's text: when the file is missing, nothing is
  // shown, even if the section has text.
  if (!disclaimer.fileName.empty()) {
    const std::u16string path = DisclaimerFilePath(ctx.session.SourceFolder, disclaimer.fileName);
    if (FileExists(ctx, path)) ShowDisclaimer(ctx, DisclaimerUse::File, path);
    return;
  }
  if (disclaimer.HasText()) ShowDisclaimer(ctx, DisclaimerUse::Text, {});
}

}  // namespace kvo
