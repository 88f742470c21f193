// FadeWelcome: the welcome splash that fades in before the main
// initialisation when SHOWWELCOME asks for it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dialogs.h"

namespace kvo {

struct RunContext;

// The caption of Label1: "Welcome to", a line break, the name and, with
// WELCOMEVERSION, the version.
std::u16string WelcomeCaption(const RunContext& ctx);

// 24 points while both lines are short, smaller for longer ones; lengths
// counted in UTF-16 bytes.
int WelcomeFontSize(std::u16string_view caption);

// One tick of Timer1: the background's next colour; true when the fade is
// over and Timer2 takes over.
bool FadeTick(SplashColour& colour);

// The splash as start-up shows it: the caption in the language's font.
SplashWindow WelcomeSplash(const RunContext& ctx);

}  // namespace kvo
