/*
 * Starts detached threads that name themselves for debuggers before running their body, and reads
 * the calling thread's name; both kernel32 functions are found at run time.
 */
#include "base/threads.h"

#include <windows.h>

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "base/system_module.h"

namespace threads {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

}  // namespace

tlx::Result<void> start_detached(std::string_view name, std::function<void()> body) {
    try {
        // The name becomes an owned UTF-16 string captured by value, because the view may not
        // outlive this call.
        std::thread([name = tlx::to_wide(name), body = std::move(body)] {
            // Looked up once and shared by every thread started here; without it the thread runs
            // unnamed.
            static const auto describe = winhelpers::system_function<SetDescription>("kernel32.dll", "SetThreadDescription");
            if (describe) describe(GetCurrentThread(), name.c_str());
            body();
        }).detach();
    } catch (const std::system_error& e) {
        return tlx::fail(fmt::format("unable to start {}: {}", name, e.what()));
    }
    return {};
}

std::string current_thread_name() {
    static const auto read = winhelpers::system_function<GetDescription>("kernel32.dll", "GetThreadDescription");
    if (!read) return {};
    PWSTR text = nullptr;
    if (FAILED(read(GetCurrentThread(), &text)) || !text) return {};
    std::string out = tlx::to_utf8(text);
    LocalFree(text);
    return out;
}

}  // namespace threads
