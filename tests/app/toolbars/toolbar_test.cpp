// The Quick Launch toolbar: its buttons in the order setting's order, the
// folder followed while the program runs, the setting that hides it, clicks
// and the shell menu with "Open Folder", Win+number, the icon size, the
// reorder by drag and files dropped on it.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "app/drag/drag_drop.h"
#include "shell/folders/shell_icons.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/screen_input.h"
#include "toolbar_fixture.h"
#include "xaml/window/drop_target.h"
#include "xaml/window/routed_events.h"

namespace {

using toolbar_tests::exists;
using toolbar_tests::write_link;
using xaml::Element;

// Scans every captured log line for the fragment as a plain, case-sensitive substring and stops at
// the first hit. An empty fragment matches as soon as any line was captured, because find of an
// empty string returns 0.
bool logged(const tests::LogCapture& log, const std::string& part) {
    for (const std::string& line : log.texts())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Adds nothing to ToolbarTest, so each test below gets a fresh temp folder, recorder lists and OLE
// scope from its SetUp and TearDown.
class QuickLaunch : public toolbar_tests::ToolbarTest {};

// Rule checked here: paths named in the order setting come first in that order, named paths that
// are not in the folder are skipped, and unnamed shortcuts follow in the folder's order. With the
// folder a, b, c and the order {c, gone, a}, the result is c, a, b.
TEST_F(QuickLaunch, ShowsOneButtonPerShortcutInTheOrderOfItsSetting) {
    const auto links = three_shortcuts();
    // The order names c, then a path that is not there, then a; b is not
    // named and comes behind.
    edit([&](auto& e) { e.set_quick_launch_order({links[2], dir.file("gone.lnk"), links[0]}); });
    // open_with sets the path and the visibility before the bar is built and waits for the
    // listing, so buttons can only still be pending layout.
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    EXPECT_EQ(shown_paths(bar), (std::vector<std::string>{links[2], links[0], links[1]}));

    // An empty order is the folder's own.
    edit([](auto& e) { e.set_quick_launch_order({}); });
    // Only a settle and no wait: the folder is already listed and only the order changes, so the
    // test expects the new order to show after layout alone.
    settle(bar);
    // links holds a, b, c in creation order, which the test takes as the folder's own order.
    EXPECT_EQ(shown_paths(bar), links);

    // The setting off collapses the toolbar and closes its folder.
    edit([](auto& e) { e.set_show_quick_launch(false); });
    settle(bar);
    EXPECT_FALSE(visible(bar, "QuickLaunchToolbar"));
    // After hiding, the toolbar's attached state keeps no folder at all, not just an empty one.
    EXPECT_FALSE(Element::attachment<toolbar::ToolbarState>(toolbar_of(bar))->folder);
    EXPECT_TRUE(buttons(bar).empty());
    edit([](auto& e) { e.set_show_quick_launch(true); });
    // A wait rather than a settle, because showing the toolbar again has to open and list the
    // folder anew.
    EXPECT_TRUE(wait_for_buttons(bar, 3));
}

TEST_F(QuickLaunch, AShortcutAddedWhileRunningAppearsAndARemovedOneGoes) {
    const auto links = three_shortcuts();
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    // The fourth shortcut is written after the listing finished, so it can only appear through the
    // folder being followed. With no order set, it comes last.
    const std::string fourth = write_link(dir.path(), "d", probe());
    ASSERT_TRUE(wait_for_buttons(bar, 4)) << "the watcher did not bring the new shortcut";
    EXPECT_EQ(shown_paths(bar).back(), fourth);
    // DeleteFileW returns nonzero on success, which the assertion checks.
    ASSERT_TRUE(DeleteFileW(tlx::to_wide(links[0]).c_str()));
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    // The survivors keep their relative order: b, c, then d.
    EXPECT_EQ(shown_paths(bar), (std::vector<std::string>{links[1], links[2], fourth}));
}

TEST_F(QuickLaunch, PathChangedWhileCollapsedOpensTheNewFolderAtOnce) {
    three_shortcuts();
    tests::TempDir other;
    write_link(other.path(), "x", probe());
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    edit([](auto& e) { e.set_show_quick_launch(false); });
    settle(bar);
    edit([&](auto& e) { e.set_quick_launch_path(other.path()); });
    // The state is read right after the edit with no settle, so the path change must open the new
    // folder at once even while the toolbar is collapsed.
    const auto state = Element::attachment<toolbar::ToolbarState>(toolbar_of(bar));
    ASSERT_TRUE(state->folder);
    EXPECT_EQ(state->folder->path(), other.path());
    // A copy of the shared pointer, so the check below compares object identity and not the path.
    const auto before = state->folder;
    edit([](auto& e) { e.set_show_quick_launch(true); });
    settle(bar);
    // Becoming visible must reuse the folder already opened for the new path, not open a second
    // one.
    EXPECT_EQ(state->folder, before) << "becoming visible reopened an open folder";
}

TEST_F(QuickLaunch, EnvironmentVariablesInThePathAreExpanded) {
    three_shortcuts();
    // The variable is set for this process only, before the bar opens, so the path is expanded
    // when the toolbar first opens it.
    SetEnvironmentVariableW(L"TALLOWIX_TOOLBAR_TEST", tlx::to_wide(dir.path()).c_str());
    const auto bar = open_with("%TALLOWIX_TOOLBAR_TEST%");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(wait_for_buttons(bar, 3));
    // Removing the variable after the listing is harmless; the folder was already opened from the
    // expanded path.
    SetEnvironmentVariableW(L"TALLOWIX_TOOLBAR_TEST", nullptr);
    // Too long to expand: used as written.
    const std::string long_text = "%TALLOWIX_TOOLBAR_LONG%" + std::string(1100, 'x');
    SetEnvironmentVariableW(L"TALLOWIX_TOOLBAR_LONG", L"y");
    EXPECT_EQ(toolbar::expand_environment(long_text), long_text);
    // The same variable in a short text does expand. This shows the first result comes from the
    // length, not from the variable.
    EXPECT_EQ(toolbar::expand_environment("%TALLOWIX_TOOLBAR_LONG%\\z"), "y\\z");
    SetEnvironmentVariableW(L"TALLOWIX_TOOLBAR_LONG", nullptr);
}

TEST_F(QuickLaunch, APathWithDotsShowsTheFolderItNamesAndPinningWritesThere) {
    const std::string folder = dir.file("QL");
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(folder).c_str(), nullptr));
    write_link(folder, "a", probe());
    // "elsewhere" is never created, so the path resolves only if "." and ".." are folded without
    // touching the disk: dir\elsewhere\.\..\QL becomes dir\QL.
    const auto bar = open_with(dir.path() + "\\elsewhere\\.\\..\\QL");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 1)) << "the folder named through \"..\" was not shown";
    const auto state = Element::attachment<toolbar::ToolbarState>(toolbar_of(bar));
    ASSERT_TRUE(state->folder);
    // The folder keeps the folded path, not the text as written in the setting.
    EXPECT_EQ(state->folder->path(), folder);
    // Pinning asks quick_launch for the same folded folder the toolbar shows.
    EXPECT_EQ(quick_launch::folder_path(), std::optional<std::string>(folder));

    // A pin lands in the folder the toolbar shows, and shows there.
    const auto pinned = quick_launch::pin({"Pinned Probe", paths::join(tests::test_program_folder(), "message_sender.exe"),
                                           std::nullopt});
    // The result converts to true on success; describe turns its code into readable text for the
    // failure message.
    ASSERT_TRUE(pinned) << shortcuts::describe(pinned.code);
    // The shortcut's file name is the pin's first field plus ".lnk", inside the folder that was
    // named through "..".
    EXPECT_EQ(pinned.path, folder + "\\Pinned Probe.lnk");
    ASSERT_TRUE(wait_for_buttons(bar, 2)) << "the pinned shortcut did not show";
    EXPECT_EQ(shown_paths(bar).back(), pinned.path);
}

