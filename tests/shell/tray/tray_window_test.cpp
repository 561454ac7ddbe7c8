// The tray windows as other programs reach them: Windows-format WM_COPYDATA
// from a helper process, forwarding to a fake Explorer, the raise timer and
// the "TaskbarCreated" broadcasts.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "helpers/tray_client.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tray/explorer.h"
#include "base/paths.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tray/tray.h"
#include "support/desktop_lock.h"
#include "support/foreign_messages.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/refused_windows.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"
#include "../tasks/tasks_test_support.h"
#include "tray_test_support.h"

namespace {

using tray_tests::contains;
using tray_tests::handle32;
using tray_tests::Message;

using tray_tests::test_clock;
using tray_tests::test_time;

class TrayWindow : public testing::Test {
protected:
    void SetUp() override {
        // Shell mode is set to false before each test and again in TearDown, so a test that
        // switches it on (as TaskbarCreatedAtStopOnlyWhenNotTheShell does) cannot leak that mode
        // into the next test.
        app::set_running_as_shell(false);
        // The helper program writes its log into this test's temporary folder. A failed ASSERT in
        // SetUp ends SetUp, and gtest then skips the test body.
        auto started = tests::HelperProcess::start("tray_client", {"--log", dir.file("client.txt")});
        ASSERT_TRUE(started.ok()) << started.error().message;
        // The helper is held in an optional so it can be built from the started result's value
        // once the start is known to have worked.
        client.emplace(std::move(started).value());
        // The handle the helper publishes under the name "hwnd". Every request to the client and
        // every icon it owns goes through this window.
        client_window = client->window("hwnd");
    }
    void TearDown() override { app::set_running_as_shell(false); }

    // A request to the client, answered while this thread serves the tray.
    LRESULT request(std::uint32_t op, std::uint32_t kind = 0, const std::vector<std::uint8_t>& bytes = {}) const {
        // Passes op, kind and bytes to the helper's window and returns the helper's reply as the
        // result.
        return tray_tests::client_request(client_window, op, kind, bytes);
    }
    LRESULT send(std::uint32_t kind, const std::vector<std::uint8_t>& bytes) const {
        // Asks the helper to send the bytes as WM_COPYDATA, with kind as the copy's first field.
        // These tests use kind 0 for appbar records, 1 for notify-icon records and 3 for
        // icon-position queries.
        return request(tray_client::send_copy_data, kind, bytes);
    }
    // A notify-icon record always goes out as kind 1.
    LRESULT send(const Message& m) const { return send(1, m.bytes()); }

    // Builds a notify-icon record whose owner is the helper's window, so replies and callbacks
    // reach the helper.
    Message client_icon(std::uint32_t code, std::uint32_t uid, std::u16string tip) const {
        return tray_tests::client_icon(client_window, code, uid, std::move(tip));
    }

    // Builds an appbar record of size bytes, zero-filled. cbSize goes at offset 0, the message
    // code at offset 40, and 0xAB at byte 47. Each write is skipped when it would not fit, so
    // buffers of odd sizes can still be made. Example: appbar(40, 4) gives 64 bytes, starting with
    // 40 and holding 4 at bytes 40 to 43.
    static std::vector<std::uint8_t> appbar(std::uint32_t cb_size, std::uint32_t code, std::size_t size = 64) {
        std::vector<std::uint8_t> b(size, 0);
        if (size >= 4) std::memcpy(b.data(), &cb_size, 4);
        if (size >= 44) std::memcpy(b.data() + 40, &code, 4);
        if (size >= 48) b[47] = 0xAB;
        return b;
    }

    // Builds a 40-byte icon-position query. The selector goes at offset 4, the owner's 32-bit
    // handle at 16 and the uid at 20. The GUID fills 24 to 39: data1 takes 4 bytes, data2 and
    // data3 take 2 each, and data4 takes 8. Bytes 0 to 3 and 8 to 15 stay zero.
    static std::vector<std::uint8_t> position_query(std::uint32_t selector, HWND owner, std::uint32_t uid,
                                                    const tray::Guid& guid = {}) {
        std::vector<std::uint8_t> b(40, 0);
        const std::uint32_t owner32 = handle32(owner);
        std::memcpy(b.data() + 4, &selector, 4);
        std::memcpy(b.data() + 16, &owner32, 4);
        std::memcpy(b.data() + 20, &uid, 4);
        std::memcpy(b.data() + 24, &guid.data1, 4);
        std::memcpy(b.data() + 28, &guid.data2, 2);
        std::memcpy(b.data() + 30, &guid.data3, 2);
        std::memcpy(b.data() + 32, guid.data4.data(), 8);
        return b;
    }

    // Starts the fake Explorer; its tray window, or null.
    HWND start_explorer() { return explorer_session.start() ? explorer_session.tray() : nullptr; }

    // Runs the body on a thread of its own that serves a started tray.
    static void with_started_tray(const std::function<void(const std::shared_ptr<NotificationArea>&)>& body) {
        // The area is created, started, used and stopped on one thread, so its windows belong to
        // that thread. Because body is a separate function, a fatal assertion inside it returns
        // only from body, and stop_tray_service still runs.
        tests::run_on_new_thread([&] {
            auto area = NotificationArea::create({});
            area->start_tray_service();
            body(area);
            area->stop_tray_service();
        });
    }

