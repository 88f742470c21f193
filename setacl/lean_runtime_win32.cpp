// The tool is built without exceptions. These take the place of the C++
// library's throwing paths, which would bring its exception machinery and
// threads library along and treble the size of a tool that every package
// carries inside the uninstaller. Out of memory or a broken length ends the
// run with the general error, as the engine's other failures of the tool do.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void GiveUp() { ExitProcess(2); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  GiveUp();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace std {
[[noreturn]] void __throw_bad_alloc() { GiveUp(); }
[[noreturn]] void __throw_bad_array_new_length() { GiveUp(); }
[[noreturn]] void __throw_length_error(const char*) { GiveUp(); }
[[noreturn]] void __throw_logic_error(const char*) { GiveUp(); }
[[noreturn]] void __throw_out_of_range(const char*) { GiveUp(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { GiveUp(); }
[[noreturn]] void __throw_invalid_argument(const char*) { GiveUp(); }
[[noreturn]] void __throw_bad_optional_access() { GiveUp(); }
}  // namespace std
