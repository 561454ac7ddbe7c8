// The folder toolbar: the Desktop and Links entries of the bar's menu that
// show or remove it, and the menu of the folder's entries with "Open
// Folder", which holds the bar shown while it is open.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/presentation/toolbar_folders.h"
#include "app/toolbars/folder_menu.h"
#include "support/log_capture.h"
#include "shell/folders/shell_folder.h"
#include "../presentation/shown_menu.h"
#include "toolbar_fixture.h"
#include "xaml/popup/context_menu.h"
#include "xaml/window/presentation.h"

namespace {

using xaml::Element;

class FolderToolbar : public toolbar_tests::ToolbarTest {
protected:
    static std::string header(const xaml::ElementPtr& entry) {
        const xaml::Value v = Element::get_value(entry, xaml::PropertyIds::get().headered_items_control_header);
        return v.as_string() ? *v.as_string() : std::string("<none>");
    }
    static std::string type_of(const xaml::ElementPtr& e) { return std::string(types::type_name(e->type_id())); }
};

TEST_F(FolderToolbar, TheMenuListsTheEntriesThenOpenFolderAndHoldsTheBarShown) {
    ASSERT_TRUE(tests::write_file(dir.file("one_two.txt"), "1"));
    ASSERT_TRUE(tests::write_file(dir.file("A & B.txt"), "2"));
    edit([&](auto& e) { e.set_folder_toolbar_path(dir.path()); });
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto button = Element::lookup_name(bar->root(), "FolderToolbarButton");
    const std::size_t cached_before = toolbar::item_cache_size();
    const auto menu = toolbar::show_folder_menu(button, *bar);
    ASSERT_TRUE(menu);
    EXPECT_EQ(popup::open_context_menus().size(), 1u);
    EXPECT_EQ(bar->open_popups, 1);
    const auto all = tests::menu_entries(menu);
    ASSERT_EQ(all.size(), 4u);
    std::vector<std::string> headers{header(all[0]), header(all[1])};
    std::sort(headers.begin(), headers.end());
    // An underscore shows as itself (doubled: no access key); an ampersand
    // is passed on as it is.
    EXPECT_TRUE(headers[0].starts_with("A & B")) << headers[0];
    EXPECT_TRUE(headers[1].starts_with("one__two")) << headers[1];
    EXPECT_EQ(type_of(all[2]), "Separator");
    EXPECT_EQ(header(all[3]), "_Open Folder");

    // An entry runs its default command; the last entry opens the folder.
    Element::raise_event(all[3], "Click");
    EXPECT_EQ(opened, (std::vector<std::string>{dir.path()}));
    Element::raise_event(all[0], "Click");
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_FALSE(invocations[0].show_menu);
    EXPECT_TRUE(invocations[0].entries.empty());

    // The menu's folder and the icons' sources that only it held go a
    // turn after it closed.
    EXPECT_EQ(toolbar::item_cache_size(), cached_before + 2);
    popup::close_context_menus();
    EXPECT_EQ(bar->open_popups, 0);
    EXPECT_EQ(toolbar::item_cache_size(), cached_before + 2);
    tests::pump_pending();
    EXPECT_EQ(toolbar::item_cache_size(), cached_before);
}

// With the real shell an entry starts what it names: a shortcut's program
// starts and writes its report.
TEST_F(FolderToolbar, AnEntryStartsTheShortcutsProgram) {
    toolbar::set_system_for_thread({});
    const std::string marker = dir.file("marker.txt");
    tests::TempDir links;
    toolbar_tests::write_link(links.path(), "probe", probe(), "--report \"" + marker + "\"");
    edit([&](auto& e) { e.set_folder_toolbar_path(links.path()); });
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto menu = toolbar::show_folder_menu(Element::lookup_name(bar->root(), "FolderToolbarButton"), *bar);
    ASSERT_TRUE(menu);
    const auto all = tests::menu_entries(menu);
    ASSERT_EQ(all.size(), 3u);
    tests::LogCapture log;
    popup::close_context_menus();  // a clicked entry closes the menu before its handler runs
    Element::raise_event(all[0], "Click");
    EXPECT_TRUE(tests::wait_until([&] { return toolbar_tests::exists(marker); }, 60000))
        << "the program did not start: " << testing::PrintToString(log.texts());
    tests::pump_pending();
}

// The menu as its window shows it: a window big enough for every entry,
// the entries laid out top to bottom in the folder's own order (folders and
// files alike), each with its header drawn.
TEST_F(FolderToolbar, TheMenusWindowShowsEveryEntryInTheFoldersOrder) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("Sub folder")).c_str(), nullptr));
    ASSERT_TRUE(tests::write_file(dir.file("Sub folder\\inside.txt"), "0"));
    ASSERT_TRUE(tests::write_file(dir.file("b file.txt"), "1"));
    ASSERT_TRUE(tests::write_file(dir.file("a_note.txt"), "2"));
    edit([&](auto& e) { e.set_folder_toolbar_path(dir.path()); });
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);

    // The folder's own order, read apart from the menu.
    std::vector<std::string> expected;
    {
        const auto folder = ShellFolder::create(dir.path());
        for (const auto& item : folder->items()) {
            std::string doubled;
            for (const char c : item->display_name()) doubled += c == '_' ? std::string("__") : std::string(1, c);
            expected.push_back(doubled);
        }
        folder->close();
    }
    ASSERT_EQ(expected.size(), 3u);
    expected.push_back("<separator>");
    expected.push_back("_Open Folder");

    const std::size_t elements_before = Element::live_count();
    auto menu = toolbar::show_folder_menu(Element::lookup_name(bar->root(), "FolderToolbarButton"), *bar);
    ASSERT_TRUE(menu);
    auto popups = popup::open_context_menus();
    ASSERT_EQ(popups.size(), 1u);
    ASSERT_EQ(popups[0]->content(), menu);
    RECT window{};
    ASSERT_TRUE(GetWindowRect(popups[0]->host()->hwnd(), &window));
    EXPECT_TRUE(IsWindowVisible(popups[0]->host()->hwnd()));

    auto all = tests::menu_entries(menu);
    EXPECT_EQ(tests::menu_headers(all), expected);

    tests::expect_entries_shown(all, window);
    // Closed, the menu with its templates' elements is let go.
    popup::close_context_menus();
    popups.clear();
    all.clear();
    menu = nullptr;
    tests::pump_pending();
    EXPECT_EQ(Element::live_count(), elements_before);
}

