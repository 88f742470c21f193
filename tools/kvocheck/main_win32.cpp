/*
 * Hands the wide arguments after the program name, copied unit by unit into UTF-16, to
 * KvoCheckMain.
 */
#include <string>
#include <vector>

#include "tools/kvocheck/kvocheck.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    args.emplace_back(arg.begin(), arg.end());
  }
  return kvo::check::KvoCheckMain(args);
}