TEST_F(QuickLaunch, AnOverLongPathIsReportedOnceAndNeverRetried) {
    // 282 characters: more than any shell path holds.
    std::string path = dir.path();
    while (path.size() < 282) path += "\\abcdefghij";
    // The loop overshoots by up to ten characters, so resize cuts the path to exactly 282.
    path.resize(282);
    const tests::LogCapture log;
    // Reports are counted by the path's first 40 characters, which the logged message is expected
    // to contain.
    const auto count_reports = [&] {
        std::size_t n = 0;
        for (const std::string& line : log.texts())
            if (line.find(path.substr(0, 40)) != std::string::npos) ++n;
        return n;
    };
    const auto bar = open_with(path);
    ASSERT_TRUE(bar);
    const auto state = Element::attachment<toolbar::ToolbarState>(toolbar_of(bar));
    // No folder: nothing is left to retry.
    EXPECT_FALSE(state->folder);
    // One failed open gives one report, and no folder object is kept to be retried later.
    EXPECT_EQ(count_reports(), 1u) << testing::PrintToString(log.texts());
    // Hidden and shown again, and the same path set again: no new attempt.
    edit([](auto& e) { e.set_show_quick_launch(false); });
    settle(bar);
    edit([](auto& e) { e.set_show_quick_launch(true); });
    settle(bar);
    // Calling open_folder directly with the same path must also be skipped without a new report.
    toolbar::open_folder(toolbar_of(bar), path);
    EXPECT_FALSE(state->folder);
    EXPECT_EQ(count_reports(), 1u) << testing::PrintToString(log.texts());
    // Nothing is pinned into it either.
    EXPECT_FALSE(quick_launch::folder_path());
    // Pinning fails with this code when no folder is known. The cast makes the signed code compare
    // as the unsigned hex value.
    EXPECT_EQ(static_cast<std::uint32_t>(quick_launch::pin({"Probe", probe(), std::nullopt}).code), 0x80070057u);
}

