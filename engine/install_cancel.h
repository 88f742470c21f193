// A Cancel during the install. The windows only record that it was asked
// for; the install acts on it at a safe point, between phases or after a file
// item, where nothing is held open, and unwinds to the top, which takes the
// install back once every handle and slot has closed.
#pragma once

#include <exception>

namespace kvo {

struct SessionState;

class InstallCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "installation cancelled"; }
};

// At a safe point: a Cancel asked for is acted on (InstallCancelled) while the
// install allows one, and dropped otherwise.
void ActOnCancel(SessionState& session);

}  // namespace kvo
