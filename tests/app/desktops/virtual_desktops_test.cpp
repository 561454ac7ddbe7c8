// Virtual desktops: switching hides the windows of the desktop left (written
// to the journal before they are hidden) and shows those of the desktop
// reached; a switch or move whose journal cannot be written hides nothing;
// windows that refuse to hide stay with the user; the refresh confirms
// shown windows, adopts windows that show themselves and hides placed
// windows again during their grace period.

#include <chrono>

#include "desktops_fixture.h"

#include "support/message_loop.h"

namespace desktops_tests {
namespace {

using virtual_desktops::clamp_desktop_count;

TEST(DesktopCount, ClampedToOneToNine) {
    const std::pair<std::int32_t, std::size_t> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {4, 4}, {9, 9}, {12, 9}};
    for (const auto& [setting, count] : cases) EXPECT_EQ(clamp_desktop_count(setting), count) << setting;
}

// The foreground window's class, for a failure's message.
std::string foreground_class() {
    wchar_t name[64] = {};
    const HWND window = GetForegroundWindow();
    if (!window) return "no window";
    GetClassNameW(window, name, 64);
    return "a \"" + tlx::to_utf8(name) + "\" window";
}

class Switching : public DesktopsTest {
protected:
    void SetUp() override {
        DesktopsTest::SetUp();
        set_settings(true, 4);
        list(a.hwnd());
        list(b.hwnd());
        create();
    }
    OwnWindow a{L"TallowixDesktopsA", L"Window A"};
    OwnWindow b{L"TallowixDesktopsB", L"Window B"};
};

TEST_F(Switching, HidesAfterJournallingAndShowsOnTheWayBack) {
    tests::LogCapture log;
    ASSERT_TRUE(desktops->enabled());
    EXPECT_EQ(desktops->tracked_count(), 2u);
    EXPECT_FALSE(journal_exists());

    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    EXPECT_EQ(desktops->current(), 1u);
    EXPECT_FALSE(a.visible());
    EXPECT_FALSE(b.visible());
    // Each window was in the journal before it was hidden.
    EXPECT_EQ(journalled_at_hide, (std::vector<bool>{true, true}));
    EXPECT_EQ(journalled_windows(), handles({a.hwnd(), b.hwnd()}));
    for (const auto& entry : journal()) {
        const auto identity = virtual_desktops::window_identity(virtual_desktops::window_of(entry));
        ASSERT_TRUE(identity);
        EXPECT_EQ(entry.process_id, identity->process_id);
        EXPECT_EQ(entry.process_start, identity->process_start);
    }
    EXPECT_FALSE(desktops->is_visible_on_current(a.hwnd()));

    ASSERT_TRUE(desktops->switch_to(0, false, nullptr));
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    // Windows of the program's own thread (as its properties window) are
    // shown at once, and that is no refusal.
    std::vector<std::string> complaints;
    for (std::string& line : log.take())
        if (!line.starts_with("Info") && !line.starts_with("Debug")) complaints.push_back(std::move(line));
    EXPECT_EQ(complaints, std::vector<std::string>{});
    // Listed until the refresh has seen them visible.
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_TRUE(desktops->refresh_scheduled());
    refresh_after(250);
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(desktops->refresh_scheduled());
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 0u);
}

TEST_F(Switching, RefusedWhenTheJournalCannotBeWritten) {
    tests::LogCapture log;
    virtual_desktops::set_journal_writes_fail(true);
    EXPECT_FALSE(desktops->switch_to(1, false, nullptr));
    EXPECT_EQ(desktops->current(), 0u);
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_TRUE(journalled_at_hide.empty());
    EXPECT_FALSE(desktops->entry(a.hwnd())->hidden_since);
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "VirtualDesktops: Unable to write the recovery journal: journal writes disabled for a test"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "VirtualDesktops: Not switching to desktop 2: the recovery journal could not be written"),
              texts.end());

    // Moving is refused the same way.
    desktops->move_windows({a.hwnd()}, 2);
    EXPECT_TRUE(a.visible());
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 0u);
    const auto after = log.texts();
    EXPECT_NE(std::find(after.begin(), after.end(),
                        "VirtualDesktops: Not moving windows to desktop 3: the recovery journal could not be written"),
              after.end());

    // Once the journal can be written again the same switch goes through.
    virtual_desktops::set_journal_writes_fail(false);
    EXPECT_TRUE(desktops->switch_to(1, false, nullptr));
    EXPECT_FALSE(a.visible());
}

