// Values fixed when the engine is built.
#pragma once

namespace kvo {

#ifndef KVO_BUILDER_WEB_ADDRESS
#define KVO_BUILDER_WEB_ADDRESS "https://www.example.com/kvo-setup"
#endif

// The builder's web address, named in the help text.
inline constexpr const char* kBuilderWebAddress = KVO_BUILDER_WEB_ADDRESS;

#ifndef KVO_UNINSTALLER_TEST_MODE
#define KVO_UNINSTALLER_TEST_MODE 0
#endif

// A test build installs "KVOUninstaller.exe" from beside the setup instead of
// its own uninstaller; a release build never takes that file.
inline constexpr bool kUninstallerTestMode = KVO_UNINSTALLER_TEST_MODE != 0;

}  // namespace kvo