TEST_F(QuickLaunch, ClicksRunTheItemOrShowItsMenuWithOpenFolder) {
    const auto links = three_shortcuts();
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    // With no order set, the second button is b, that is links[1].
    const auto second = buttons(bar)[1];

    xaml::EventArgs left;
    left.name = xaml::make_text("PreviewMouseLeftButtonUp");
    left.button = 0;
    // The event is raised straight on the button, so it reaches the toolbar's handler without real
    // input. The recorder installed in SetUp stands in for the shell.
    Element::raise_event(second, left);
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].item, links[1]);
    EXPECT_FALSE(invocations[0].show_menu);
    // The toolbar marks the click handled, so no other handler acts on it.
    EXPECT_TRUE(left.handled);

    xaml::EventArgs right;
    right.name = xaml::make_text("PreviewMouseRightButtonUp");
    // Button 2 is the right button in these event args.
    right.button = 2;
    Element::raise_event(second, right);
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_TRUE(invocations[1].show_menu);
    // The entry's text is the dictionary's with "&" for the access key;
    // without the key it is still "&Open Folder", never empty.
    ASSERT_EQ(invocations[1].entries.size(), 1u);
    // Each extra entry pairs the menu text with the command number the handler is later given as
    // text.
    EXPECT_EQ(invocations[1].entries[0], (std::pair<std::string, std::uint32_t>{"&Open Folder", 30002}));
    // Choosing it opens the folder and tells the menu it was handled; any
    // other command is the shell's.
    EXPECT_FALSE(invocations[1].handler("open"));
    EXPECT_TRUE(opened.empty());
    // The handler receives the command as decimal text. For its own entry it opens the item's
    // folder and returns true.
    EXPECT_TRUE(invocations[1].handler("30002"));
    EXPECT_EQ(opened, (std::vector<std::string>{dir.path()}));
}

TEST(ToolbarTexts, MenuTextsMarkTheirAccessKeyForEachKindOfMenu) {
    const struct {
        const char* text;
        const char* win32;
    } cases[] = {
        {"_Open Folder", "&Open Folder"},
        {"Save __ & _Go", "Save _ && &Go"},
        {"", ""},
    };
    // Each underscore marks the next letter as the access key and becomes "&". A doubled
    // underscore is a literal "_", and a literal "&" is doubled, so "Save __ & _Go" becomes "Save
    // _ && &Go".
    for (const auto& c : cases) EXPECT_EQ(toolbar::win32_menu_text(c.text), c.win32) << c.text;
}

TEST_F(QuickLaunch, OpenFolderOpensOnlyAnExistingDirectory) {
    const std::string file = dir.file("plain.txt");
    ASSERT_TRUE(tests::write_file(file, "x"));
    tests::LogCapture log;
    // A plain file, a URL, a missing path and an empty string are all refused before open_folder
    // is reached, so opened stays empty.
    for (const std::string& path : {file, std::string("https://example.com/"), dir.file("missing"), std::string()}) {
        EXPECT_FALSE(toolbar::open_folder_path(path)) << path;
    }
    EXPECT_TRUE(opened.empty());
    // The refusal of the plain file is logged with its path.
    EXPECT_TRUE(logged(log, "Toolbar: Not opening " + file));
    // Only an existing directory is passed to the installed open_folder hook.
    EXPECT_TRUE(toolbar::open_folder_path(dir.path()));
    EXPECT_EQ(opened, (std::vector<std::string>{dir.path()}));
}

