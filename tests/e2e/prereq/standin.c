/* A stand-in prerequisite checker: "standin.exe CODE [REASON...]" ends with
   exit code CODE and, when a reason is given, reports the component missing
   by writing the reason to kvosetup-ret1.dat in the temp folder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc > 2) {
    char path[MAX_PATH + 32];
    DWORD length = GetTempPathA(MAX_PATH, path);
    if (length == 0 || length > MAX_PATH) return 100;
    strcat(path, "kvosetup-ret1.dat");
    FILE* file = fopen(path, "wb");
    if (!file) return 101;
    for (int i = 2; i < argc; ++i) fprintf(file, i > 2 ? " %s" : "%s", argv[i]);
    fputs("\r\n", file);
    fclose(file);
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