// On a bottom bar the menu opens from the button's centre, above it: the
// button stays uncovered for the next click, wherever the pointer rests.
TEST_F(FolderToolbar, OnABottomBarTheMenuOpensAboveTheButtonsCentre) {
    ASSERT_TRUE(tests::write_file(dir.file("a.txt"), "1"));
    edit([&](auto& e) { e.set_folder_toolbar_path(dir.path()); });
    const auto bar = open(taskbar::Edge::Bottom);
    ASSERT_TRUE(bar);
    settle(bar);
    const auto button = Element::lookup_name(bar->root(), "FolderToolbarButton");
    const auto shown = host::element_screen_rect(button);
    ASSERT_TRUE(shown);
    const POINT centre{(shown->left + shown->right) / 2, (shown->top + shown->bottom) / 2};
    ASSERT_TRUE(toolbar::show_folder_menu(button, *bar));
    const auto popups = popup::open_context_menus();
    ASSERT_EQ(popups.size(), 1u);
    RECT window{};
    ASSERT_TRUE(GetWindowRect(popups[0]->host()->hwnd(), &window));
    popup::close_context_menus();
    EXPECT_FALSE(PtInRect(&window, centre)) << "the menu covers the button's centre";
    EXPECT_EQ(window.bottom, centre.y);
    EXPECT_TRUE(window.left == centre.x || window.right == centre.x) << window.left << ".." << window.right;
}