TEST_F(QuickLaunch, WinNumberRunsTheNthButtonOnThePrimaryScreensBarOnly) {
    const auto links = three_shortcuts();
    edit([&](auto& e) { e.set_quick_launch_order({links[2], links[1], links[0]}); });
    // The hotkey manager must exist before the bar opens, because the toolbar subscribes to it
    // while it is being built.
    services->hotkeys = std::make_shared<HotkeyManager>();
    auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    // One subscription for the one toolbar.
    ASSERT_EQ(services->hotkeys->subscribers.size(), 1u);
    // The subscriber list is copied before the loop, so a callback that subscribes or unsubscribes
    // cannot invalidate the iteration. Every toolbar's callback gets each press.
    const auto press = [&](std::uint32_t index) {
        for (const auto& [id, callback] : std::vector(services->hotkeys->subscribers)) (*callback)(index, false);
    };
    // Under the default Win+number action the toolbar runs nothing.
    press(2);
    EXPECT_TRUE(invocations.empty()) << "ran with the Windows default action";
    edit([](auto& e) { e.set_win_num_hotkeys_action(zq_settings::WinNumHotkeysOption::OpenQuickLaunchItem); });
    // The index is zero-based: 2 is the third button. With the order c, b, a, that is a, links[0].
    press(2);
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].item, links[0]);
    EXPECT_FALSE(invocations[0].show_menu);
    // Index 9 is past the three buttons and is ignored.
    press(9);
    EXPECT_EQ(invocations.size(), 1u);

    // A bar on another screen does not answer.
    auto other = open(taskbar::Edge::Bottom, false, taskbar_tests::made_up_screen());
    ASSERT_TRUE(other);
    settle(other);
    // The second bar's toolbar subscribes as well, giving two subscriptions.
    ASSERT_EQ(services->hotkeys->subscribers.size(), 2u);
    invocations.clear();
    // Both callbacks get the press, yet only one item runs: only the toolbar on the primary
    // screen's bar answers.
    press(0);
    EXPECT_EQ(invocations.size(), 1u);

    // The toolbars of closed bars, once gone, leave no subscription behind.
    const xaml::ElementWeak first = toolbar_of(bar);
    // Every owner of the bars is dropped: the fixture's list, and both local pointers below.
    for (const auto& b : bars) b->close();
    bars.clear();
    bar.reset();
    other.reset();
    // Pending work is pumped so that deferred teardown runs before the weak pointer is checked.
    tests::pump_pending();
    ASSERT_FALSE(first.lock()) << "the toolbar outlived its bar";
    // Each destroyed toolbar has taken its subscription out of the manager.
    EXPECT_TRUE(services->hotkeys->subscribers.empty());
}

// The pictures the buttons' icons show: for each button, its Image's source
// as pixels (width 0 while it has none).
struct ShownIcon {
    // Both stay 0 when the image has no pixel source yet.
    std::uint32_t width = 0, height = 0;
    std::size_t colours = 0;  // distinct pixel values
};
// For each button, looks up its element named "ToolbarIcon" and reads its source only when that
// source holds BGRA pixels. Anything else gives an entry of zeros, so the result always has one
// entry per button.
std::vector<ShownIcon> shown_icons(const std::vector<xaml::ElementPtr>& buttons) {
    std::vector<ShownIcon> out;
    for (const auto& button : buttons) {
        ShownIcon shown;
        const xaml::ElementPtr image = Element::lookup_name(button, "ToolbarIcon");
        const xaml::ImageSource* source =
            image ? Element::get_value(image, xaml::PropertyIds::get().image_source).as_image_source() : nullptr;
        const auto* pixels = source ? std::get_if<xaml::PixelImage>(&source->data) : nullptr;
        if (pixels && pixels->bgra) {
            shown.width = pixels->width;
            shown.height = pixels->height;
            std::vector<std::uint32_t> seen;
            // Steps one 4-byte BGRA pixel at a time. The i + 3 bound skips a trailing partial
            // pixel instead of reading past the buffer.
            for (std::size_t i = 0; i + 3 < pixels->bgra->size(); i += 4) {
                std::uint32_t value;
                // memcpy reads the four bytes as one value without an unaligned or type-punned
                // load.
                std::memcpy(&value, pixels->bgra->data() + i, 4);
                // A linear search per pixel: 1024 pixels at most for a 32-pixel square.
                if (std::find(seen.begin(), seen.end(), value) == seen.end()) seen.push_back(value);
            }
            shown.colours = seen.size();
        }
        out.push_back(shown);
    }
    return out;
}

// The shell's icon thread, with the sizes the items ask for counted.
class CountedIconRequests {
public:
    // Starts the shell's icon thread and routes every icon request through a sink that records the
    // requested size, then forwards it.
    CountedIconRequests() : channel_(shell_folder::spawn_shell_icon_thread()) {
        shell_folder::set_icon_request_sink([this](shell_folder::ShellIconRequest& request) {
            {
                // The lock pairs with take(), so a recorded size and a take never interleave.
                std::lock_guard guard(lock_);
                sizes_.push_back(request.size);
            }
            // Forwarding the request keeps icons loading, so the pictures still arrive while sizes
            // are counted.
            return channel_->send(std::move(request));
        });
    }
    ~CountedIconRequests() {
        // The sink is removed before the sending end closes, so no request can be forwarded into a
        // closed channel.
        shell_folder::set_icon_request_sink(nullptr);
        channel_->close_sending_end();
    }
    CountedIconRequests(const CountedIconRequests&) = delete;
    CountedIconRequests& operator=(const CountedIconRequests&) = delete;

    std::vector<std::int32_t> take() {
        std::lock_guard guard(lock_);
        // Returns the sizes and leaves an empty list, so each check sees only the requests made
        // since the previous take.
        return std::exchange(sizes_, {});
    }

private:
    std::shared_ptr<shell_folder::IconRequestChannel> channel_;
    std::mutex lock_;
    std::vector<std::int32_t> sizes_;
};

