// Other programs' appbar messages, sent in Windows' format by a helper
// process to the tray window: the answers about the program's own bars, the
// shared blocks they are written into, and the position messages passed on
// to a fake Explorer.

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "helpers/tray_client.h"
#include "appbar_test_support.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_shared_memory.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "../tray/tray_test_support.h"

namespace {

using appbar_tests::test_screen;
using appbar_tests::TestBar;
using tlx::PixelRect;
using tray_tests::handle32;

// The 40-byte appbar data of 32-bit layout.
struct AppBarData32 {
    std::uint32_t window = 0;
    std::uint32_t callback = 0;
    std::uint32_t edge = 0;
    PixelRect rect;
    std::uint64_t lparam = 0;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b(40, 0);
        const std::uint32_t size = 40;
        const std::int32_t r[4] = {rect.left, rect.top, rect.right, rect.bottom};
        std::memcpy(b.data(), &size, 4);
        std::memcpy(b.data() + 4, &window, 4);
        std::memcpy(b.data() + 8, &callback, 4);
        std::memcpy(b.data() + 12, &edge, 4);
        std::memcpy(b.data() + 16, r, 16);
        std::memcpy(b.data() + 32, &lparam, 8);
        return b;
    }
    static AppBarData32 from(const std::uint8_t* b) {
        AppBarData32 d;
        std::int32_t r[4];
        std::memcpy(&d.window, b + 4, 4);
        std::memcpy(&d.callback, b + 8, 4);
        std::memcpy(&d.edge, b + 12, 4);
        std::memcpy(r, b + 16, 16);
        std::memcpy(&d.lparam, b + 32, 8);
        d.rect = {r[0], r[1], r[2], r[3]};
        return d;
    }
    bool operator==(const AppBarData32&) const = default;
};

// The 64-byte message SHAppBarMessage sends to the tray window.
std::vector<std::uint8_t> appbar_message(std::uint32_t code, const AppBarData32& data, std::uint64_t block = 0,
                                         std::uint32_t process_id = 0) {
    std::vector<std::uint8_t> b(64, 0);
    const auto embedded = data.bytes();
    std::memcpy(b.data(), embedded.data(), embedded.size());
    std::memcpy(b.data() + 40, &code, 4);
    std::memcpy(b.data() + 48, &block, 8);
    std::memcpy(b.data() + 56, &process_id, 4);
    return b;
}

// What another process's section holds (read through a copy of its handle).
std::vector<std::uint8_t> section_bytes(std::uint32_t process_id, std::uint64_t handle, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, process_id);
    HANDLE local = nullptr;
    if (process && DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)),
                                   GetCurrentProcess(), &local, FILE_MAP_READ, FALSE, 0)) {
        if (const auto* view = static_cast<const std::uint8_t*>(MapViewOfFile(local, FILE_MAP_READ, 0, 0, size))) {
            bytes.assign(view, view + size);
            UnmapViewOfFile(view);
        }
        CloseHandle(local);
    }
    if (process) CloseHandle(process);
    return bytes;
}

class AppBarMessages : public testing::Test {
protected:
    void SetUp() override {
        app::set_running_as_shell(false);
        auto started = tests::HelperProcess::start("tray_client", {});
        ASSERT_TRUE(started.ok()) << started.error().message;
        client.emplace(std::move(started).value());
        client_window = client->window("hwnd");
        own.window = handle32(client_window);
        own.edge = 3;
        own.rect = {0, 700, 1280, 800};
    }
    void TearDown() override { app::set_running_as_shell(false); }

