// The folder toolbar: the Desktop and Links entries of the bar's menu that
// show or remove it, and the menu of the folder's entries with "Open
// Folder", which holds the bar shown while it is open.

#include <windows.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include "app/presentation/toolbar_folders.h"
#include "app/toolbars/folder_menu.h"
#include "support/log_capture.h"
#include "toolbar_fixture.h"
#include "xaml/popup/context_menu.h"

namespace {

using xaml::Element;

class FolderToolbar : public toolbar_tests::ToolbarTest {
protected:
    static std::vector<xaml::ElementPtr> entries(const xaml::ElementPtr& menu) {
        std::vector<xaml::ElementPtr> out;
        const xaml::Value items = Element::get_value(menu, xaml::PropertyIds::get().items_control_items);
        if (const auto* list = items.as_array())
            for (const xaml::Value& v : *list) out.push_back(v.as_element());
        return out;
    }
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
    const auto all = entries(menu);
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
    const auto all = entries(menu);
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

TEST_F(FolderToolbar, TheKnownFolderEntriesShowAndRemoveTheirFolder) {
    const auto desktop = toolbar::known_folder_path(FOLDERID_Desktop);
    if (!desktop) GTEST_SKIP() << "the system gives no Desktop folder";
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

    if (const auto links = toolbar::known_folder_path(FOLDERID_Links)) {
        toolbar::set_folder_toolbar_path(*desktop);
        bar->run_handler("LinksToolbarMenuItem_OnClick");
        EXPECT_EQ(toolbar::folder_toolbar_path(), *links);
    }
    zq_settings::unsubscribe(token);
}

}  // namespace
