// "Customize notifications": the window, its rows, the choices written to
// the settings, and its capture in a snapshot run.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../tray/tray_fixture.h"
#include "app/sysicons/notification_properties_window.h"
#include "app/controls/control.h"
#include "app/presentation/dictionary.h"
#include "support/temp_dir.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/controls/click.h"
#include "xaml/controls/selection.h"
#include "xaml/styling/resources.h"
#include "xaml/window/host_window.h"

namespace notification_properties_tests {

using namespace notification_properties;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using zq_settings::NotifyIconBehavior;

// Counts the top-level windows of the notification window's class that belong to this process.
// Each FindWindowExW call resumes after the handle it returned last time. Windows of the same
// class owned by another process are skipped, so another running copy of the program cannot raise
// the count.
int windows_of_class() {
    int count = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"Tallowin_NotificationPropertiesWindow", nullptr))) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) ++count;
    }
    return count;
}

// Matches the element's own type or any type derived from the named one, so a control built on a
// ComboBox or CheckBox is still found by that name.
bool is_type(const ElementPtr& element, std::string_view type) {
    return types::is_subtype_named(element->type_id(), type);
}

// The fixture runs over the tray fixture's area and owner. TearDown closes any window a failed
// test left open and pumps the close through before the tray fixture goes, so the next test starts
// with no window of the class.
class NotificationWindowTest : public tray_app_tests::TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        dispatcher::window();
    }
    void TearDown() override {
        if (const auto open_window = current()) SendMessageW(open_window->window->host()->hwnd(), WM_CLOSE, 0, 0);
        tests::pump_pending();
        TrayTest::TearDown();
    }

    // The list's rows, once laid out.
    ElementPtr list() const { return Element::find_name(current()->root, "IconsList"); }
    // Item containers exist only once the list has been laid out, which is why each test pumps
    // pending work before it reads rows.
    xaml::ElementList rows() const { return controls::ItemsControl::item_containers(list()); }
    // The row whose DataContext is the icon's item.
    ElementPtr row_of(const std::shared_ptr<NotifyIcon>& icon) const {
        // Compares by pointer identity the icon behind each row's DataContext with the given one.
        // It returns nullptr when no row holds the icon, and the tests use that to assert that an
        // icon is absent.
        for (const ElementPtr& row : rows())
            if (tray_bridge::icon_of_value(
                    Element::get_value(row, xaml::PropertyIds::get().framework_element_data_context)) == icon)
                return row;
        return nullptr;
    }
    // A null row gives a null result instead of a crash, so a missing row fails at the ASSERT that
    // follows.
    static ElementPtr descendant(const ElementPtr& row, std::string_view type) {
        return row ? Element::find_descendant(row, [type](const ElementPtr& e) { return is_type(e, type); }) : nullptr;
    }
    // Looks up the property by name on the element's own type, so the same helper reads
    // SelectedIndex, IsChecked or Height.
    static Value get(const ElementPtr& element, std::string_view name) {
        return Element::get_value(element, controls::property(element, name));
    }

    // Holds foreground and input for the whole test, because the tests check GetForegroundWindow
    // and send clicks.
    tests::DesktopLock lock{tests::DesktopLock::foreground_and_input};
};

