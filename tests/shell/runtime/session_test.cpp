#include "shell/runtime/session.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "support/foreign_messages.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "../tasks/tasks_test_support.h"

namespace {

constexpr GUID console_display_state = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
// GUID_ACDC_POWER_SOURCE: a power setting the watch does not follow.
constexpr GUID power_source = {
    0x5d3e9a59, 0xe9d5, 0x4b00, {0xa6, 0xbd, 0xff, 0x34, 0xff, 0x51, 0x65, 0x48}};

// Sends the display-power broadcast as Windows does.
LRESULT send_display_state(HWND window, const GUID& setting, BYTE value) {
    alignas(POWERBROADCAST_SETTING) unsigned char buffer[sizeof(POWERBROADCAST_SETTING) + 4] = {};
    auto* broadcast = reinterpret_cast<POWERBROADCAST_SETTING*>(buffer);
    broadcast->PowerSetting = setting;
    broadcast->DataLength = sizeof(DWORD);
    broadcast->Data[0] = value;
    return SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                        reinterpret_cast<LPARAM>(broadcast));
}

int session_windows_of_this_thread() {
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (std::wstring(name) == L"TallowinSession") ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// The session's real lock state as a test sets it, for the watch to read
// when a session message arrives; put back when it goes.
class RealLockState {
public:
    explicit RealLockState(SessionLock initial) : state_(std::make_shared<SessionLock>(initial)) {
        Session::set_lock_reader_for_thread([state = state_] { return *state; });
    }
    ~RealLockState() { Session::set_lock_reader_for_thread(nullptr); }
    RealLockState(const RealLockState&) = delete;
    RealLockState& operator=(const RealLockState&) = delete;
    void set(SessionLock state) { *state_ = state; }

private:
    std::shared_ptr<SessionLock> state_;
};

TEST(Session, LockAndDisplayPowerSlowAndRestoreRepeatingTimers) {
    tests::run_on_new_thread([] {
        tests::LogCapture log;
        RealLockState real(SessionLock::unlocked);
        Session::start();
        Session::start();  // a second start does nothing
        const HWND window = Session::window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(session_windows_of_this_thread(), 1);
        EXPECT_FALSE(IsWindowVisible(window));
        log.take();  // registration warnings, if any

        const auto fast = dispatcher::set_timer(500, true, [] {});
        const auto slow = dispatcher::set_timer(2500, true, [] {});
        const auto once = dispatcher::set_timer(100, false, [] {});

        enum Kind { Session, Display, OtherSetting };
        struct Step {
            const char* what;
            Kind kind;
            unsigned code;  // session change code, or display state
            bool locked, displays_off;
            std::uint32_t fast_interval;
            const char* logged;  // nullptr: nothing logged
        };
        const Step steps[] = {
            {"lock", Session, WTS_SESSION_LOCK, true, false, 2000,
             "Debug: Session: Power saving on (locked true, displays off false)"},
            {"display off while locked", Display, 0, true, true, 2000, nullptr},
            {"unlock while the display is off", Session, WTS_SESSION_UNLOCK, false, true, 2000, nullptr},
            {"dimmed counts as on", Display, 2, false, false, 500,
             "Debug: Session: Power saving off (locked false, displays off false)"},
            {"display off", Display, 0, false, true, 2000,
             "Debug: Session: Power saving on (locked false, displays off true)"},
            {"another session code", Session, WTS_SESSION_LOGON, false, true, 2000, nullptr},
            {"another power setting", OtherSetting, 1, false, true, 2000, nullptr},
            {"display on", Display, 1, false, false, 500,
             "Debug: Session: Power saving off (locked false, displays off false)"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            switch (step.kind) {
            case Session:
                if (step.code == WTS_SESSION_LOCK || step.code == WTS_SESSION_UNLOCK)
                    real.set(step.locked ? SessionLock::locked : SessionLock::unlocked);
                EXPECT_EQ(SendMessageW(window, WM_WTSSESSION_CHANGE, step.code, 0), 0);
                break;
            case Display:
                EXPECT_EQ(send_display_state(window, console_display_state, BYTE(step.code)), TRUE);
                break;
            case OtherSetting:
                EXPECT_EQ(send_display_state(window, power_source, BYTE(step.code)), TRUE);
                break;
            }
            EXPECT_EQ(::Session::locked(), step.locked);
            EXPECT_EQ(::Session::displays_off(), step.displays_off);
            EXPECT_EQ(dispatcher::power_saving(), step.locked || step.displays_off);
            EXPECT_EQ(dispatcher::armed_interval(fast), step.fast_interval);
            EXPECT_EQ(dispatcher::armed_interval(slow), 2500u);
            EXPECT_EQ(dispatcher::armed_interval(once), 100u);
            const auto logged = log.take();
            if (step.logged)
                EXPECT_EQ(logged, std::vector<std::string>{step.logged});
            else
                EXPECT_TRUE(logged.empty()) << logged.front();
        }
    });
}

// Any program can send or post WM_POWERBROADCAST with a power-setting code
// and an lParam of its choosing: a pointer to nothing, or a structure cut
// off by the end of readable memory, changes nothing and the window goes on
// serving.
TEST(Session, PowerSettingPointersFromAnotherProgramAreReadOnlyWhereTheyHoldData) {
    tests::run_on_new_thread([] {
        Session::start();
        const HWND window = Session::window();
        ASSERT_NE(window, nullptr);
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        // One readable page followed by one that is only reserved.
        auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(pages, nullptr);
        ASSERT_NE(VirtualAlloc(pages, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
        // The setting's GUID and length fit in the readable page, its data
        // byte does not.
        const std::size_t data_at = offsetof(POWERBROADCAST_SETTING, Data);
        std::uint8_t* cut = pages + page - data_at;
        std::memcpy(cut, &console_display_state, sizeof console_display_state);
        const DWORD length = sizeof(DWORD);
        std::memcpy(cut + offsetof(POWERBROADCAST_SETTING, DataLength), &length, sizeof length);

        const std::intptr_t addresses[] = {0x10, reinterpret_cast<std::intptr_t>(pages + page),
                                           reinterpret_cast<std::intptr_t>(cut), -8};
        std::vector<tests::ForeignMessage> messages;
        for (const std::intptr_t address : addresses)
            for (auto way : {tests::ForeignMessage::Way::send, tests::ForeignMessage::Way::post})
                messages.push_back({way, window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, address});
        EXPECT_EQ(tests::deliver_from_another_process(messages), "");
        tests::pump_pending();
        EXPECT_TRUE(IsWindow(window));
        EXPECT_FALSE(Session::displays_off());
        EXPECT_FALSE(dispatcher::power_saving());
        VirtualFree(pages, 0, MEM_RELEASE);

        // The real notification still counts.
        EXPECT_EQ(send_display_state(window, console_display_state, 0), TRUE);
        EXPECT_TRUE(Session::displays_off());
        EXPECT_EQ(send_display_state(window, console_display_state, 1), TRUE);
        EXPECT_FALSE(Session::displays_off());
    });
}

// Any program can send the session window WM_CLOSE, WM_DESTROY and
// WM_NCDESTROY: it stays and keeps watching; destroyed by its own thread,
// its handle is forgotten.
TEST(Session, WindowStaysWhenAnotherProgramClosesIt) {
    tests::run_on_new_thread([] {
        RealLockState real(SessionLock::unlocked);
        Session::start();
        const HWND window = Session::window();
        ASSERT_NE(window, nullptr);
        const auto sender = tests::TaskWindows::start({"name=sender;hidden"});
        ASSERT_TRUE(sender);
        sender->ask_to_close(window);
        EXPECT_EQ(tests::deliver_from_another_process(tests::sent_and_posted(window, {WM_DESTROY, WM_NCDESTROY})),
                  "");
        tests::pump_pending();
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(Session::window(), window);
        real.set(SessionLock::locked);
        SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
        EXPECT_TRUE(dispatcher::power_saving());
        real.set(SessionLock::unlocked);
        SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
        EXPECT_FALSE(dispatcher::power_saving());

        ASSERT_TRUE(DestroyWindow(window));
        EXPECT_EQ(Session::window(), nullptr);
    });
}

// Any program can send or post WM_WTSSESSION_CHANGE. A lock counts only
// when the session really is locked (else the bar's timers would crawl at
// another program's word); an unlock counts unless the session is still
// locked.
TEST(Session, SessionMessagesOfAnotherProgramCountOnlyWhereTheSystemAgrees) {
    tests::run_on_new_thread([] {
        RealLockState real(SessionLock::unlocked);
        Session::start();
        const HWND window = Session::window();
        ASSERT_NE(window, nullptr);
        struct Case {
            bool locked_before;
            unsigned code;
            SessionLock real;
            bool locked_after;
        };
        const Case cases[] = {
            {false, WTS_SESSION_LOCK, SessionLock::locked, true},
            {false, WTS_SESSION_LOCK, SessionLock::unlocked, false},
            {false, WTS_SESSION_LOCK, SessionLock::unknown, false},
            {true, WTS_SESSION_UNLOCK, SessionLock::unlocked, false},
            {true, WTS_SESSION_UNLOCK, SessionLock::locked, true},
            {true, WTS_SESSION_UNLOCK, SessionLock::unknown, false},
        };
        for (const Case& c : cases) {
            for (const auto way : {tests::ForeignMessage::Way::send, tests::ForeignMessage::Way::post}) {
                const char* real_names[] = {"locked", "unlocked", "unknown"};
                SCOPED_TRACE(testing::Message() << (c.code == WTS_SESSION_LOCK ? "lock" : "unlock")
                                                << ", the system says " << real_names[static_cast<int>(c.real)]
                                                << (way == tests::ForeignMessage::Way::send ? ", sent" : ", posted"));
                // The state before, as the system tells it.
                real.set(c.locked_before ? SessionLock::locked : SessionLock::unlocked);
                SendMessageW(window, WM_WTSSESSION_CHANGE, c.locked_before ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK, 0);
                ASSERT_EQ(Session::locked(), c.locked_before);

                real.set(c.real);
                EXPECT_EQ(tests::deliver_from_another_process({{way, window, WM_WTSSESSION_CHANGE, c.code, 0}}), "");
                tests::pump_pending();
                EXPECT_EQ(Session::locked(), c.locked_after);
                EXPECT_EQ(dispatcher::power_saving(), c.locked_after);
            }
        }
        real.set(SessionLock::unlocked);
        SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    });
}

// The flags of WTSQuerySessionInformationW's answer, read as documented:
// 0 locked, 1 unlocked, the other way round on Windows 7 (and Server 2008
// R2); any other level, flag or a cut answer says nothing. (Wine has no
// answer at all: the bar then takes no lock for real.)
TEST(Session, TheSessionFlagsOfTheSystemsAnswer) {
    struct Case {
        std::uint32_t level;
        std::int32_t flags;
        winhelpers::WindowsVersion version;
        std::size_t bytes;
        SessionLock read;
    };
    const winhelpers::WindowsVersion ten{10, 0, 19045}, seven{6, 1, 7601}, vista{6, 0, 6002}, eight{6, 2, 9200};
    const Case cases[] = {
        {1, 0, ten, 64, SessionLock::locked},     {1, 1, ten, 64, SessionLock::unlocked},
        {1, 0, seven, 64, SessionLock::unlocked}, {1, 1, seven, 64, SessionLock::locked},
        {1, 0, eight, 64, SessionLock::locked},   {1, 0, vista, 64, SessionLock::locked},
        {1, -1, ten, 64, SessionLock::unknown},   {1, 2, ten, 64, SessionLock::unknown},
        {2, 0, ten, 64, SessionLock::unknown},    {1, 0, ten, 19, SessionLock::unknown},
        {1, 0, ten, 20, SessionLock::locked},
    };
    for (const Case& c : cases) {
        std::uint8_t answer[64] = {};
        std::memcpy(answer, &c.level, 4);
        std::memcpy(answer + 16, &c.flags, 4);
        EXPECT_EQ(Session::lock_state_from_session_info(answer, c.bytes, c.version), c.read)
            << "level " << c.level << ", flags " << c.flags << ", " << c.version.major << "." << c.version.minor
            << ", " << c.bytes << " bytes";
    }
    EXPECT_EQ(Session::lock_state_from_session_info(nullptr, 64, ten), SessionLock::unknown);
}

}  // namespace
