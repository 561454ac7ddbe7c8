// Tray icons as bound items: keys, one item per icon, refreshes that tell
// only real changes, the behaviour rules, and the stored lists kept bounded.

#include <gtest/gtest.h>

#include "app/presentation/converters.h"
#include "base/files.h"
#include "base/text.h"
#include "tray_fixture.h"
#include "xaml/styling/binding_source.h"

namespace {

using tray_app_tests::TrayTest;
using zq_settings::NotifyIconBehavior;
using zq_settings::NotifyIconBehaviorSetting;

constexpr const char* network_guid = "7820ae74-23e3-4229-82c1-e41cb67d5b9c";

class TrayItems : public TrayTest {};

TEST_F(TrayItems, KeysOfIconsWithAndWithoutGuid) {
    const auto plain = add_icon(7, 0, nullptr, u"Mail: 3 new");
    plain->set_program_path("C:\\Tools\\app.exe");
    const auto guided = add_icon(8, 4, network_guid, u"Network");
    EXPECT_EQ(tray_bridge::icon_key(*plain), "C:\\Tools\\app.exe:7");
    EXPECT_EQ(tray_bridge::icon_key(*guided), network_guid);
    // The stored identity of an icon without GUID carries its tip.
    EXPECT_EQ(plain->key(), "C:\\Tools\\app.exe:7:Mail: 3 new");
}

TEST_F(TrayItems, OneItemPerIconAcrossCollections) {
    const auto icon = add_icon(1);
    const auto first = NotifyIconItems::subscribe_to(area);
    const auto second = NotifyIconItems::subscribe_to(area);
    const auto a = first->items();
    const auto b = second->items();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(xaml::Value::equals(a[0], b[0]));
    EXPECT_EQ(a[0].downcast_object<NotifyIconItem>(), b[0].downcast_object<NotifyIconItem>());
    EXPECT_EQ(tray_bridge::icon_of_value(a[0]), icon);
    EXPECT_EQ(tray_bridge::icon_of_value(xaml::Value::string("x")), nullptr);

    // Once the icon left the area its item is released at the next refresh
    // and the value no longer names an icon.
    area->remove_icon(icon);
    area->announce_icons_changed();
    EXPECT_EQ(tray_bridge::cached_items(), 0u);
    EXPECT_EQ(tray_bridge::icon_of_value(a[0]), nullptr);
}

TEST_F(TrayItems, SubscribersHearOnlyChangesOfTheShownList) {
    const auto one = add_icon(1, 0, nullptr, u"one");
    const auto two = add_icon(2, 0, nullptr, u"two");
    const auto items = NotifyIconItems::subscribe_to(area);
    int calls = 0;
    items->subscribe([&] { ++calls; });
    items->refresh();
    EXPECT_EQ(calls, 1);  // the first snapshot differs from the empty one

    set_tip(one, u"one changed");
    one->set_image(icons::IconBitmap{std::make_shared<std::vector<std::uint8_t>>(4, 0), 4, 1, 1}, false);
    items->refresh();
    EXPECT_EQ(calls, 1);

    area->move_icon(1, 0);  // announces the change
    EXPECT_EQ(calls, 2);
    items->set_filter([&](const tray_bridge::IconPtr& icon) { return icon != two; });
    items->refresh();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(items->items().size(), 1u);

    items->dispose();
    area->move_icon(1, 0);
    EXPECT_EQ(calls, 3);
}

TEST_F(TrayItems, ItemProperties) {
    const auto v4 = add_icon(1, 4, nullptr, u"Version 4");
    const auto v4_tip = add_icon(2, 4, nullptr, u"Shows its tip");
    v4_tip->set_show_tip(true);
    const auto empty = add_icon(3, 0, nullptr, u"");
    auto get = [](const std::shared_ptr<NotifyIcon>& icon, std::string_view name) {
        const auto source = binding::as_binding_source(tray_bridge::item_value(icon));
        return source->get(name).value_or(xaml::Value());
    };
    EXPECT_TRUE(get(v4, "ToolTip").is_null());
    EXPECT_EQ(get(v4, "Title").to_text(), "Version 4");
    EXPECT_EQ(get(v4_tip, "ToolTip").to_text(), "Shows its tip");
    EXPECT_TRUE(get(empty, "ToolTip").is_null());
    EXPECT_EQ(get(empty, "Title").to_text(), "");
    EXPECT_EQ(get(v4, "GUID").to_text(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(get(v4, "UID").as_int(), 1);
    v4->set_image(std::nullopt, false);
    EXPECT_TRUE(get(v4, "Icon").is_null());  // no image, not marked as missing one
    EXPECT_FALSE(binding::as_binding_source(tray_bridge::item_value(v4))->get("Unknown"));

    // The image is made once per pixel buffer.
    v4->set_image(icons::IconBitmap{std::make_shared<std::vector<std::uint8_t>>(16 * 16 * 4, 0x80), 16 * 16 * 4, 16, 16},
                  false);
    const xaml::Value first = get(v4, "Icon");
    ASSERT_TRUE(first.as_image_source());
    EXPECT_TRUE(xaml::Value::equals(first, get(v4, "Icon")));
    v4->set_image(std::nullopt, true);
    EXPECT_TRUE(xaml::Value::equals(get(v4, "Icon"), tray_bridge::null_icon()));

    const NotificationPropertiesSource properties(NotifyIconItems::subscribe_to(area));
    auto& source = const_cast<NotificationPropertiesSource&>(properties);
    EXPECT_EQ(source.subscribe([](std::string_view) { FAIL(); }), 0u);
    EXPECT_TRUE(source.get("AllIcons").has_value());
}

TEST_F(TrayItems, BehaviourRules) {
    const auto icon = add_icon(1, 0, nullptr, u"tip");
    const auto guided = add_icon(2, 0, network_guid, u"net");
    const auto other = add_icon(3, 0, nullptr, u"other");
    struct Case {
        std::vector<NotifyIconBehaviorSetting> stored;
        NotifyIconBehavior expected;
    };
    const std::string path_uid = icon->program_path() + ":1";
    const Case cases[] = {
        {{}, NotifyIconBehavior::HideWhenInactive},
        {{{icon->key(), 2}}, NotifyIconBehavior::AlwaysShow},
        {{{path_uid + ":an older tip", 1}}, NotifyIconBehavior::AlwaysHide},  // another tip still names it
        {{{icon->key(), 7}}, NotifyIconBehavior::HideWhenInactive},             // no such behaviour
        {{{std::nullopt, 2}, {path_uid, 3}}, NotifyIconBehavior::Remove},
    };
    for (const Case& c : cases) {
        set_behaviors(c.stored);
        EXPECT_EQ(tray_bridge::icon_behavior(*icon), c.expected);
    }
    set_behaviors({{std::string(network_guid), 1}});
    EXPECT_EQ(tray_bridge::icon_behavior(*guided), NotifyIconBehavior::AlwaysHide);
    EXPECT_EQ(tray_bridge::icon_behavior(*other), NotifyIconBehavior::HideWhenInactive);

    // The converters read the same rules once the reader is installed.
    const auto behavior = converters::create("Tallowin.Converters.NotifyIconBehaviorConverter");
    ASSERT_TRUE(behavior);
    EXPECT_EQ(binding::as_converter(*behavior)->convert(tray_bridge::item_value(guided), {}).as_int(), 1);
}

TEST_F(TrayItems, SettingBehaviourPinsAndUnpins) {
    const auto pinned = add_icon(1, 0, nullptr, u"pinned");
    pinned->pin(0);
    const auto icon = add_icon(2, 0, nullptr, u"tip");
    set_behaviors({{std::nullopt, 2}, {icon->program_path() + ":2:old tip", 1}, {std::string("x"), 1}});

    std::vector<zq_settings::SettingId> changes;
    const auto token = zq_settings::subscribe([&](zq_settings::SettingId id) { changes.push_back(id); });
    tray_bridge::set_icon_behavior(icon, NotifyIconBehavior::AlwaysShow);
    auto stored = settings().notify_icon_behaviors;
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1], (NotifyIconBehaviorSetting{icon->key(), 2}));  // in the place of the old entry
    EXPECT_TRUE(icon->is_pinned());
    EXPECT_EQ(icon->pin_order(), 1);  // after the pinned icon

    tray_bridge::set_icon_behavior(icon, NotifyIconBehavior::HideWhenInactive);
    stored = settings().notify_icon_behaviors;
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_FALSE(icon->is_pinned());

    tray_bridge::set_icon_behavior(pinned, NotifyIconBehavior::AlwaysHide);
    EXPECT_FALSE(pinned->is_pinned());
    // Every call commits, also one that changes nothing.
    tray_bridge::set_icon_behavior(pinned, NotifyIconBehavior::AlwaysHide);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), zq_settings::SettingId::NotifyIconBehaviors), 4);
    zq_settings::unsubscribe(token);
}