// The buttons ask for their icons once, small at scale 1 and large above
// it or when the theme asks, and show pictures of that size (at 96 DPI):
// the shell's icon of each shortcut, not an empty or one-coloured square.
TEST_F(QuickLaunch, IconsAreLargeAboveScaleOneOrWhenTheThemeAsks) {
    three_shortcuts();
    CountedIconRequests requests;
    // The expected 16 and 32 pixel sides hold only at 96 DPI.
    ASSERT_EQ(shell_folder::screen_dpi(), 96) << "the test's display is at 96 DPI";
    // Polls for up to a minute, settling on each round. It records what is shown into seen for the
    // failure message and succeeds once there are count icons that are all side by side pixels.
    const auto shows_pictures_of = [](const std::shared_ptr<taskbar::Taskbar>& bar, std::size_t count,
                                      std::uint32_t side, std::string& seen) {
        const bool done = tests::wait_until(
            [&] {
                settle(bar);
                const auto icons = shown_icons(buttons(bar));
                seen.clear();
                for (const auto& icon : icons)
                    seen += std::to_string(icon.width) + "x" + std::to_string(icon.height) + " (" +
                            std::to_string(icon.colours) + " colours) ";
                return icons.size() == count && std::all_of(icons.begin(), icons.end(), [&](const ShownIcon& icon) {
                           return icon.width == side && icon.height == side;
                       });
            },
            60000);
        // After the wait, each icon needs at least three distinct pixel values, which rules out an
        // empty or single-colour square.
        for (const auto& icon : shown_icons(buttons(bar))) EXPECT_GE(icon.colours, 3u) << "one colour all over";
        return done;
    };
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    std::string seen;
    EXPECT_TRUE(shows_pictures_of(bar, 3, 16, seen)) << "the buttons show " << seen;
    // One request per item, each at 16, and no repeats.
    EXPECT_EQ(requests.take(), (std::vector<std::int32_t>{16, 16, 16}));

    // A change of scale rebuilds the buttons with the large icons.
    edit([](auto& e) { e.set_taskbar_scale(1.25); });
    // A scale above 1 switches to 32-pixel icons.
    EXPECT_TRUE(shows_pictures_of(bar, 3, 32, seen)) << "the buttons show " << seen;
    // Exactly one new 32 request per item: the rebuild asks again at the new size, once.
    EXPECT_EQ(requests.take(), (std::vector<std::int32_t>{32, 32, 32}));

    // At scale 1 a theme asking for large icons has them (a folder of new
    // items, whose icons were never asked for).
    edit([](auto& e) { e.set_taskbar_scale(1.0); });
    // Scale is back to 1, so only the theme resource can make the new folder's icons large.
    set_theme_resource("UseLargeIcons", xaml::Value::boolean(true));
    tests::TempDir other;
    write_link(other.path(), "x", probe());
    edit([&](auto& e) { e.set_quick_launch_path(other.path()); });
    ASSERT_TRUE(wait_for_buttons(bar, 1));
    EXPECT_TRUE(shows_pictures_of(bar, 1, 32, seen)) << "the button shows " << seen;
    // A single request, at 32, for the new folder's one item.
    EXPECT_EQ(requests.take(), (std::vector<std::int32_t>{32}));
}

// The real shell runs a shortcut's program on a left click: the program
// starts and writes its report.
TEST_F(QuickLaunch, ALeftClickStartsTheShortcutsProgram) {
    // Clearing the thread's system hooks makes the toolbar use the real shell instead of the
    // recorder.
    toolbar::set_system_for_thread({});
    const std::string marker = dir.file("marker.txt");
    tests::TempDir links;
    // The arguments tell the probe where to write its report. The marker file appears only if the
    // program actually ran.
    write_link(links.path(), "probe", probe(), "--report \"" + marker + "\"");
    const auto bar = open_with(links.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 1));
    tests::LogCapture log;
    xaml::EventArgs left;
    left.name = xaml::make_text("PreviewMouseLeftButtonUp");
    left.button = 0;
    Element::raise_event(buttons(bar)[0], left);
    // The program starts in its own process, so the test waits up to a minute for the file.
    EXPECT_TRUE(tests::wait_until([&] { return exists(marker); }, 60000))
        << "the program did not start: " << testing::PrintToString(log.texts());
}

