#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {
namespace {

// The engine's own device name, so that closing it leaves other players of
// the process alone.
constexpr wchar_t kAlias[] = L"kvoaudio";

using PlaySoundFn = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
using MciSendStringFn = MCIERROR(WINAPI*)(LPCWSTR, LPWSTR, UINT, HWND);

void Mci(const std::wstring& command) {
  if (const auto send = SystemFunction<MciSendStringFn>(L"winmm.dll", "mciSendStringW"))
    send(command.c_str(), nullptr, 0, nullptr);
}

// The 8.3 name where the volume keeps one; the long name otherwise (the
// command quotes it either way).
std::wstring ShortPath(std::u16string_view file) {
  const std::wstring path = Wide(file);
  std::wstring buffer(520, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return path;
  buffer.resize(length);
  return buffer;
}

}  // namespace

void Win32Audio::PlayWave(std::u16string_view file, bool loop) {
  const auto play = SystemFunction<PlaySoundFn>(L"winmm.dll", "PlaySoundW");
  if (!play) return;
  DWORD flags = SND_FILENAME | SND_ASYNC | SND_NODEFAULT | SND_NOWAIT;
  if (loop) flags |= SND_LOOP;
  play(ShortPath(file).c_str(), nullptr, flags);
}

void Win32Audio::StopWave() {
  if (const auto play = SystemFunction<PlaySoundFn>(L"winmm.dll", "PlaySoundW")) play(nullptr, nullptr, 0);
}

void Win32Audio::PlayMedia(std::u16string_view file, bool loop) {
  Mci(L"close " + std::wstring(kAlias));
  Mci(L"open \"" + ShortPath(file) + L"\" type mpegvideo alias " + kAlias);
  Mci(L"play " + std::wstring(kAlias) + (loop ? L" repeat" : L""));
}

void Win32Audio::StopMedia() { Mci(L"close " + std::wstring(kAlias)); }

}  // namespace kvo::win32