    // The fake Explorer runs only in tests that call start_explorer or start it with options.
    // Otherwise unapplied messages get the tray window's default answer of 0.
    tray_tests::FakeExplorerSession explorer_session;
    tests::TempDir dir;
    // Empty until SetUp has started the helper process.
    std::optional<tests::HelperProcess> client;
    HWND client_window = nullptr;
};

TEST_F(TrayWindow, OtherProgramsFindTheHiddenTrayWindows) {
    tests::run_on_new_thread([&] {
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        area->start_tray_service();
        const HWND tray = area->tray_window();
        ASSERT_NE(tray, nullptr);
        ASSERT_NE(area->notify_window(), nullptr);
        // The helper's own lookup of the tray window, made from another process, must land on this
        // area's window.
        EXPECT_EQ(reinterpret_cast<HWND>(request(tray_client::find_tray)), tray);
        EXPECT_EQ(reinterpret_cast<HWND>(request(tray_client::find_notify)), area->notify_window());
        EXPECT_FALSE(IsWindowVisible(tray));
        // The class style must be exactly CS_DBLCLKS, not merely include it.
        EXPECT_EQ(GetClassLongW(tray, GCL_STYLE), static_cast<DWORD>(CS_DBLCLKS));
        // Only these two extended-style bits are compared; any others are masked away.
        EXPECT_EQ(GetWindowLongW(tray, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
                  WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
        RECT rect{};
        GetWindowRect(tray, &rect);
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // The height is 23 pixels at 96 dpi, scaled to the screen's dpi and rounded. For example,
        // at 144 dpi 23 × 1.5 = 34.5 rounds to 35.
        EXPECT_EQ(rect.bottom - rect.top, std::lround(dpi / 96.0 * 23));
        EXPECT_EQ(rect.right - rect.left, GetSystemMetrics(SM_CXSCREEN));
        ASSERT_TRUE(area->raise_timer().has_value());
        // Starting the service arms the raise timer with an interval of 100.
        EXPECT_EQ(dispatcher::armed_interval(*area->raise_timer()), 100u);
        const auto texts = log.texts();
        EXPECT_TRUE(contains(texts, "TrayService: Created Shell_TrayWnd"));
        EXPECT_TRUE(contains(texts, "TrayService: Created TrayNotifyWnd"));
        EXPECT_TRUE(contains(texts, "TrayService: Sending TaskbarCreated message"));

        // Something shows it: it hides again at once.
        log.clear();
        // SW_SHOWNA shows the window without activating it. The check follows at once, so the
        // hiding must happen while ShowWindow is still handling the change.
        ShowWindow(tray, SW_SHOWNA);
        EXPECT_FALSE(IsWindowVisible(tray));
        EXPECT_TRUE(contains(log.texts(), "TrayService: Shell_TrayWnd became visible; hiding"));

        log.clear();
        // A second start must keep the same window and must log nothing at all.
        area->start_tray_service();
        EXPECT_EQ(area->tray_window(), tray);
        EXPECT_TRUE(log.texts().empty()) << "a second start does nothing";

        area->stop_tray_service();
        // Stopping destroys the tray window itself, not just hides it.
        EXPECT_FALSE(IsWindow(tray));
        // Wine's own explorer may make its hidden tray window at any time
        // (after the fixture set its windows aside): that one may be found,
        // no other.
        const HWND found = reinterpret_cast<HWND>(request(tray_client::find_tray));
        EXPECT_TRUE(found == nullptr || tray_tests::is_wine_explorer_window(found))
            << "a tray window is still found after the stop: " << found;
        // At stop the notify window is unregistered before the tray window, and a TaskbarCreated
        // broadcast follows. That broadcast happens here because SetUp left shell mode off.
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"TrayService: Unregistered TrayNotifyWnd",
                                                         "TrayService: Unregistered Shell_TrayWnd",
                                                         "TrayService: Sending TaskbarCreated message"}));
    });
}

TEST_F(TrayWindow, NotifyIconMessagesFromAnotherProgram) {
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        tests::LogCapture log;

        // Each applied notify-icon message answers 1.
        EXPECT_EQ(send(client_icon(tray::nim_add, 5, u"Client icon")), 1);
        ASSERT_EQ(area->snapshot_icons().size(), 1u);
        const auto icon = area->snapshot_icons()[0];
        EXPECT_EQ(icon->owner_window(), client_window);
        EXPECT_EQ(icon->uid(), 5u);
        // The callback message recorded for the icon is the one the helper put in its record.
        EXPECT_EQ(icon->callback_message(), tray_client::first_callback);
        // The program path is taken from the process that owns the icon's window. It is lowered so
        // the check ignores case.
        EXPECT_TRUE(tray::to_lower(icon->program_path()).ends_with("\\tray_client.exe")) << icon->program_path();
        // Only the prefix is checked, because the path varies by machine. The check at 189 reuses
        // this exact first line.
        EXPECT_TRUE(log.texts().at(0).starts_with("NotificationArea: Added: Client icon Path: "));

        // A second add for the same owner and uid modifies the existing icon; the log shows
        // "Modified", and the count stays at one.
        EXPECT_EQ(send(client_icon(tray::nim_add, 5, u"Added again")), 1);
        EXPECT_EQ(send(client_icon(tray::nim_modify, 5, u"Modified")), 1);
        auto version = client_icon(tray::nim_setversion, 5, u"");
        // For a set-version message this field carries the version.
        version.timeout_or_version = 4;
        EXPECT_EQ(send(version), 1);
        ASSERT_EQ(area->snapshot_icons().size(), 1u);
        // The icon pointer taken before the changes still sees them, so the changes are made to
        // the same icon object.
        EXPECT_EQ(icon->tip(), "Modified");
        EXPECT_EQ(icon->version(), 4u);

        EXPECT_EQ(send(client_icon(tray::nim_delete, 5, u"")), 1);
        EXPECT_TRUE(area->snapshot_icons().empty());
        // Not applied, and no Explorer to take it: the tray window's default.
        EXPECT_EQ(send(client_icon(tray::nim_delete, 5, u"")), 0);
        EXPECT_EQ(log.texts(), (std::vector<std::string>{
                                   log.texts().at(0), "NotificationArea: Modified: Added again",
                                   "NotificationArea: Modified: Modified",
                                   "NotificationArea: Modified version to 4 on: Modified",
                                   "NotificationArea: Removed: Modified", "TrayService: Ignored notify icon message"}));

        // Longer messages are cut to 964 bytes, shorter ones padded.
        auto long_message = client_icon(tray::nim_add, 6, std::u16string(128, u'L')).bytes();
        long_message.resize(2000, 0xCC);
        EXPECT_EQ(send(1, long_message), 1);
        auto short_message = client_icon(tray::nim_add, 7, u"Short").bytes();
        // Offset 808 is where this record keeps its version. Resizing to 500 drops those bytes,
        // and the padding up to 964 must give version 0, not 3.
        std::memset(short_message.data() + 808, 0x03, 4);  // a version the cut removes
        short_message.resize(500);
        EXPECT_EQ(send(1, short_message), 1);
        const auto icons = area->snapshot_icons();
        ASSERT_EQ(icons.size(), 2u);
        EXPECT_EQ(icons[0]->tip(), std::string(128, 'L'));
        EXPECT_EQ(icons[0]->guid(), tray::Guid{}) << "bytes past 964 are not read";
        EXPECT_EQ(icons[1]->tip(), "Short");
        EXPECT_EQ(icons[1]->version(), 0u);
        area->stop_tray_service();
    });
}