TEST_F(NotificationWindowTest, OneWindowListsEveryIconItsOwnerDoesNotHide) {
    const auto shown = add_icon(1, 4, nullptr, u"Shown icon");
    const auto hidden = add_icon(2, 4, nullptr, u"Hidden icon");
    const auto other = add_icon(3, 4, nullptr, u"Other icon");
    // The icon is hidden before the window opens and the change is announced, so the first list is
    // built without it.
    hidden->set_hidden(true);
    area->announce_icons_changed();

    ASSERT_TRUE(open(area, {}));
    ASSERT_TRUE(current());
    const HWND window = current()->window->host()->hwnd();
    // Exactly one window of the class exists in this process after the first open.
    EXPECT_EQ(windows_of_class(), 1);
    EXPECT_TRUE(IsWindowVisible(window));
    tests::pump_pending();
    // Three icons were added and one is hidden, so two rows are listed: the shown icon and the
    // other one.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(row_of(shown));
    EXPECT_TRUE(row_of(other));
    EXPECT_FALSE(row_of(hidden));

    // Opening again brings the same window forward.
    SetForegroundWindow(GetDesktopWindow());
    // The record is kept so the second open can be shown to return the same record rather than
    // make a new window.
    const auto record = current();
    ASSERT_TRUE(open(area, {}));
    EXPECT_EQ(current(), record);
    EXPECT_EQ(windows_of_class(), 1);
    // The foreground was moved to the desktop just before, so this check proves that the second
    // open brought the existing window forward.
    EXPECT_EQ(GetForegroundWindow(), window);

    // An icon its owner hides later leaves the list.
    other->set_hidden(true);
    area->announce_icons_changed();
    tests::pump_pending();
    // Once the other icon is hidden as well, only the shown icon's row is left.
    EXPECT_EQ(rows().size(), 1u);

    // OK closes it and everything it held goes.
    const std::size_t subscribers = record->items->subscriber_count();
    // While the window is open it holds at least one subscription on its items, and OK must
    // release it.
    EXPECT_GT(subscribers, 0u);
    controls::click(Element::find_name(record->root, "OkButton"));
    tests::pump_pending();
    EXPECT_FALSE(current());
    EXPECT_FALSE(IsWindow(window));
    // Closing drops the settings subscription token and every subscriber of the items, so nothing
    // keeps calling into a window that has gone.
    EXPECT_FALSE(record->settings_token);
    EXPECT_EQ(record->items->subscriber_count(), 0u);
}

TEST_F(NotificationWindowTest, ChoosingABehaviourWritesItAndTheRowFollows) {
    const auto icon = add_icon(1, 4, nullptr, u"Chatty");
    ASSERT_TRUE(open(area, {}));
    tests::pump_pending();
    ElementPtr row = row_of(icon);
    ASSERT_TRUE(row);
    ElementPtr combo = descendant(row, "ComboBox");
    ASSERT_TRUE(combo);
    // A fresh icon with no stored behaviour starts on the first entry.
    EXPECT_EQ(get(combo, "SelectedIndex"), Value::int32(0));

    // "Always hide" is the second item.
    Element::set_current_value(combo, controls::property(combo, "SelectedIndex"), Value::int32(1));
    const auto stored = settings().notify_icon_behaviors;
    const auto entry = std::find_if(stored.begin(), stored.end(), [&](const auto& e) {
        return e.identifier == icon->key();
    });
    ASSERT_NE(entry, stored.end());
    EXPECT_EQ(entry->behavior, static_cast<std::int32_t>(NotifyIconBehavior::AlwaysHide));
    EXPECT_EQ(tray_bridge::icon_behavior(*icon), NotifyIconBehavior::AlwaysHide);

    // The rows are built again once for the change, showing it.
    EXPECT_TRUE(current()->refresh_pending);
    tests::pump_pending();
    EXPECT_FALSE(current()->refresh_pending);
    // The row and the combo box are fetched again because the rebuild replaces the elements, and
    // the old pointers no longer belong to the list.
    row = row_of(icon);
    ASSERT_TRUE(row);
    combo = descendant(row, "ComboBox");
    ASSERT_TRUE(combo);
    EXPECT_EQ(get(combo, "SelectedIndex"), Value::int32(1));

    // A change made elsewhere shows too.
    set_behaviors({{icon->key(), static_cast<std::int32_t>(NotifyIconBehavior::AlwaysShow)}});
    tests::pump_pending();
    combo = descendant(row_of(icon), "ComboBox");
    ASSERT_TRUE(combo);
    EXPECT_EQ(get(combo, "SelectedIndex"), Value::int32(2));
}

TEST_F(NotificationWindowTest, InvertAddsAndRemovesTheIconsKey) {
    const auto icon = add_icon(1, 4, nullptr, u"Dark icon");
    {
        // Another key is stored first, so the test shows that a toggle keeps existing entries and
        // appends its own key after them.
        zq_settings::SettingsEdit edit;
        edit.set_invert_notify_icons({"someone else"});
        zq_settings::update(std::move(edit));
    }
    ASSERT_TRUE(open(area, {}));
    tests::pump_pending();
    ElementPtr check = descendant(row_of(icon), "CheckBox");
    ASSERT_TRUE(check);
    EXPECT_FALSE(get(check, "IsChecked").is_true());

    controls::click(check);
    const std::string key = tray_bridge::icon_key(*icon);
    // The icon's key goes to the end of the list, after the key that was already stored.
    EXPECT_EQ(settings().invert_notify_icons, (std::vector<std::string>{"someone else", key}));
    tests::pump_pending();
    // Refetched after the pump, because the rows were rebuilt for the settings change.
    check = descendant(row_of(icon), "CheckBox");
    ASSERT_TRUE(check);
    EXPECT_TRUE(get(check, "IsChecked").is_true());
    // The icon's picture in the row is drawn inverted.
    const ElementPtr image = descendant(row_of(icon), "Image");
    ASSERT_TRUE(image);
    EXPECT_TRUE(Element::get_value(image, xaml::PropertyIds::get().ui_element_effect).is(xaml::ValueKind::Effect));

    controls::click(check);
    // The second click removes only this icon's key and leaves the other one in place.
    EXPECT_EQ(settings().invert_notify_icons, (std::vector<std::string>{"someone else"}));
}

