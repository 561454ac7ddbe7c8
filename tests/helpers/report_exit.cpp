// report_exit <file> <program> [arguments...]: runs the program with the
// same standard handles, waits for it, writes its exit code (decimal) into
// <file> and ends with that code too.
//
// The test runner (scripts/desktop.sh) reads the code from the file: under
// Wine a process that takes longer than half a second to wind down after
// it ended (a loaded machine, many threads) is killed by the wineserver,
// so the Unix status of `wine` says "killed" where the Windows program
// ended with its own code. The code the system keeps for the process is
// the one that counts.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// One argument quoted as the C runtime splits it again.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back(L'"');
    return out;
}

}  // namespace

int wmain() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 3) {
        std::fputs("usage: report_exit <file> <program> [arguments...]\n", stderr);
        return 2;
    }
    std::wstring command;
    for (int i = 2; i < count; ++i) {
        if (i > 2) command += L' ';
        command += quoted(args[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "report_exit: could not start the program (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    HANDLE file = CreateFileW(args[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const std::string text = std::to_string(code) + "\n";
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(file);
        CloseHandle(file);
    }
    return static_cast<int>(code);
}