// A program's message waits for a tray that is busy (on a loaded machine
// the bar's thread may take no message for seconds): the program gets the
// tray's answer once the tray takes its messages again, not a failure as
// soon as the tray has been busy for five seconds.
TEST_F(TrayWindow, AProgramsMessageWaitsForABusyTray) {
    // Both events reset manually and start unset. go_on ends the busy phase, and done ends the
    // pumping that follows it.
    const HANDLE go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> tray{nullptr};
    std::atomic<bool> message_waiting{false};
    std::atomic<std::size_t> icons{0};
    std::thread busy([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        // Publishes the tray handle so the main thread can watch the window.
        tray = area->tray_window();
        // Busy: the thread takes no message; it only looks whether one was sent.
        while (WaitForSingleObject(go_on, 1) == WAIT_TIMEOUT)
            if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) message_waiting = true;
        // Here the thread serves its messages again, which lets the pending send be answered,
        // until done is set.
        tests::pump_until([&] { return WaitForSingleObject(done, 0) == WAIT_OBJECT_0; }, 120000);
        // The count is read on the tray's own thread before the stop, because the area is not
        // visible outside this lambda.
        icons = area->snapshot_icons().size();
        area->stop_tray_service();
    });
    // Setting both events lets the busy thread leave both of its loops. The handles are closed
    // only after the join, because the thread still waits on them until then.
    const auto finish = [&] {
        SetEvent(go_on);
        SetEvent(done);
        busy.join();
        CloseHandle(go_on);
        CloseHandle(done);
    };

    const bool started = tests::wait_until([&] { return tray.load() != nullptr; }, 30000);
    // The test only means something once the system counts the tray's thread as hung. Otherwise a
    // send would not have the chance to give up early.
    const bool hung = started && tests::wait_until([&] { return IsHungAppWindow(tray.load()) != FALSE; }, 60000);
    // The thread is joined before FAIL returns from the test, so no thread is left running with
    // the events it uses.
    if (!hung) {
        finish();
        FAIL() << (started ? "the tray's thread never counted as hung" : "the tray never started");
    }
    // -100 marks "no answer stored yet". It is distinct from 1 (applied) and from -2 (the send
    // gave up).
    std::atomic<LRESULT> answer{-100};
    std::atomic<bool> answered{false};
    std::thread program([&] {
        // This send blocks on the helper until the tray answers or gives up.
        answer = send(client_icon(tray::nim_add, 5, u"Busy"));
        answered = true;
    });
    // The wait ends once the busy thread has seen a sent message pending in its queue. It also
    // ends if the send already returned, so a quick failure does not hang the test.
    EXPECT_TRUE(tests::wait_until([&] { return message_waiting || answered; }, 60000));
    // The tray is released only after the message is known to be waiting, so the answer has to
    // come from the tray that was busy.
    SetEvent(go_on);
    program.join();
    EXPECT_EQ(answer.load(), 1) << "-2: the program's send gave up on the busy tray";
    finish();
    // The icon count is checked after the join, once the tray thread has stored it.
    EXPECT_EQ(icons.load(), 1u);
}

// An icon known by its GUID belongs to its program: another program that
// sends the GUID with a window of its own (to have the clicks) is refused,
// as Windows refuses a GUID from another binary, while a new run of the
// same program takes it. The program's own icons (its volume icon, say)
// give way to another program's, as before.
TEST_F(TrayWindow, AnotherProgramCannotTakeAnIconByItsGuid) {
    // The victim: the tray client under another file name, run twice.
    const std::string victim_path = dir.file("victim_client.exe");
    // The copy gives the same program a different file name, so its program path differs from
    // tray_client.exe. TRUE refuses to overwrite, and the temporary folder is new for each test.
    ASSERT_TRUE(CopyFileW(tlx::to_wide(paths::join(tests::test_program_folder(), "tray_client.exe")).c_str(),
                          tlx::to_wide(victim_path).c_str(), TRUE));
    const tray::Guid guid = tray::parse_guid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    // Every record built here uses uid 3, the helper's callback message, and flags for tip,
    // message and GUID. Only the owner, the code, the tip and the GUID vary.
    const auto guid_icon = [](HWND owner, std::uint32_t code, std::u16string tip, const tray::Guid& g) {
        Message m;
        m.code = code;
        m.owner = handle32(owner);
        m.uid = 3;
        m.flags = tray::nif_tip | tray::nif_message | tray::nif_guid;
        m.callback = tray_client::first_callback;
        m.tip = std::move(tip);
        m.guid = g;
        return m;
    };
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        auto victim = tests::HelperProcess::start_program(victim_path, {"--log", dir.file("victim.txt")});
        ASSERT_TRUE(victim.ok()) << victim.error().message;
        const HWND victim_window = victim->window("hwnd");
        // Sends through whichever helper window is given, so the record really comes from that
        // helper's process.
        const auto send_as = [](HWND client, const Message& m) {
            return tray_tests::client_request(client, tray_client::send_copy_data, 1, m.bytes());
        };
        // The victim adds first, so the GUID belongs to its program.
        ASSERT_EQ(send_as(victim_window, guid_icon(victim_window, tray::nim_add, u"Victim's", guid)), 1);
        const auto icon = area->snapshot_icons().at(0);

        // The client is a different program, and both add and modify are refused. The 0 comes from
        // the tray window's default, because no Explorer runs here.
        for (const std::uint32_t code : {tray::nim_add, tray::nim_modify})
            EXPECT_EQ(send(guid_icon(client_window, code, u"Taken", guid)), 0) << "refused, and no Explorer answers";
        ASSERT_EQ(area->snapshot_icons().size(), 1u);
        EXPECT_EQ(icon->owner_window(), victim_window);
        EXPECT_EQ(icon->tip(), "Victim's");

        // A second run of the victim's program takes its icon to its window.
        auto rerun = tests::HelperProcess::start_program(victim_path, {"--log", dir.file("rerun.txt")});
        ASSERT_TRUE(rerun.ok()) << rerun.error().message;
        const HWND rerun_window = rerun->window("hwnd");
        // The same file path in a new process is accepted. The existing icon object moves to the
        // new window and takes the new tip, and no second icon is made.
        EXPECT_EQ(send_as(rerun_window, guid_icon(rerun_window, tray::nim_add, u"Moved", guid)), 1);
        EXPECT_EQ(icon->owner_window(), rerun_window);
        EXPECT_EQ(icon->tip(), "Moved");

        // An icon of this program itself gives way.
        tray_tests::OwnerWindow mine;
        const tray::Guid own_guid = tray::parse_guid("11111111-2222-3333-4444-555555555555");
        // Applied directly to the area, not sent as WM_COPYDATA.
        ASSERT_TRUE(tray_tests::apply_message(*area, guid_icon(mine.hwnd(), tray::nim_add, u"Mine", own_guid)));
        EXPECT_EQ(send(guid_icon(client_window, tray::nim_add, u"Theirs", own_guid)), 1);
        // Two icons: the victim's icon, and the formerly own icon, which the client has now taken
        // over rather than a new one being added.
        EXPECT_EQ(area->snapshot_icons().size(), 2u);
        EXPECT_EQ(area->snapshot_icons().back()->owner_window(), client_window);
        // It is the client's now, and its program's runs may move it on.
        EXPECT_TRUE(tray::to_lower(area->snapshot_icons().back()->program_path()).ends_with("\\tray_client.exe"))
            << area->snapshot_icons().back()->program_path();
        area->stop_tray_service();
    });
}

