// The usability scenario: its report texts, the folder it makes for itself
// (removed only when it made it, links inside never followed), the whole
// walk on a real bar of the test's thread with time in the test's hands,
// and a real run of Tallowix.exe with a stand-in Character Map.

#include <windows.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/tallowix_run.h"
#include "../taskbar_keys/keyboard_mode_fixture.h"
#include "../tasks/task_test_support.h"
#include "app/clock/clock.h"
#include "app/clock/time_zone_labels.h"
#include "app/desktops/virtual_desktops.h"
#include "app/presentation/time_zones.h"
#include "app/properties/properties_search.h"
#include "app/properties/properties_window.h"
#include "app/selftest/harness.h"
#include "app/selftest/usability.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/folder_links.h"
#include "support/temp_dir.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/property_ids.h"
#include "manual_timers.h"

namespace usability_tests {

using tallowix_run::ScopedVariable;

std::string report_lines_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(UsabilityTexts, DebugFormsOfTextsOptionalsAndLists) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Tasks 2/5 focused true", R"("Tasks 2/5 focused true")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\Temp", R"("C:\\Temp")"},
        {"a\nb\r\tc", R"("a\nb\r\tc")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"bell\x07", R"("bell\u{7}")"},
        {"Zürich", "\"Zürich\""},
    };
    for (const auto& c : cases) EXPECT_EQ(group_test::debug_text(c.text), c.shown) << c.shown;
    EXPECT_EQ(group_test::debug_optional(std::string("Tray 1/1 focused true")), R"(Some("Tray 1/1 focused true"))");
    EXPECT_EQ(group_test::debug_optional(std::string("0")), R"(Some("0"))");
    EXPECT_EQ(group_test::debug_optional(std::nullopt), "None");
    EXPECT_EQ(group_test::number_list({1, 0, 2}), "[1, 0, 2]");
    EXPECT_EQ(group_test::number_list({3}), "[3]");
    EXPECT_EQ(group_test::number_list({}), "[]");
}

TEST(UsabilityTexts, TheFolderIsTheTemporaryFolderWithTheProcessId) {
    // The temporary folder as the system gives it, without its backslash.
    wchar_t buffer[MAX_PATH + 2] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, buffer), 0u);
    std::string temp = tlx::to_utf8(buffer);
    while (temp.ends_with("\\")) temp.pop_back();
    EXPECT_EQ(group_test::temp_folder(), temp);
    EXPECT_EQ(group_test::usability_folder_path(),
              temp + "\\tallowin-folder-test-" + std::to_string(GetCurrentProcessId()));
}

// ---- links ----

// Writes the file, making its folder first.
bool put(const std::string& path, std::string_view text) {
    return files::create_folders(files::parent_folder(path)) && tests::write_file(path, text);
}

class OwnFolders : public testing::Test {
protected:
    tests::TempDir dir;
    tests::TempDir elsewhere;
    void SetUp() override { ASSERT_TRUE(put(elsewhere.file("precious\\keep.txt"), "keep")); }
};