TEST_F(Switching, RefusalsChangeNothing) {
    struct Case {
        bool enabled;
        std::size_t target;
    };
    for (const Case c : {Case{true, 0}, Case{true, 4}, Case{true, 9}, Case{false, 1}}) {
        if (!c.enabled) set_settings(false, 4);
        EXPECT_FALSE(desktops->switch_to(c.target, false, nullptr)) << c.target;
        EXPECT_EQ(desktops->current(), 0u);
        EXPECT_TRUE(a.visible());
    }
}

TEST_F(Switching, StepsStopAtTheEnds) {
    EXPECT_FALSE(desktops->switch_by(-1, false));
    EXPECT_TRUE(desktops->switch_by(1, false));
    EXPECT_TRUE(desktops->switch_by(1, false));
    EXPECT_TRUE(desktops->switch_by(1, false));
    EXPECT_EQ(desktops->current(), 3u);
    EXPECT_FALSE(desktops->switch_by(1, false));
    EXPECT_TRUE(desktops->switch_by(-1, false));
    EXPECT_EQ(desktops->current(), 2u);
}

TEST_F(Switching, CarryKeepsTheWindowWithTheUser) {
    ASSERT_TRUE(desktops->switch_to(2, true, a.hwnd()));
    EXPECT_TRUE(a.visible());
    EXPECT_FALSE(b.visible());
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 2u);
    EXPECT_EQ(desktops->last_active(2), a.hwnd());
    EXPECT_FALSE(desktops->focus_timer());
    EXPECT_EQ(journalled_windows(), handles({b.hwnd()}));
}

TEST_F(Switching, ShiftCarriesTheForegroundWindow) {
    SetForegroundWindow(b.hwnd());
    ASSERT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == b.hwnd(); }, 20000))
        << "the test window did not take the foreground: " << foreground_class() << " has it";
    ASSERT_TRUE(desktops->switch_by(1, true));
    EXPECT_TRUE(b.visible());
    EXPECT_FALSE(a.visible());
    EXPECT_EQ(desktops->desktop_of_window(b.hwnd()), 1u);
}

TEST_F(Switching, TheLastActiveWindowIsFocusedOnReturn) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    ASSERT_TRUE(desktops->switch_to(0, false, nullptr));
    ASSERT_TRUE(desktops->focus_timer());
    ASSERT_TRUE(tests::pump_until([&] { return !desktops->focus_timer(); }, 10000));
    const HWND focused = GetForegroundWindow();
    ASSERT_TRUE(focused == a.hwnd() || focused == b.hwnd())
        << "the return gave neither window the foreground: " << foreground_class() << " has it";

    // The window last activated on desktop 1 wins over the first one shown.
    const auto other = focused == a.hwnd() ? b.hwnd() : a.hwnd();
    desktops->on_window_activated(tasks->find_window(other));
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    ASSERT_TRUE(desktops->switch_to(0, false, nullptr));
    ASSERT_TRUE(tests::pump_until([&] { return !desktops->focus_timer(); }, 10000));
    EXPECT_EQ(GetForegroundWindow(), other);
}

TEST_F(Switching, AWindowThatRefusesToHideStaysWithTheUser) {
    tests::LogCapture log;
    refuse.insert(b.hwnd());
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    EXPECT_FALSE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_EQ(desktops->desktop_of_window(b.hwnd()), 1u);
    EXPECT_TRUE(desktops->is_visible_on_current(b.hwnd()));
    // Only the window that is really hidden stays listed.
    EXPECT_EQ(journalled_windows(), handles({a.hwnd()}));
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        fmt::format("VirtualDesktops: Window {} refused to be hidden; it stays on the current desktop",
                                    virtual_desktops::handle_value(b.hwnd()))),
              texts.end());

    // Moving it elsewhere leaves it where it is as well.
    desktops->move_windows({b.hwnd()}, 3);
    EXPECT_TRUE(b.visible());
    EXPECT_EQ(desktops->desktop_of_window(b.hwnd()), 1u);
}

TEST_F(Switching, MovingHidesOrShows) {
    desktops->move_windows({a.hwnd()}, 2);
    EXPECT_FALSE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 2u);
    EXPECT_EQ(desktops->window_counts(), (std::vector<std::size_t>{1, 0, 1, 0}));
    EXPECT_EQ(journalled_windows(), handles({a.hwnd()}));

    tests::LogCapture log;
    desktops->move_windows({a.hwnd()}, 0);
    EXPECT_TRUE(a.visible());
    for (const auto& text : log.texts()) EXPECT_FALSE(text.starts_with("VirtualDesktops: Not moving")) << text;
    refresh_after(250);
    EXPECT_FALSE(journal_exists());

    // Gathering brings every window to the current desktop; with all of
    // them there it tells nobody.
    desktops->move_windows({a.hwnd(), b.hwnd()}, 3);
    int told = 0;
    desktops->subscribe([&] { ++told; });
    desktops->gather_windows();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    desktops->gather_windows();
    EXPECT_EQ(told, 1);
}

