// Tallowix: a replacement taskbar for Windows.

#include <windows.h>

#include "app/command_line.h"
#include "app/core/entry.h"
#include "base/logging.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const int code = entry::run(command_line::process_arguments());
    logging::trace("main: run returned");
    // At once: nothing of the process (threads, static destructors) may run
    // on after the run gave everything back.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}
