// Messages that reach icon owners, the quick-settings shortcut and balloons.

#include <windows.h>

#include <sstream>

#include <gtest/gtest.h>

#include "helpers/tray_client.h"
#include "shell/tray/tray.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "tray_test_support.h"

namespace {

using tray_tests::handle32;
using tray_tests::Message;

using tray_tests::test_clock;
using tray_tests::test_time;

// Chords the code under test would send. They are kept in a global so the plain function passed as
// the sender can reach them; SetUp empties it for each test.
std::vector<std::vector<std::uint16_t>> chords;
void record_chord(const std::vector<std::uint16_t>& keys) {
    chords.push_back(keys);
}

// An owner in another process that notes its callback messages.
class OwnerMessages : public testing::Test {
protected:
    // Starts the helper client, which writes every callback message it receives to the log file,
    // and takes its window as the owner of all icons made here. It then fixes the thread's clock
    // to test_time so tests move time by hand, and swaps in record_chord so no real keys are
    // pressed.
    void SetUp() override {
        auto started = tests::HelperProcess::start("tray_client", {"--log", log_file()});
        ASSERT_TRUE(started.ok()) << started.error().message;
        client.emplace(std::move(started).value());
        owner = client->window("hwnd");
        test_time = tray::Clock::now();
        tray::set_clock_for_thread(&test_clock);
        chords.clear();
        tray::set_key_chord_sender_for_thread(&record_chord);
    }
    // The clock and the chord sender are per-thread settings that would otherwise outlive the
    // fixture.
    void TearDown() override {
        tray::set_clock_for_thread(nullptr);
        tray::set_key_chord_sender_for_thread(nullptr);
    }

    std::string log_file() const { return dir.file("callbacks.txt"); }

    // A new icon of the client with its own callback message.
    std::shared_ptr<NotifyIcon> add_icon(std::uint32_t uid, std::uint32_t version, const char* guid = nullptr) {
        Message m;
        m.owner = handle32(owner);
        m.uid = uid;
        m.flags = tray::nif_message | (guid ? tray::nif_guid : 0);
        // Each icon gets its own callback message, so its lines in the shared log can be told
        // apart by their leading hex field.
        m.callback = next_callback++;
        if (guid) m.guid = tray::parse_guid(guid);
        EXPECT_TRUE(tray_tests::apply_message(*area, m));
        const auto icon = area->snapshot_icons().back();
        // The version is set on the record directly, not through a set-version message.
        icon->set_version(version);
        return icon;
    }

    // The client's lines for one icon, once `count` of them arrived.
    std::vector<std::string> lines_of(const NotifyIcon& icon, std::size_t count) {
        std::vector<std::string> mine;
        const std::string prefix = fmt_hex(icon.callback_message()) + " ";
        // Re-reads the whole log on every pump until the icon has at least count lines. With count
        // 0 it returns at once with whatever has arrived.
        tests::pump_until([&] {
            mine.clear();
            std::istringstream in(tests::read_file(log_file()));
            for (std::string line; std::getline(in, line);)
                if (line.starts_with(prefix)) mine.push_back(line.substr(prefix.size()));
            return mine.size() >= count;
        });
        return mine;
    }

    // Waits until a marker message sent after everything else arrived, then
    // gives the icon's lines: nothing sent before it can still be on its way.
    std::vector<std::string> settled_lines_of(const NotifyIcon& icon) {
        // Uid 999 keeps the marker apart from the uids the tests use.
        const auto marker = add_icon(999, 0);
        marker->send_mouse_move(0);
        lines_of(*marker, 1);
        return lines_of(icon, 0);
    }

    // Lowercase hex without leading zeros, the same form the client writes, so expected text built
    // with it compares directly.
    static std::string fmt_hex(std::uint64_t value) {
        std::ostringstream out;
        out << std::hex << value;
        return out.str();
    }

