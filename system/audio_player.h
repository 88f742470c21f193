// The package's own sound while the wizard is open: "audio.wav" or
// "audio.mp3" in the package's folder.
#pragma once

#include <string_view>

#include "engine/fs/file_layer.h"
#include "platform/audio.h"
#include "startup/session_state.h"

namespace kvo {

// Starts the package's sound, the wave file when both are there; nothing
// when neither is. Never fails.
AudioPlaying StartAudio(FileLayer& files, AudioOutput& audio, std::u16string_view sourceFolder, bool loop);
// Stops what StartAudio started and forgets it.
void StopAudio(AudioOutput& audio, AudioPlaying& playing);

}  // namespace kvo
