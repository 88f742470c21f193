// Values fixed when the engine is built.
#pragma once

namespace kvo {

#ifndef KVO_BUILDER_WEB_ADDRESS
#define KVO_BUILDER_WEB_ADDRESS "https://www.example.com/kvo-setup"
#endif

// The builder's web address, named in the help text.
inline constexpr const char* kBuilderWebAddress = KVO_BUILDER_WEB_ADDRESS;

}  // namespace kvo