    LRESULT request(std::uint32_t op, const std::vector<std::uint8_t>& bytes = {}) const {
        return tray_tests::client_request(client_window, op, 0, bytes);
    }
    // The client sends the appbar message to the tray window; its answer.
    LRESULT send(const std::vector<std::uint8_t>& message) const {
        return request(tray_client::send_copy_data, message);
    }
    // A shared block of the client holding the data, as SHAppBarMessage makes one.
    std::uint64_t client_block(const AppBarData32& data) const {
        return static_cast<std::uint64_t>(request(tray_client::alloc_shared_block, data.bytes()));
    }
    // What the client's block holds now.
    AppBarData32 read_block(std::uint64_t block) const {
        auto* bytes = static_cast<std::uint8_t*>(
            tray::shared_memory::lock(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(block)), client->pid()));
        if (!bytes) {
            ADD_FAILURE() << "the client's block cannot be read";
            return {};
        }
        const auto data = AppBarData32::from(bytes);
        tray::shared_memory::unlock(bytes);
        return data;
    }

    // Runs the body on a thread of its own that serves the tray window with
    // the appbar manager's answers.
    void on_tray_thread(const std::function<void(NotificationArea&, const std::shared_ptr<AppBarManager>&)>& body) {
        tests::run_on_new_thread([&] {
            appbar_tests::ShellScope shell;  // the program's own bars talk to no real shell
            tests::SettingsScope settings;
            auto area = NotificationArea::create({});
            area->start_tray_service();
            auto manager = AppBarManager::create(ExplorerHelper::create());
            area->set_appbar_handler(manager);
            body(*area, manager);
            area->stop_tray_service();
        });
    }

    HWND start_explorer() { return explorer_session.start() ? explorer_session.tray() : nullptr; }

    tray_tests::FakeExplorerSession explorer_session;
    std::optional<tests::HelperProcess> client;
    HWND client_window = nullptr;
    AppBarData32 own;  // the client's own appbar
};

TEST_F(AppBarMessages, QuestionsAboutTheProgramsBars) {
    on_tray_thread([&](NotificationArea& area, const std::shared_ptr<AppBarManager>& manager) {
        tests::LogCapture log;
        const LRESULT tray = reinterpret_cast<LRESULT>(area.tray_window());
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        AppBarData32 bottom = own;
        AppBarData32 top = own;
        top.edge = 1;
        AppBarData32 elsewhere = own;  // a rectangle far off every monitor still finds the nearest
        elsewhere.rect = {90000, 90000, 90100, 90100};

        // Answers that hold with and without auto-hide bars.
        struct Case {
            std::uint32_t code;
            AppBarData32 data;
            LRESULT without, with;  // -1: not handled, passed on to no Explorer (0)
        };
        const Case cases[] = {
            {ABM_GETSTATE, own, 0, ABS_AUTOHIDE},
            {ABM_ACTIVATE, own, 1, 1},
            {ABM_WINDOWPOSCHANGED, own, 1, 1},
            {ABM_GETAUTOHIDEBAR, bottom, -1, tray},
            {ABM_GETAUTOHIDEBAR, top, -1, -1},
            {ABM_GETAUTOHIDEBAREX, bottom, -1, tray},
            {ABM_GETAUTOHIDEBAREX, elsewhere, -1, tray},
            {ABM_GETAUTOHIDEBAREX, top, -1, -1},
            {ABM_NEW, own, -1, -1},
            {ABM_REMOVE, own, -1, -1},
            {ABM_SETAUTOHIDEBAR, own, -1, -1},
            {ABM_SETSTATE, own, -1, -1},
            {12 /* ABM_SETAUTOHIDEBAREX */, own, -1, -1},
            {77, own, -1, -1},
        };
        auto run = [&](bool with_bar) {
            for (const auto& c : cases) {
                log.clear();
                const LRESULT expected = with_bar ? c.with : c.without;
                EXPECT_EQ(send(appbar_message(c.code, c.data)), expected == -1 ? 0 : expected)
                    << c.code << " edge " << c.data.edge << (with_bar ? " with" : " without") << " an auto-hide bar";
                const std::string line =
                    fmt::format("TrayService: {} AppBar message {}", expected == -1 ? "Forwarding" : "Handled", c.code);
                EXPECT_EQ(log.texts(), std::vector<std::string>{line});
            }
        };
        run(false);
        {
            // An auto-hide bottom bar on the primary monitor.
            TestBar hidden(manager, test_screen(PixelRect{screen.left, screen.top, screen.right, screen.bottom}),
                           AppBarEdge::Bottom, AppBarMode::AutoHide, 30);
            // Registered bars, and auto-hide bars on other monitors, are no auto-hide bars here.
            TestBar normal(manager, test_screen(PixelRect{0, 0, 1920, 1080}), AppBarEdge::Top, AppBarMode::Normal, 30);
            auto other_monitor = test_screen(PixelRect{0, 0, 1920, 1080});
            other_monitor.monitor = reinterpret_cast<HMONITOR>(0x7FFF0001);
            TestBar far(manager, other_monitor, AppBarEdge::Top, AppBarMode::AutoHide, 30);
            run(true);
        }
        run(false);  // the bars are gone
    });
}