TEST_F(TrayWindow, IconPositionQueries) {
    tests::run_on_new_thread([&] {
        // A clock fixed for this thread lets the test decide how old the interaction rect is.
        test_time = tray::Clock::now();
        tray::set_clock_for_thread(&test_clock);
        auto area = NotificationArea::create({});
        area->start_tray_service();
        ASSERT_EQ(send(client_icon(tray::nim_add, 9, u"Placed")), 1);
        const auto icon = area->snapshot_icons()[0];
        const int width = GetSystemMetrics(SM_CXSCREEN);
        // Without a fresh rect, the top-left answer is x = width − 200 in the low word with y = 0.
        // For example, a width of 1920 gives 1720.
        const auto placeholder_top_left = static_cast<LRESULT>((width - 200) & 0xFFFF);
        // The bottom-right placeholder is x = width − 177 in the low word and 23 in the high word.
        // For a width of 1920 that is 23 × 65536 + 1743 = 1509071.
        const auto placeholder_bottom_right = static_cast<LRESULT>((23 << 16) | ((width - 177) & 0xFFFF));
        // Selector 1 asks for the top-left corner and selector 2 for the bottom-right.
        EXPECT_EQ(send(3, position_query(1, client_window, 9)), placeholder_top_left);
        EXPECT_EQ(send(3, position_query(2, client_window, 9)), placeholder_bottom_right);

        icon->set_interaction_rect({1900, 1040, 1924, 1064});
        // After 9 seconds the rect set for the icon is still used.
        test_time += std::chrono::seconds(9);
        EXPECT_EQ(send(3, position_query(1, client_window, 9)), 68159340);  // 1040 * 65536 + 1900
        EXPECT_EQ(send(3, position_query(2, client_window, 9)), (1064 << 16) | 1924);
        // Any selector other than 1 or 2, such as 5, answers 0.
        EXPECT_EQ(send(3, position_query(5, client_window, 9)), 0);
        // At 10 seconds the rect no longer counts, and the answer falls back to the placeholder.
        test_time += std::chrono::seconds(1);
        EXPECT_EQ(send(3, position_query(1, client_window, 9)), placeholder_top_left);

        area->set_taskbar_rect({-10, 760, 1280, 800}, 3);
        // The volume GUID with no owner answers the taskbar rect's top-left corner. The low word
        // 0xFFF6 is −10 in 16 bits, and the high word is 760, so the value is 760 × 65536 + 65526
        // = 49872886.
        EXPECT_EQ(send(3, position_query(1, nullptr, 0, tray::parse_guid(tray::volume_guid))),
                  static_cast<LRESULT>(static_cast<std::int32_t>((760u << 16) | 0xFFF6u)));
        EXPECT_EQ(send(3, position_query(1, nullptr, 0, tray::parse_guid(tray::power_guid))), 0);
        // An owner and uid with no icon answers 0.
        EXPECT_EQ(send(3, position_query(1, client_window, 10)), 0);
        auto short_query = position_query(1, client_window, 9);
        // At 39 bytes the query is one byte short of its 40-byte record.
        short_query.resize(39);
        EXPECT_EQ(send(3, short_query), 0) << "too short: passed on, and no Explorer answers";
        area->stop_tray_service();
        // The thread's clock is restored so later code on this thread reads real time.
        tray::set_clock_for_thread(nullptr);
    });
}

// The appbar code's side, as the appbar issue fills it.
struct FakeAppBarManager : AppBarMessageHandler {
    // The helper whose window_to_pass_over the area sets when this manager becomes its appbar
    // handler.
    std::shared_ptr<ExplorerHelper> helper = ExplorerHelper::create();
    // Empty means "not handled": the area then forwards the message instead of answering.
    std::optional<std::intptr_t> answer;
    std::vector<AppBarMessage> received;
    std::shared_ptr<ExplorerHelper> explorer_helper() const override { return helper; }
    // Records every message that reaches the handler and answers with whatever answer holds at
    // that moment.
    std::optional<std::intptr_t> handle_appbar_message(NotificationArea&, const AppBarMessage& message) override {
        received.push_back(message);
        return answer;
    }
};