// In a right-to-left language the window is mirrored, but the Invert box's
// check mark is drawn the same way round as in every other language (and
// as the properties window draws its own): the window's styles reach the
// controls in the list's cells.
TEST_F(NotificationWindowTest, RowsTakeTheWindowsStylesInARightToLeftLanguage) {
    const auto direction = [](const ElementPtr& e) {
        return Element::get_value(e, xaml::PropertyIds::get().framework_element_flow_direction)
            .enum_member(xaml::EnumType::FlowDirection);
    };
    // These are the member values of FlowDirection that the expectations compare against.
    constexpr std::uint32_t left_to_right = 0, right_to_left = 1;
    {
        zq_settings::SettingsEdit edit;
        edit.set_language("العربية");
        zq_settings::update(std::move(edit));
    }
    // The language and the theme merged into the application's resources,
    // as start-up does.
    const xaml::DictionaryPtr saved = resources::application_resources();
    tree::set_application_resources(xaml::ResourceDictionary::create());
    auto merged = dictionary::Dictionary::create(resources::application_resources());
    merged->load_language_and_theme();

    const auto icon = add_icon(1, 4, nullptr, u"Mirrored");
    ASSERT_TRUE(open(area, {}));
    tests::pump_pending();
    EXPECT_EQ(direction(current()->root), right_to_left);
    const ElementPtr check = descendant(row_of(icon), "CheckBox");
    ASSERT_TRUE(check);
    EXPECT_EQ(direction(check), right_to_left);
    std::size_t marks = 0;
    // Every Path inside the check box, which is where its mark is drawn, must stay left-to-right
    // inside the mirrored box.
    Element::visit_subtree(check, [&](const ElementPtr& e) {
        if (!is_type(e, "Path")) return;
        ++marks;
        EXPECT_EQ(direction(e), left_to_right);
    });
    // Without at least one path, the expectation inside the visitor would pass without ever
    // running.
    EXPECT_GT(marks, 0u) << "the check box draws its mark as a path";
    // The window's own styles reach every cell: the behaviour box is 16 high.
    const ElementPtr combo = descendant(row_of(icon), "ComboBox");
    ASSERT_TRUE(combo);
    EXPECT_EQ(get(combo, "Height").as_double(), std::optional<double>(16.0));

    // The window is closed before the resources are put back. The merged dictionary is released
    // first, so no open window or dictionary still uses the replaced set.
    SendMessageW(current()->window->host()->hwnd(), WM_CLOSE, 0, 0);
    tests::pump_pending();
    merged.reset();
    tree::set_application_resources(saved);
}

TEST_F(NotificationWindowTest, OpensCentredOnTheBarsScreenOrBesideTheWindowItOpensOver) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Without an anchor window the window is centred on the work area. Both centres are checked to
    // within 2 px, because an odd size or work area leaves half pixels.
    ASSERT_TRUE(open(area, Placement{nullptr, GetDesktopWindow()}));
    RECT rect{};
    GetWindowRect(current()->window->host()->hwnd(), &rect);
    EXPECT_NEAR((rect.left + rect.right) / 2.0, (work.left + work.right) / 2.0, 2.0);
    EXPECT_NEAR((rect.top + rect.bottom) / 2.0, (work.top + work.bottom) / 2.0, 2.0);
    // The outer size is fixed at 364 by 406.
    EXPECT_EQ(rect.right - rect.left, 364);
    EXPECT_EQ(rect.bottom - rect.top, 406);
    SendMessageW(current()->window->host()->hwnd(), WM_CLOSE, 0, 0);
    tests::pump_pending();
    ASSERT_FALSE(current());

    tray_app_tests::RecordingOwner anchor;
    // The anchor is moved to 100,120, and the window then opens 10 px right of and below its
    // corner, at 110,130.
    SetWindowPos(anchor.hwnd(), nullptr, 100, 120, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(open(area, Placement{anchor.hwnd(), nullptr}));
    GetWindowRect(current()->window->host()->hwnd(), &rect);
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 130);
}

