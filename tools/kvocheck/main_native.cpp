/*
 * Passes the arguments after the program name, converted from UTF-8 to UTF-16, to KvoCheckMain.
 */
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/kvocheck/kvocheck.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(kvo::FromUtf8(argv[i]));
  return kvo::check::KvoCheckMain(args);
}
