#include "ui/message_box.h"

#include "startup/run_context.h"

namespace kvo {

// The styled box of the wizard's look is not built yet; the system box shows
// the same text and answers the same way.
int MsgBoxCustom(RunContext& ctx, std::u16string_view text) {
  MessageRequest request;
  request.text = std::u16string(text);
  request.title = ctx.session.ApplicationTitle;
  return ctx.platform.dialogs.ShowMessage(request);
}

}  // namespace kvo
