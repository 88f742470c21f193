// The sound that a package may play while its wizard is open. Every failure
// is silent: a missing codec or a broken file only means no sound.
#pragma once

#include <string_view>

namespace kvo {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // A wave file, played by the system's sound player without blocking.
  virtual void PlayWave(std::u16string_view file, bool loop) = 0;
  virtual void StopWave() = 0;
  // Any other sound file, through the multimedia command interface.
  virtual void PlayMedia(std::u16string_view file, bool loop) = 0;
  virtual void StopMedia() = 0;
};

}  // namespace kvo