TEST_F(FolderToolbar, AnEmptyFolderSaysSoAndTheButtonsClickOpensTheMenu) {
    edit([&](auto& e) { e.set_folder_toolbar_path(dir.path()); });
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    bar->run_handler("FolderToolbarButton_OnClick");
    const auto menus = popup::open_context_menus();
    ASSERT_EQ(menus.size(), 1u);
    popup::close_context_menus();
    const auto menu = toolbar::show_folder_menu(Element::lookup_name(bar->root(), "FolderToolbarButton"), *bar);
    ASSERT_TRUE(menu);
    const auto all = tests::menu_entries(menu);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(header(all[0]), "(Empty)");
    EXPECT_FALSE(Element::get_bool(all[0], xaml::PropertyIds::get().ui_element_is_enabled));
    EXPECT_EQ(type_of(all[1]), "Separator");
    EXPECT_EQ(header(all[2]), "_Open Folder");
    popup::close_context_menus();
    EXPECT_EQ(bar->open_popups, 0);
}

TEST_F(FolderToolbar, ASettingNamingAFileOpensNothingAndSaysWhy) {
    const std::string file = dir.file("notes.txt");
    ASSERT_TRUE(tests::write_file(file, "x"));
    edit([&](auto& e) { e.set_folder_toolbar_path(file); });
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    tests::LogCapture log;
    EXPECT_FALSE(toolbar::show_folder_menu(Element::lookup_name(bar->root(), "FolderToolbarButton"), *bar));
    EXPECT_TRUE(popup::open_context_menus().empty());
    EXPECT_EQ(bar->open_popups, 0);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"FolderToolbar: Not listing " + file + ": it is a file, not a folder"}));
    // Nor is it opened in the shell.
    EXPECT_FALSE(toolbar::open_folder_path(file));
    EXPECT_TRUE(opened.empty());
}

// The system's own answer for a known folder, asked apart from the program.
std::optional<std::string> system_known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT got = SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(got) && path) out = tlx::to_utf8(path);
    CoTaskMemFree(path);
    return out;
}

TEST_F(FolderToolbar, TheKnownFolderEntriesShowAndRemoveTheirFolder) {
    const auto system_desktop = system_known_folder(FOLDERID_Desktop);
    if (!system_desktop) GTEST_SKIP() << "the system gives no Desktop folder";
    const auto desktop = toolbar::known_folder_path(FOLDERID_Desktop);
    ASSERT_EQ(desktop, system_desktop);
    int saves = 0;
    const auto token = zq_settings::subscribe([&](zq_settings::SettingId id) {
        if (id == zq_settings::SettingId::FolderToolbarPath) ++saves;
    });
    const auto bar = open();
    ASSERT_TRUE(bar);
    bar->run_handler("DesktopToolbarMenuItem_OnClick");
    EXPECT_EQ(toolbar::folder_toolbar_path(), *desktop);
    bar->run_handler("DesktopToolbarMenuItem_OnClick");
    EXPECT_EQ(toolbar::folder_toolbar_path(), "");

    // In capitals with a trailing backslash it is still the Desktop.
    std::string upper = *desktop + "\\";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    toolbar::set_folder_toolbar_path(upper);
    toolbar::toggle_known_folder_toolbar("Desktop");
    EXPECT_EQ(toolbar::folder_toolbar_path(), "");

    // The same value again saves nothing.
    toolbar::set_folder_toolbar_path(dir.path());
    const int before = saves;
    toolbar::set_folder_toolbar_path(dir.path());
    EXPECT_EQ(saves, before);

    // The other folder's entry takes it off.
    bar->run_handler("FolderToolbarMenuItem_OnClick");
    EXPECT_EQ(toolbar::folder_toolbar_path(), "");

    // Links as the system gives it, or none: its entry then removes a set
    // folder toolbar and sets none.
    const auto links = system_known_folder(FOLDERID_Links);
    EXPECT_EQ(toolbar::known_folder_path(FOLDERID_Links), links);
    toolbar::set_folder_toolbar_path(*desktop);
    bar->run_handler("LinksToolbarMenuItem_OnClick");
    EXPECT_EQ(toolbar::folder_toolbar_path(), links.value_or(""));
    zq_settings::unsubscribe(token);
}

}  // namespace