TEST_F(TrayWindow, AppBarMessagesReachTheHandler) {
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        auto manager = std::make_shared<FakeAppBarManager>();
        area->set_appbar_handler(manager);
        // Setting the handler points the helper at the area's tray window.
        EXPECT_EQ(manager->helper->window_to_pass_over(), area->tray_window());

        tests::LogCapture log;
        manager->answer = 77;
        // A 64-byte record with cbSize 40 and code 4. This is the shape the handler accepts.
        const auto message = appbar(40, 4);
        EXPECT_EQ(send(0, message), 77);
        ASSERT_EQ(manager->received.size(), 1u);
        // The handler sees all 64 bytes, including the 0xAB at byte 47, not just the first cbSize
        // bytes.
        EXPECT_EQ(std::vector<std::uint8_t>(manager->received[0].bytes.begin(), manager->received[0].bytes.end()),
                  message);
        manager->answer.reset();
        // With no answer the message is forwarded. Only with no Explorer running does the sender
        // get 0.
        EXPECT_EQ(send(0, appbar(40, 5)), 0) << "not handled: passed on, and no Explorer answers";
        // cbSize 48 inside a 64-byte buffer is logged as the wrong AppBarData size and never
        // reaches the handler.
        EXPECT_EQ(send(0, appbar(48, 4)), 0);
        // A buffer of 63 or 65 bytes has an unknown size whatever its cbSize says. Only 64 bytes
        // pass.
        EXPECT_EQ(send(0, appbar(40, 4, 63)), 0);
        EXPECT_EQ(send(0, appbar(40, 4, 65)), 0);
        // Only code 4 with answer 77 and code 5 with no answer got through; the three wrongly
        // sized records were stopped before the handler.
        EXPECT_EQ(manager->received.size(), 2u) << "wrong sizes never reach the handler";
        EXPECT_EQ(log.texts(), (std::vector<std::string>{
                                   "TrayService: Handled AppBar message 4", "TrayService: Forwarding AppBar message 5",
                                   "TrayService: Size incorrect for AppBarData",
                                   "TrayService: AppBar message received, but with unknown size",
                                   "TrayService: AppBar message received, but with unknown size"}));

        manager.reset();  // the handler answers nothing once the manager is gone
        EXPECT_EQ(send(0, appbar(40, 4)), 0);
        area->stop_tray_service();
    });
}

TEST_F(TrayWindow, UnappliedMessagesGoToExplorersTrayWindow) {
    // The fake Explorer starts first, so its tray window already exists when this area makes its
    // own.
    const HWND explorer_tray = start_explorer();
    ASSERT_NE(explorer_tray, nullptr);
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        // Even with Explorer's window present, lookups must find this area's window first.
        EXPECT_EQ(reinterpret_cast<HWND>(request(tray_client::find_tray)), area->tray_window())
            << "the own window comes first";
        tests::LogCapture log;

        auto short_message = client_icon(tray::nim_add, 1, u"x").bytes();
        // 31 bytes is too short for a notify-icon record, so the message goes to Explorer and its
        // answer comes back.
        short_message.resize(31);
        EXPECT_EQ(send(1, short_message), fake_explorer::copy_data_answer);
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::last_copy_kind, 0, 0), 1);
        // A modify for an icon that is not known is not applied; it is forwarded and logged as
        // ignored.
        EXPECT_EQ(send(client_icon(tray::nim_modify, 1, u"Unknown")), fake_explorer::copy_data_answer);
        // An unknown kind, 9, is forwarded as it is.
        EXPECT_EQ(send(9, {1, 2, 3}), fake_explorer::copy_data_answer);
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::last_copy_kind, 0, 0), 9);
        EXPECT_EQ(send(0, appbar(48, 4)), fake_explorer::copy_data_answer);
        // Four copies have reached Explorer: the short record, the unknown modify, kind 9 and the
        // appbar record with cbSize 48.
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::copy_data_count, 0, 0), 4);

        // Explorer's own hidden taskbars are never auto-hide bars.
        EXPECT_EQ(send(0, appbar(40, 7)), 0);
        SendMessageW(explorer_tray, fake_explorer::set_autohide_answer, reinterpret_cast<WPARAM>(client_window), 0);
        // Once Explorer names another program's window, both code 7 and code 11 pass that handle
        // back to the sender.
        EXPECT_EQ(send(0, appbar(40, 7)), reinterpret_cast<LRESULT>(client_window));
        EXPECT_EQ(send(0, appbar(40, 11)), reinterpret_cast<LRESULT>(client_window));
        // Explorer's answer of one of its own hidden taskbars is turned into 0.
        SendMessageW(explorer_tray, fake_explorer::set_autohide_answer,
                     reinterpret_cast<WPARAM>(explorer_session.secondary()), 0);
        EXPECT_EQ(send(0, appbar(40, 11)), 0);

        // A sent WM_USER + 0x50 is forwarded, and Explorer's answer comes back. The fake adds
        // wParam to a base, so 21 gives user_answer_base + 21.
        EXPECT_EQ(SendMessageW(area->tray_window(), WM_USER + 0x50, 21, 0), fake_explorer::user_answer_base + 21);
        // WM_USER + 372 is forwarded with PostMessage, which is why the test pumps until Explorer
        // has seen it. 1024 + 372 = 1396 is the number in the log line.
        SendMessageW(area->tray_window(), WM_USER + 372, 0, 0);
        EXPECT_TRUE(tests::pump_until(
            [&] { return SendMessageW(explorer_tray, fake_explorer::last_user_message, 0, 0) == WM_USER + 372; }));
        EXPECT_TRUE(contains(log.texts(), "TrayService: Forwarding message via PostMessage: 1396"));
        EXPECT_TRUE(contains(log.texts(), "TrayService: Ignored notify icon message"));
        area->stop_tray_service();
    });
}

