#pragma once
// A program in another process that owns tray icons, as the notification
// area's end-to-end tests use it: the tray_client helper, which sends
// Windows' notify-icon messages to the "Shell_TrayWnd" it finds and notes
// every callback message its icons get.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/tray_client.h"
#include "shell/tray/tray.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "../../shell/tray/tray_test_support.h"

namespace tray_bar_tests {

// A callback message an owner noted.
struct Noted {
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::uint64_t lparam = 0;
    std::uint32_t code(bool version4) const { return static_cast<std::uint32_t>(version4 ? lparam & 0xFFFF : lparam); }
};

// A program in another process that owns icons: a tray_client helper (or a
// copy of it under another name, which makes it another program) with its
// log of callback messages. Its icon of uID u has the callback message
// first_callback + u.
class Owner {
public:
    // Starts the helper from the test programs' folder, or the copy at
    // `copy` when one is given.
    bool start(const tests::TempDir& dir, const std::string& name, const std::string& copy = {}) {
        log_ = dir.file(name + ".txt");
        auto started = copy.empty() ? tests::HelperProcess::start_serving("tray_client", {"--log", log_})
                                    : tests::HelperProcess::start_program(copy, {"--log", log_});
        if (!started) {
            ADD_FAILURE() << started.error().message;
            return false;
        }
        process_.emplace(std::move(started).value());
        window_ = process_->window("hwnd");
        return window_ != nullptr;
    }

    HWND window() const { return window_; }
    const tests::HelperProcess& process() const { return *process_; }

    LRESULT request(std::uint32_t op, std::uint32_t kind = 0, const std::vector<std::uint8_t>& bytes = {}) const {
        return tray_tests::client_request(window_, op, kind, bytes);
    }
    // A notify-icon message, sent by the owner as programs send it.
    LRESULT send(const tray_tests::Message& m) const { return request(tray_client::send_copy_data, 1, m.bytes()); }

    tray_tests::Message icon_message(std::uint32_t code, std::uint32_t uid, std::u16string tip = u"") const {
        tray_tests::Message m;
        m.code = code;
        m.owner = tray_tests::handle32(window_);
        m.uid = uid;
        m.flags = tray::nif_message | tray::nif_tip;
        m.callback = tray_client::first_callback + uid;
        m.tip = std::move(tip);
        return m;
    }
    // A balloon of the icon: NIM_MODIFY with NIF_INFO (and NIF_REALTIME).
    LRESULT balloon(std::uint32_t uid, std::u16string title, std::uint32_t timeout_ms, bool realtime = false) const {
        tray_tests::Message m = icon_message(tray::nim_modify, uid);
        m.flags = tray::nif_info | (realtime ? tray::nif_realtime : 0);
        m.info = u"Text of " + title;
        m.info_title = std::move(title);
        m.timeout_or_version = timeout_ms;
        return send(m);
    }

    // Where the tray says its icon is (Windows' icon-position query, as
    // Shell_NotifyIconGetRect asks it); an empty rectangle when it does not
    // know the icon.
    RECT icon_rect(std::uint32_t uid) const {
        const auto query = [&](std::uint32_t selector) {
            std::vector<std::uint8_t> b(40, 0);
            const std::uint32_t owner = tray_tests::handle32(window_);
            std::memcpy(b.data() + 4, &selector, 4);
            std::memcpy(b.data() + 16, &owner, 4);
            std::memcpy(b.data() + 20, &uid, 4);
            const auto answer = static_cast<std::uint32_t>(request(tray_client::send_copy_data, 3, b));
            return POINT{static_cast<std::int16_t>(answer & 0xFFFF), static_cast<std::int16_t>(answer >> 16)};
        };
        const POINT top_left = query(1), bottom_right = query(2);
        return RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
    }

    // The callback messages it noted, in order ("woke" lines left out).
    std::vector<Noted> noted() const {
        std::vector<Noted> out;
        std::istringstream in(tests::read_file(log_));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Noted n;
            fields >> std::hex >> n.message >> n.wparam >> n.lparam;
            if (fields) out.push_back(n);
        }
        return out;
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        std::istringstream in(tests::read_file(log_));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The codes noted for the icon of `uid`, in the form of its version.
    std::vector<std::uint32_t> codes(std::uint32_t uid, bool version4) const {
        std::vector<std::uint32_t> out;
        for (const Noted& n : noted())
            if (n.message == tray_client::first_callback + uid) out.push_back(n.code(version4));
        return out;
    }
    // The balloon codes only (shown, hidden, timed out, clicked): the pointer
    // that another test left over the bar adds moves and hovers.
    std::vector<std::uint32_t> balloon_codes(std::uint32_t uid) const {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t code : codes(uid, false))
            if (code >= 0x402 && code <= 0x405) out.push_back(code);
        return out;
    }
    // Button and selection codes only (no hover, move or leave).
    std::vector<std::uint32_t> clicks(std::uint32_t uid, bool version4) const {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t code : codes(uid, version4))
            if (code != WM_MOUSEMOVE && code != 0x2A1 && code != 0x2A3 && code != 0x406 && code != 0x407)
                out.push_back(code);
        return out;
    }
    // Everything sent to the owner so far has arrived: a marker sent now
    // (as the bar sends, SendNotifyMessageW) is noted after all of it.
    void settle() const {
        const std::uint64_t marker = ++markers_;
        SendNotifyMessageW(window_, tray_client::last_callback, 0, static_cast<LPARAM>(marker));
        tests::pump_until([&] {
            for (const Noted& n : noted())
                if (n.message == tray_client::last_callback && n.lparam == marker) return true;
            return false;
        }, 20000);
    }

    // Stops taking messages until `wake_up` (or the helper's limit).
    bool hang() const {
        HANDLE asleep = OpenEventW(SYNCHRONIZE, FALSE, tray_client::asleep_event(process_->pid()).c_str());
        if (!asleep) return false;
        PostMessageW(window_, tray_client::sleep, 0, 0);
        const bool sleeping = WaitForSingleObject(asleep, 20000) == WAIT_OBJECT_0;
        CloseHandle(asleep);
        return sleeping;
    }
    void wake_up() const {
        if (HANDLE wake = OpenEventW(EVENT_MODIFY_STATE, FALSE, tray_client::wake_event(process_->pid()).c_str())) {
            SetEvent(wake);
            CloseHandle(wake);
        }
    }

private:
    std::optional<tests::HelperProcess> process_;
    HWND window_ = nullptr;
    std::string log_;
    mutable std::uint64_t markers_ = 0;
};

}  // namespace tray_bar_tests
