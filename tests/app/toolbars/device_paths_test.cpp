// Toolbar paths from the settings that would reach a device or another
// namespace than the file system's folders: the Quick Launch toolbar, the
// folder toolbar, "Open Folder", drops and pinning all refuse them, through
// the base layer's one check of the text they would open.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/toolbars/folder_menu.h"
#include "support/log_capture.h"
#include "toolbar_fixture.h"
#include "xaml/popup/context_menu.h"

namespace {

using xaml::Element;

class DeviceToolbarPaths : public toolbar_tests::ToolbarTest {
protected:
    void TearDown() override {
        SetEnvironmentVariableW(L"TALLOWIX_DEVICE_TEST", nullptr);
        ToolbarTest::TearDown();
    }

    // Settings that name a device, a pipe, the object namespace or, through
    // "\??\", this test's own folder: each as the text the toolbar opens.
    std::vector<std::string> device_paths() const {
        return {"\\\\.\\COM1",
                "\\\\.\\pipe\\tallowix-test",
                "\\\\?\\GLOBALROOT\\Device\\Null",
                "\\\\?\\" + dir.path(),
                "\\??\\" + dir.path(),
                "//./" + dir.path(),
                dir.file("NUL"),
                dir.file("con.txt"),
                dir.file("COM1 ."),
                dir.file("LPT1:"),
                dir.file("..\\..\\..\\..\\..\\..\\..\\..\\\\.\\COM1")};
    }
};

TEST_F(DeviceToolbarPaths, AreNeitherOpenedListedNorPinnedTo) {
    tests::LogCapture log;
    for (const std::string& path : device_paths()) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(quick_launch::usable_folder(path));
        EXPECT_FALSE(toolbar::is_directory(path)) << "drops would write there";
        EXPECT_FALSE(toolbar::open_folder_path(path));
    }
    EXPECT_TRUE(opened.empty());
    // A variable may expand to one: the expanded text is what counts.
    SetEnvironmentVariableW(L"TALLOWIX_DEVICE_TEST", L"\\\\.\\pipe");
    EXPECT_FALSE(quick_launch::usable_folder(toolbar::expand_environment("%TALLOWIX_DEVICE_TEST%\\x")));
    // The test's own folder named plainly is a folder.
    EXPECT_TRUE(quick_launch::usable_folder(dir.path()));
    EXPECT_TRUE(toolbar::is_directory(dir.path()));
}

TEST_F(DeviceToolbarPaths, TheQuickLaunchToolbarOpensNoFolderThere) {
    toolbar_tests::write_link(dir.path(), "a", probe());
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 1));
    const auto state = Element::attachment<toolbar::ToolbarState>(toolbar_of(bar));
    SetEnvironmentVariableW(L"TALLOWIX_DEVICE_TEST", L"\\\\.\\pipe");
    std::vector<std::string> settings = device_paths();
    settings.push_back("%TALLOWIX_DEVICE_TEST%\\x");
    for (const std::string& setting : settings) {
        SCOPED_TRACE(setting);
        tests::LogCapture log;
        edit([&](auto& e) { e.set_quick_launch_path(setting); });
        settle(bar);
        EXPECT_FALSE(state->folder);
        EXPECT_TRUE(buttons(bar).empty());
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"Toolbar: Not opening " + toolbar::expand_environment(setting) +
                                                         ": it names a device"}));
    }
    edit([&](auto& e) { e.set_quick_launch_path(dir.path()); });
    EXPECT_TRUE(wait_for_buttons(bar, 1));
}

TEST_F(DeviceToolbarPaths, TheFolderToolbarListsNothingThere) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto button = Element::lookup_name(bar->root(), "FolderToolbarButton");
    for (const std::string& path : device_paths()) {
        SCOPED_TRACE(path);
        edit([&](auto& e) { e.set_folder_toolbar_path(path); });
        tests::LogCapture log;
        const auto menu = toolbar::show_folder_menu(button, *bar);
        EXPECT_FALSE(menu);
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"FolderToolbar: Not listing " + path + ": it names a device"}));
        if (menu) popup::close_context_menus();
        EXPECT_EQ(bar->open_popups, 0);
    }
    EXPECT_TRUE(opened.empty());
}

}  // namespace