TEST_F(NotificationWindowTest, TheSnapshotStepCapturesTheOpenWindowOnly) {
    add_icon(1, 4, nullptr, u"Shown icon");
    area->announce_icons_changed();
    tests::TempDir dir;
    // With no window open, the snapshot step writes nothing at all.
    post_snapshot(dir.file("none"));
    tests::pump_pending();
    EXPECT_EQ(tests::names_in(dir.path()), std::vector<std::string>{}) << "no window, no capture";

    ASSERT_TRUE(open(area, {}));
    tests::pump_pending();
    const std::string name = dir.file("run");
    post_snapshot(name);
    // The capture is posted rather than written at once, so no file exists until the queue is
    // pumped.
    EXPECT_FALSE(tests::file_exists(name + "-notify.txt")) << "the capture is posted";
    tests::pump_pending();
    const std::string dump = tests::read_file(name + "-notify.txt");
    EXPECT_NE(dump.find("Tallowin.NotificationPropertiesWindow"), std::string::npos) << dump.substr(0, 400);
    EXPECT_NE(dump.find("text=\"Shown icon\""), std::string::npos) << "the icon's row is in the capture";
    // The PNG's size is the root's render size times the window's scale, rounded up. For example,
    // a width of 348 at a scale of 1.25 gives a width of 435.
    const auto size = tests::png_size(name + "-notify.png");
    ASSERT_TRUE(size) << "a PNG file";
    const auto root = current()->root;
    const double scale = current()->window->host()->state()->scale;
    const xaml::Size rendered = Element::layout(root)->render_size;
    EXPECT_GT(rendered.width, 0);
    EXPECT_EQ(size->first, static_cast<std::uint32_t>(std::ceil(rendered.width * scale)));
    EXPECT_EQ(size->second, static_cast<std::uint32_t>(std::ceil(rendered.height * scale)));

    // A window closed before the posted step runs is not captured.
    post_snapshot(dir.file("closed"));
    SendMessageW(current()->window->host()->hwnd(), WM_CLOSE, 0, 0);
    tests::pump_pending();
    EXPECT_FALSE(current());
    EXPECT_EQ(tests::names_in(dir.path()), (std::vector<std::string>{"run-notify.png", "run-notify.txt"}));
}

TEST(NotificationWindowRules, InvertKeysAndBehaviourTags) {
    using Keys = std::vector<std::string>;
    // An existing key is not added twice. A removal drops every copy of the key, and keys compare
    // with case, so "C" is not "c".
    EXPECT_EQ(toggled_keys({"a", "b"}, "c", true), (Keys{"a", "b", "c"}));
    EXPECT_EQ(toggled_keys({"a", "c"}, "c", true), (Keys{"a", "c"}));
    EXPECT_EQ(toggled_keys({"c", "a", "c"}, "c", false), (Keys{"a"}));
    EXPECT_EQ(toggled_keys({"C", "a"}, "c", false), (Keys{"C", "a"})) << "case matters";

    // Tags may be whole or fractional numbers. A fraction is taken down, so 2.9 reads as 2
    // (AlwaysShow), and NaN gives HideWhenInactive.
    EXPECT_EQ(behavior_of_tag(Value::int32(1)), NotifyIconBehavior::AlwaysHide);
    EXPECT_EQ(behavior_of_tag(Value::number(3.0)), NotifyIconBehavior::Remove);
    EXPECT_EQ(behavior_of_tag(Value::number(2.9)), NotifyIconBehavior::AlwaysShow);
    EXPECT_EQ(behavior_of_tag(Value::number(std::nan(""))), NotifyIconBehavior::HideWhenInactive);
    // Tags outside 0 to 3, numbers too large to be a tag, strings and null all give no behaviour.
    EXPECT_FALSE(behavior_of_tag(Value::int32(4)));
    EXPECT_FALSE(behavior_of_tag(Value::int32(-1)));
    EXPECT_FALSE(behavior_of_tag(Value::number(1e12)));
    EXPECT_FALSE(behavior_of_tag(Value::string("1")));
    EXPECT_FALSE(behavior_of_tag(Value::null()));
}

}  // namespace notification_properties_tests