TEST_F(Switching, TheRefreshReShowsAWindowThatDoesNotAppear) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    ASSERT_TRUE(desktops->switch_to(0, false, nullptr));
    // The window hides itself again before the refresh saw it.
    ShowWindow(a.hwnd(), SW_HIDE);
    refresh_after(250);
    EXPECT_FALSE(a.visible());
    EXPECT_EQ(journalled_windows(), handles({a.hwnd()}));
    refresh_after(800);
    EXPECT_TRUE(a.visible());
    refresh_after(250);
    EXPECT_FALSE(journal_exists());
}

TEST_F(Switching, AHiddenWindowThatShowsItselfJoinsTheCurrentDesktop) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    ShowWindow(a.hwnd(), SW_SHOWNOACTIVATE);
    clock += 1000;
    desktops->schedule_refresh();
    desktops->refresh();
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 0u) << "too early to adopt";
    EXPECT_TRUE(desktops->refresh_scheduled());
    refresh_after(600);
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 1u);
    EXPECT_EQ(journalled_windows(), handles({b.hwnd()}));
}

TEST_F(Switching, ActivationOfAVisibleWindowElsewhereBringsItHere) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    ShowWindow(a.hwnd(), SW_SHOWNOACTIVATE);
    int told = 0;
    desktops->subscribe([&] { ++told; });
    desktops->on_window_activated(tasks->find_window(a.hwnd()));
    EXPECT_EQ(desktops->desktop_of_window(a.hwnd()), 1u);
    EXPECT_EQ(desktops->last_active(1), a.hwnd());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(journalled_windows(), handles({b.hwnd()}));
}

TEST_F(Switching, ClosedWindowsLeaveTheTableAndTheJournal) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    DestroyWindow(b.hwnd());
    desktops->on_windows_changed();
    EXPECT_EQ(desktops->tracked_count(), 1u);
    EXPECT_EQ(journalled_windows(), handles({a.hwnd()}));
}

TEST_F(Switching, TurningTheFeatureOffMakesEveryWindowReachable) {
    ASSERT_TRUE(desktops->switch_to(2, false, nullptr));
    desktops->move_windows({b.hwnd()}, 3);
    set_settings(false, 4);
    EXPECT_FALSE(desktops->enabled());
    EXPECT_EQ(desktops->current(), 0u);
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_TRUE(desktops->is_visible_on_current(a.hwnd()));
    // The journal lists them until the refresh has seen them.
    EXPECT_EQ(journal().size(), 2u);
    refresh_after(250);
    EXPECT_FALSE(journal_exists());
    EXPECT_EQ(desktops->tracked_count(), 0u);
}

// The shell announces a hidden window as gone and a shown one as new, and
// the tasks service keeps a gone window's place for a few seconds only. The
// buttons keep their order however long the windows were on another
// desktop and in whatever order their return is announced, on a switch back
// and when the feature is turned off; a window that came meanwhile stays
// behind them.
TEST_F(Switching, ALongStayElsewhereLeavesTheButtonsInTheirOrder) {
    auto now = std::chrono::steady_clock::now();
    tasks->set_clock([&now] { return now; });
    OwnWindow c{L"TallowixDesktopsC", L"Window C"};
    list(c.hwnd());
    const auto listed = [&] {
        std::vector<HWND> handles;
        for (const auto& window : tasks->windows()) handles.push_back(window->handle());
        return handles;
    };
    ASSERT_EQ(listed(), (std::vector<HWND>{a.hwnd(), b.hwnd(), c.hwnd()}));

    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    for (const HWND gone : {b.hwnd(), c.hwnd(), a.hwnd()}) tasks->remove_window(gone);
    OwnWindow d{L"TallowixDesktopsD", L"Window D"};
    list(d.hwnd());
    now += std::chrono::minutes(1);
    ASSERT_TRUE(desktops->switch_to(0, true, d.hwnd()));
    ASSERT_TRUE(a.visible() && b.visible() && c.visible() && d.visible());
    for (const HWND back : {c.hwnd(), a.hwnd(), b.hwnd()}) list(back);
    EXPECT_EQ(listed(), (std::vector<HWND>{a.hwnd(), b.hwnd(), c.hwnd(), d.hwnd()})) << "after a switch back";
    refresh_after(250);

    ASSERT_TRUE(desktops->switch_to(2, false, nullptr));
    for (const HWND gone : {d.hwnd(), a.hwnd(), c.hwnd(), b.hwnd()}) tasks->remove_window(gone);
    now += std::chrono::minutes(1);
    set_settings(false, 4);
    ASSERT_TRUE(a.visible() && b.visible() && c.visible() && d.visible());
    for (const HWND back : {d.hwnd(), b.hwnd(), c.hwnd(), a.hwnd()}) list(back);
    EXPECT_EQ(listed(), (std::vector<HWND>{a.hwnd(), b.hwnd(), c.hwnd(), d.hwnd()})) << "after the feature went off";
}

