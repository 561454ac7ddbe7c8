// Where windows go: a program's rule in `DesktopRules`, then the remembered
// layout, else the current desktop; a new window placed elsewhere is hidden
// at once (journalled first) and hidden again while it shows itself during
// its grace period; the rule written from a task button's menu moves the
// program's windows; "desktops.txt" carries the layout across runs; the
// start-up shows what a previous session left hidden.

#include "desktops_fixture.h"

#include "app/desktops/desktop_menu.h"
#include "app/desktops/layout_file.h"

namespace desktops_tests {
namespace {

using virtual_desktops::desktop_rule_in;
using virtual_desktops::LayoutEntry;

// Each rule reads "desktop|program". Only a rule whose program equals the key exactly (case
// counts: "2|P" misses "p") and whose number parses is used. A leading plus is allowed, as in
// "+1|p" giving 1. A bare sign, an empty or overflowing number, a third field, or no bar at all
// makes the rule count for nothing, so a later rule can still win.
TEST(DesktopRules, FirstRuleWithANumberWins) {
    struct Case {
        std::vector<std::string> rules;
        // An empty optional means no rule applies to the program.
        std::optional<std::uint64_t> desktop;
    };
    const Case cases[] = {
        {{"2|p"}, 2},
        {{"x|p", "3|p"}, 3},
        {{"+|p", "-|p", "|p", "+1|p"}, 1},
        {{"1|q", "2|P"}, std::nullopt},
        {{"18446744073709551616|p", "4|p"}, 4},
        {{"5|p|x", "6|p"}, 6},
        {{"7"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_rule_in(c.rules, "p"), c.desktop) << testing::PrintToString(c.rules);
}

// The last argument allows the fallback. Without it, only an entry with the same title is removed.
// With it, an entry of the program with any title goes: here {"p", "one", 1}, after "three" went
// by title. Once the program has no entries left, even the fallback reports false.
TEST(LayoutEntries, RemovingTakesTheTitleFirstThenAnyOfTheProgramWithFallback) {
    std::vector<LayoutEntry> layout{{"p", "one", 1}, {"q", "two", 2}, {"p", "three", 3}};
    EXPECT_TRUE(virtual_desktops::remove_layout_entry(layout, "p", "three", false));
    EXPECT_EQ(layout, (std::vector<LayoutEntry>{{"p", "one", 1}, {"q", "two", 2}}));
    EXPECT_FALSE(virtual_desktops::remove_layout_entry(layout, "p", "four", false));
    EXPECT_TRUE(virtual_desktops::remove_layout_entry(layout, "p", "four", true));
    EXPECT_EQ(layout, (std::vector<LayoutEntry>{{"q", "two", 2}}));
    EXPECT_FALSE(virtual_desktops::remove_layout_entry(layout, "p", "", true));
}

class Placement : public DesktopsTest {};

// Desktops are counted from 0, the current one. The rule sends the ruled program's windows to
// index 2 of four. The window must already be in the journal when it is hidden, so that a crash
// cannot leave it hidden with no record.
TEST_F(Placement, ANewWindowOfARuledProgramIsHiddenAtOnce) {
    set_settings(true, 4, {"2|tallowixdesktopsruled"});
    OwnWindow home{L"TallowixDesktopsHome", L"Home"};
    list(home.hwnd());
    create();

    OwnWindow ruled{L"TallowixDesktopsRuled", L"Ruled"};
    list(ruled.hwnd());  // the tasks service announces it
    EXPECT_FALSE(ruled.visible());
    EXPECT_TRUE(home.visible());
    EXPECT_EQ(desktops->desktop_of_window(ruled.hwnd()), 2u);
    EXPECT_EQ(journalled_at_hide, std::vector<bool>{true});
    EXPECT_EQ(journalled_windows(), handles({ruled.hwnd()}));

    // During its grace period it is hidden again whenever it shows itself.
    ShowWindow(ruled.hwnd(), SW_SHOWNOACTIVATE);
    // Two seconds into the grace period the window's own showing is undone, and so is an
    // activation.
    refresh_after(2000);
    EXPECT_FALSE(ruled.visible());
    ShowWindow(ruled.hwnd(), SW_SHOWNOACTIVATE);
    desktops->on_window_activated(tasks->find_window(ruled.hwnd()));
    EXPECT_FALSE(ruled.visible());
    EXPECT_EQ(desktops->desktop_of_window(ruled.hwnd()), 2u);

    // After it, a window that shows itself joins the user.
    refresh_after(7900);
    ShowWindow(ruled.hwnd(), SW_SHOWNOACTIVATE);
    refresh_after(0);
    EXPECT_FALSE(ruled.visible()) << "still within its ten seconds";
    ShowWindow(ruled.hwnd(), SW_SHOWNOACTIVATE);
    refresh_after(100);
    EXPECT_EQ(desktops->desktop_of_window(ruled.hwnd()), 0u);
    EXPECT_TRUE(ruled.visible());
    EXPECT_FALSE(journal_exists());
}

// With two desktops the last index is 1, so rule 2 is clamped to it rather than dropped.
TEST_F(Placement, ARuleBeyondTheLastDesktopGoesToTheLast) {
    set_settings(true, 2, {"2|tallowixdesktopsruled"});
    OwnWindow ruled{L"TallowixDesktopsRuled", L"Ruled"};
    list(ruled.hwnd());
    create();
    EXPECT_EQ(desktops->desktop_of_window(ruled.hwnd()), 1u);
    EXPECT_FALSE(ruled.visible());
}

// A window is hidden only after it has been journalled. When the journal write fails, it stays
// visible on the current desktop.
TEST_F(Placement, APlacementThatCannotBeJournalledStaysVisible) {
    set_settings(true, 4, {"1|tallowixdesktopsruled"});
    create();
    virtual_desktops::set_journal_writes_fail(true);
    OwnWindow ruled{L"TallowixDesktopsRuled", L"Ruled"};
    list(ruled.hwnd());
    EXPECT_TRUE(ruled.visible());
    EXPECT_EQ(desktops->desktop_of_window(ruled.hwnd()), 0u);
}

// A tag from the task button's menu acts on the given windows and program key. "rule:N" appends a
// rule and moves every window of that program, not only the button's window. Other programs'
// windows stay put.
TEST_F(Placement, AlwaysOpenOnWritesTheRuleAndMovesTheProgramsWindows) {
    set_settings(true, 4, {"1|tallowixdesktopsruled", "3|other"});
    OwnWindow first{L"TallowixDesktopsMenu", L"First"};
    OwnWindow second{L"TallowixDesktopsMenu", L"Second"};
    OwnWindow stranger{L"TallowixDesktopsOther", L"Stranger"};
    for (HWND w : {first.hwnd(), second.hwnd(), stranger.hwnd()}) list(w);
    create();

    virtual_desktops::run_desktop_menu_tag(*desktops, "rule:2", {first.hwnd()}, "tallowixdesktopsmenu");
    EXPECT_EQ(zq_settings::get().desktop_rules,
              (std::vector<std::string>{"1|tallowixdesktopsruled", "3|other", "2|tallowixdesktopsmenu"}));
    EXPECT_FALSE(first.visible());
    EXPECT_FALSE(second.visible());
    EXPECT_TRUE(stranger.visible());
    EXPECT_EQ(desktops->desktop_of_window(second.hwnd()), 2u);

    // A new rule replaces the old one; "rule:-" removes it and moves nothing.
    virtual_desktops::run_desktop_menu_tag(*desktops, "rule:3", {first.hwnd()}, "tallowixdesktopsmenu");
    // The program's earlier rule is replaced rather than added a second time, and the windows
    // follow to 3. Removing the rule then leaves them where they are.
    EXPECT_EQ(zq_settings::get().desktop_rules,
              (std::vector<std::string>{"1|tallowixdesktopsruled", "3|other", "3|tallowixdesktopsmenu"}));
    EXPECT_EQ(desktops->desktop_of_window(first.hwnd()), 3u);
    virtual_desktops::run_desktop_menu_tag(*desktops, "rule:-", {first.hwnd()}, "tallowixdesktopsmenu");
    EXPECT_EQ(zq_settings::get().desktop_rules, (std::vector<std::string>{"1|tallowixdesktopsruled", "3|other"}));
    EXPECT_EQ(desktops->desktop_of_window(first.hwnd()), 3u);

    // "Move to" moves the button's windows only; other Tags do nothing.
    virtual_desktops::run_desktop_menu_tag(*desktops, "move:0", {first.hwnd()}, "tallowixdesktopsmenu");
    EXPECT_TRUE(first.visible());
    EXPECT_FALSE(second.visible());
    // A tag that is malformed, uses an unknown verb, or gives a negative desktop changes neither
    // the window nor the rules.
    for (const char* tag : {"move:x", "move:", "moves:1", "rule1", "", "move:-1"})
        virtual_desktops::run_desktop_menu_tag(*desktops, tag, {first.hwnd()}, "tallowixdesktopsmenu");
    EXPECT_EQ(desktops->desktop_of_window(first.hwnd()), 0u);
    EXPECT_EQ(zq_settings::get().desktop_rules, (std::vector<std::string>{"1|tallowixdesktopsruled", "3|other"}));
}

// Headers count from 1 and carry a mnemonic, while tags keep the index from 0. The desktop the
// window is on (1) is disabled. The rule items start with "Any Desktop", so rule 2 checks item 3,
// and no rule checks item 0.
TEST_F(Placement, TheMenuItemsMarkTheWindowsDesktopAndTheRule) {
    const auto move = virtual_desktops::move_menu_items(4, 1);
    ASSERT_EQ(move.size(), 4u);
    EXPECT_EQ(move[0].header, "Desktop _1");
    EXPECT_EQ(move[1].tag, "move:1");
    EXPECT_FALSE(move[1].enabled);
    EXPECT_TRUE(move[0].enabled && move[2].enabled && move[3].enabled);

    const auto rules = virtual_desktops::rule_menu_items(4, 2);
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].header, "_Any Desktop");
    EXPECT_EQ(rules[0].tag, "rule:-");
    int checked = 0;
    for (const auto& item : rules) checked += item.checked ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(rules[3].checked);
    EXPECT_TRUE(virtual_desktops::rule_menu_items(4, std::nullopt)[0].checked);
}

// Each move rewrites "desktops.txt" as "desktop, tab, key, tab, title" lines joined by CRLF, with
// no line break at the end.
TEST_F(Placement, TheLayoutBringsWindowsBackToTheirDesktops) {
    set_settings(true, 4);
    OwnWindow editor{L"TallowixDesktopsEditor", L"notes.txt - Editor"};
    OwnWindow other{L"TallowixDesktopsEditor", L"todo.txt - Editor"};
    list(editor.hwnd());
    list(other.hwnd());
    create();
    desktops->move_windows({editor.hwnd()}, 2);
    desktops->move_windows({other.hwnd()}, 1);
    const std::string saved = tests::read_file(virtual_desktops::layout_path(dir.path()));
    EXPECT_NE(saved.find("2\ttallowixdesktopseditor\tnotes.txt - Editor"), std::string::npos) << saved;
    EXPECT_NE(saved.find("1\ttallowixdesktopseditor\ttodo.txt - Editor"), std::string::npos) << saved;
    EXPECT_EQ(saved.find('\n'), saved.find("\r\n") + 1);
    EXPECT_NE(saved.back(), '\n');

    // The next run: both windows are still open and go back by title.
    desktops->shutdown();
    desktops.reset();
    ASSERT_TRUE(editor.visible());
    create();
    EXPECT_EQ(desktops->desktop_of_window(editor.hwnd()), 2u);
    EXPECT_EQ(desktops->desktop_of_window(other.hwnd()), 1u);
    EXPECT_FALSE(editor.visible());
    EXPECT_TRUE(desktops->layout().empty());
}

// The program's two lines name different desktops and neither title matches, so the new window
// stays on desktop 0 and both entries remain.
TEST_F(Placement, DisagreeingLinesOfAProgramLeaveAStrangerOnTheCurrentDesktop) {
    ASSERT_TRUE(tests::write_file(virtual_desktops::layout_path(dir.path()),
                                  "1\ttallowixdesktopseditor\tone\r\n3\ttallowixdesktopseditor\ttwo"));
    set_settings(true, 4);
    create();
    OwnWindow stranger{L"TallowixDesktopsEditor", L"three"};
    list(stranger.hwnd());
    EXPECT_EQ(desktops->desktop_of_window(stranger.hwnd()), 0u);
    EXPECT_EQ(desktops->layout().size(), 2u);

    // Agreeing lines give their desktop to any window of the program.
    set_settings(false, 4);
    ASSERT_TRUE(tests::write_file(virtual_desktops::layout_path(dir.path()),
                                  "3\ttallowixdesktopseditor\tone\r\n3\ttallowixdesktopseditor\ttwo\r\n"
                                  "3\ttallowixdesktopseditor\tfive"));
    set_settings(true, 4);
    OwnWindow late{L"TallowixDesktopsEditor", L"four"};
    list(late.hwnd());
    EXPECT_EQ(desktops->desktop_of_window(late.hwnd()), 3u);
}

// Three failing writes produce a single log line. The move itself still succeeds.
TEST_F(Placement, LayoutWriteFailuresAreLoggedOnce) {
    set_settings(true, 4);
    OwnWindow w{L"TallowixDesktopsEditor", L"notes"};
    list(w.hwnd());
    create();
    // A folder where the temporary file should be makes every write fail.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("desktops.txt.tmp")).c_str(), nullptr));
    tests::LogCapture log;
    desktops->move_windows({w.hwnd()}, 1);
    desktops->move_windows({w.hwnd()}, 2);
    desktops->move_windows({w.hwnd()}, 3);
    int logged = 0;
    for (const auto& text : log.texts())
        if (text.starts_with("VirtualDesktops: Unable to save the desktop layout: ")) ++logged;
    EXPECT_EQ(logged, 1);
    EXPECT_FALSE(w.visible()) << "the layout is no reason to refuse";
}

// The fourth setting turns remembering off. The file's line is not applied, and the move leaves
// the file untouched.
TEST_F(Placement, WithRememberingOffTheFileIsNeitherReadNorWritten) {
    ASSERT_TRUE(tests::write_file(virtual_desktops::layout_path(dir.path()), "2\ttallowixdesktopseditor\tnotes"));
    set_settings(true, 4, {}, false);
    OwnWindow w{L"TallowixDesktopsEditor", L"notes"};
    list(w.hwnd());
    create();
    EXPECT_EQ(desktops->desktop_of_window(w.hwnd()), 0u);
    desktops->move_windows({w.hwnd()}, 1);
    EXPECT_EQ(tests::read_file(virtual_desktops::layout_path(dir.path())), "2\ttallowixdesktopseditor\tnotes");
}

// The windows start hidden and are journalled as a crashed session would have left them. The start
// shows them even with desktops turned off.
TEST_F(Placement, StartUpShowsWhatAPreviousSessionHid) {
    OwnWindow a{L"TallowixDesktopsA", L"A", false};
    OwnWindow b{L"TallowixDesktopsB", L"B", false};
    std::vector<virtual_desktops::JournalEntry> entries;
    for (HWND w : {a.hwnd(), b.hwnd()}) {
        const auto identity = virtual_desktops::window_identity(w);
        ASSERT_TRUE(identity);
        entries.push_back({virtual_desktops::handle_value(w), identity->process_id, identity->process_start,
                           virtual_desktops::window_class(w)});
    }
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), entries).ok());
    set_settings(false, 4);
    tests::LogCapture log;
    create();
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "VirtualDesktops: Still showing 2 window(s) a previous session hid"),
              texts.end());
    // Right after the start the journal still lists both windows. A refresh 250 ms later finds
    // them visible, deletes the journal and schedules nothing further.
    EXPECT_EQ(journal().size(), 2u);
    refresh_after(250);
    EXPECT_FALSE(journal_exists());
    EXPECT_FALSE(desktops->refresh_scheduled());
}

}  // namespace
}  // namespace desktops_tests
