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

template <class F>
F kernel32_function(const char* name) {
    HMODULE kernel32 = winhelpers::system_module("kernel32.dll");
    return kernel32 ? reinterpret_cast<F>(GetProcAddress(kernel32, name)) : nullptr;
}

}  // namespace

tlx::Result<void> start_detached(std::string_view name, std::function<void()> body) {
    try {
        std::thread([name = tlx::to_wide(name), body = std::move(body)] {
            static const auto describe = kernel32_function<SetDescription>("SetThreadDescription");
            if (describe) describe(GetCurrentThread(), name.c_str());
            body();
        }).detach();
    } catch (const std::system_error& e) {
        return tlx::fail(fmt::format("unable to start {}: {}", name, e.what()));
    }
    return {};
}

std::string current_thread_name() {
    static const auto read = kernel32_function<GetDescription>("GetThreadDescription");
    if (!read) return {};
    PWSTR text = nullptr;
    if (FAILED(read(GetCurrentThread(), &text)) || !text) return {};
    std::string out = tlx::to_utf8(text);
    LocalFree(text);
    return out;
}

}  // namespace threads
