/*
 * Turns a message and MsgBoxOptions into a NoticeWindow description and shows it through the
 * platform's dialogs. InitEverything lays out the buttons from right to left and marks the
 * default. It takes the texts from the language table, the icon by system version and the fonts by
 * the language's font class, and decides what the close box answers. MsgBoxCustom shows the result
 * and acts on the restart check box.
 */
#include "ui/message_box.h"

#include "inspect/restart.h"
#include "startup/run_context.h"
#include "ui/language_font.h"

namespace kvo {

namespace {

constexpr int kOkEntry = 23;
constexpr int kCancelEntry = 11;
constexpr int kYesEntry = 18;
constexpr int kNoEntry = 19;
constexpr int kNoticeEntry = 22;
constexpr int kDoNotRestartEntry = 41;

struct FontSizes {
  int text;
  int check;
};

// Font class 1 gives 12-point text with a 10-point check box, class 2 gives 12 for both, and any
// other class gives 11 and 10.
FontSizes SizesFor(int fontClass) {
  switch (fontClass) {
    case 1: return {12, 10};
    case 2: return {12, 12};
    default: return {11, 10};
  }
}

NoticeButton Button(const RunContext& ctx, int entry, int result, bool bold = false) {
  NoticeButton button;
  button.visible = true;
  button.caption = ButtonCaption(ctx.session.LanguageTable.Text(entry));
  button.result = result;
  button.bold = bold;
  return button;
}

bool AsksQuestion(int buttonsToShow) {
  return buttonsToShow == buttons::kYesNo || buttonsToShow == buttons::kYesNoCancel;
}

}  // namespace

NoticeWindow InitEverything(const RunContext& ctx, std::u16string_view messageToShow, const MsgBoxOptions& options) {
  NoticeWindow w;
  w.message = std::u16string(messageToShow);
  // Slot 0 is the right-hand button, slot 1 the middle and slot 2 the left; defaultButton counts
  // the slots the same way, starting at 1.
  auto& [right, middle, left] = w.buttons;
  if (AsksQuestion(options.buttonsToShow)) {
    const NoticeButton yes = Button(ctx, kYesEntry, answer::kYes);
    const NoticeButton no = Button(ctx, kNoEntry, answer::kNo);
    // By default No takes the right slot and Yes the middle, and swapping puts Yes on the right.
    // Any buttonsToShow value that is not a question, including values with no named constant,
    // gets a bold OK, plus Cancel in the middle for OkCancel.
    right = options.swapYesNoPositions ? yes : no;
    middle = options.swapYesNoPositions ? no : yes;
    if (options.buttonsToShow == buttons::kYesNoCancel) left = Button(ctx, kCancelEntry, answer::kCancel);
  } else {
    right = Button(ctx, kOkEntry, answer::kOk, true);
    if (options.buttonsToShow == buttons::kOkCancel) middle = Button(ctx, kCancelEntry, answer::kCancel);
  }

  // The check box is never shown with a question, even when offerRestartChoice is set.
  const bool restartChoice = options.offerRestartChoice && !AsksQuestion(options.buttonsToShow);
  w.checkVisible = restartChoice;
  w.checkCaption = ctx.session.LanguageTable.Text(kDoNotRestartEntry);

  // A default outside 1 to 3, or one on a hidden slot, leaves no button marked.
  if (options.defaultButton >= 1 && options.defaultButton <= 3 && w.buttons[options.defaultButton - 1].visible)
    w.buttons[options.defaultButton - 1].isDefault = true;

  w.title = options.title.empty() ? ctx.session.LanguageTable.Text(kNoticeEntry) : std::u16string(options.title);

  // Before version 6 the XP icon resources are used; from 6 on, the WIN7 ones.
  const bool before6 = ctx.os.MajorVersion < 6;
  if (AsksQuestion(options.buttonsToShow))
    w.iconResource = before6 ? u"XPQUESTION" : u"WIN7QUESTION";
  else
    w.iconResource = before6 ? u"XPINFO" : u"WIN7INFO";

  const FontSizes sizes = SizesFor(ctx.session.LanguageTable.fontClass);
  w.messageFont = LanguageWindowFont(ctx, sizes.text, false);
  w.buttonFont = w.messageFont;
  w.checkFont = LanguageWindowFont(ctx, sizes.check, false);

  // The close box stands for the Cancel that is shown, or for the lone OK; a
  // question without Cancel has to be answered.
  if (left.visible && left.result == answer::kCancel)
    w.closeResult = answer::kCancel;
  else if (middle.visible && middle.result == answer::kCancel)
    w.closeResult = answer::kCancel;
  else if (!AsksQuestion(options.buttonsToShow))
    w.closeResult = answer::kOk;
  return w;
}

int MsgBoxCustom(RunContext& ctx, std::u16string_view messageToShow, const MsgBoxOptions& options) {
  const NoticeWindow window = InitEverything(ctx, messageToShow, options);
  // The window lets the other windows' pending messages run as it goes; the
  // run's own pump is left alone, so that no Cancel acts inside a message.
  const NoticeAnswer got = ctx.platform.dialogs.ShowNotice(window);
  // The computer restarts only on an OK answer with the check box shown and left unticked.
  if (window.checkVisible && got.result == answer::kOk && !got.checkTicked) RestartComputer(ctx.platform.system);
  return got.result;
}

int MsgBoxCustom(RunContext& ctx, std::u16string_view messageToShow) {
  MsgBoxOptions options;
  // Unlike the default options, which fall back to the Notice text for the title, this form puts
  // ApplicationTitle in the title bar.
  options.title = ctx.session.ApplicationTitle;
  return MsgBoxCustom(ctx, messageToShow, options);
}

}  // namespace kvo
