// Every object of every layer in one program, linked as Tallowix.exe is
// (tests/CMakeLists.txt). It is never run: its import table holds every
// library that the layers can ever bring into Tallowix.exe, which
// tests/app/executable_test.cpp checks.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
