// The uninstaller's own texts, in the languages of the engine's language
// file. The installed language is the one named by LANGUAGENAME in the
// uninstall definition file, or else by its LANGUAGE series number; English
// for any other.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

enum class UninstallText {
  Title,       // "%1 Uninstall"
  Confirm,     // the question before anything is removed
  Removed,     // everything went
  NotRemoved,  // heading of the items that stayed
  RunAgain,    // what to do before a repeat
  NotRun,      // heading of the uninstall programs that could not be run
  Busy,        // another uninstaller is at work
  RightsNotChanged,  // heading of the account rights that could not be changed back
  PermissionsNotRestored,  // heading of the objects whose saved permissions could not be put back
};

// The language of the installation: the one named, or else the one of the
// series number; English when neither is known.
std::u16string InstalledLanguage(std::u16string_view languageName, std::u16string_view languageSeries);

// The text in `languageName`, with "%1" replaced by `programName`.
std::u16string UninstallMessage(std::u16string_view languageName, UninstallText text,
                                std::u16string_view programName = {});

// Told before the language is known.
inline constexpr std::u16string_view kDefinitionUnreadable = u"The uninstall information could not be read:";
inline constexpr std::u16string_view kNoDefinitionNamed =
    u"No uninstall information file was named. Start the uninstall from the list of installed programs.";
inline constexpr std::u16string_view kUninstallTitle = u"Uninstall";

}  // namespace kvo