TEST_F(OwnFolders, AFolderMadeHereGoesWithItsContentButNotWhatALinkInsideLeadsTo) {
    const group_test::OwnFolder folder = group_test::make_own_folder(dir.file("made\\deeper\\tallowin-test"));
    ASSERT_TRUE(folder.made) << "missing parents are made too";
    const std::string note = paths::join(folder.path, "note.txt"), inner = paths::join(folder.path, "sub\\inner.txt");
    ASSERT_TRUE(tests::write_file(note, "test"));
    ASSERT_TRUE(put(inner, "test"));
    SetFileAttributesW(tlx::to_wide(note).c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string link = paths::join(folder.path, "sub\\Linked");
    const tests::MadeLink made = tests::link_folder(link, elsewhere.file("precious"));
    if (made.kind == tests::LinkKind::none) GTEST_SKIP() << made.why_none;

    group_test::remove_own_folder(folder);
    EXPECT_EQ(tests::read_file(elsewhere.file("precious\\keep.txt")), "keep") << "what the link leads to stays";
    EXPECT_TRUE(tests::file_exists(dir.file("made\\deeper"))) << "only the folder itself goes";
    if (made.kind == tests::LinkKind::windows) {
        EXPECT_FALSE(tests::file_exists(folder.path));
    } else {
        // Wine cannot remove a Unix link through Windows' calls: it alone is left.
        EXPECT_FALSE(tests::file_exists(note));
        EXPECT_FALSE(tests::file_exists(inner));
        EXPECT_TRUE(tests::file_exists(link));
        tests::drop_link(link);
        group_test::remove_own_folder(folder);
        EXPECT_FALSE(tests::file_exists(folder.path));
    }
}

TEST_F(OwnFolders, AFolderThatWasThereIsLeftAlone) {
    ASSERT_TRUE(put(dir.file("there\\mine.txt"), "mine"));
    const group_test::OwnFolder folder = group_test::make_own_folder(dir.file("there"));
    EXPECT_FALSE(folder.made);
    group_test::remove_own_folder(folder);
    EXPECT_EQ(tests::read_file(dir.file("there\\mine.txt")), "mine");
}

TEST_F(OwnFolders, ALinkInThePlaceOfTheFolderGoesAsALink) {
    // The scenario made the folder; something put a link in its place
    // before the end. What the link leads to stays.
    const group_test::OwnFolder folder = group_test::make_own_folder(dir.file("swapped"));
    ASSERT_TRUE(folder.made);
    ASSERT_TRUE(RemoveDirectoryW(tlx::to_wide(folder.path).c_str()));
    const tests::MadeLink made = tests::link_folder(folder.path, elsewhere.file("precious"));
    if (made.kind == tests::LinkKind::none) GTEST_SKIP() << made.why_none;
    group_test::remove_own_folder(folder);
    EXPECT_EQ(tests::read_file(elsewhere.file("precious\\keep.txt")), "keep");
    if (made.kind == tests::LinkKind::windows) EXPECT_FALSE(tests::file_exists(folder.path));
    tests::drop_link(folder.path);
}

// ---- the walk on a real bar ----

std::vector<std::string> lines_in(const std::string& path) {
    return tallowix_run::lines_of(tests::read_file(path));
}

class UsabilityWalk : public keyboard_mode_tests::KeyboardMode {
protected:
    void SetUp() override {
        KeyboardMode::SetUp();
        if (HasFatalFailure()) return;
        tray_clock::register_type();
        charmap = tests::start_program(programs.copy("charmap"), 1);
        ASSERT_EQ(charmap.windows.size(), 1u);
        ASSERT_TRUE(charmap.windows[0]);
    }

    void TearDown() override {
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
        if (services && services->virtual_desktops) {
            services->virtual_desktops->shutdown();
            services->virtual_desktops.reset();
        }
        group_test::clear_report_file_for_tests();
        group_test::remove_tree_without_following_links(group_test::usability_folder_path());
        charmap = {};
        KeyboardMode::TearDown();
    }

    // One pass of the message loop's work: the bars and the open popups
    // laid out and drawn, as the waits between the steps give them.
    void settle_all() {
        settle();
        for (const auto& [content, window] : popup::open_popups()) host::HostWindow::update(window);
        tests::pump_pending();
    }

    // The program's virtual desktops over the bar's windows; hiding and
    // showing are done at once, so the report sees their outcome.
    void make_desktops() {
        virtual_desktops::VirtualDesktops::Options options;
        options.data_folder = desktops_dir.path();
        options.show_async = [](HWND window, int command) {
            ShowWindow(window, command);
            return true;
        };
        services->virtual_desktops = virtual_desktops::VirtualDesktops::create(services->tasks, options);
    }

    tests::HelperPrograms programs;
    tests::Program charmap;
    tests::TempDir out;
    tests::TempDir desktops_dir;
};

// What the user had before, and what the walk finds: with the program's
// virtual desktops off or on, and with the test folder made by the
// scenario (a junction inside) or there before it (somebody else's).
TEST_F(UsabilityWalk, EveryStepReportsAndTheUsersSettingsFilesAndWindowsComeBack) {
    const struct {
        const char* label;
        bool desktops_on;
        bool folder_there;
    } cases[] = {{"desktops off, own folder", false, false}, {"desktops on, folder there before", true, true}};
    const std::vector<HWND> listed{window(1), window(2), charmap.windows[0]};
    const std::shared_ptr<taskbar::Taskbar> bar = open_managed(listed);
    ASSERT_TRUE(bar);
    const RECT bar_rect = tallowix_run::rect_of((*bar->host_if_any())->hwnd());
    const std::pair<std::uint32_t, std::uint32_t> bar_size{bar_rect.right - bar_rect.left,
                                                           bar_rect.bottom - bar_rect.top};
    const std::string folder = group_test::usability_folder_path();
    tests::TempDir user_folder;
    tests::TempDir precious;
    ASSERT_TRUE(tests::write_file(precious.file("keep.txt"), "keep"));

    // The label the tooltip gives Tokyo's zone, when the system knows it.
    std::optional<std::string> tokyo;
    for (const auto& zone : datetime::time_zones())
        if (zone.key_name == "Tokyo Standard Time") tokyo = tray_clock::zone_label(zone.display_name);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        edit([&](zq_settings::SettingsEdit& e) {
            e.set_clock_time_zone1("");
            e.set_folder_toolbar_path(user_folder.path());
            e.set_enable_virtual_desktops(c.desktops_on);
            e.set_virtual_desktop_count(3);
        });
        make_desktops();
        ASSERT_TRUE(settle_until([&] { return buttons(bar).size() == listed.size(); }));
        if (c.folder_there) ASSERT_TRUE(put(paths::join(folder, "mine.txt"), "mine"));
        const std::string name = out.file(std::string("r") + (c.desktops_on ? "2" : "1"));
        ASSERT_TRUE(tests::write_file(name + "-use-report.txt", "from an earlier run\n"));

        std::vector<std::pair<std::string, bool>> desktop_commits;
        const auto token = zq_settings::subscribe([&](zq_settings::SettingId id) {
            if (id == zq_settings::SettingId::EnableVirtualDesktops)
                desktop_commits.emplace_back("desktops", zq_settings::get().enable_virtual_desktops);
        });
        selftest_tests::ManualTimers timers;
        group_test::run_usability(name, manager);
        tests::MadeLink link;
        const std::string link_path = paths::join(folder, "Linked");
        while (timers.fire()) {
            settle_all();
            // Once the folder is the scenario's and shown, a junction in it
            // leads to a folder that must outlive the walk.
            if (timers.delays.size() == 9 && !c.folder_there) {
                link = tests::link_folder(link_path, precious.path());
            }
        }
        zq_settings::unsubscribe(token);
        // The steps after the desktops' move and gathering wait for the
        // window's hiding and showing, which are done at once here.
        EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{300, 400, 100, 500, 400, 200, 300, 500, 200, 500, 500,
                                                             300, 200, 800, 0, 0, 300, 500, 400, 1500}));

        const std::vector<std::string> lines = lines_in(name + "-use-report.txt");
        const std::string text = report_lines_text(lines);
        ASSERT_EQ(lines.size(), 19u) << text;
        EXPECT_EQ(lines[0], R"(keys: Win+T -> Some("Tasks 1/3 focused true"))");
        EXPECT_EQ(lines[1], R"(keys: Right -> Some("Tasks 2/3 focused true"))");
        EXPECT_EQ(lines[2], R"(keys: End -> Some("Tasks 3/3 focused true"))");
        // The menu key opened the last button's menu and ended the mode.
        EXPECT_EQ(lines[3], "keys: Menu key -> mode None, menu open true");
        // The tray has no icon here: the clock is its only item.
        EXPECT_EQ(lines[4], R"(keys: Win+B -> Some("Tray 1/1 focused true"))");
        EXPECT_EQ(lines[5], R"(keys: Down -> Some("Tray 1/1 focused true"))");
        EXPECT_EQ(lines[6], "keys: Esc -> None");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[7], m, std::regex(R"re(clock: tooltip text "(.*)")re"))) << lines[7];
        if (tokyo) EXPECT_NE(m[1].str().find("\\n" + *tokyo), std::string::npos) << "Tokyo's line: " << *tokyo;
        EXPECT_EQ(lines[8], "clock: calendar open true");
        EXPECT_EQ(lines[9], "clock: calendar closed true");
        const std::string folder_name = "tallowin-folder-test-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(std::regex_match(
            lines[10], m, std::regex(R"(folder: button "Visible", label Some\(")" + folder_name + R"([^"]*"\), width (\d+))")))
            << lines[10];
        EXPECT_GT(std::stoi(m[1].str()), 0);
        // One line per button, by its window's title; the helper programs
        // have no recent documents.
        EXPECT_EQ(lines[11], R"(recent: "w1": Collapsed 0 items)");
        EXPECT_EQ(lines[12], R"(recent: "w2": Collapsed 0 items)");
        EXPECT_EQ(lines[13], R"(recent: "w1": Collapsed 0 items)");
        EXPECT_EQ(lines[14], "desktops: Ctrl+Win+Left on the first desktop switched false (current 1)");
        EXPECT_EQ(lines[15], "desktops: Character Map moved to desktop Some(2), hidden true");
        EXPECT_EQ(lines[16], "desktops: after Show All Windows: Character Map on Some(1), visible true, counts [3, 0, 0]");
        ASSERT_TRUE(std::regex_match(lines[17], m, std::regex(R"re(find: "time zones" shows tab Some\("(\d+)"\))re")))
            << lines[17];
        // The popup count lines of the menus and the calendar are counted too.
        EXPECT_EQ(lines[18], "done (21 lines before)");

        // The search shows its tab and marks what it found there.
        const auto window = properties_window::open_window();
        ASSERT_TRUE(window) << "the properties window stays open";
        const auto found = properties_search::highlighted();
        EXPECT_FALSE(found.empty());
        const auto tabs = group_test::find_first(window->root, group_test::is_tab_control);
        ASSERT_TRUE(tabs);
        EXPECT_EQ(xaml::Element::get_value(tabs, xaml::PropertyIds::get().selector_selected_index).to_text(), m[1].str());

        // Pictures: the bar at its window's size, each popup, the window.
        for (const char* suffix : {"-grp-keys-focus.png", "-grp-keys-tray.png", "-grp-folder-bar.png"})
            EXPECT_EQ(tests::png_size(name + suffix), std::optional(bar_size)) << suffix;
        // (The menu key's menu may have closed again by its capture.)
        for (const char* step : {"calendar", "folder-menu"}) {
            EXPECT_TRUE(tests::png_size(name + "-grp-" + step + "-0.png")) << step;
            EXPECT_FALSE(tests::read_file(name + "-grp-" + step + "-0.txt").empty()) << step;
        }
        EXPECT_TRUE(tests::png_size(name + "-use-props.png"));
        EXPECT_EQ(tests::read_file(name + "-use-props.txt").rfind("Tallowin.PropertiesWindow", 0), 0u);

        // The user's settings are back; the desktops went the scenario's way in
        // between: on for the walk, off after it.
        const zq_settings::Settings after = zq_settings::get();
        EXPECT_EQ(after.clock_time_zone1, "");
        EXPECT_EQ(after.folder_toolbar_path, user_folder.path());
        EXPECT_EQ(after.enable_virtual_desktops, c.desktops_on);
        using Commits = std::vector<std::pair<std::string, bool>>;
        const Commits expected_commits = c.desktops_on ? Commits{{"desktops", false}, {"desktops", true}}
                                                       : Commits{{"desktops", true}, {"desktops", false}};
        EXPECT_EQ(desktop_commits, expected_commits);

        // No window is left hidden, and the bar takes no menu as open.
        EXPECT_TRUE(IsWindowVisible(charmap.windows[0]));
        EXPECT_FALSE(bar->context_menu_open) << "a menu that never opened keeps the bar shown";

        if (c.folder_there) {
            EXPECT_EQ(tests::read_file(paths::join(folder, "mine.txt")), "mine");
            EXPECT_FALSE(tests::file_exists(paths::join(folder, "First note.txt")));
            ASSERT_TRUE(group_test::remove_tree_without_following_links(folder));
        } else {
            // The notes go with the folder; what the link inside leads to stays.
            EXPECT_EQ(tests::read_file(precious.file("keep.txt")), "keep");
            EXPECT_FALSE(tests::file_exists(paths::join(folder, "First note.txt")));
            if (link.kind == tests::LinkKind::unix_link) {
                // Wine cannot remove a Unix link through Windows' calls.
                tests::drop_link(link_path);
                EXPECT_TRUE(group_test::remove_tree_without_following_links(folder));
            }
            if (link.kind == tests::LinkKind::none) std::printf("no link inside the folder: %s\n", link.why_none.c_str());
            EXPECT_FALSE(tests::file_exists(folder)) << "left: " << ::testing::PrintToString(tests::names_in(folder));
        }
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
        services->virtual_desktops->shutdown();
        services->virtual_desktops.reset();
        group_test::clear_report_file_for_tests();
    }
}

