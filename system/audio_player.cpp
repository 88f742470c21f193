/*
 * Plays the package's sound file from its folder and remembers which one it was, so that StopAudio
 * can stop it through the matching wave or media call.
 */
#include "system/audio_player.h"

#include "engine/fs/file_queries.h"
#include "engine/fs/numbered_error.h"
#include "platform/text.h"

namespace kvo {
namespace {

// A file-layer error counts as the file being absent, which keeps StartAudio from throwing.
bool Exists(FileLayer& files, const std::u16string& path) {
  try {
    return FileExists(files, path);
  } catch (const NumberedError&) {
    return false;
  }
}

}  // namespace

AudioPlaying StartAudio(FileLayer& files, AudioOutput& audio, std::u16string_view sourceFolder, bool loop) {
  const std::u16string folder(WithoutTrailingBackslash(sourceFolder));
  AudioPlaying playing;
  if (const auto wave = folder + u"\\audio.wav"; Exists(files, wave)) {
    playing = {wave, true};
    audio.PlayWave(wave, loop);
  } else if (const auto mp3 = folder + u"\\audio.mp3"; Exists(files, mp3)) {
    playing = {mp3, false};
    audio.PlayMedia(mp3, loop);
  }
  return playing;
}

void StopAudio(AudioOutput& audio, AudioPlaying& playing) {
  // An empty File means StartAudio found no sound; the reset at the end makes a repeated call do
  // nothing.
  if (playing.File.empty()) return;
  if (playing.Wave)
    audio.StopWave();
  else
    audio.StopMedia();
  playing = {};
}

}  // namespace kvo
