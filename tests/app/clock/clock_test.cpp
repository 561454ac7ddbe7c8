// The clock control in a window of the test's own: what it shows, when it
// ticks, how it follows its settings and the regional settings, its clicks,
// and that it leaves nothing behind.

#include "clock_fixture.h"

#include "base/text.h"
#include "support/helper_process.h"
#include "xaml/layout/layout.h"

#include <atomic>
#include <thread>

namespace clock_tests {

namespace {

TEST_F(ClockTest, ShowsTheTimeAndTheLongDateOnceLoaded) {
    build(false);
    EXPECT_FALSE(tray_clock::probe(clock).loaded);
    EXPECT_TRUE(fake.timers.empty());
    build();
    const tray_clock::ClockProbe p = tray_clock::probe(clock);
    EXPECT_TRUE(p.loaded);
    EXPECT_TRUE(p.ticking);
    EXPECT_TRUE(p.hooked);
    EXPECT_TRUE(p.subscribed);
    EXPECT_EQ(shown_text(), "2:07 PM");
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024");
    EXPECT_EQ(tip_shown(), "Tuesday, March 5, 2024");
    // 250 ms into the second: the next tick lands 15 ms after the next one.
    EXPECT_EQ(armed(), (std::vector<std::uint32_t>{765}));
    EXPECT_FALSE(collapsed());
    EXPECT_TRUE(Element::get_bool(clock, xaml::PropertyIds::get().ui_element_focusable));
}

// Each tick sets Now only when the second changed, the tooltip only when the
// minute changed, and arms the next tick aligned to the new second.
TEST_F(ClockTest, TicksAlignToTheSecondAndSetOnlyWhatChanged) {
    set([](zq_settings::SettingsEdit& e) { e.set_clock_time_zone1("Tokyo Standard Time"); });
    fake.zones = {{"Tokyo Standard Time", "(UTC+09:00) Osaka, Sapporo, Tokyo", -540}};
    fake.zone_times["Tokyo Standard Time"] = at(2024, 3, 6, 7, 7, 9);
    build();
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024\nOsaka, Sapporo, Tokyo: 7:07 AM (Wed)");
    int now_writes = 0;
    Element::subscribe(clock, xaml::SubscriptionFilter::one(property("Now")),
                       [&](const ElementPtr&, xaml::PropertyId) { ++now_writes; });
    set([](zq_settings::SettingsEdit& e) { e.set_show_clock_seconds(true); });
    now_writes = 0;
    // The tooltip is built again when the zone's time is read.
    fake.zone_time_reads = 0;
    const int& tip_writes = fake.zone_time_reads;

    struct Step {
        DateTime now;
        std::string text;
        int now_writes, tip_writes;
        std::uint32_t next;
    };
    const Step steps[] = {
        {at(2024, 3, 5, 14, 7, 9, 999), "2:07:09 PM", 0, 0, 16},  // the same second: nothing set
        {at(2024, 3, 5, 14, 7, 10, 15), "2:07:10 PM", 1, 0, 1000},
        {at(2024, 3, 5, 14, 7, 59, 16), "2:07:59 PM", 2, 0, 999},
        {at(2024, 3, 5, 14, 8, 0, 0), "2:08:00 PM", 3, 1, 1015},
        {at(2024, 3, 5, 14, 8, 1, 17), "2:08:01 PM", 4, 1, 998},
    };
    for (const Step& step : steps) {
        fake.now = step.now;
        fake.fire();
        EXPECT_EQ(shown_text(), step.text);
        EXPECT_EQ(now_writes, step.now_writes) << step.text;
        EXPECT_EQ(tip_writes, step.tip_writes) << step.text;
        EXPECT_EQ(armed(), std::vector<std::uint32_t>{step.next}) << step.text;
    }
}

// At rest the clock ticks each second, but a second that changes nothing
// shown (the seconds off, the minute the same) costs the window no pass,
// no measure and no frame: the tick wakes the thread and nothing more.
TEST_F(ClockTest, ASecondThatChangesNothingShownDrawsNothing) {
    build();
    tests::pump_pending();
    ASSERT_EQ(shown_text(), "2:07 PM");
    const host::Counters host_before = host::counters();
    const layout::Counters layout_before = layout::counters();
    for (int second = 10; second < 20; ++second) {
        fake.now = at(2024, 3, 5, 14, 7, second, 15);
        fake.fire();
        tests::pump_pending();
    }
    EXPECT_EQ(shown_text(), "2:07 PM");
    EXPECT_EQ(host::counters().posts, host_before.posts);
    EXPECT_EQ(host::counters().passes, host_before.passes);
    EXPECT_EQ(host::counters().frames, host_before.frames);
    EXPECT_EQ(layout::counters().measures, layout_before.measures);
    // The minute's change is drawn.
    fake.now = at(2024, 3, 5, 14, 8, 0, 15);
    fake.fire();
    ASSERT_TRUE(tests::pump_until([&] { return host::counters().frames > host_before.frames; }, 20000))
        << "the minute's change was not drawn";
    EXPECT_EQ(shown_text(), "2:08 PM");
}

TEST_F(ClockTest, FollowsTheClockSettingsAtOnce) {
    build();
    struct Step {
        const char* name;
        std::function<void(zq_settings::SettingsEdit&)> change;
        std::string text;
    };
    const Step steps[] = {
        {"seconds", [](auto& e) { e.set_show_clock_seconds(true); }, "2:07:09 PM"},
        {"own format", [](auto& e) { e.set_clock_format("HH:mm"); }, "2:07:09 PM"},  // not switched on yet
        {"own format on", [](auto& e) { e.set_override_clock_format(true); }, "14:07"},
        {"two lines", [](auto& e) { e.set_clock_format("h:mm tt\\nddd"); }, "2:07 PM\nTue"},
        {"designator off", [](auto& e) { e.set_pm_designator("p.m."); }, "2:07 PM\nTue"},
        {"designators on", [](auto& e) { e.set_override_ampm_designators(true); }, "2:07 p.m.\nTue"},
        {"empty own format", [](auto& e) { e.set_clock_format(""); }, "2:07:09 p.m."},
        {"empty designator", [](auto& e) { e.set_pm_designator(""); }, "2:07:09 PM"},
    };
    for (const Step& step : steps) {
        set(step.change);
        EXPECT_EQ(shown_text(), step.text) << step.name;
    }
    // The thread's other bound dates follow the clock's format.
    EXPECT_EQ(clock_format::date_time_format_hook(clock_format::date_time_value(at(2024, 1, 2, 21, 3, 4)), "t"),
              "9:03:04 PM");

    set([](auto& e) { e.set_show_clock(false); });
    EXPECT_TRUE(collapsed());
    EXPECT_TRUE(fake.timers.empty());
    EXPECT_FALSE(tray_clock::probe(clock).ticking);
    fake.now = at(2024, 3, 5, 15, 0, 1);
    set([](auto& e) { e.set_show_clock(true); });
    EXPECT_FALSE(collapsed());
    EXPECT_EQ(shown_text(), "3:00:01 PM");
    EXPECT_EQ(fake.timers.size(), 1u);
}

TEST_F(ClockTest, LoadedWithShowClockOffIsCollapsedWithoutATimer) {
    set([](auto& e) { e.set_show_clock(false); });
    build();
    EXPECT_TRUE(collapsed());
    EXPECT_TRUE(fake.timers.empty());
    EXPECT_TRUE(tray_clock::probe(clock).subscribed);
}

TEST_F(ClockTest, TimeZoneSettingsChangeTheTooltip) {
    fake.zones = {{"Tokyo Standard Time", "(UTC+09:00) Osaka, Sapporo, Tokyo", -540},
                  {"Hawaiian Standard Time", "(UTC-10:00) Hawaii", 600},
                  {"Gone Standard Time", "Gone", 0}};
    fake.zone_times["Tokyo Standard Time"] = at(2024, 3, 6, 7, 7, 9);
    fake.zone_times["Hawaiian Standard Time"] = at(2024, 3, 5, 4, 7, 9);
    build();
    EXPECT_EQ(fake.zone_list_reads, 0);  // no zone set: the list is not read
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024");
    // The zones' times keep the locale's pattern whatever the clock shows.
    set([](auto& e) {
        e.set_override_clock_format(true);
        e.set_clock_format("HH:mm:ss");
    });
    set([](auto& e) { e.set_clock_time_zone2("Tokyo Standard Time"); });
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024\nOsaka, Sapporo, Tokyo: 7:07 AM (Wed)");
    set([](auto& e) { e.set_clock_time_zone1("Hawaiian Standard Time"); });
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024\nHawaii: 4:07 AM\nOsaka, Sapporo, Tokyo: 7:07 AM (Wed)");
    set([](auto& e) { e.set_clock_time_zone1("Gone Standard Time"); });  // known, but without a time
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024\nOsaka, Sapporo, Tokyo: 7:07 AM (Wed)");
    set([](auto& e) { e.set_clock_time_zone1("..\\..\\SYSTEM\\Setup"); });
    EXPECT_EQ(tip(), "Tuesday, March 5, 2024\nOsaka, Sapporo, Tokyo: 7:07 AM (Wed)");
    EXPECT_EQ(tip_shown(), tip());
}

// The system's zones: ClockTimeZone1 "Tokyo Standard Time" makes the
// tooltip's second line Tokyo's label and time, with the day when Tokyo's
// date is not the clock's.
TEST_F(ClockTest, TokyoFromTheSystemsZones) {
    tray_clock::ClockSystem system = fake.make();
    system.zone_list = tray_clock::system_zone_list();
    system.zone_time = tray_clock::system_zone_time();
    tray_clock::set_thread_system(system);
    set([](auto& e) { e.set_clock_time_zone1("Tokyo Standard Time"); });
    // Tokyo's time is the system's, read before and after the tip is made:
    // the tip's minute is one of the two, whenever the minute turns.
    const std::optional<DateTime> tokyo_before = tray_clock::system_zone_time()("Tokyo Standard Time");
    ASSERT_TRUE(tokyo_before);
    build();
    const std::string text = tip();
    const auto lf = text.find('\n');
    ASSERT_NE(lf, std::string::npos) << text;
    const std::string line = text.substr(lf + 1);
    const std::vector<tray_clock::SelectedTimeZone> zones = tray_clock::probe(clock).zones;
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_TRUE(line.starts_with(zones[0].label + ": ")) << line;
    const std::optional<DateTime> tokyo = tray_clock::system_zone_time()("Tokyo Standard Time");
    ASSERT_TRUE(tokyo);
    const datetime::DateTimeFormat format = datetime::DateTimeFormat::from_locale(clock_format::user_locale_name());
    const auto expected = [&](const std::optional<DateTime>& at) {
        return *tray_clock::zone_time_line(zones[0], fake.now, format, [&](std::string_view) { return at; });
    };
    EXPECT_TRUE(line == expected(tokyo_before) || line == expected(tokyo))
        << line << ", read before: " << expected(tokyo_before) << ", after: " << expected(tokyo);
    EXPECT_TRUE(line.ends_with(")")) << "the clock's date is 2024's, Tokyo's is today's: " << line;
}

LRESULT send_setting_change(HWND window, LPARAM text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, text, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

// WM_SETTINGCHANGE "intl" reads the locale's format again; anything else,
// a null lParam and a pointer at nothing change nothing.
TEST_F(ClockTest, RegionalSettingsChangeReformatsAndOtherLParamsDoNothing) {
    build();
    const int reads = fake.format_reads;
    fake.short_time = "HH.mm";
    const wchar_t* others[] = {L"INTL", L"intl2", L"int", L"Policy", L"", L"ImmersiveColorSet"};
    for (const wchar_t* text : others) {
        send_setting_change(window->hwnd(), reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(fake.format_reads, reads) << tlx::to_utf8(text);
    }
    send_setting_change(window->hwnd(), 0);
    EXPECT_EQ(fake.format_reads, reads);
    // Pointers at nothing, sent from another thread as another program
    // could send them.
    for (const std::uintptr_t address : {std::uintptr_t{0x10}, std::uintptr_t{0xFFFF}, std::uintptr_t{0x7FFFFFFE0000},
                                         std::uintptr_t{0xFFFFFFFFFFFFFFFE}}) {
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            send_setting_change(window->hwnd(), static_cast<LPARAM>(address));
            sent = true;
        });
        EXPECT_TRUE(tests::pump_until([&] { return sent.load(); }, 10000));
        sender.join();
        EXPECT_EQ(fake.format_reads, reads) << address;
    }
    // "intl" at the very end of a readable page: five units are read, no more.
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    auto* pages = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_TRUE(pages);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));
    auto* at_edge = reinterpret_cast<wchar_t*>(pages + info.dwPageSize) - 4;
    std::copy_n(L"intl", 4, at_edge);  // no NUL before the page ends
    send_setting_change(window->hwnd(), reinterpret_cast<LPARAM>(at_edge));
    EXPECT_EQ(fake.format_reads, reads);
    EXPECT_EQ(shown_text(), "2:07 PM");