// A click of the real mouse on the second button reaches its item.
TEST_F(QuickLaunch, ARealClickRunsTheButtonsItem) {
    const auto links = three_shortcuts();
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    settle(bar);
    const auto target = buttons(bar)[1];
    // The real click needs the native window hosting the button to map its coordinates to the
    // screen.
    const auto window = host::host_window_of(target);
    ASSERT_TRUE(window);
    const xaml::Size size = Element::layout(target)->render_size;
    // The centre of the button's rendered size, converted to screen pixels.
    const xaml::Point centre = host::HostWindow::to_screen(*window, target, {size.width / 2, size.height / 2});
    // Sends real mouse input, a left press then a release, at that point.
    tests::send_click(static_cast<int>(centre.x), static_cast<int>(centre.y), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    // The click arrives through the message loop, so the test pumps until the recorder sees it.
    ASSERT_TRUE(tests::pump_until([&] { return !invocations.empty(); }, 20000)) << "the click did not arrive";
    EXPECT_EQ(invocations[0].item, links[1]);
    EXPECT_FALSE(invocations[0].show_menu);
}

// Dragging button 1 past button 3 writes the whole order, then the moved one.
TEST_F(QuickLaunch, DraggingTheFirstButtonPastTheThirdWritesTheNewOrder) {
    const auto links = three_shortcuts();
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    settle(bar);
    std::vector<std::vector<std::string>> written;
    // Records the stored order each time the order setting is written.
    const auto token = zq_settings::subscribe([&](zq_settings::SettingId id) {
        if (id == zq_settings::SettingId::QuickLaunchOrder) written.push_back(order());
    });
    // The drag code asks this reader whether the left button is still held; forcing true lets
    // synthetic events carry a drag.
    drag_drop::set_left_button_reader_for_thread([] { return true; });
    const auto centre = [](const xaml::ElementPtr& e) {
        const xaml::Size size = Element::layout(e)->render_size;
        // Centres are taken in root coordinates, the same space the synthetic mouse events use.
        return Element::transform_to_root(e).apply({size.width / 2, size.height / 2});
    };
    const auto control = items_control(bar);
    const auto all = buttons(bar);
    const xaml::Point from = centre(all[0]);
    const xaml::Point past = centre(all[2]);
    const auto send = [&](const char* name, xaml::Point at) {
        // Every event targets the first button, the one being dragged, whatever point it carries.
        xaml::EventArgs args = host::mouse_event_args(name, all[0], at.x, at.y, 0, 1);
        // Tunnelling delivers the Preview events the way real input would.
        host::tunnel(args);
    };
    send("PreviewMouseLeftButtonDown", from);
    send("PreviewMouseMove", {from.x + 2, from.y});  // under the threshold
    // Six units right of the third button's centre, so the drop lands after it.
    send("PreviewMouseMove", {past.x + 6, past.y});
    send("PreviewMouseLeftButtonUp", {past.x + 6, past.y});
    tests::pump_pending();
    drag_drop::set_left_button_reader_for_thread(nullptr);
    zq_settings::unsubscribe(token);
    settle(bar);
    // Two writes: first the whole current order a, b, c is stored, then the order with a moved to
    // the end, b, c, a.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], links);
    EXPECT_EQ(written[1], (std::vector<std::string>{links[1], links[2], links[0]}));
    EXPECT_EQ(shown_paths(bar), written[1]);
    // The flag set while the toolbar saves its own order is cleared once the drag ends.
    EXPECT_FALSE(Element::attachment<toolbar::ToolbarState>(toolbar_of(bar))->saving_order);
    ASSERT_TRUE(control);
}

// The order a toolbar saved refreshes the other bars' toolbars, not itself.
TEST_F(QuickLaunch, AnOrderSavedByOneToolbarRefreshesOnlyTheOthers) {
    const auto links = three_shortcuts();
    const auto bar = open_with(dir.path());
    const auto other = open(taskbar::Edge::Top);
    ASSERT_TRUE(bar && other);
    settle(other);
    ASSERT_TRUE(wait_for_buttons(bar, 3));
    ASSERT_TRUE(wait_for_buttons(other, 3));
    // Subscribes to a toolbar's item list and counts each refresh it reports.
    const auto count_refreshes = [](const std::shared_ptr<taskbar::Taskbar>& b, int& count) {
        const auto state = Element::attachment<toolbar::ToolbarState>(toolbar_of(b));
        return state->items->subscribe([&count] { ++count; });
    };
    int mine = 0, theirs = 0;
    count_refreshes(bar, mine);
    count_refreshes(other, theirs);
    // Saving from the first toolbar must refresh only the other one; the saver already shows the
    // order it saved.
    toolbar::save_order(toolbar_of(bar));
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(theirs, 1);
    // With nothing moved, the saved order is the folder's own, a, b, c.
    EXPECT_EQ(order(), links);
}

// ---- drops ----

class Drops : public toolbar_tests::ToolbarTest {
protected:
    // Builds drop data with the given files, sets both the allowed and the current effect to
    // allowed, and raises the event on the items control. The handler then rewrites effect, which
    // the caller reads. The default allowed value is 5.
    static std::shared_ptr<dragdrop::DropData> drop(const std::shared_ptr<taskbar::Taskbar>& bar,
                                                    std::vector<std::string> files, std::uint32_t allowed = 5,
                                                    const char* event = "Drop") {
        auto data = std::make_shared<dragdrop::DropData>();
        data->files = std::move(files);
        data->allowed_effects = allowed;
        data->effect = allowed;
        xaml::EventArgs args;
        args.name = xaml::make_text(event);
        args.payload = xaml::Value::from_object(data);
        Element::raise_event(items_control(bar), args);
        EXPECT_TRUE(args.handled);
        return data;
    }
    // Lists the folder's entries without "." and "..", sorted, or returns nothing if the folder
    // cannot be read.
    std::vector<std::string> files_in(const std::string& folder) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW entry{};
        const HANDLE find = FindFirstFileW(tlx::to_wide(folder + "\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            // The conversion stops at the first NUL or after MAX_PATH characters, whichever comes
            // first.
            const std::string name = tlx::to_utf8_until_nul(entry.cFileName, MAX_PATH);
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Drops, DroppedFilesBecomeNumberedShortcutsThatThenShow) {
    tests::TempDir source;
    const std::string app = source.file("app.exe");
    ASSERT_TRUE(tests::write_file(app, "MZ"));
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    // DragOver only reports the effect it would give, 4 (link). The two files listed below both
    // come from the two Drops.
    EXPECT_EQ(drop(bar, {app}, 5, "DragOver")->effect, 4u);
    EXPECT_EQ(drop(bar, {app})->effect, 4u);
    EXPECT_EQ(drop(bar, {app})->effect, 4u);
    // Sorted byte-wise, " " sorts before ".", so "app (1).lnk" comes first. The second drop of the
    // same file got the numbered name.
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"app (1).lnk", "app.lnk"}));
    ASSERT_TRUE(wait_for_buttons(bar, 2));

    // A folder is named after itself without its last extension; a name
    // whose only dot leads stays whole.
    const std::string folder = source.file("Tools.v2");
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(folder).c_str(), nullptr));
    const std::string dotted = source.file(".hidden");
    ASSERT_TRUE(tests::write_file(dotted, "x"));
    // Both items of a single drop are linked, and each is named on its own.
    EXPECT_EQ(drop(bar, {folder, dotted})->effect, 4u);
    // "Tools.v2" loses only its last extension.
    EXPECT_TRUE(exists(dir.file("Tools.lnk")));
    // A name whose only dot is the first character keeps it.
    EXPECT_TRUE(exists(dir.file(".hidden.lnk")));
}