TEST_F(Switching, LoweringTheCountBelowTheCurrentDesktop) {
    OwnWindow c{L"TallowixDesktopsC", L"Window C"};
    OwnWindow d{L"TallowixDesktopsD", L"Window D"};
    list(c.hwnd());
    list(d.hwnd());
    desktops->on_windows_changed();
    // a on 0, b on 1, c on 2, d on 3 (current).
    desktops->move_windows({b.hwnd()}, 1);
    desktops->move_windows({c.hwnd()}, 2);
    ASSERT_TRUE(desktops->switch_to(3, true, d.hwnd()));
    ASSERT_TRUE(d.visible());

    set_settings(true, 2);
    EXPECT_EQ(desktops->current(), 1u);
    EXPECT_EQ(desktops->desktop_of_window(d.hwnd()), 1u);
    EXPECT_EQ(desktops->desktop_of_window(c.hwnd()), 1u);
    EXPECT_EQ(desktops->desktop_of_window(b.hwnd()), 1u);
    EXPECT_TRUE(b.visible());
    EXPECT_TRUE(c.visible());
    EXPECT_TRUE(d.visible());
    EXPECT_FALSE(a.visible());
    EXPECT_EQ(desktops->window_counts(), (std::vector<std::size_t>{1, 3}));
    // Every hidden window is one switch away.
    ASSERT_TRUE(desktops->switch_to(0, false, nullptr));
    EXPECT_TRUE(a.visible());
}

TEST_F(Switching, ShutdownShowsEverythingAndLeavesNoJournal) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    ASSERT_TRUE(journal_exists());
    desktops->shutdown();
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_FALSE(journal_exists());
    EXPECT_EQ(desktops->tracked_count(), 0u);
    // The run is over: settings changes and window events do nothing now.
    set_settings(true, 4);
    desktops->on_windows_changed();
    EXPECT_EQ(desktops->tracked_count(), 0u);
}

TEST_F(Switching, TheCrashPathShowsFromTheCopy) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    const auto copy = virtual_desktops::journal_copy();
    ASSERT_EQ(copy.size(), 2u);
    virtual_desktops::show_journaled_windows_now();
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
}

TEST_F(Switching, TheCopyFollowsTheTableEvenWhenTheFileCannotBeWritten) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    virtual_desktops::set_journal_writes_fail(true);
    EXPECT_TRUE(desktops->switch_to(0, false, nullptr));  // showing needs no journal write first
    refresh_after(250);
    EXPECT_TRUE(virtual_desktops::journal_copy().empty());
    EXPECT_EQ(journal().size(), 2u) << "the file keeps what it had";
    virtual_desktops::set_journal_writes_fail(false);
    desktops->update_journal();
    EXPECT_FALSE(journal_exists());
}

TEST_F(Switching, UnchangedJournalIsNotRewrittenUnlessAnotherWriterChangedIt) {
    ASSERT_TRUE(desktops->switch_to(1, false, nullptr));
    const std::uint64_t written = virtual_desktops::journal_generation();
    EXPECT_TRUE(desktops->update_journal());
    EXPECT_EQ(virtual_desktops::journal_generation(), written);
    // A recovery in this process rewrote the file: the next update writes.
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {}).ok());
    EXPECT_TRUE(desktops->update_journal());
    EXPECT_EQ(journalled_windows(), handles({a.hwnd(), b.hwnd()}));
}

TEST_F(DesktopsTest, TheDefaultProgramKeyIsTheLowerCasedImagePath) {
    OwnWindow w{L"TallowixDesktopsKey", L"Key"};
    const auto window = ApplicationWindow::create({}, w.hwnd());
    const auto key = virtual_desktops::default_program_key(*window);
    ASSERT_TRUE(key);
    std::string expected = window->process_path();
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    EXPECT_EQ(*key, expected);
    EXPECT_NE(key->find("tests_app.exe"), std::string::npos);
}

}  // namespace
}  // namespace desktops_tests