// A notify-icon or icon-position message larger than any record of its
// kind is one of the wrong size: passed on to Explorer, whose answer the
// sender gets, and nothing is applied. Up to that size a message is cut to
// its record.
TEST_F(TrayWindow, AMessageLargerThanAnyRecordHasTheWrongSize) {
    const HWND explorer_tray = start_explorer();
    ASSERT_NE(explorer_tray, nullptr);
    with_started_tray([&](const std::shared_ptr<NotificationArea>& area) {
        // The record, then zeros up to `size`, from the client.
        const auto send_sized = [&](std::uint32_t kind, const std::vector<std::uint8_t>& record, std::size_t size) {
            return request(tray_client::send_large_copy_data, kind,
                           tray_tests::large_copy_data(nullptr, static_cast<std::uint32_t>(size), 30000, record));
        };
        const std::size_t largest = tray::largest_record_message;
        // A notify-icon message of exactly the largest size is cut to its record and applied.
        EXPECT_EQ(send_sized(1, client_icon(tray::nim_add, 1, u"Largest").bytes(), largest), 1);
        ASSERT_EQ(area->snapshot_icons().size(), 1u);
        const auto too_large = client_icon(tray::nim_add, 2, u"Too large").bytes();
        const auto query = position_query(1, client_window, 1);
        // A query of the largest size is answered by the tray itself, so the answer differs from
        // the fake Explorer's.
        EXPECT_NE(send_sized(3, query, largest), fake_explorer::copy_data_answer) << "answered here";

        // The number of copies before the cases, so each forward can be counted.
        const LRESULT forwarded = SendMessageW(explorer_tray, fake_explorer::copy_data_count, 0, 0);
        struct Case {
            std::uint32_t kind;
            const std::vector<std::uint8_t>* record;
            std::size_t size;
        };
        // One byte over the limit for both kinds, plus 1 MiB for a notify-icon record.
        for (const Case& c : {Case{1, &too_large, largest + 1}, Case{1, &too_large, std::size_t{1} << 20},
                              Case{3, &query, largest + 1}}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.size << " bytes");
            EXPECT_EQ(send_sized(c.kind, *c.record, c.size), fake_explorer::copy_data_answer);
            EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::last_copy_kind, 0, 0), static_cast<LRESULT>(c.kind));
        }
        // Each of the three cases forwarded exactly one copy.
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::copy_data_count, 0, 0), forwarded + 3);
        EXPECT_EQ(area->snapshot_icons().size(), 1u) << "nothing applied";
    });
}

// Messages of several megabytes (which Wine cannot carry from another
// process, see the run's own test) reach the window from its own thread
// here: of the wrong size, they are answered as such (no Explorer: the
// window's default, 0) and change nothing.
TEST_F(TrayWindow, MessagesOfMegabytesAreOfTheWrongSize) {
    with_started_tray([&](const std::shared_ptr<NotificationArea>& area) {
        for (const std::size_t megabytes : {4u, 16u}) {
            SCOPED_TRACE(testing::Message() << megabytes << " MB");
            auto bytes = client_icon(tray::nim_add, 3, u"Megabytes").bytes();
            // 4 MiB and 16 MiB: both far beyond the largest record.
            bytes.resize(megabytes << 20, 0);
            COPYDATASTRUCT copy{1, static_cast<DWORD>(bytes.size()), bytes.data()};
            // Sent from the window's own thread, so the message reaches the window procedure
            // directly. wParam names the helper's window as the sender.
            EXPECT_EQ(SendMessageW(area->tray_window(), WM_COPYDATA, reinterpret_cast<WPARAM>(client_window),
                                   reinterpret_cast<LPARAM>(&copy)),
                      0);
            EXPECT_TRUE(area->snapshot_icons().empty());
        }
        // A record of the right size is still taken.
        auto bytes = client_icon(tray::nim_add, 3, u"Record").bytes();
        // The record at its own size, with no padding.
        COPYDATASTRUCT copy{1, static_cast<DWORD>(bytes.size()), bytes.data()};
        EXPECT_EQ(SendMessageW(area->tray_window(), WM_COPYDATA, reinterpret_cast<WPARAM>(client_window),
                               reinterpret_cast<LPARAM>(&copy)),
                  1);
        EXPECT_EQ(area->snapshot_icons().size(), 1u);
    });
}

// Explorer itself sends a message that has to go back to it: the sender is
// released before the copy goes back, so the two never wait on each other
// (the fake Explorer answers nothing else while it sends).
TEST_F(TrayWindow, ExplorersOwnCopyDataGoesBackToItAfterItIsReleased) {
    const HWND explorer_tray = start_explorer();
    ASSERT_NE(explorer_tray, nullptr);
    with_started_tray([&](const std::shared_ptr<NotificationArea>& area) {
        const LRESULT before = SendMessageW(explorer_tray, fake_explorer::copy_data_count, 0, 0);
        // The fake Explorer sends its own copy to this tray, and the sender gets 0.
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::send_copy_data,
                               reinterpret_cast<WPARAM>(area->tray_window()), 0),
                  0);
        // Exactly one more copy reached Explorer: its own, sent back.
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::copy_data_count, 0, 0), before + 1);
        EXPECT_EQ(SendMessageW(explorer_tray, fake_explorer::last_copy_was_own, 0, 0), 1)
            << "the same kind and bytes, with Explorer's window as the sender";
    });
}

TEST_F(TrayWindow, ForwardingToAHungExplorerGivesUp) {
    ASSERT_NE(start_explorer(), nullptr);
    with_started_tray([&](const std::shared_ptr<NotificationArea>&) {
        tests::LogCapture log;
        {
            // While this object lives the fake Explorer's process is asleep; it wakes when the
            // scope ends.
            const tray_tests::ExplorerAsleep asleep(explorer_session.process());
            ASSERT_TRUE(asleep.sleeping());
            // The forward limit is lowered to 100 for this scope only, so the timeout comes
            // quickly.
            const tests::LimitForTest quick(tray::explorer_forward_limit, 100);
            EXPECT_EQ(send(9, {1, 2, 3}), 0);
            // 0x4a is WM_COPYDATA, the message whose forward timed out.
            EXPECT_TRUE(contains(log.texts(), "TrayService: Forwarding message 0x4a timed out"));
        }
        // Awake again, it answers as before.
        EXPECT_EQ(send(9, {1, 2, 3}), fake_explorer::copy_data_answer);
    });
}