// Another program drags app.exe with OLE and lets go over the toolbar, twice.
TEST_F(Drops, AnOleDropFromAnotherProgramMakesShortcuts) {
    tests::TempDir source;
    const std::string app = source.file("app.exe");
    ASSERT_TRUE(tests::write_file(app, "MZ"));
    write_link(dir.path(), "first", probe());  // the toolbar has a button to drop on
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(wait_for_buttons(bar, 1));
    settle(bar);
    const auto target = buttons(bar)[0];
    const xaml::Size size = Element::layout(target)->render_size;
    const xaml::Point centre = Element::transform_to_root(target).apply({size.width / 2, size.height / 2});
    // One pixel inside the centre, converted next from the bar window's client area to the screen.
    POINT point{static_cast<LONG>(centre.x) + 1, static_cast<LONG>(centre.y) + 1};
    ClientToScreen(bar->host()->hwnd(), &point);
    const HWND under = WindowFromPoint(point);
    wchar_t cover[64] = {};
    GetClassNameW(under, cover, 64);
    // The helper drops at screen coordinates, so another window on top would take the drop
    // instead; the class name identifies it.
    ASSERT_EQ(under, bar->host()->hwnd()) << "a \"" << tlx::to_utf8(cover) << "\" window covers the bar here";
    // Runs the helper program, which drags app.exe with OLE and reports the final effect. 99
    // stands for a failed start, so the expectation fails visibly.
    const auto drag = [&](std::uint32_t allowed) {
        auto helper = tests::HelperProcess::start_serving(
            "ole_drop_source", {"--x", std::to_string(point.x), "--y", std::to_string(point.y), "--effects",
                                std::to_string(allowed), "--file", app});
        EXPECT_TRUE(helper) << (helper ? "" : helper.error().message);
        return helper ? helper->number("effect") : 99u;
    };
    // 5 allows link, and the toolbar answers with 4, link.
    EXPECT_EQ(drag(5), 4u);
    EXPECT_EQ(drag(5), 4u);
    EXPECT_TRUE(exists(dir.file("app.lnk")));
    EXPECT_TRUE(exists(dir.file("app (1).lnk")));
    EXPECT_TRUE(wait_for_buttons(bar, 3));
    // A source that allows only copying gets nothing.
    EXPECT_EQ(drag(1), 0u);
    EXPECT_FALSE(exists(dir.file("app (2).lnk")));
}

