// The tray-icon control: what reaches an icon's owner for each click, hover
// and key, the program's own menu, pinning by middle click, the volume
// wheel and the image's inversion.

#include <gtest/gtest.h>

#include "app/tray/notify_icon.h"
#include "support/desktop_lock.h"
#include "tray_fixture.h"
#include "tray_messages.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/resources.h"

namespace {

using tray_app_tests::ControlTest;
using tray_app_tests::OwnerMessage;
using zq_settings::NotifyIconBehavior;

using namespace tray_messages;
// Button indices passed to the fixture's mouse helper.
constexpr std::uint8_t left = 0, middle = 1, right = 2;

class NotifyIconControl : public ControlTest {
protected:
    // The behaviours stored under the icon's own key.
    static std::vector<std::int32_t> entries_of(const std::shared_ptr<NotifyIcon>& icon) {
        std::vector<std::int32_t> out;
        for (const auto& entry : settings().notify_icon_behaviors)
            if (entry.identifier == icon->key()) out.push_back(entry.behavior);
        return out;
    }
};

TEST_F(NotifyIconControl, LeftClickReachesTheOwnerAtTheRelease) {
    const auto icon = add_icon(5, 0);
    const auto control = show(icon);
    // For version 0 the press alone sends nothing. At the release the owner gets both down and up,
    // each with wparam set to the uid, 5, and the bar syncs once.
    mouse(control, "MouseDown", left);
    EXPECT_TRUE(owner.messages.empty());
    mouse(control, "MouseUp", left);
    ASSERT_EQ(owner.codes(false), (std::vector<UINT>{lbuttondown, lbuttonup}));
    for (const OwnerMessage& m : owner.messages) EXPECT_EQ(m.wparam, 5u);
    EXPECT_EQ(bar->syncs, 1);

    // A second click within the double-click time is a double click.
    owner.messages.clear();
    // A second click within the double-click time sends lbuttondblclk in place of lbuttondown.
    mouse(control, "MouseDown", left);
    mouse(control, "MouseUp", left);
    EXPECT_EQ(owner.codes(false), (std::vector<UINT>{lbuttondblclk, lbuttonup}));
}

TEST_F(NotifyIconControl, Version4ClickAddsSelectWithThePointAndUid) {
    const auto icon = add_icon(9, 4);
    const auto control = show(icon);
    // A version 4 icon gets down, up and nin_select from a release alone. Each message carries the
    // uid, 9, in lparam's high word and the cursor position in wparam.
    mouse(control, "MouseUp", left);
    ASSERT_EQ(owner.codes(true), (std::vector<UINT>{lbuttondown, lbuttonup, nin_select}));
    for (const OwnerMessage& m : owner.messages) {
        EXPECT_EQ(static_cast<UINT>(m.lparam) >> 16, 9u);
        EXPECT_EQ(m.wparam, notify_icon::cursor_position());
    }
}

TEST_F(NotifyIconControl, RightClickSendsPressThenReleaseAndContextMenu) {
    const auto icon = add_icon(3, 3);
    const auto control = show(icon);
    // Unlike the left button, the right press is sent at once. The release then adds rbuttonup and
    // contextmenu.
    mouse(control, "MouseDown", right);
    EXPECT_EQ(owner.codes(false), (std::vector<UINT>{rbuttondown}));
    mouse(control, "MouseUp", right);
    EXPECT_EQ(owner.codes(false), (std::vector<UINT>{rbuttondown, rbuttonup, contextmenu}));
    // A release without a press on this control does nothing.
    mouse(control, "MouseUp", right);
    EXPECT_EQ(owner.messages.size(), 3u);
}

TEST_F(NotifyIconControl, ShiftRightClickOpensTheOwnMenuAndSendsNothing) {
    const auto icon = add_icon(4, 4);
    tray_bridge::set_icon_behavior(icon, NotifyIconBehavior::AlwaysShow);
    const auto control = show(icon);
    // The fourth argument holds Shift: the program opens its own menu and the owner hears nothing.
    mouse(control, "MouseDown", right, true);
    mouse(control, "MouseUp", right, true);
    EXPECT_TRUE(owner.messages.empty());

    const auto menus = popup::open_context_menus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(bar->open_popups, 1);
    const xaml::ElementPtr menu = menus[0]->content();
    const xaml::Value items = xaml::Element::get_value(menu, xaml::PropertyIds::get().items_control_items);
    ASSERT_TRUE(items.as_array());
    // Five items: three behaviours, a separator and the customize entry.
    ASSERT_EQ(items.as_array()->size(), 5u);
    std::vector<std::string> headers;
    std::vector<bool> checked;
    for (const xaml::Value& item : *items.as_array()) {
        const xaml::ElementPtr element = item.as_element();
        if (types::type_name(element->type_id()) == "Separator") {
            headers.push_back("-");
            continue;
        }
        const auto header = types::find_member(element->type_id(), "Header")->property;
        headers.push_back(xaml::Element::get_value(element, header).to_text());
        checked.push_back(xaml::Element::get_value(element, xaml::PropertyIds::get().menu_item_is_checked).is_true());
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"Always show", "Hide when inactive", "Always hide", "-",
                                                 "_Customize Notifications..."}));
    // The separator records no check state, so four values: only the icon's stored AlwaysShow is
    // checked.
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false}));

    // "Always hide" stores the choice and unpins the icon.
    xaml::Element::raise_event((*items.as_array())[2].as_element(), "Click");
    EXPECT_EQ(tray_bridge::icon_behavior(*icon), NotifyIconBehavior::AlwaysHide);
    EXPECT_FALSE(icon->is_pinned());
    // "Customize Notifications..." asks the bar for the window.
    xaml::Element::raise_event((*items.as_array())[4].as_element(), "Click");
    EXPECT_EQ(bar->customize, 1);

    popup::close_context_menus();
    EXPECT_EQ(bar->open_popups, 0);
    // Two popup changes, one for the menu's opening and one for its closing.
    EXPECT_EQ(bar->popup_changes, 2);
}