// ---- the real program ----

// Tallowix.exe with the scenario and a stand-in Character Map: the report's
// lines, the user's settings as they were, no window left hidden and no
// folder left in %TEMP%.
TEST(UsabilityRun, TheProgramWalksTheStepsAndLeavesTheUsersThingsAsTheyWere) {
    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data"), out = dir.file("out"), trace = dir.file("trace.txt");
    const std::string own_folder = dir.file("own toolbar");
    for (const std::string& folder : {data, out, own_folder}) ASSERT_TRUE(files::create_folders(folder));
    const ScopedVariable trace_variable(L"TALLOWIN_TRACE", trace);
    const ScopedVariable usability(L"TALLOWIN_TEST_USABILITY", "");

    // The program hears of the windows of the test's own programs only.
    tests::HelperPrograms programs;
    auto stand_in = tests::HelperProcess::start("shell_stand_in", {"--watch", "--only-under", programs.folder().path()});
    ASSERT_TRUE(stand_in) << stand_in.error().message;
    auto charmap = tests::TaskWindows::start({"name=c1;title=Character Map"}, programs.copy("charmap"));
    ASSERT_TRUE(charmap);
    const HWND charmap_window = charmap->window("c1");
    ASSERT_TRUE(IsWindowVisible(charmap_window));

    nlohmann::json settings = {{"Theme", "System"},         {"Language", "English"},
                               {"Edge", 3},                 {"ClockTimeZone1", ""},
                               {"FolderToolbarPath", own_folder}, {"EnableVirtualDesktops", false}};
    ASSERT_TRUE(tests::write_file(paths::join(data, "settings.json"), settings.dump(2)));
    // Wine gives out small process ids again: a folder of an earlier run
    // under the same name is somebody else's, and stays.
    std::set<std::string> folders_before;
    for (const std::string& name : tests::names_in(group_test::temp_folder(), "tallowin-folder-test-*"))
        folders_before.insert(name);
    // The run ends by itself once its scenario is done.
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--data-dir", data, "--exit-after",
                                                                    tallowix_run::guard, "--snapshot",
                                                                    paths::join(out, "r")});
    ASSERT_TRUE(run) << run.error().message;
    const std::uint32_t pid = run->pid();
    const auto code = tallowix_run::wait_end(*run, "the usability report", data, 240000);
    if (code != std::optional<std::uint32_t>(0))
        FAIL() << "exit code " << (code ? std::to_string(*code) : "none") << "\n" << tallowix_run::log_of(data);

    const std::vector<std::string> all_lines = lines_in(paths::join(out, "r-use-report.txt"));
    const std::string text = report_lines_text(all_lines);
    // The bar also lists windows other tests on the same display have open
    // (it reads every top-level window when it starts): each has its own
    // "recent:" line, which says nothing of this run.
    std::vector<std::string> lines;
    for (const std::string& line : all_lines)
        if (line.rfind("recent: ", 0) != 0 || line.rfind("recent: \"Character Map\": ", 0) == 0) lines.push_back(line);
    // The keyboard modes on the Character Map's button and the tray icons,
    // each focused.
    const auto focus = [](const std::string& target, const std::string& at) {
        return R"re(Some\(")re" + target + " " + at + R"re(/\d+ focused true"\))re";
    };
    const std::vector<std::string> shapes{
        "keys: Win\\+T -> " + focus("Tasks", "\\d+"), "keys: Right -> " + focus("Tasks", "\\d+"),
        "keys: End -> " + focus("Tasks", "\\d+"), "keys: Menu key -> mode None, menu open true",
        "keys: Win\\+B -> " + focus("Tray", "1"), "keys: Down -> " + focus("Tray", "\\d+"), "keys: Esc -> None",
        R"(clock: tooltip text ".+\\n.+")", "clock: calendar open true",
        "clock: calendar closed true",
        R"(folder: button "Visible", label Some\("tallowin-folder-test-)" + std::to_string(pid) + R"([^"]*"\), width [1-9]\d*)",
        R"(recent: "Character Map": (Visible|Collapsed) \d+ items)",
        R"(desktops: Ctrl\+Win\+Left on the first desktop switched false \(current 1\))",
        R"(desktops: Character Map moved to desktop Some\(2\), hidden true)",
        // Every window the run lists (other tests' among them) on desktop 1.
        R"(desktops: after Show All Windows: Character Map on Some\(1\), visible true, counts \[[1-9]\d*(, 0)*\])",
        R"re(find: "time zones" shows tab Some\("\d+"\))re", R"(done \(\d+ lines before\))"};
    ASSERT_EQ(lines.size(), shapes.size()) << text;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(shapes[i]))) << "line " << i + 1 << ": " << lines[i];
    EXPECT_EQ(all_lines.back(), "done (" + std::to_string(all_lines.size() - 1 + 3) + " lines before)");

    const nlohmann::json after =
        nlohmann::json::parse(tests::read_file(paths::join(data, "settings.json")), nullptr, false);
    ASSERT_TRUE(after.is_object());
    for (const char* key : {"ClockTimeZone1", "FolderToolbarPath", "EnableVirtualDesktops"})
        EXPECT_EQ(after.value(key, nlohmann::json()), settings[key]) << key;
    EXPECT_TRUE(tests::wait_until([&] { return IsWindowVisible(charmap_window) != FALSE; }, 30000))
        << "Character Map is left hidden";
    const std::string own = "tallowin-folder-test-" + std::to_string(pid);
    EXPECT_EQ(tests::file_exists(paths::join(group_test::temp_folder(), own)), folders_before.contains(own));
    charmap->process().terminate();
    stand_in->terminate();
}

}  // namespace usability_tests