// An owner window whose 32-bit handle has bit 31 set is one window however
// its handle arrives: from Explorer's toolbar, in a notify-icon message or in
// an icon-position query.
TEST_F(TrayWindow, AnOwnerHandleWithBit31SetNamesOneIcon) {
    // The fake Explorer shows an owner with bit 31 set and no overflow area.
    ASSERT_TRUE(explorer_session.start({"--high-owner", "--no-overflow"}));
    const HWND owner = explorer_session.process().window("owner");
    // The owner's handle as 32 bits with bit 31 set.
    const std::uint32_t owner32 = tray_tests::high_handle32(owner);
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        // Icons are imported from the fake Explorer before this area's own tray window exists.
        ExplorerTrayService::import_icons(*area);  // before the own tray window, as the start does
        area->start_tray_service();
        ASSERT_EQ(area->snapshot_icons().size(), 3u);
        const auto sync = area->snapshot_icons()[0];
        ASSERT_EQ(sync->tip(), "Sync");
        // The stored owner is the 32-bit value sign-extended. For example, 0x80001234 becomes
        // 0xFFFFFFFF80001234 on a 64-bit build.
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(sync->owner_window()), static_cast<std::int32_t>(owner32));

        // Its program adds the icon again, as after "TaskbarCreated".
        Message again;
        again.owner = owner32;
        again.uid = 1;
        again.flags = tray::nif_tip;
        again.tip = u"Sync again";
        // The re-add arrives with the 32-bit form and must find the imported Sync icon, not make a
        // new one.
        EXPECT_EQ(send(again), 1);
        EXPECT_EQ(area->snapshot_icons().size(), 3u) << "no second icon";
        EXPECT_EQ(sync->tip(), "Sync again");

        // The query is built by hand with the raw 32-bit owner, bit 31 set, at offset 16 and uid 1
        // at offset 20.
        std::vector<std::uint8_t> query(40, 0);
        const std::uint32_t selector = 1, uid = 1;
        std::memcpy(query.data() + 4, &selector, 4);
        std::memcpy(query.data() + 16, &owner32, 4);
        std::memcpy(query.data() + 20, &uid, 4);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        // With no interaction rect, the answer is the placeholder top-left, width − 200 in the low
        // word. That answer shows the query matched the icon.
        EXPECT_EQ(send(3, query), static_cast<LRESULT>((width - 200) & 0xFFFF));
        area->stop_tray_service();
    });
}

// Any program can send the hidden tray windows WM_CLOSE (taskkill without
// /F does), or WM_DESTROY and WM_NCDESTROY: they stay, are still known by
// their handles, and go on serving.
TEST_F(TrayWindow, WindowsStayWhenAnotherProgramClosesThem) {
    with_started_tray([&](const std::shared_ptr<NotificationArea>& area) {
        const HWND tray = area->tray_window();
        const HWND notify = area->notify_window();
        // A hidden task window that serves as the other program asking the tray windows to close.
        const auto sender = tests::TaskWindows::start({"name=sender;hidden"});
        ASSERT_TRUE(sender);
        for (const HWND window : {notify, tray}) sender->ask_to_close(window);
        for (const HWND window : {notify, tray}) {
            // The helper returns an empty string when all messages were delivered.
            EXPECT_EQ(tests::deliver_from_another_process(
                          tests::sent_and_posted(window, {WM_DESTROY, WM_NCDESTROY})),
                      "");
            // Handles the posted copies before the next window is tried.
            tests::pump_pending();
        }
        EXPECT_TRUE(IsWindow(tray));
        EXPECT_TRUE(IsWindow(notify));
        EXPECT_EQ(area->tray_window(), tray);
        EXPECT_EQ(area->notify_window(), notify);
        // The windows still apply notify-icon messages after all of these messages.
        EXPECT_EQ(send(client_icon(tray::nim_add, 1, u"Still served")), 1);

        // Destroyed by this thread, the windows are forgotten: the raise timer
        // leaves the dead handle alone.
        ASSERT_TRUE(DestroyWindow(tray));
        EXPECT_EQ(area->tray_window(), nullptr);
        EXPECT_EQ(area->notify_window(), nullptr);
        tests::LogCapture log;
        // A tick with no windows must not try to raise or log anything.
        NotificationArea::raise_timer_tick(area);
        EXPECT_TRUE(log.texts().empty());
    });
    // The stop leaves the classes of windows it did not destroy.
    UnregisterClassW(L"TrayNotifyWnd", GetModuleHandleW(nullptr));
    UnregisterClassW(L"Shell_TrayWnd", GetModuleHandleW(nullptr));
}

TEST_F(TrayWindow, RaisedBackAboveAnotherTrayWindow) {
    const HWND explorer_tray = start_explorer();
    ASSERT_NE(explorer_tray, nullptr);
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        // FindWindowW returns the first match in Z-order, so this area's window must sit above
        // Explorer's.
        EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", L""), area->tray_window());
        tests::LogCapture log;
        // The fake Explorer raises its own tray window to the top.
        SendMessageW(explorer_tray, fake_explorer::raise_topmost, 0, 0);
        ASSERT_EQ(FindWindowW(L"Shell_TrayWnd", L""), explorer_tray);
        // The raise timer puts this area's window back on top while the thread pumps.
        EXPECT_TRUE(tests::pump_until([&] { return FindWindowW(L"Shell_TrayWnd", L"") == area->tray_window(); }));
        EXPECT_TRUE(contains(log.texts(), "TrayService: Raising Shell_TrayWnd"));
        area->stop_tray_service();
    });
}

TEST_F(TrayWindow, TaskbarCreatedAtStopOnlyWhenNotTheShell) {
    struct Case {
        bool shell;
        int broadcasts_at_stop;
    };
    // Not as the shell, the stop broadcasts TaskbarCreated once; as the shell it does not.
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        tests::run_on_new_thread([&] {
            app::set_running_as_shell(c.shell);
            // The helper counts the TaskbarCreated broadcasts it has seen; each case compares
            // against the count it starts with.
            const LRESULT before = request(tray_client::taskbar_created_count);
            auto area = NotificationArea::create({});
            // A stop before any start broadcasts nothing.
            area->stop_tray_service();  // never started: nothing at all
            EXPECT_EQ(request(tray_client::taskbar_created_count), before);
            tests::LogCapture log;
            area->start_tray_service();
            // The start broadcasts once in both modes.
            EXPECT_EQ(request(tray_client::taskbar_created_count), before + 1);
            // This log line appears only when running as the shell.
            EXPECT_EQ(contains(log.texts(), "ShellServiceObject: Unable to start"), c.shell);
            area->stop_tray_service();
            EXPECT_EQ(request(tray_client::taskbar_created_count), before + 1 + c.broadcasts_at_stop) << c.shell;
            // Shell mode is reset inside each case, so the next case and TearDown begin from
            // false.
            app::set_running_as_shell(false);
        });
    }
}