TEST_F(Drops, ADropThatIsNoLinkOrHasNoFolderWritesNothing) {
    tests::TempDir source;
    const std::string app = source.file("app.exe");
    ASSERT_TRUE(tests::write_file(app, "MZ"));
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    // Copy or move only.
    EXPECT_EQ(drop(bar, {app}, 3)->effect, 0u);
    // No file list.
    auto data = std::make_shared<dragdrop::DropData>();
    // Link is allowed, but the file list is empty.
    data->allowed_effects = 5;
    xaml::EventArgs args;
    args.name = xaml::make_text("Drop");
    args.payload = xaml::Value::from_object(data);
    Element::raise_event(items_control(bar), args);
    // With no files, effect stays 0.
    EXPECT_EQ(data->effect, 0u);
    EXPECT_TRUE(files_in(dir.path()).empty());

    // The path emptied after the folder was shown: the drop handlers stay,
    // the drop is refused and nothing lands in the drive's root.
    tests::LogCapture log;
    // The path becomes empty after the folder was shown, so the drop handlers are still attached.
    edit([](auto& e) { e.set_quick_launch_path(""); });
    settle(bar);
    EXPECT_EQ(drop(bar, {app}, 5, "DragOver")->effect, 0u);
    EXPECT_EQ(drop(bar, {app})->effect, 0u);
    // A leading backslash names the current drive's root, where an empty folder path would
    // otherwise land.
    EXPECT_FALSE(exists("\\app.lnk"));
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_TRUE(logged(log, "ShellLinkHelper: Refusing the drop"));

    // A path naming a file, not a folder, is refused too.
    edit([&](auto& e) { e.set_quick_launch_path(app); });
    settle(bar);
    // An existing file as the path is refused the same way.
    EXPECT_EQ(drop(bar, {app})->effect, 0u);
}

TEST_F(Drops, OneFailingShortcutDoesNotStopTheOthers) {
    tests::TempDir source;
    const std::string a = source.file("a.exe"), b = source.file("b.exe");
    ASSERT_TRUE(tests::write_file(a, "MZ"));
    ASSERT_TRUE(tests::write_file(b, "MZ"));
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    tests::LogCapture log;
    // A name the file system refuses makes the first shortcut fail.
    const auto data = drop(bar, {source.file("bad?name.exe"), b});
    // The effect is 0 once any file failed, even though others succeeded.
    EXPECT_EQ(data->effect, 0u);
    EXPECT_TRUE(exists(dir.file("b.lnk")));
    EXPECT_TRUE(logged(log, "ShellLinkHelper: Unable to create link from"));
}

// Shortcut names are claimed exclusively and the search is bounded.
TEST(Shortcuts, ANameInUseIsNeverOverwrittenAndTheSearchEnds) {
    // Creating shell links needs OLE on this thread.
    toolbar_tests::OleScope ole;
    tests::TempDir dir;
    ASSERT_TRUE(tests::write_file(dir.file("app.lnk"), "someone else's"));
    // A file and a directory both hold a name, so each counts as taken.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("app (1).lnk")).c_str(), nullptr));
    int setups = 0;
    // Counts setup calls, to show when no name was claimed at all.
    const auto setup = [&](IShellLinkW* link) -> long {
        ++setups;
        return link->SetPath(L"C:\\windows\\notepad.exe");
    };
    const auto made = shortcuts::create(dir.path(), "app", 1, setup);
    ASSERT_TRUE(made) << shortcuts::describe(made.code);
    // The first free number is 2; the existing app.lnk is left untouched.
    EXPECT_EQ(made.path, dir.file("app (2).lnk"));
    EXPECT_EQ(tests::read_file(dir.file("app.lnk")), "someone else's");

    // Every name taken: the search gives up after its bound, writing nothing.
    for (std::uint32_t n = 3; n <= shortcuts::max_numbered_names + 1; ++n)
        ASSERT_TRUE(tests::write_file(dir.file("app (" + std::to_string(n) + ").lnk"), ""));
    // Every numbered name up to the bound is now taken.
    setups = 0;
    const auto full = shortcuts::create(dir.path(), "app", 1, setup);
    EXPECT_FALSE(full);
    // The search ends before claiming a name, so setup never runs.
    EXPECT_EQ(setups, 0);

    // A failing setup leaves no claimed file behind.
    const auto failed = shortcuts::create(dir.path(), "other", 1, [](IShellLinkW*) -> long { return E_FAIL; });
    EXPECT_FALSE(failed);
    // The file claimed for "other" is removed when setup fails.
    EXPECT_FALSE(exists(dir.file("other.lnk")));
}

TEST(Shortcuts, DropNames) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\x\\app.exe", "app"}, {"C:\\x\\a.b.c", "a.b"},   {"C:\\x\\.profile", ".profile"},
        {"C:\\x\\Folder\\", "Folder"}, {"C:\\", ""},         {"noext", "noext"},
    };
    // Only the last extension is dropped ("a.b.c" becomes "a.b"). A leading dot stays, a trailing
    // backslash is ignored, a drive root gives an empty name, and a name without a dot is
    // unchanged.
    for (const auto& c : cases) EXPECT_EQ(shortcuts::drop_name(c.path), c.name) << c.path;
}

}  // namespace