    auto* exact = reinterpret_cast<wchar_t*>(pages + info.dwPageSize) - 5;
    std::copy_n(L"intl", 5, exact);
    send_setting_change(window->hwnd(), reinterpret_cast<LPARAM>(exact));
    EXPECT_EQ(fake.format_reads, reads + 1);
    EXPECT_EQ(shown_text(), "14.07");
    VirtualFree(pages, 0, MEM_RELEASE);
}

// Another program writes the user's short time format and tells every
// window: the clock shows the new format before that program's message
// returns.
TEST_F(ClockTest, FollowsARegionalChangeAnnouncedByAnotherProgram) {
    const std::wstring key = L"Software\\Tallowix tests\\International";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    fake.short_time_key = key;
    build();
    EXPECT_EQ(shown_text(), "2:07 PM");
    const auto helper = tests::HelperProcess::start_serving(
        "setting_change", {"--mode", "intl", "--target", "broadcast", "--key", tlx::to_utf8(key), "--name",
                           "sShortTime", "--value", "HH:mm"});
    ASSERT_TRUE(helper) << helper.error().message;
    EXPECT_EQ(shown_text(), "14:07");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// What other programs send instead of "intl" changes nothing and breaks
// nothing; "intl" still works afterwards.
TEST_F(ClockTest, OtherProgramsSettingChangesThatAreNotIntlChangeNothing) {
    build();
    const int reads = fake.format_reads;
    fake.short_time = "HH.mm";
    auto helper = tests::HelperProcess::start_serving(
        "setting_change",
        {"--mode", "hostile", "--target", std::to_string(reinterpret_cast<std::uintptr_t>(window->hwnd())), "--garbage"});
    ASSERT_TRUE(helper) << helper.error().message;
    EXPECT_EQ(helper->number("sent"), 8u);
    EXPECT_TRUE(tests::pump_until(
        [&] { return WaitForSingleObject(helper->process_handle(), 0) == WAIT_OBJECT_0; }, 30000));
    EXPECT_EQ(fake.format_reads, reads);
    EXPECT_EQ(shown_text(), "2:07 PM");
    ASSERT_TRUE(IsWindow(window->hwnd()));
    send_setting_change(window->hwnd(), reinterpret_cast<LPARAM>(L"intl"));
    EXPECT_EQ(shown_text(), "14.07");
}

TEST(NamesIntl, GuardedReadOfFiveUnits) {
    EXPECT_TRUE(tray_clock::names_intl(reinterpret_cast<std::intptr_t>(L"intl")));
    EXPECT_FALSE(tray_clock::names_intl(reinterpret_cast<std::intptr_t>(L"intl ")));
    EXPECT_FALSE(tray_clock::names_intl(reinterpret_cast<std::intptr_t>(L"Intl")));
    EXPECT_FALSE(tray_clock::names_intl(reinterpret_cast<std::intptr_t>("intl")));  // 8-bit text
    EXPECT_FALSE(tray_clock::names_intl(0));
    EXPECT_FALSE(tray_clock::names_intl(1));
    EXPECT_FALSE(tray_clock::names_intl(-1));
}

// Unloading, and tearing the element down without an Unloaded, release the
// timer, the settings subscription and the hook; loading again starts over.
TEST_F(ClockTest, UnloadAndTearDownReleaseEverything) {
    build();
    const std::size_t hooks = window->state()->hooks.size();
    Element::remove_child(root, clock);
    tests::pump_pending();
    tray_clock::ClockProbe p = tray_clock::probe(clock);
    EXPECT_FALSE(p.loaded);
    EXPECT_FALSE(p.ticking);
    EXPECT_FALSE(p.hooked);
    EXPECT_FALSE(p.subscribed);
    EXPECT_TRUE(fake.timers.empty());
    EXPECT_EQ(window->state()->hooks.size(), hooks - 1);

    Element::add_child(root, clock);
    tests::pump_pending();
    p = tray_clock::probe(clock);
    EXPECT_TRUE(p.loaded && p.ticking && p.hooked && p.subscribed);
    EXPECT_EQ(fake.timers.size(), 1u);

    Element::disconnect_subtree(clock);
    p = tray_clock::probe(clock);
    EXPECT_FALSE(p.loaded || p.ticking || p.hooked || p.subscribed);
    EXPECT_TRUE(fake.timers.empty());
    EXPECT_EQ(window->state()->hooks.size(), hooks - 1);
    // A settings change reaches no clock any more.
    set([](auto& e) { e.set_show_clock(false); });
    EXPECT_TRUE(fake.timers.empty());
}

xaml::EventArgs press(const ElementPtr& source, std::string_view name, std::uint32_t clicks) {
    xaml::EventArgs args;
    args.name = xaml::make_text(name);
    args.source = source;
    args.button = 0;
    args.click_count = clicks;
    return args;
}

// A double click opens the date and time settings whatever the click
// action; a click does nothing (and is not handled) with action 0.
TEST_F(ClockTest, ClicksRunTheirActions) {
    build();
    for (const auto action : {zq_settings::ClockClickOption::DoNothing, zq_settings::ClockClickOption::Calendar}) {
        set([action](auto& e) { e.set_clock_click_action(action); });
        xaml::EventArgs twice = press(clock_text(), "MouseDoubleClick", 2);
        host::bubble(twice);
        EXPECT_TRUE(twice.handled);
    }
    EXPECT_EQ(fake.control_panels, 2);

    set([](auto& e) { e.set_clock_click_action(zq_settings::ClockClickOption::DoNothing); });
    xaml::EventArgs once = press(clock_text(), "MouseLeftButtonDown", 1);
    host::bubble(once);
    EXPECT_FALSE(once.handled);
    EXPECT_EQ(fake.clicks, 1);
    EXPECT_FALSE(calendar::is_open());

    set([](auto& e) { e.set_clock_click_action(zq_settings::ClockClickOption::Calendar); });
    xaml::EventArgs open = press(clock_text(), "MouseLeftButtonDown", 1);
    host::bubble(open);
    EXPECT_TRUE(open.handled);
    EXPECT_TRUE(calendar::is_open());
    xaml::EventArgs close = press(clock_text(), "MouseLeftButtonDown", 1);
    host::bubble(close);
    EXPECT_FALSE(calendar::is_open());
}

}  // namespace

}  // namespace clock_tests
