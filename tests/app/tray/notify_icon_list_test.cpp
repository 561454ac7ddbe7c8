// The notification-area list: the order from NotifyIconOrder, collapsing
// behind the toggle button, icons held for their balloons, and the drop
// that rewrites the stored order.

#include <gtest/gtest.h>

#include "app/tray/notify_icon_list.h"
#include "tray_fixture.h"

namespace {

using tray_app_tests::TrayTest;

class NotifyIconListTest : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        // The list under test is bound to the fixture's notification area through its
        // NotificationArea property.
        list = make("Tallowin.Controls.NotifyIconList");
        xaml::Element::set_property_by_name(list, "NotificationArea", xaml::Value::from_object(area));
    }
    void TearDown() override {
        // Disconnected before TrayTest tears down the area that the list refers to.
        xaml::Element::disconnect_subtree(list);
        list = nullptr;
        TrayTest::TearDown();
    }
    std::vector<std::shared_ptr<NotifyIcon>> shown() {
        // The icons the list currently shows, read from the state attached to the list element.
        return xaml::Element::attachment<notify_icon_list::NotifyIconListState>(list)->shown->snapshot();
    }
    xaml::ElementPtr toggle() { return xaml::Element::lookup_name(list, "NotifyIconToggleButton"); }
    bool toggle_visible() {
        return xaml::Element::get_value(toggle(), xaml::PropertyIds::get().ui_element_visibility).to_text() == "Visible";
    }
    // Both setters go through zq_settings::update. OrderFollowsTheStoredKeys shows the list
    // reordering after this call, with no refresh in between.
    static void set_order(std::vector<std::string> keys) {
        zq_settings::SettingsEdit edit;
        edit.set_notify_icon_order(std::move(keys));
        zq_settings::update(std::move(edit));
    }
    static void set_collapse(bool on) {
        zq_settings::SettingsEdit edit;
        edit.set_collapse_notify_icons(on);
        zq_settings::update(std::move(edit));
    }

    xaml::ElementPtr list;
};

TEST_F(NotifyIconListTest, OrderFollowsTheStoredKeys) {
    const auto a = add_icon(1, 0, nullptr, u"a");
    const auto b = add_icon(2, 0, nullptr, u"b");
    const auto c = add_icon(3, 0, nullptr, u"c");
    // The list has loaded, so the icons added above are already in it.
    ASSERT_TRUE(xaml::Element::attachment<notify_icon_list::NotifyIconListState>(list)->loaded);
    EXPECT_EQ(shown(), (std::vector<std::shared_ptr<NotifyIcon>>{a, b, c}));  // no order stored: the tray's
    set_order({c->key(), a->key()});
    // b has no stored entry, so it comes first; c and a follow in their stored order.
    EXPECT_EQ(shown(), (std::vector<std::shared_ptr<NotifyIcon>>{b, c, a}));  // without an entry: first
}

TEST_F(NotifyIconListTest, CollapsedListShowsPinnedAndHeldIcons) {
    set_collapse(true);
    // Collapsed with no icons, the toggle stays hidden. A pinned icon alone keeps it hidden; only
    // an icon that can be hidden makes it visible.
    EXPECT_FALSE(toggle_visible());
    const auto pinned = add_icon(1, 0, nullptr, u"pinned");
    tray_bridge::set_icon_behavior(pinned, zq_settings::NotifyIconBehavior::AlwaysShow);
    EXPECT_FALSE(toggle_visible());
    const auto hideable = add_icon(2, 0, nullptr, u"hideable");
    EXPECT_TRUE(toggle_visible());
    EXPECT_EQ(shown(), (std::vector<std::shared_ptr<NotifyIcon>>{pinned}));

    // A balloon brings the hidden icon forward, first in the list.
    tray_tests::Message m;
    // A modify for uid 2 carrying info text gives the hidden icon a balloon.
    m.code = tray::nim_modify;
    m.owner = tray_tests::handle32(owner.hwnd());
    m.uid = 2;
    m.flags = tray::nif_info;
    m.info = u"You have mail";
    m.timeout_or_version = 10000;
    tray_tests::apply_message(*area, m);
    EXPECT_EQ(shown(), (std::vector<std::shared_ptr<NotifyIcon>>{hideable, pinned}));

    // Checking the toggle shows every icon.
    xaml::Element::set_value(toggle(), xaml::PropertyIds::get().toggle_button_is_checked, xaml::layer::local,
                             xaml::Value::boolean(true));
    // Checking the toggle is applied by refresh; after it both icons show.
    notify_icon_list::refresh(list);
    EXPECT_EQ(shown().size(), 2u);
    set_collapse(false);
    EXPECT_FALSE(toggle_visible());
}

