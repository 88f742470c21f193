// The engine's own message box: its buttons, icons and texts in the interface
// language.
#pragma once

#include <string_view>

#include "platform/dialogs.h"

namespace kvo {

struct RunContext;

// ButtonsToShow.
namespace buttons {
inline constexpr int kOk = 0;
inline constexpr int kOkCancel = 1;
inline constexpr int kYesNoCancel = 3;
inline constexpr int kYesNo = 4;
}  // namespace buttons

// ReturnedMsgBoxResult.
namespace answer {
inline constexpr int kNone = 0;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
}  // namespace answer

struct MsgBoxOptions {
  std::u16string_view title;  // empty: "Notice" in the interface language
  int buttonsToShow = buttons::kOk;
  bool swapYesNoPositions = false;  // Yes on the right
  int defaultButton = 1;            // 1 right, 2 middle, 3 left, else none
  // The box asks whether to restart now: an OK box shows the check box and
  // restarts the computer unless it is ticked.
  bool offerRestartChoice = false;
};

// What Notice1 shows for these arguments.
NoticeWindow InitEverything(const RunContext& ctx, std::u16string_view messageToShow, const MsgBoxOptions& options);

// Shows the box and waits; answers 1 OK, 2 Cancel, 6 Yes, 7 No, or 0.
int MsgBoxCustom(RunContext& ctx, std::u16string_view messageToShow, const MsgBoxOptions& options);

// An OK box under the application title.
int MsgBoxCustom(RunContext& ctx, std::u16string_view messageToShow);

}  // namespace kvo
