/*
 * Decides whether the computer is online from the system's connection flags, falling back to its
 * network-alive answer when those flags cannot be read. It accepts an address only if it is an
 * absolute http or https address with no space, quote, control or DEL character. OpenWebLink
 * checks the address and starts the program registered for its scheme through OpenWebLinkWith.
 * That function runs the program as the logged-on user when the session holds that user's token,
 * and directly otherwise. Only without such a token does OpenWebLink fall back to the shell's open
 * verb, and WebLinkLogLine turns each result into a log line.
 */
#include "system/web_link.h"

#include <cstdint>

#include "platform/text.h"
#include "startup/run_context.h"
#include "system/run_program.h"

namespace kvo {

namespace {

// InternetGetConnectedState's flags.
constexpr uint32_t kConnectionModem = 0x01;
constexpr uint32_t kConnectionLan = 0x02;
constexpr uint32_t kConnectionProxy = 0x04;
constexpr uint32_t kConnectionOffline = 0x20;
// IsNetworkAlive's.
constexpr uint32_t kAliveLan = 0x01;

std::u16string_view SchemeOf(std::u16string_view address) {
  if (StartsWithNoCase(address, u"https://")) return u"https";
  if (StartsWithNoCase(address, u"http://")) return u"http";
  return {};
}

}  // namespace

Connection IsOnline(const SystemInfo& system) {
  // The flags are tested in this order, so the offline bit wins over any connection bit: flags of
  // 0x22 give "Offline", which Connection::Offline() treats as offline although online is true.
  if (const auto flags = system.InternetConnection()) {
    if (*flags & kConnectionOffline) return {true, u"Offline"};
    if (*flags & kConnectionLan) return {true, u"LAN"};
    if (*flags & kConnectionModem) return {true, u"Modem"};
    if (*flags & kConnectionProxy) return {true, u"Proxy"};
    // Connected some other way: online, but not the fast line a download
    // module wants.
    return {true, u"Modem"};
  }
  // This is reached only when the connection flags could not be read; with neither answer, the
  // default Connection reports offline.
  if (const auto alive = system.NetworkAlive()) return {true, (*alive & kAliveLan) ? u"LAN" : u"Modem"};
  return {};
}

bool IsWebAddress(std::u16string_view address) {
  const std::u16string_view scheme = SchemeOf(address);
  if (scheme.empty()) return false;
  const std::u16string_view rest = address.substr(scheme.size() + 3);
  if (rest.empty() || rest.front() == u'/' || rest.front() == u'.') return false;
  // The whole address is scanned, scheme included, because it is passed as one quoted argument and
  // none of these characters may split it.
  for (const char16_t c : address)
    if (c <= u' ' || c == u'"' || c == 0x7f) return false;
  return true;
}

WebLinkResult OpenWebLinkWith(RunContext& ctx, std::u16string_view browser, std::u16string_view address) {
  if (!IsWebAddress(address)) return WebLinkResult::NotAWebAddress;
  // The quotes keep the address one argument for the browser's command line.
  const std::u16string quoted = u"\"" + std::u16string(address) + u"\"";
  // An engine elevated for a standard user opens the page as that user, so
  // that nothing the page starts has the engine's rights.
  if (const UserToken* token = ctx.session.LoggedOnUserToken.get()) {
    const RunOutcome outcome = RunAsLoggedOnUser(ctx, token, QuotedCommand(browser, quoted), u"", false, false);
    return outcome.started ? WebLinkResult::Opened : WebLinkResult::NotStarted;
  }
  RunOptions options;
  options.arguments = quoted;
  options.method = StartMethod::Direct;
  options.wait = false;
  options.showCommand = 1;
  return RunProgram(ctx, browser, options).started ? WebLinkResult::Opened : WebLinkResult::NotStarted;
}

WebLinkResult OpenWebLink(RunContext& ctx, std::u16string_view address, bool onlyWhenOnline) {
  if (onlyWhenOnline) {
    if (IsOnline(ctx.platform.system).Offline()) return WebLinkResult::NotOnline;
  }
  if (!IsWebAddress(address)) return WebLinkResult::NotAWebAddress;
  if (const auto browser = ctx.platform.launcher.ProgramForScheme(SchemeOf(address))) {
    const WebLinkResult result = OpenWebLinkWith(ctx, *browser, address);
    // When the registered browser fails and there is no logged-on user token, the shell's open
    // verb is tried next. With a token the result stands, so the page is never opened with the
    // engine's own rights.
    if (result == WebLinkResult::Opened || ctx.session.LoggedOnUserToken) return result;
  } else if (ctx.session.LoggedOnUserToken) {
    return WebLinkResult::NotStarted;
  }
  ShellStart start;
  start.verb = u"open";
  start.file = std::u16string(address);
  return ctx.platform.launcher.OpenThroughShell(start) ? WebLinkResult::Opened : WebLinkResult::NotStarted;
}

std::u16string WebLinkLogLine(WebLinkResult result, std::u16string_view address) {
  switch (result) {
    case WebLinkResult::Opened:
      return {};
    case WebLinkResult::NotOnline:
      return u"The web page " + std::u16string(address) + u" was not opened: the computer is offline.";
    case WebLinkResult::NotAWebAddress:
      return u"The web page " + std::u16string(address) + u" was not opened: it is not an http or https address.";
    case WebLinkResult::NotStarted:
      break;
  }
  return u"The web page " + std::u16string(address) + u" could not be opened.";
}

}  // namespace kvo