// Dragging icon 1 after icon 2 stores every shown key, which a restart reads.
TEST_F(NotifyIconListTest, DropStoresTheOrderOfEveryShownIcon) {
    const auto one = add_icon(1, 0, nullptr, u"one");
    const auto two = add_icon(2, 0, nullptr, u"two");
    const auto three = add_icon(3, 0, nullptr, u"three");
    // The stored order holds an entry for an icon that is not present. The rewritten order keeps
    // it in first place, ahead of the shown keys.
    set_order({"C:\\Gone\\old.exe:4:x"});
    const xaml::ElementPtr icons = xaml::Element::lookup_name(list, "NotifyIcons");
    ASSERT_TRUE(icons);
    ASSERT_EQ(xaml::Element::children(drag_drop::items_host(icons)).size(), 3u);
    // Icon one is dropped between two (previous) and three (target), which gives two, one, three.
    drag_drop::ReorderRequest request;
    request.dragged = tray_bridge::item_value(one);
    request.target = tray_bridge::item_value(three);
    request.previous = tray_bridge::item_value(two);
    request.items_control = icons;
    request.owner = std::make_shared<notify_icon_list::DropOwner>(notify_icon_list::DropOwner{list, area});
    notify_icon_list::drop_icon(request);
    EXPECT_EQ(settings().notify_icon_order,
              (std::vector<std::string>{"C:\\Gone\\old.exe:4:x", two->key(), one->key(), three->key()}));
    EXPECT_EQ(shown(), (std::vector<std::shared_ptr<NotifyIcon>>{two, one, three}));
    const std::vector<std::string> stored = settings().notify_icon_order;
    // Reading the settings file again yields the same order, so the drop was written to disk.
    zq_settings::init(zq_settings::settings_path());
    EXPECT_EQ(settings().notify_icon_order, stored);
}

TEST(NotifyIconOrderKeys, ShownIconsTakeTheSlotsOfTheirEntries) {
    // Entries of icons not shown keep their places.
    auto area = NotificationArea::create({});
    tray_app_tests::RecordingOwner owner;
    std::vector<std::shared_ptr<NotifyIcon>> icons;
    for (std::uint32_t uid = 1; uid <= 3; ++uid) {
        tray_tests::Message m;
        m.owner = tray_tests::handle32(owner.hwnd());
        m.uid = uid;
        m.flags = tray::nif_message;
        // A message with only nif_message adds a new icon, which is the last one in the snapshot.
        tray_tests::apply_message(*area, m);
        icons.push_back(area->snapshot_icons().back());
    }
    const std::string gone = "C:\\Gone\\x.exe:9";
    // Stored [k0, gone, k1] and shown [i1, i2, i0] give [k1, gone, k2, k0]. Shown keys in shown
    // order take the slots that held shown keys, 0 and 2; gone keeps slot 1, and the key left
    // over, k0, goes at the end.
    const auto keys = notify_icon_list::reordered_keys({icons[0]->key(), gone, icons[1]->key()},
                                                       {icons[1], icons[2], icons[0]});
    EXPECT_EQ(keys, (std::vector<std::string>{icons[1]->key(), gone, icons[2]->key(), icons[0]->key()}));
}

}  // namespace