TEST_F(TrayWindow, IconsOfGoneOwnersAreSweptEvery20thTick) {
    tests::run_on_new_thread([&] {
        auto area = NotificationArea::create({});
        area->start_tray_service();
        tray_tests::OwnerWindow owner;
        Message m;
        // A window of this test process that the test can destroy whenever it chooses.
        m.owner = handle32(owner.hwnd());
        m.uid = 1;
        m.flags = tray::nif_tip;
        m.tip = u"Orphan";
        // Applied directly; there is no WM_COPYDATA round trip.
        ASSERT_TRUE(tray_tests::apply_message(*area, m));
        ASSERT_EQ(send(client_icon(tray::nim_add, 2, u"Alive")), 1);
        int announced = 0;
        // Counts announcements from the point of subscribing, so the two adds above are not
        // counted.
        area->subscribe([&] { ++announced; });
        // raise_timer_tick takes a weak pointer, as the timer does, so the test passes one too.
        const std::weak_ptr<NotificationArea> weak = area;
        // Let the owners be learnt, then lose one.
        while (area->tick_count() % 20 != 19) NotificationArea::raise_timer_tick(weak);
        NotificationArea::raise_timer_tick(weak);
        ASSERT_EQ(area->snapshot_icons().size(), 2u);
        // The hex text is read before the window is destroyed, because the log line names the gone
        // owner by it.
        const auto owner_text = tests::hex(owner.hwnd());
        owner.destroy();
        tests::LogCapture log;
        while (area->tick_count() % 20 != 19) NotificationArea::raise_timer_tick(weak);
        // No tick before the 20th has swept, so the gone owner's icon is still present.
        EXPECT_EQ(area->snapshot_icons().size(), 2u) << "only every 20th tick sweeps";
        NotificationArea::raise_timer_tick(weak);
        ASSERT_EQ(area->snapshot_icons().size(), 1u);
        EXPECT_EQ(area->snapshot_icons()[0]->tip(), "Alive");
        // Removing the orphan announced exactly one change.
        EXPECT_EQ(announced, 1);
        EXPECT_TRUE(contains(log.texts(), "NotificationArea: Removing an icon whose owner " + owner_text +
                                              " is gone: Orphan"));
        area->stop_tray_service();
    });
}

}  // namespace

namespace {

// Returning FALSE from WM_NCCREATE makes the window's creation fail.
LRESULT CALLBACK refuse_creation(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(TrayWindow, AFailedStartLeavesNothingToStop) {
    tests::run_on_new_thread([&] {
        // A class of that name that refuses its windows is already there.
        WNDCLASSW wc{};
        wc.lpfnWndProc = refuse_creation;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Shell_TrayWnd";
        // The class is registered in this module under the tray's class name, so the tray's own
        // registration fails and its window is made from this class, which refuses it.
        ASSERT_TRUE(RegisterClassW(&wc));
        const LRESULT before = request(tray_client::taskbar_created_count);
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        area->start_tray_service();
        // A failed start is remembered, leaves no window and arms no timer.
        EXPECT_TRUE(area->start_failed());
        EXPECT_EQ(area->tray_window(), nullptr);
        EXPECT_FALSE(area->raise_timer().has_value());
        const auto texts = log.texts();
        EXPECT_TRUE(contains(texts, "TrayService: Error registering Shell_TrayWnd class"));
        // The error text after the colon depends on the system, so only the prefix is checked.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.starts_with("TrayService: Error creating Shell_TrayWnd window: ");
        })) << testing::PrintToString(texts);
        // A failed start does not broadcast TaskbarCreated.
        EXPECT_FALSE(contains(texts, "TrayService: Sending TaskbarCreated message"));
        log.clear();
        area->stop_tray_service();
        // After a failed start, stop has nothing to do: it neither logs nor broadcasts.
        EXPECT_TRUE(log.texts().empty());
        EXPECT_EQ(request(tray_client::taskbar_created_count), before);
        // Both class names are removed, so later tests in this process can register them again.
        UnregisterClassW(L"Shell_TrayWnd", GetModuleHandleW(nullptr));
        UnregisterClassW(L"TrayNotifyWnd", GetModuleHandleW(nullptr));
    });
}

// The system fails to finish the tray window: the log names the error the
// failure left, though the window was taken down (through the tray's own
// procedure and the thread's hooks) before it was read.
TEST_F(TrayWindow, AWindowTheSystemCannotMakeIsLoggedWithItsError) {
    tests::run_on_new_thread([&] {
        // Refuses one Shell_TrayWnd window with ERROR_NOT_ENOUGH_QUOTA set as the thread's last
        // error.
        const tests::RefusedWindows refused(L"Shell_TrayWnd", 1, ERROR_NOT_ENOUGH_QUOTA);
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        area->start_tray_service();
        // Exactly one creation was refused.
        EXPECT_EQ(refused.refused(), 1);
        EXPECT_TRUE(area->start_failed());
        EXPECT_EQ(area->tray_window(), nullptr);
        const auto texts = log.texts();
        // The logged error is the one the refused creation set, in the system's wording, even
        // though other code ran before the log line was written.
        EXPECT_TRUE(contains(texts, "TrayService: Error creating Shell_TrayWnd window: " +
                                        files::system_error_text(ERROR_NOT_ENOUGH_QUOTA)))
            << testing::PrintToString(texts);
        area->stop_tray_service();
        // As in the test before, both classes are removed so later tests in this process can
        // register them again.
        UnregisterClassW(L"Shell_TrayWnd", GetModuleHandleW(nullptr));
        UnregisterClassW(L"TrayNotifyWnd", GetModuleHandleW(nullptr));
    });
}

}  // namespace