// Filters and converters ask for an icon's behaviour on every refresh; the
// file of icons seen together is written only when it learns something.
TEST_F(TrayItems, RefreshesOfAnUnchangedTrayWriteTheSeenTogetherFileOnce) {
    add_icon(1, 0, nullptr, u"one");
    add_icon(2, 0, nullptr, u"two");
    const auto items = NotifyIconItems::subscribe_to(area);
    items->set_filter([](const tray_bridge::IconPtr& icon) {
        return tray_bridge::icon_behavior(*icon) != NotifyIconBehavior::Remove;
    });
    const std::string file = tray::seen_together_path();
    items->refresh();
    ASSERT_TRUE(files::read_all(file).ok());
    ASSERT_TRUE(DeleteFileW(tlx::to_wide(file).c_str()));
    for (int i = 0; i < 99; ++i) {
        items->refresh();
        area->announce_icons_changed();
    }
    EXPECT_FALSE(files::read_all(file).ok());
}

// A mail program's tip holds the subject of the latest mail: keys stored
// from such tips must not pile up in the settings.
TEST_F(TrayItems, StoredKeysStayBounded) {
    const auto mail = add_icon(1, 0, nullptr, u"Inbox");
    const auto kept = add_icon(2, 0, network_guid, u"net");
    for (int i = 0; i < 260; ++i) {
        // Icons of programs that came and went, each with its own uID.
        const auto passing = add_icon(100 + i, 0, nullptr, u"Subject " + std::u16string(1, u'a' + i % 26));
        tray_bridge::set_icon_behavior(passing, NotifyIconBehavior::AlwaysHide);
        area->remove_icon(passing);
    }
    tray_bridge::set_icon_behavior(kept, NotifyIconBehavior::AlwaysShow);
    set_tip(mail, u"Subject: lunch");
    tray_bridge::set_icon_behavior(mail, NotifyIconBehavior::AlwaysHide);
    const auto stored = settings().notify_icon_behaviors;
    EXPECT_LE(stored.size(), tray_bridge::max_stored_keys);
    EXPECT_EQ(tray_bridge::icon_behavior(*kept), NotifyIconBehavior::AlwaysShow);
    EXPECT_EQ(tray_bridge::icon_behavior(*mail), NotifyIconBehavior::AlwaysHide);

    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back("C:\\Gone\\mail.exe:" + std::to_string(i) + ":Subject");
    keys.push_back(kept->key());
    keys.push_back(kept->key());
    const auto bounded = tray_bridge::bound_keys(keys, area->snapshot_icons());
    EXPECT_EQ(bounded.size(), tray_bridge::max_stored_keys);
    EXPECT_EQ(bounded.back(), kept->key());
    EXPECT_EQ(std::count(bounded.begin(), bounded.end(), kept->key()), 1);
    // The newest keys of gone programs stay, the oldest go.
    EXPECT_EQ(bounded.front(), keys[1000 - tray_bridge::max_stored_keys + 1]);
}

}  // namespace