    tests::TempDir dir;
    std::optional<tests::HelperProcess> client;
    HWND owner = nullptr;
    std::shared_ptr<NotificationArea> area = NotificationArea::create({});
    std::uint32_t next_callback = tray_client::first_callback;
};

TEST_F(OwnerMessages, ClicksReachTheOwnerInTheFormOfItsVersion) {
    // Passed as the pointer position; version-4 lines echo it as their first field.
    constexpr std::uint32_t anchor = 0x01F40064;
    struct Case {
        const char* what;
        std::uint32_t uid, version;
        std::function<void(NotifyIcon&)> act;
        std::vector<std::string> expected;
    };
    // For version 4 a line is the anchor, then the uid in the high word with the event in the low
    // four digits. Below 4 it is the uid, then the event alone. Uid 0x8000 reaches the top bit, so
    // 0x8000 with event 204 gives 0x80000204, which arrives sign-extended as ffffffff80000204.
    // Some actions add a second line only from a given version: left and right release from 3,
    // leave from 4.
    const Case cases[] = {
        {"v4 left down", 0, 4, [](NotifyIcon& i) { i.send_mouse_down(MouseButton::Left, anchor, 500); },
         {"1f40064 U0201"}},
        {"v0 left down", 0, 0, [](NotifyIcon& i) { i.send_mouse_down(MouseButton::Left, anchor, 500); }, {"U 201"}},
        {"v4 high uid", 0x8000, 4, [](NotifyIcon& i) { i.send_mouse_down(MouseButton::Right, 5, 500); },
         {"5 ffffffff80000204"}},
        {"v3 left up", 0, 3, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Left, anchor); }, {"U 202", "U 400"}},
        {"v4 left up", 0, 4, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Left, anchor); },
         {"1f40064 U0202", "1f40064 U0400"}},
        {"v2 left up", 0, 2, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Left, anchor); }, {"U 202"}},
        {"v3 right up", 0, 3, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Right, anchor); }, {"U 205", "U 7b"}},
        {"v2 right up", 0, 2, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Right, anchor); }, {"U 205"}},
        {"v4 right up", 0, 4, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Right, anchor); },
         {"1f40064 U0205", "1f40064 U007b"}},
        {"v0 middle up", 0, 0, [](NotifyIcon& i) { i.send_mouse_up(MouseButton::Middle, anchor); }, {"U 208"}},
        {"v0 middle down", 0, 0, [](NotifyIcon& i) { i.send_mouse_down(MouseButton::Middle, anchor, 500); },
         {"U 207"}},
        {"v4 move", 0, 4, [](NotifyIcon& i) { i.send_mouse_move(anchor); }, {"1f40064 U0200"}},
        {"v4 leave", 0, 4, [](NotifyIcon& i) { i.send_mouse_leave(anchor); }, {"1f40064 U02a3", "1f40064 U0407"}},
        {"v3 leave", 0, 3, [](NotifyIcon& i) { i.send_mouse_leave(anchor); }, {"U 2a3"}},
        {"v0 balloon clicked", 0, 0,
         [](NotifyIcon& i) { NotifyIcon::send_balloon_event(i.weak_from_this(), BalloonEvent::Clicked); }, {"U 405"}},
        {"v4 balloon shown", 0, 4,
         [](NotifyIcon& i) { NotifyIcon::send_balloon_event(i.weak_from_this(), BalloonEvent::Shown); }, {"0 U0402"}},
        {"v3 balloon timed out", 0, 3,
         [](NotifyIcon& i) { NotifyIcon::send_balloon_event(i.weak_from_this(), BalloonEvent::TimedOut); },
         {"U 404"}},
    };
    // Every icon gets a uID of its own (0 in a case: 0x11, 0x12, ...); "U"
    // in an expected line stands for it in hexadecimal.
    std::vector<std::shared_ptr<NotifyIcon>> made;
    // Every action is sent before any line is read, so the checks also show that one icon's lines
    // never mix with another's.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        made.push_back(add_icon(c.uid ? c.uid : static_cast<std::uint32_t>(0x11 + i), c.version));
        c.act(*made.back());
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        std::vector<std::string> expected;
        for (std::string line : cases[i].expected) {
            // Only the first U in each expected line is replaced, by the icon's uid in the same
            // hex form as the log.
            if (const auto at = line.find('U'); at != std::string::npos) line.replace(at, 1, fmt_hex(made[i]->uid()));
            expected.push_back(line);
        }
        EXPECT_EQ(lines_of(*made[i], expected.size()), expected) << cases[i].what;
    }
    // After the marker has come through, the first icon still has its one line, so nothing late
    // followed it.
    EXPECT_EQ(settled_lines_of(*made[0]).size(), 1u) << "nothing more arrives";
}

