#pragma once
// What the input-language and IME tests share: a bar with the program's
// input-language indicator in the fixture view, and a fake IME channel, a
// window of another thread that answers WM_IME_CONTROL as an IME window
// does and can be held (as a hung IME is) until the test lets it go.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../taskbar/taskbar_test_support.h"
#include "app/language/input_language.h"
#include "app/language/japanese_ime.h"
#include "app/language/language_controls.h"

namespace language_tests {

inline std::string view_with_indicator() {
    return taskbar_tests::fixture_with(
        {{R"(<Button x:Name="InputLanguage" DockPanel.Dock="Left" Content="EN"/>)",
          R"(<controls:InputLanguage x:Name="InputLanguage" DockPanel.Dock="Left" Host="{Binding RelativeSource={RelativeSource FindAncestor, AncestorType=Window}}"/>)"}});
}

// The IME window of a made-up Japanese IME: answers the WM_IME_CONTROL
// sub-codes from its fields and records what it was told.
class FakeIme {
public:
    FakeIme() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return hwnd_ != nullptr; });
    }
    ~FakeIme() {
        release();
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    FakeIme(const FakeIme&) = delete;
    FakeIme& operator=(const FakeIme&) = delete;

    HWND hwnd() const { return hwnd_; }

    // The window stops answering (its thread waits) until `release`.
    void hold() {
        held_ = true;
        PostMessageW(hwnd_, WM_APP, 0, 0);
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }

    std::atomic<bool> open{false};
    std::atomic<std::uint32_t> conversion{0};
    std::atomic<std::uint32_t> sentence{0};
    // Every sub-code with its value, in order.
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> received() {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        received_.clear();
    }

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<FakeIme*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_APP) {
            std::unique_lock lock(self->mutex_);
            self->wake_.wait(lock, [self] { return !self->held_; });
            return 0;
        }
        if (self && message == WM_IME_CONTROL) {
            {
                const std::lock_guard lock(self->mutex_);
                self->received_.emplace_back(wparam, lparam);
            }
            switch (wparam) {
            case japanese_ime::get_conversion_mode: return self->conversion;
            case japanese_ime::set_conversion_mode: self->conversion = static_cast<std::uint32_t>(lparam); return 0;
            case japanese_ime::get_sentence_mode: return self->sentence;
            case japanese_ime::set_sentence_mode: self->sentence = static_cast<std::uint32_t>(lparam); return 0;
            case japanese_ime::get_open_status: return self->open ? 1 : 0;
            case japanese_ime::set_open_status: self->open = lparam != 0; return 0;
            default: return 0;
            }
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void run() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixTestsFakeIme";
        RegisterClassW(&wc);
        const HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            wc.hInstance, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            const std::lock_guard lock(mutex_);
            hwnd_ = window;
        }
        ready_.notify_all();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable wake_;
    bool held_ = false;
    HWND hwnd_ = nullptr;
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> received_;
    std::thread thread_;
};

}  // namespace language_tests