TEST_F(NotifyIconControl, MiddleClickHidesThenShowsWithoutTellingTheOwner) {
    const auto icon = add_icon(6, 4);
    const auto control = show(icon);
    std::vector<zq_settings::SettingId> changes;
    const auto token = zq_settings::subscribe([&](zq_settings::SettingId id) { changes.push_back(id); });

    // The first middle click stores behaviour 1 for the icon and turns collapsing on, firing the
    // two setting changes in that order.
    mouse(control, "MouseDown", middle);
    mouse(control, "MouseUp", middle);
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_EQ(entries_of(icon), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(settings().collapse_notify_icons);
    EXPECT_EQ(changes, (std::vector<zq_settings::SettingId>{zq_settings::SettingId::NotifyIconBehaviors,
                                                            zq_settings::SettingId::CollapseNotifyIcons}));
    // A release alone toggles again: behaviour 2 is stored, the icon is pinned, and collapsing
    // stays on.
    mouse(control, "MouseUp", middle);
    EXPECT_EQ(entries_of(icon), (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(icon->is_pinned());
    EXPECT_TRUE(settings().collapse_notify_icons);
    zq_settings::unsubscribe(token);
}

TEST_F(NotifyIconControl, HoverAndLeaveByVersion) {
    const auto v4 = add_icon(1, 4);
    const auto v3 = add_icon(2, 3);
    const auto c4 = show(v4);
    const auto c3 = show(v3);
    mouse(c4, "MouseEnter", xaml::no_mouse_button);
    mouse(c4, "MouseLeave", xaml::no_mouse_button);
    // A version 4 hover also sends popupopen and popupclose, which codes(true) lists. Version 3
    // gets only hover and leave, with wparam set to the uid, 2.
    EXPECT_EQ(owner.codes(true), (std::vector<UINT>{mousehover, popupopen, mouseleave, popupclose}));
    owner.messages.clear();
    mouse(c3, "MouseEnter", xaml::no_mouse_button);
    mouse(c3, "MouseLeave", xaml::no_mouse_button);
    EXPECT_EQ(owner.codes(false), (std::vector<UINT>{mousehover, mouseleave}));
    for (const OwnerMessage& m : owner.messages) EXPECT_EQ(m.wparam, 2u);
}

TEST_F(NotifyIconControl, KeyboardInvokeByVersion) {
    const auto v0 = add_icon(1, 0);
    const auto v3 = add_icon(2, 3);
    const auto v4 = add_icon(3, 4);
    // A 16 x 16 image on v4 gives its NotifyIconImage a screen rectangle for the anchor checked
    // below.
    v4->set_image(icons::IconBitmap{std::make_shared<std::vector<std::uint8_t>>(16 * 16 * 4, 0xFF), 16 * 16 * 4, 16, 16},
                  false);
    const auto c0 = show(v0);
    const auto c3 = show(v3);
    const auto c4 = show(v4);
    // For version 0 a keyboard invoke is a synthetic left click; with the second argument true it
    // is a right click.
    notify_icon::invoke_from_keyboard(c0, false, false);
    notify_icon::invoke_from_keyboard(c0, true, false);
    EXPECT_EQ(owner.codes(false), (std::vector<UINT>{lbuttondown, lbuttonup, rbuttondown, rbuttonup}));
    owner.messages.clear();
    notify_icon::invoke_from_keyboard(c3, false, false);
    // A version 3 icon gets a single nin_keyselect, with the uid, 2, in wparam.
    ASSERT_EQ(owner.codes(false), (std::vector<UINT>{nin_keyselect}));
    EXPECT_EQ(owner.messages[0].wparam, 2u);
    owner.messages.clear();
    notify_icon::invoke_from_keyboard(c4, true, false);
    ASSERT_EQ(owner.codes(true), (std::vector<UINT>{contextmenu}));
    // The anchor is the image's top-left corner on the screen.
    const auto image = notify_icon::screen_rect_of(xaml::Element::lookup_name(c4, "NotifyIconImage"));
    ASSERT_TRUE(image);
    // Left in the low 16 bits and top in the high bits: left 120 and top 40 give 120 | (40 << 16).
    EXPECT_EQ(owner.messages[0].wparam, (static_cast<WPARAM>(image->left) & 0xFFFF) | (static_cast<WPARAM>(image->top) << 16));
    owner.messages.clear();
    // The third argument true opens the program's own menu, and the owner hears nothing.
    notify_icon::invoke_from_keyboard(c4, true, true);
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_EQ(popup::open_context_menus().size(), 1u);
    popup::close_context_menus();
}

// An owner that ended without NIM_DELETE: its icon goes at the next hover
// or keyboard invoke, and nothing is sent to the gone window.
TEST_F(NotifyIconControl, GoneOwnersLoseTheirIcons) {
    tray_app_tests::RecordingOwner second;
    const auto hovered = add_icon(1, 4, nullptr, u"", second.hwnd());
    const auto invoked = add_icon(2, 4, nullptr, u"", second.hwnd());
    const auto c1 = show(hovered);
    const auto c2 = show(invoked);
    // The owner's window goes without deleting its icons.
    second.destroy();
    mouse(c1, "MouseEnter", xaml::no_mouse_button);
    notify_icon::invoke_from_keyboard(c2, false, false);
    // Both icons are removed: the one hovered and the one invoked.
    EXPECT_TRUE(area->snapshot_icons().empty());
}

TEST_F(NotifyIconControl, PublishedRectangleOnlyFromThePrimaryBar) {
    const auto icon = add_icon(1, 0);
    const tlx::PixelRect before = icon->placeholder_rect();
    bar->primary = false;
    // A control on a bar that is not primary leaves the icon's placeholder rectangle unchanged.
    const auto secondary = show(icon);
    EXPECT_EQ(icon->placeholder_rect(), before);
    bar->primary = true;
    // Once the bar is primary, Published mode writes the control's screen rectangle into the icon.
    notify_icon::update_icon_rect(secondary, *icon, notify_icon::RectMode::Published);
    const auto rect = notify_icon::screen_rect_of(secondary);
    ASSERT_TRUE(rect);
    EXPECT_EQ(icon->placeholder_rect(), *rect);
    EXPECT_GE(rect->left, 100);
}

// The wheel over the volume icon turns the volume through Explorer's
// taskbar, never through the program's own tray window.
TEST_F(NotifyIconControl, VolumeWheelPassesOverTheOwnTrayWindow) {
    tests::DesktopLock lock(tests::DesktopLock::taskbar_windows);
    tray_tests::WineTrayAside wine_tray;
    area->start_tray_service();
    ASSERT_TRUE(area->tray_window());
    // In this setup the volume wheel has no target, and in particular it is not the program's own
    // tray window.
    EXPECT_NE(notify_icon::volume_wheel_target(), area->tray_window());
    EXPECT_EQ(notify_icon::volume_wheel_target(), nullptr);

    const auto volume = add_icon(1, 4, tray::volume_guid.data());
    const auto control = show(volume);
    // One wheel notch, 120.
    mouse(control, "PreviewMouseWheel", xaml::no_mouse_button, false, 120);
    MSG message;
    // No WM_APPCOMMAND is queued for the program's own tray window.
    EXPECT_FALSE(PeekMessageW(&message, area->tray_window(), WM_APPCOMMAND, WM_APPCOMMAND, PM_REMOVE));
    area->stop_tray_service();
}

TEST_F(NotifyIconControl, InvertFollowsModeListAndTheme) {
    const auto listed = add_icon(1, 0);
    const auto unlisted = add_icon(2, 0);
    zq_settings::SettingsEdit edit;
    // Only the listed icon is in the invert list; the unlisted one is never inverted in any mode.
    edit.set_invert_notify_icons({tray_bridge::icon_key(*listed)});
    zq_settings::update(std::move(edit));
    const auto c1 = show(listed);
    const auto c2 = show(unlisted);
    auto inverted = [](const xaml::ElementPtr& control) {
        const auto image = xaml::Element::lookup_name(control, "NotifyIconImage");
        // An icon counts as inverted when its image has an Effect value.
        return xaml::Element::get_value(image, xaml::PropertyIds::get().ui_element_effect).is(xaml::ValueKind::Effect);
    };
    struct Case {
        zq_settings::InvertIconsOption mode;
        bool listed_inverted;
    };
    // The test's theme has no "InvertSystemNotifyIcons": only Always inverts.
    for (const Case& c : {Case{zq_settings::InvertIconsOption::Always, true},
                          Case{zq_settings::InvertIconsOption::Never, false},
                          Case{zq_settings::InvertIconsOption::WhenNeededByTheme, false}}) {
        zq_settings::SettingsEdit mode;
        mode.set_invert_icons_mode(c.mode);
        zq_settings::update(std::move(mode));
        EXPECT_EQ(inverted(c1), c.listed_inverted);
        EXPECT_FALSE(inverted(c2));
    }
}

}  // namespace