TEST_F(OwnerMessages, PressesWithinTheDoubleClickTimeMakeADoubleClick) {
    // Both icons are version 0, so a line is the uid followed by the event. The 500 given to each
    // press is the double-click time in milliseconds.
    const auto icon = add_icon(3, 0);
    const auto right = add_icon(4, 0);
    icon->send_mouse_down(MouseButton::Left, 0, 500);
    // The second left press comes 300 ms after the first, so it reports 203 instead of 201.
    test_time += std::chrono::milliseconds(300);
    icon->send_mouse_down(MouseButton::Left, 0, 500);
    right->send_mouse_down(MouseButton::Right, 0, 500);  // each button keeps its own time
    test_time += std::chrono::milliseconds(200);
    icon->send_mouse_down(MouseButton::Left, 0, 500);  // a third press starts again
    test_time += std::chrono::milliseconds(501);
    icon->send_mouse_down(MouseButton::Left, 0, 500);  // too late for a double click
    test_time -= std::chrono::seconds(60);
    icon->send_mouse_down(MouseButton::Left, 0, 500);  // the clock went back: 0 ms
    // The five lines in order: plain press; double click at 300 ms; fresh start 200 ms later;
    // plain again at 501 ms, past the 500 limit; then double click, because the backward step
    // counts as 0 ms after the press before it.
    EXPECT_EQ(lines_of(*icon, 5), (std::vector<std::string>{"3 201", "3 203", "3 201", "3 201", "3 203"}));
    EXPECT_EQ(lines_of(*right, 1), std::vector<std::string>{"4 204"});
}

TEST_F(OwnerMessages, QuickSettingsTakeClicksOnWindows11SystemIcons) {
    struct Case {
        std::uint32_t build;
        std::string_view guid;
        bool answer;
        bool chord;
    };
    // From 22000 to 22620 the three GUIDs named here are answered, and the win_a chord is sent.
    // From 22621 the answer is false, yet the volume icon still sends the chord. Build 19045 and
    // an unknown GUID get neither.
    const Case cases[] = {
        {19045, tray::volume_guid, false, false}, {22000, tray::volume_guid, true, true},
        {22620, tray::network_guid, true, true},  {22000, tray::power_guid, true, true},
        {22000, "aaaaaaaa-0000-0000-0000-000000000001", false, false},
        {22621, tray::volume_guid, false, true},  {22621, tray::network_guid, false, false},
    };
    for (const auto& c : cases) {
        area->set_windows_version({10, 0, c.build});
        const std::string guid(c.guid);
        // A fresh icon per case, removed at the end, so uid 1 never meets the record of the
        // previous case.
        const auto icon = add_icon(1, 0, guid.c_str());
        chords.clear();
        // With false no chord is sent, but the answer is the same as with true.
        EXPECT_EQ(icon->open_quick_settings(false), c.answer) << c.build << " " << c.guid;
        EXPECT_TRUE(chords.empty());
        EXPECT_EQ(icon->open_quick_settings(true), c.answer) << c.build << " " << c.guid;
        const std::vector<std::vector<std::uint16_t>> win_a{{0x5B, 0x41}};
        EXPECT_EQ(chords, c.chord ? win_a : decltype(win_a){}) << c.build << " " << c.guid;
        area->remove_icon(icon);
    }

    area->set_windows_version({10, 0, 22000});
    const auto volume = add_icon(2, 0, "7820ae73-23e3-4229-82c1-e41cb67d5b9c");
    // On 22000 the left press and release go to quick settings, so the owner's log should show
    // only the right and middle releases.
    volume->send_mouse_down(MouseButton::Left, 0, 500);
    volume->send_mouse_up(MouseButton::Left, 0);
    volume->send_mouse_up(MouseButton::Right, 0);
    // After the switch to 22621 the middle release reaches the owner.
    area->set_windows_version({10, 0, 22621});
    volume->send_mouse_up(MouseButton::Middle, 0);
    EXPECT_EQ(settled_lines_of(*volume), (std::vector<std::string>{"2 205", "2 208"}))
        << "on 22000 to 22620 the owner hears no left click; from 22621 it hears every click";
}

TEST_F(OwnerMessages, PointerMessagesToAGoneOwnerDropTheIcon) {
    // A window in this process, so the test can destroy it part-way through.
    tray_tests::OwnerWindow local;
    Message m;
    m.owner = handle32(local.hwnd());
    m.uid = 1;
    ASSERT_TRUE(tray_tests::apply_message(*area, m));
    const auto icon = area->snapshot_icons().back();
    // While the owner lives, a move leaves the icon in the area.
    icon->send_mouse_move(0);
    EXPECT_EQ(area->snapshot_icons().size(), 1u);
    local.destroy();
    // A pointer message to a destroyed owner removes the icon from the area.
    icon->send_mouse_leave(0);
    EXPECT_TRUE(area->snapshot_icons().empty());

    tests::LogCapture log;
    std::weak_ptr<NotifyIcon> released;
    {
        // The only shared_ptr dies at the end of this scope, so released has expired before the
        // balloon event. The call then logs an error instead of sending anything.
        auto gone = std::make_shared<NotifyIcon>(area, owner, 1);
        released = gone;
    }
    NotifyIcon::send_balloon_event(released, BalloonEvent::Hidden);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: NotificationBalloon: NotifyIcon is null"});
}

