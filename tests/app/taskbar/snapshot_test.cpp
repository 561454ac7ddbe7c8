// The snapshot's taskbar captures: a picture and a tree dump of every bar of
// the window manager, numbered in the manager's order.

#include <gtest/gtest.h>

#include "app/taskbar/snapshot.h"
#include "support/temp_dir.h"
#include "taskbar_test_support.h"

namespace {

using namespace taskbar_tests;

// The names of the dump's lines, in order.
std::vector<std::string> named_lines(const std::string& dump) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(start, end - start);
        const auto hash = line.find('#');
        if (hash != std::string::npos) names.push_back(line.substr(hash + 1, line.find(' ', hash) - hash - 1));
        start = end + 1;
    }
    return names;
}

std::uint32_t png_number(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

using TaskbarSnapshot = BarTest;

TEST_F(TaskbarSnapshot, EveryBarGivesAPictureAndATreeInTheManagersOrder) {
    const auto manager = two_screen_manager();
    ASSERT_EQ(manager->taskbars().size(), 2u);

    const tests::TempDir dir;
    const std::string name = dir.file("s");
    ui_test::run_snapshot(*manager, name);

    // The toolbars come after the trailing end (they take the room it leaves).
    const std::vector<std::string> order = {"TaskbarContentControl", "FocusDummyButton",   "StartButton",
                                            "ShowDesktopButtonTray", "TrayGroup",          "DesktopSwitcherPanel",
                                            "QuickLaunchToolbar",    "FolderToolbarButton", "InputLanguage",
                                            "TaskList"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string dump = tests::read_file(name + "-" + std::to_string(i) + ".txt");
        std::vector<std::string> names = named_lines(dump);
        std::erase_if(names, [&](const std::string& n) { return std::find(order.begin(), order.end(), n) == order.end(); });
        EXPECT_EQ(names, order) << dump;
        EXPECT_EQ(dump.rfind("Tallowin.Taskbar", 0), 0u) << "the root first";

        const std::string png = tests::read_file(name + "-" + std::to_string(i) + ".png");
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        const RECT r = window_rect(std::dynamic_pointer_cast<taskbar::Taskbar>(manager->taskbars()[i])->window());
        EXPECT_EQ(png_number(png, 16), static_cast<std::uint32_t>(r.right - r.left));
        EXPECT_EQ(png_number(png, 20), static_cast<std::uint32_t>(r.bottom - r.top));
    }
    // The first is the bar of the first screen in the manager's list.
    EXPECT_EQ(manager->taskbars()[0]->screen().device_name, made_up_screen().device_name);
    manager->close_taskbars();
}

}  // namespace