TEST_F(AppBarMessages, TaskbarPositionIsWrittenIntoTheSendersBlock) {
    on_tray_thread([&](NotificationArea& area, const std::shared_ptr<AppBarManager>&) {
        area.set_taskbar_rect({0, 770, 1280, 800}, 3);
        AppBarData32 expected = own;
        expected.edge = 3;
        expected.rect = {0, 770, 1280, 800};
        AppBarData32 asked = own;
        asked.edge = 0;
        asked.rect = {};

        const auto block = client_block(asked);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(send(appbar_message(ABM_GETTASKBARPOS, asked, block, client->pid())), 1);
        EXPECT_EQ(read_block(block), expected);

        // Programs commonly ask without naming a window: answered too.
        AppBarData32 windowless = asked;
        windowless.window = 0;
        const auto windowless_block = client_block(windowless);
        AppBarData32 windowless_expected = expected;
        windowless_expected.window = 0;
        EXPECT_EQ(send(appbar_message(ABM_GETTASKBARPOS, windowless, windowless_block, client->pid())), 1);
        EXPECT_EQ(read_block(windowless_block), windowless_expected);

        // The block is not used when the message names a window of another
        // process; nor when it cannot be locked: the answer is 0 and the
        // block stays as it was.
        tray_tests::OwnerWindow foreign;  // a window of the test's process
        AppBarData32 foreign_data = asked;
        foreign_data.window = handle32(foreign.hwnd());
        struct Case {
            const char* name;
            std::vector<std::uint8_t> message;
        };
        const Case cases[] = {
            {"another process id", appbar_message(ABM_GETTASKBARPOS, asked, block, GetCurrentProcessId())},
            {"a window of another process", appbar_message(ABM_GETTASKBARPOS, foreign_data, block, client->pid())},
            {"no process id", appbar_message(ABM_GETTASKBARPOS, asked, block, 0)},
            {"a handle that names no block", appbar_message(ABM_GETTASKBARPOS, asked, 0x7FF4, client->pid())},
            {"no handle", appbar_message(ABM_GETTASKBARPOS, asked, 0, client->pid())},
        };
        for (const auto& c : cases) {
            area.set_taskbar_rect({1, 2, 3, 4}, 2);
            const auto fresh = client_block(asked);
            auto message = c.message;
            if (std::memcmp(message.data() + 48, &block, 8) == 0) std::memcpy(message.data() + 48, &fresh, 8);
            EXPECT_EQ(send(message), 0) << c.name;
            EXPECT_EQ(read_block(fresh), asked) << c.name;
        }
    });
}

// The block handle, the process id and the window a message names are all
// the sender's choice: a section of a third program that has not the shape
// of an appbar block is never written, whatever the message names.
TEST_F(AppBarMessages, SectionsOfAnotherProgramThatAreNoAppBarBlocksAreNotWritten) {
    ASSERT_NE(start_explorer(), nullptr);  // for the position message
    auto started = tests::HelperProcess::start("tray_client", {});
    ASSERT_TRUE(started.ok()) << started.error().message;
    const tests::HelperProcess victim = std::move(started).value();
    const HWND victim_window = victim.window("hwnd");
    struct Case {
        const char* name;
        std::uint32_t code;
        std::uint32_t size, fill;  // the victim's section, filled word by word
        bool names_victims_window;
        LRESULT answer;
    };
    const Case cases[] = {
        {"many pages, every word 40, no window", ABM_GETTASKBARPOS, 65536, 40, false, 0},
        {"many pages, every word 40, the victim's window", ABM_GETTASKBARPOS, 65536, 40, true, 0},
        {"one page without the size field, no window", ABM_GETTASKBARPOS, 44, 0, false, 0},
        {"one page without the size field, the victim's window", ABM_GETTASKBARPOS, 44, 0x1234, true, 0},
        // Explorer gets an empty block, and its answer goes nowhere.
        {"Explorer's decision, many pages", ABM_QUERYPOS, 65536, 40, true, fake_explorer::copy_data_answer},
        {"Explorer's decision, one page", ABM_SETPOS, 44, 0, true, fake_explorer::copy_data_answer},
    };
    on_tray_thread([&](NotificationArea& area, const std::shared_ptr<AppBarManager>&) {
        area.set_taskbar_rect({0, 770, 1280, 800}, 3);
        for (const auto& c : cases) {
            std::vector<std::uint8_t> request(8);
            std::memcpy(request.data(), &c.size, 4);
            std::memcpy(request.data() + 4, &c.fill, 4);
            const auto section =
                static_cast<std::uint64_t>(tray_tests::client_request(victim_window, tray_client::alloc_section, 0, request));
            ASSERT_NE(section, 0u) << c.name;
            const auto before = section_bytes(victim.pid(), section, c.size);
            ASSERT_EQ(before.size(), c.size) << c.name;
            AppBarData32 data = own;
            data.window = c.names_victims_window ? handle32(victim_window) : 0;
            EXPECT_EQ(send(appbar_message(c.code, data, section, victim.pid())), c.answer) << c.name;
            EXPECT_EQ(section_bytes(victim.pid(), section, c.size), before) << c.name;
        }
    });
}