// Balloons: offered to the area's viewers, then the icon's, else kept.
class Balloons : public testing::Test {
protected:
    void SetUp() override {
        test_time = tray::Clock::now();
        tray::set_clock_for_thread(&test_clock);
        // The icon is added through a message with the tip "Owner tip", which the log lines below
        // name.
        Message m;
        m.owner = handle32(owner.hwnd());
        m.uid = 1;
        m.flags = tray::nif_tip;
        m.tip = u"Owner tip";
        ASSERT_TRUE(tray_tests::apply_message(*area, m));
        icon = area->snapshot_icons().at(0);
    }
    void TearDown() override { tray::set_clock_for_thread(nullptr); }

    // Builds parsed balloon data with nif_info and the title "Heads up". The timeout travels in
    // timeout_or_version, and extra flags such as nif_realtime are ORed in.
    tray::NotifyIconData balloon(std::u16string info, std::uint32_t timeout = 0, std::uint32_t flags = 0) const {
        Message m;
        m.flags = tray::nif_info | flags;
        m.info = std::move(info);
        m.info_title = u"Heads up";
        m.timeout_or_version = timeout;
        return m.parsed();
    }

    std::vector<std::string> pending() const {
        std::vector<std::string> out;
        // Info texts of the waiting balloons, in queue order.
        for (const auto& b : icon->pending_balloons()) out.push_back(b->info);
        return out;
    }

    tray_tests::OwnerWindow owner;
    std::shared_ptr<NotificationArea> area = NotificationArea::create({});
    std::shared_ptr<NotifyIcon> icon;
};

