// Linked into the engine and the uninstaller in place of the library's
// verbose handler, which would write the exception's demangled type to a
// console that these windowed programs do not have, and which brings 46 KB of
// demangler with it. An exception that escapes is a bug either way.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