TEST_F(AppBarMessages, PositionMessagesGoToExplorerWithABlockOfItsOwn) {
    const HWND explorer_tray = start_explorer();
    ASSERT_NE(explorer_tray, nullptr);
    on_tray_thread([&](NotificationArea&, const std::shared_ptr<AppBarManager>&) {
        tests::LogCapture log;
        AppBarData32 moved = own;
        moved.rect.top -= fake_explorer::position_shift;
        moved.rect.bottom -= fake_explorer::position_shift;
        for (const std::uint32_t code : {ABM_QUERYPOS, ABM_SETPOS}) {
            const auto block = client_block(own);
            // Explorer found the sender's data in the block it was given, and
            // its decision went back into the sender's block.
            EXPECT_EQ(send(appbar_message(code, own, block, client->pid())), fake_explorer::copy_data_answer + 1)
                << code;
            EXPECT_EQ(read_block(block), moved) << code;
            EXPECT_EQ(log.take(),
                      std::vector<std::string>{fmt::format("Debug: TrayService: Handled AppBar message {}", code)});
        }

        // A sender that does not own the window it names: Explorer gets an
        // empty block and the sender's block is left alone.
        const auto block = client_block(own);
        EXPECT_EQ(send(appbar_message(ABM_QUERYPOS, own, block, GetCurrentProcessId())),
                  fake_explorer::copy_data_answer);
        EXPECT_EQ(read_block(block), own);

        // ABM_GETSTATE from Explorer's own taskbar goes to Explorer.
        AppBarData32 from_explorer = own;
        from_explorer.window = handle32(explorer_tray);
        EXPECT_EQ(send(appbar_message(ABM_GETSTATE, from_explorer)), fake_explorer::copy_data_answer);
        EXPECT_EQ(send(appbar_message(ABM_GETSTATE, own)), 0);
    });
}

TEST_F(AppBarMessages, PositionMessagesAsTheShellAndWithoutExplorer) {
    on_tray_thread([&](NotificationArea&, const std::shared_ptr<AppBarManager>&) {
        tests::LogCapture log;
        const auto block = client_block(own);
        EXPECT_EQ(send(appbar_message(ABM_QUERYPOS, own, block, client->pid())), 0) << "no Explorer to ask";
        EXPECT_EQ(read_block(block), own);
        EXPECT_EQ(log.texts(), std::vector<std::string>{"TrayService: Forwarding AppBar message 2"});
    });
    const HWND explorer_tray = start_explorer();
    ASSERT_NE(explorer_tray, nullptr);
    on_tray_thread([&](NotificationArea&, const std::shared_ptr<AppBarManager>&) {
        app::set_running_as_shell(true);
        tests::LogCapture log;
        // Not handled: the tray window passes the message on as it came, and
        // Explorer uses the sender's block itself.
        const auto block = client_block(own);
        EXPECT_EQ(send(appbar_message(ABM_SETPOS, own, block, client->pid())), fake_explorer::copy_data_answer + 1);
        EXPECT_EQ(log.texts(), std::vector<std::string>{"TrayService: Forwarding AppBar message 3"});
        app::set_running_as_shell(false);
    });
}

}  // namespace