TEST_F(Balloons, AtMostFiveWaitPerIcon) {
    // With no viewers, balloons "1" to "6" all queue; the sixth pushes out the oldest, "1".
    for (int i = 1; i <= 6; ++i) area->show_balloon(balloon(std::u16string(1, char16_t(u'0' + i))), icon);
    EXPECT_EQ(pending(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
}

TEST_F(Balloons, ExpiredBalloonsLeaveWhenANewOneComes) {
    area->show_balloon(balloon(u"short", 1000), icon);
    area->show_balloon(balloon(u"long", 5000), icon);
    // At 999 ms, "short" has not reached its 1000 ms timeout, so it stays.
    test_time += std::chrono::milliseconds(999);
    area->show_balloon(balloon(u"a"), icon);
    EXPECT_EQ(pending(), (std::vector<std::string>{"short", "long", "a"}));
    // At exactly 1000 ms "short" counts as expired and leaves when "b" arrives. "long" (5000 ms)
    // and "a" (system duration) stay. Expiry is only checked when a new balloon comes in.
    test_time += std::chrono::milliseconds(1);
    area->show_balloon(balloon(u"b"), icon);
    EXPECT_EQ(pending(), (std::vector<std::string>{"long", "a", "b"}));
}

TEST_F(Balloons, TimeoutIsTheRequestAbove999ElseTheSystemDuration) {
    ULONG seconds = 5;
    // SPI_GETMESSAGEDURATION reports seconds; 5 is used if the call fails.
    if (!SystemParametersInfoW(SPI_GETMESSAGEDURATION, 0, &seconds, 0)) seconds = 5;
    const std::uint32_t system_ms = seconds * 1000;
    struct Case {
        std::uint32_t requested, expected;
    };
    // Requests below 1000, and 0xFFFFFFFF, fall back to the system duration in milliseconds. 1000
    // and larger values up to 0x7FFFFFFF are kept as given.
    const Case cases[] = {{0, system_ms},   {999, system_ms},      {0xFFFFFFFF, system_ms},
                          {1000, 1000},     {600000, 600000},      {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        std::uint32_t got = 0;
        // The viewer returns true, so the balloon is shown and not queued. Unsubscribing at the
        // end of each pass keeps only one viewer at a time.
        const auto token = area->subscribe_balloons([&](const std::shared_ptr<NotificationBalloon>& b) {
            got = b->timeout_ms;
            return true;
        });
        area->show_balloon(balloon(u"x", c.requested), icon);
        area->unsubscribe(token);
        EXPECT_EQ(got, c.expected) << c.requested;
    }
}

TEST_F(Balloons, PictureFollowsTheInfoFlags) {
    const HICON own = LoadIconW(nullptr, IDI_APPLICATION);
    struct Case {
        std::uint32_t info_flags;
        HICON balloon_icon, icon;
        bool picture;
    };
    // Flags 1 to 3, and 0x13 whose low four bits are 3, always get a picture. Flag 4 gets one only
    // when balloon_icon or icon is set. Flags 0 and 5 get none, even with both handles. The flags
    // reach the balloon unchanged, 0x13 included.
    const Case cases[] = {
        {0, nullptr, nullptr, false}, {1, nullptr, nullptr, true}, {2, nullptr, nullptr, true},
        {3, nullptr, nullptr, true},  {0x13, nullptr, nullptr, true},  // only the low four bits count
        {4, own, nullptr, true},      {4, nullptr, own, true},     {4, nullptr, nullptr, false},
        {5, own, own, false},
    };
    for (const auto& c : cases) {
        auto data = balloon(u"x");
        data.info_flags = c.info_flags;
        data.balloon_icon = c.balloon_icon;
        data.icon = c.icon;
        bool picture = false;
        std::uint32_t flags = 0;
        const auto token = area->subscribe_balloons([&](const std::shared_ptr<NotificationBalloon>& b) {
            picture = b->image.has_value();
            flags = b->info_flags;
            return true;
        });
        area->show_balloon(data, icon);
        area->unsubscribe(token);
        EXPECT_EQ(picture, c.picture) << c.info_flags;
        EXPECT_EQ(flags, c.info_flags);
    }
}

TEST_F(Balloons, AreaViewersFirstThenTheIconsOwn) {
    std::vector<std::string> calls;
    bool area_shows = false;
    // This viewer's answer follows area_shows, which flips between the two balloons.
    area->subscribe_balloons([&](const auto&) {
        calls.push_back("area 1");
        return area_shows;
    });
    area->subscribe_balloons([&](const auto&) {
        calls.push_back("area 2");
        return false;
    });
    icon->subscribe_balloons([&](const std::shared_ptr<NotificationBalloon>& b) {
        calls.push_back("icon");
        EXPECT_EQ(b->icon.lock(), icon);
        EXPECT_EQ(b->info_title, "Heads up");
        EXPECT_EQ(b->arrived, test_time);
        return true;
    });
    tests::LogCapture log;
    area->show_balloon(balloon(u"first"), icon);
    area_shows = true;
    area->show_balloon(balloon(u"second"), icon);
    // First balloon: both area viewers decline, so the icon's viewer is asked and shows it.
    // Second: area 1 accepts, area 2 is still called, and the icon's viewer is skipped. Both were
    // shown, so nothing waits.
    EXPECT_EQ(calls, (std::vector<std::string>{"area 1", "area 2", "icon", "area 1", "area 2"}));
    EXPECT_TRUE(pending().empty());
    // One arrival line per balloon, naming its title and the icon's tip.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"NotificationArea: Received notification \"Heads up\" for Owner tip",
                                                     "NotificationArea: Received notification \"Heads up\" for Owner tip"}));
}

TEST_F(Balloons, RealTimeBalloonsThatCannotShowAreDropped) {
    tests::LogCapture log;
    // With no viewers, a real-time balloon is logged and dropped instead of queued. The next
    // balloon, without the flag, waits.
    area->show_balloon(balloon(u"now or never", 0, tray::nif_realtime), icon);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "NotificationArea: Received notification \"Heads up\" for Owner tip",
                               "NotificationArea: Dropped real-time notification \"Heads up\": no place to show it now"}));
    area->show_balloon(balloon(u"later is fine"), icon);
    EXPECT_EQ(pending(), std::vector<std::string>{"later is fine"});
}

TEST_F(Balloons, EmptyTextWithdrawsTheOwnersBalloons) {
    tray_tests::PropertyLog props(icon);
    // Empty text raises BalloonDismissed even when nothing is waiting.
    area->show_balloon(balloon(u""), icon);
    EXPECT_EQ(props.names, std::vector<std::string>{"BalloonDismissed"});
    area->show_balloon(balloon(u"one"), icon);
    area->show_balloon(balloon(u"two"), icon);
    // Empty text drops both waiting balloons and raises a single BalloonDismissed for them.
    area->show_balloon(balloon(u""), icon);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(props.names, (std::vector<std::string>{"BalloonDismissed", "BalloonDismissed"}));
}

}  // namespace
