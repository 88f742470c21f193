// The network helpers of the missing-requirement window: whether the
// computer is online, and opening a web page in the user's browser.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;
class SystemInfo;

struct Connection {
  bool online = false;
  std::u16string kind = u"Offline";  // "Offline", "LAN", "Modem" or "Proxy"

  // Not connected, or connected with the system set to work offline.
  bool Offline() const { return !online || kind == u"Offline"; }
};

// The system's answer; a failing test counts as offline.
Connection IsOnline(const SystemInfo& system);

// An absolute http or https address of a host, with nothing a command line
// could take for more than one argument.
bool IsWebAddress(std::u16string_view address);

enum class WebLinkResult { Opened, NotOnline, NotAWebAddress, NotStarted };

// Opens `address` in the user's browser, as the user logged on to the
// desktop: never with rights the shell does not have. Anything but a web
// address is refused.
WebLinkResult OpenWebLink(RunContext& ctx, std::u16string_view address, bool onlyWhenOnline);
// The same with `browser` instead of the user's.
WebLinkResult OpenWebLinkWith(RunContext& ctx, std::u16string_view browser, std::u16string_view address);

// The log line for a page that was not opened; empty when it was.
std::u16string WebLinkLogLine(WebLinkResult result, std::u16string_view address);

}  // namespace kvo
