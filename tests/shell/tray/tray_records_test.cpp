// The notification area's records and how notify-icon messages change them.

#include <windows.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tray/tray.h"
#include "support/log_capture.h"
#include "tray_test_support.h"
#include "../tasks/tasks_test_support.h"

namespace {

using tray_tests::apply_message;
using tray_tests::handle32;
using tray_tests::Message;
using tray_tests::OwnerWindow;
using tray_tests::PropertyLog;

// Builds an icon with a null owner and pushes it into the area; path and tip default to empty.
std::shared_ptr<NotifyIcon> make_icon(const std::shared_ptr<NotificationArea>& area, std::uint32_t uid,
                                      std::string path = {}, std::string tip = {}) {
    auto icon = std::make_shared<NotifyIcon>(area, nullptr, uid);
    icon->set_program_path(std::move(path));
    icon->set_tip(std::move(tip));
    area->push_icon(icon);
    return icon;
}

// Uids in the area's current order.
std::vector<std::uint32_t> uids(const NotificationArea& area) {
    std::vector<std::uint32_t> out;
    for (const auto& icon : area.snapshot_icons()) out.push_back(icon->uid());
    return out;
}

TEST(NotificationArea, MoveIconClampsTheTargetAndAnnouncesOnlyRealMoves) {
    struct Case {
        std::size_t count, from, to;
        std::vector<std::uint32_t> expected;
        int announcements;
    };
    // From 5 in a list of five is out of range: nothing moves and nothing is announced. To 99 is
    // clamped to the last index, so icon 0 ends last. 1 to 1 keeps the order but still announces
    // once. 2 to 0 takes icon 2 to the front and shifts the others right. An empty list is left
    // alone.
    const Case cases[] = {
        {5, 5, 0, {0, 1, 2, 3, 4}, 0},
        {3, 0, 99, {1, 2, 0}, 1},
        {3, 1, 1, {0, 1, 2}, 1},
        {3, 2, 0, {2, 0, 1}, 1},
        {0, 0, 0, {}, 0},
    };
    for (const auto& c : cases) {
        auto area = NotificationArea::create({});
        for (std::uint32_t i = 0; i < c.count; ++i) make_icon(area, i);
        int announced = 0;
        // Subscribed after the icons are made, so only the move's announcements are counted.
        area->subscribe([&] { ++announced; });
        area->move_icon(c.from, c.to);
        EXPECT_EQ(uids(*area), c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(announced, c.announcements) << c.from << " -> " << c.to;
    }
}

TEST(NotificationArea, RemoveIconAnnouncesOnlyWhenTheListShrinks) {
    auto area = NotificationArea::create({});
    auto kept = make_icon(area, 1);
    auto removed = make_icon(area, 2);
    // Same area and uid, but never pushed: removal goes by the record, not the uid, so this call
    // changes nothing.
    auto stranger = std::make_shared<NotifyIcon>(area, nullptr, 2);  // same uid, other record
    int announced = 0;
    area->subscribe([&] { ++announced; });
    area->remove_icon(stranger);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(uids(*area), (std::vector<std::uint32_t>{1, 2}));
    area->remove_icon(removed);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(uids(*area), std::vector<std::uint32_t>{1});
}

TEST(NotificationArea, SubscribersMayUnsubscribeWhileCalled) {
    auto area = NotificationArea::create({});
    std::vector<std::string> calls;
    std::uint64_t first = 0;
    // The callback captures first by reference, so when called it reads the token stored by this
    // assignment and removes itself.
    first = area->subscribe([&] {
        calls.push_back("first");
        area->unsubscribe(first);
    });
    const auto balloons = area->subscribe_balloons([](const auto&) { return false; });
    const auto second = area->subscribe([&] { calls.push_back("second"); });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(balloons, 2u) << "both lists take tokens from one counter";
    EXPECT_EQ(second, 3u);
    // Two announcements: first runs once and is gone, second runs both times. Removing a
    // subscriber during the call does not skip the one after it.
    area->announce_icons_changed();
    area->announce_icons_changed();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second"}));
}

TEST(NotifyIcon, SameImageTwiceRaisesIconOnce) {
    auto area = NotificationArea::create({});
    auto icon = make_icon(area, 1);
    PropertyLog log(icon);
    // Each call makes a 1×1 bitmap with four bytes in a new shared buffer, so two equal images
    // never share storage.
    auto bitmap = [](std::uint8_t value) {
        icons::IconBitmap b;
        b.width = b.height = 1;
        b.length = 4;
        b.pixels = std::make_shared<const std::vector<std::uint8_t>>(4, value);
        return b;
    };
    icon->set_image(bitmap(7), false);
    icon->set_image(bitmap(7), false);  // equal pixels in another buffer
    EXPECT_EQ(log.names, std::vector<std::string>{"Icon"});
    icon->set_image(bitmap(8), false);
    // Each real change of image or flag raises Icon once. 8 differs from 7; clearing with true
    // differs from 8; the repeat does not; false after true differs. That gives four in all.
    icon->set_image(std::nullopt, true);
    icon->set_image(std::nullopt, true);
    icon->set_image(std::nullopt, false);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Icon", "Icon", "Icon", "Icon"}));
}

TEST(NotifyIcon, VisibilityAndPinPropertiesAlsoTellTheListSubscribers) {
    auto area = NotificationArea::create({});
    auto icon = make_icon(area, 1);
    int announced = 0;
    area->subscribe([&] { ++announced; });
    // These four are raised on the icon only; the area's list subscribers are not told.
    for (const char* name : {"Title", "ToolTip", "Icon", "BalloonDismissed"}) icon->raise_property_changed(name);
    EXPECT_EQ(announced, 0);
    // Each of these three also announces to the area's subscribers, once per raise.
    for (const char* name : {"IsHidden", "IsPinned", "PinOrder"}) icon->raise_property_changed(name);
    EXPECT_EQ(announced, 3);
}

TEST(NotifyIcon, ProgramsIconsGroupsIconsWithoutGuidByPathInAnyCase) {
    auto area = NotificationArea::create({});
    auto first = make_icon(area, 1, "C:\\Apps\\X.exe");
    auto second = make_icon(area, 2, "c:\\apps\\x.EXE");
    auto with_guid = make_icon(area, 3, "C:\\Apps\\X.exe");
    with_guid->set_guid(tray::parse_guid("11111111-2222-3333-4444-555555555555"));
    make_icon(area, 4, "C:\\Apps\\Y.exe");

    // first's group is the other GUID-less icon with its path in another case. It leaves out first
    // itself, the GUID icon and Y.exe.
    const auto group = first->programs_icons();
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0], second);
    // The GUID icon's own call still returns first and second.
    EXPECT_TRUE(with_guid->programs_icons().size() == 2u) << "an icon with GUID still sees the others";

    auto lone = make_icon(area, 5, "C:\\Apps\\Z.exe");
    auto guid_sibling = make_icon(area, 6, "C:\\Apps\\Z.exe");
    guid_sibling->set_guid(tray::parse_guid("21111111-2222-3333-4444-555555555555"));
    // Z.exe's only other icon has a GUID, so lone's group is empty.
    EXPECT_TRUE(lone->programs_icons().empty()) << "icons with a GUID never belong to a program's group";

    // An icon without an area has nothing to group with.
    auto orphan = std::make_shared<NotifyIcon>(std::weak_ptr<NotificationArea>{}, nullptr, 9);
    EXPECT_TRUE(orphan->programs_icons().empty());
}

TEST(NotifyIcon, OwnerCheckLearnsTheProcessAndDropsIconsOfDestroyedOwners) {
    auto area = NotificationArea::create({});
    OwnerWindow owner;
    auto icon = std::make_shared<NotifyIcon>(area, owner.hwnd(), 1);
    area->push_icon(icon);
    // The process id stays 0 until the first check_owner_gone. That call learns the id while the
    // owner lives and returns false.
    EXPECT_EQ(icon->owner_process_id(), 0u);
    EXPECT_FALSE(icon->check_owner_gone());
    EXPECT_EQ(icon->owner_process_id(), GetCurrentProcessId());
    EXPECT_FALSE(icon->check_owner_gone());
    int announced = 0;
    area->subscribe([&] { ++announced; });
    owner.destroy();
    // Once the owner is destroyed, the check returns true, removes the icon and announces once.
    EXPECT_TRUE(icon->check_owner_gone());
    EXPECT_TRUE(area->snapshot_icons().empty());
    EXPECT_EQ(announced, 1);
}

TEST(TrayGuid, ParseReadsTheHexDigitsOfTheFirst36Bytes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Parsing keeps the hex digits of the first 36 bytes in order, skips anything else, and fills
    // the 128-bit value from the right. Fewer digits leave leading zeros, and no digits give zero.
    // With 33 digits the first one shifts out of the top: "0…01" keeps its 1, while "1" followed
    // by 32 zeros loses it and gives zero. Output is always lowercase.
    const Case cases[] = {
        {"7820ae73-23e3-4229-82c1-e41cb67d5b9c", "7820ae73-23e3-4229-82c1-e41cb67d5b9c"},
        {"7820AE73-23E3-4229-82C1-E41CB67D5B9C", "7820ae73-23e3-4229-82c1-e41cb67d5b9c"},
        // A brace in front pushes the last digit past byte 36: 31 digits.
        {"{7820ae73-23e3-4229-82c1-e41cb67d5b9c}", "07820ae7-323e-3422-982c-1e41cb67d5b9"},
        {"1", "00000000-0000-0000-0000-000000000001"},
        {"xyz-wvu!", "00000000-0000-0000-0000-000000000000"},
        {"", "00000000-0000-0000-0000-000000000000"},
        {"000000000000000000000000000000001", "00000000-0000-0000-0000-000000000001"},
        {"100000000000000000000000000000000", "00000000-0000-0000-0000-000000000000"},  // 129 bits
        {"7820ae7323e3422982c1e41cb67d5b9c", "7820ae73-23e3-4229-82c1-e41cb67d5b9c"},
    };
    for (const auto& c : cases) EXPECT_EQ(tray::guid_text(tray::parse_guid(c.text)), c.expected) << c.text;

    // The digits map in order: the first 8 to data1, the next 4 to data2, the next 4 to data3, and
    // the last 16 to the eight bytes of data4.
    const auto volume = tray::parse_guid("7820ae73-23e3-4229-82c1-e41cb67d5b9c");
    EXPECT_EQ(volume.data1, 0x7820AE73u);
    EXPECT_EQ(volume.data2, 0x23E3);
    EXPECT_EQ(volume.data3, 0x4229);
    EXPECT_EQ(volume.data4, (std::array<std::uint8_t, 8>{0x82, 0xC1, 0xE4, 0x1C, 0xB6, 0x7D, 0x5B, 0x9C}));
}

TEST(NotifyIconData, ParsesWindowsLayoutWith32BitHandles) {
    Message m;
    m.owner = 0xFFFFFFF0;
    m.uid = 7;
    m.flags = 0x7F;
    m.callback = 0x8123;
    m.icon = 0x80001234;
    m.tip = u"Tip text";
    m.state = 1;
    m.state_mask = 3;
    m.info = u"Balloon \u00e9";
    m.timeout_or_version = 4;
    m.info_title = u"Title";
    m.info_flags = 0x24;
    m.guid = tray::parse_guid("12345678-9abc-def0-1122-334455667788");
    m.balloon_icon = 0x4321;
    // parsed() lays the message out in the Windows structure with 32-bit handle fields and reads
    // it back into NotifyIconData.
    const auto d = m.parsed();
    // Sign-extended, as Windows widens 32-bit handles.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.owner_window), 0xFFFFFFFFFFFFFFF0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.icon), 0xFFFFFFFF80001234u);
    // 0x4321 has its top bit clear, so widening leaves it as it is.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.balloon_icon), 0x4321u);
    EXPECT_EQ(d.uid, 7u);
    EXPECT_EQ(d.flags, 0x7Fu);
    EXPECT_EQ(d.callback_message, 0x8123u);
    EXPECT_EQ(d.tip, "Tip text");
    EXPECT_EQ(d.state, 1u);
    EXPECT_EQ(d.state_mask, 3u);
    // Text fields are converted from UTF-16 to UTF-8, so U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(d.info, "Balloon \xC3\xA9");
    EXPECT_EQ(d.timeout_or_version, 4u);
    EXPECT_EQ(d.info_title, "Title");
    EXPECT_EQ(d.info_flags, 0x24u);
    EXPECT_EQ(tray::guid_text(d.guid), "12345678-9abc-def0-1122-334455667788");
}

TEST(NotifyIconData, TextFieldsEndAtTheirFirstZeroOrTheirWidth) {
    struct Case {
        std::u16string tip;
        std::string expected;
    };
    // The tip field is 128 units wide. Text stops at the first zero or runs the full width, and an
    // unpaired surrogate becomes U+FFFD.
    const Case cases[] = {
        {std::u16string(128, u'x'), std::string(128, 'x')},  // no terminator: all 128 units
        {std::u16string(u"abcde\0fgh", 9), "abcde"},
        {std::u16string(1, char16_t(0xD800)) + u"a", "\xEF\xBF\xBD" "a"},  // unpaired surrogate
        {u"", ""},
    };
    for (const auto& c : cases) {
        Message m;
        m.tip = c.tip;
        EXPECT_EQ(m.parsed().tip, c.expected);
    }
    Message full_title;
    full_title.info_title = std::u16string(64, u'T');
    full_title.info = std::u16string(256, u'I');
    // The title field is 64 units and the info field 256; filled completely, they are taken whole.
    EXPECT_EQ(full_title.parsed().info_title, std::string(64, 'T'));
    EXPECT_EQ(full_title.parsed().info, std::string(256, 'I'));
}

class NotifyMessages : public testing::Test {
protected:
    // Running as the shell is a global switch, reset on both sides so a case that turns it on
    // cannot leak into other tests.
    void SetUp() override { app::set_running_as_shell(false); }
    void TearDown() override { app::set_running_as_shell(false); }

    // Leaves code at its default, which these tests use as an add. The owner is the fixture's
    // window and the callback is 0x8100.
    Message add(std::uint32_t uid, std::u16string tip) const {
        Message m;
        m.owner = handle32(owner.hwnd());
        m.uid = uid;
        m.flags = tray::nif_tip | tray::nif_message;
        m.callback = 0x8100;
        m.tip = std::move(tip);
        return m;
    }

    OwnerWindow owner;
    std::shared_ptr<NotificationArea> area = NotificationArea::create({});
};

TEST_F(NotifyMessages, AddTwiceKeepsOneIconAndChangesIt) {
    tests::LogCapture log;
    int announced = 0;
    area->subscribe([&] { ++announced; });
    // A second add with the same owner and uid modifies the first: one icon, the tip replaced, and
    // one announcement, for the add only.
    EXPECT_TRUE(apply_message(*area, add(7, u"First")));
    EXPECT_TRUE(apply_message(*area, add(7, u"Second")));
    const auto icons = area->snapshot_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]->tip(), "Second");
    EXPECT_EQ(announced, 1);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    // A 23-pixel square at the top of the screen, 200 pixels in from its right edge.
    EXPECT_EQ(icons[0]->placeholder_rect(), (tlx::PixelRect{width - 200, 0, width - 177, 23}));
    // The owner window lives in this process, so the program path is the test executable's.
    EXPECT_EQ(icons[0]->program_path(), paths::exe_path());
    EXPECT_TRUE(icons[0]->missing_image()) << "an icon added without a picture shows the default one";
    EXPECT_EQ(icons[0]->callback_message(), 0x8100u);
    // The add line lists path, hidden state, GUID (zero here), uid and version; the second message
    // is logged as a modification with the new tip.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "NotificationArea: Added: First Path: " + paths::exe_path() +
                                   " Hidden: false GUID: 00000000-0000-0000-0000-000000000000 UID: 7 Version: 0",
                               "NotificationArea: Modified: Second"}));
}

TEST_F(NotifyMessages, MessagesWithoutOwnerWindow) {
    const auto guid = tray::parse_guid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    // A GUID whose only nonzero byte is the last one of data4, so it tests that every byte counts
    // toward being nonzero.
    tray::Guid data4_only;
    data4_only.data4[7] = 1;
    struct Case {
        std::uint32_t code;
        tray::Guid guid;
        bool expected;
    };
    // With no owner, add is refused even with a GUID, and modify is refused without one. Set-focus
    // and the unknown code 7 succeed once the GUID is nonzero at all. Modify and delete with a
    // GUID fail because no icon carries it.
    const Case cases[] = {
        {tray::nim_add, {}, false},          {tray::nim_add, guid, false},
        {tray::nim_add, data4_only, false},  {tray::nim_modify, {}, false},
        {tray::nim_setfocus, {}, false},     {tray::nim_setfocus, data4_only, true},
        {tray::nim_setfocus, guid, true},    {7, guid, true},
        {tray::nim_modify, guid, false},     {tray::nim_delete, guid, false},  // no such icon
    };
    for (const auto& c : cases) {
        Message m;
        m.code = c.code;
        m.flags = tray::nif_guid | tray::nif_tip;
        m.guid = c.guid;
        m.tip = u"x";
        EXPECT_EQ(apply_message(*area, m), c.expected) << "code " << c.code << " guid " << tray::guid_text(c.guid);
    }
    EXPECT_TRUE(area->snapshot_icons().empty());
}

TEST_F(NotifyMessages, ModifyByGuidWithoutOwnerKeepsTheOwner) {
    auto m = add(3, u"Guid icon");
    m.flags |= tray::nif_guid;
    m.guid = tray::parse_guid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    ASSERT_TRUE(apply_message(*area, m));
    // A copy sent as a modify with owner 0 and another uid; the GUID alone finds the icon.
    Message modify = m;
    modify.code = tray::nim_modify;
    modify.owner = 0;
    modify.uid = 99;
    modify.tip = u"Renamed";
    EXPECT_TRUE(apply_message(*area, modify));
    const auto icon = area->snapshot_icons().at(0);
    EXPECT_EQ(icon->tip(), "Renamed");
    // Owner and uid stay as the add set them; only the tip changes.
    EXPECT_EQ(icon->owner_window(), owner.hwnd());
    EXPECT_EQ(icon->uid(), 3u);
}

TEST_F(NotifyMessages, AddWithAKnownGuidMovesTheIconToTheNewOwner) {
    OwnerWindow other;
    auto m = add(3, u"Moving");
    m.flags |= tray::nif_guid;
    m.guid = tray::parse_guid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    ASSERT_TRUE(apply_message(*area, m));
    // Learns the process id now, so that its reset below can be seen.
    area->snapshot_icons()[0]->check_owner_gone();  // learns the process
    m.owner = handle32(other.hwnd());
    m.uid = 12;
    // A second add with the same GUID but a new owner and uid moves the existing record instead of
    // adding one.
    EXPECT_TRUE(apply_message(*area, m));
    const auto icons = area->snapshot_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]->owner_window(), other.hwnd());
    EXPECT_EQ(icons[0]->uid(), 12u);
    EXPECT_EQ(icons[0]->owner_process_id(), 0u) << "a new owner is learnt again";
}

TEST_F(NotifyMessages, ModifyOfAnUnknownIconIsIgnored) {
    auto m = add(1, u"Nobody");
    m.code = tray::nim_modify;
    // A modify for an owner and uid never added returns false and creates nothing.
    EXPECT_FALSE(apply_message(*area, m));
    EXPECT_TRUE(area->snapshot_icons().empty());
}

TEST_F(NotifyMessages, SetVersionAcceptsZeroToFour) {
    ASSERT_TRUE(apply_message(*area, add(1, u"Versioned")));
    const auto icon = area->snapshot_icons()[0];
    struct Case {
        std::uint32_t version;
        bool expected;
        std::uint32_t stored;
    };
    // 0 to 4 are accepted and stored. 5 and 0xFFFFFFFF are refused and leave the earlier version:
    // 4 after 5, 3 after 0xFFFFFFFF.
    const Case cases[] = {{4, true, 4}, {5, false, 4}, {0, true, 0}, {3, true, 3}, {0xFFFFFFFF, false, 3}};
    for (const auto& c : cases) {
        tests::LogCapture log;
        PropertyLog props(icon);
        auto m = add(1, u"Versioned");
        m.code = tray::nim_setversion;
        m.timeout_or_version = c.version;
        EXPECT_EQ(apply_message(*area, m), c.expected) << c.version;
        EXPECT_EQ(icon->version(), c.stored) << c.version;
        if (c.expected) {
            EXPECT_EQ(log.texts(), std::vector<std::string>{
                                       "NotificationArea: Modified version to " + std::to_string(c.version) +
                                       " on: Versioned"});
            // An accepted version change raises ToolTip and nothing else.
            EXPECT_EQ(props.names, std::vector<std::string>{"ToolTip"});
        }
    }
    auto unknown = add(2, u"Unknown");
    unknown.code = tray::nim_setversion;
    // Setting the version of a uid that was never added fails.
    EXPECT_FALSE(apply_message(*area, unknown));
}

TEST_F(NotifyMessages, SetFocusAndUnknownCodesChangeNothing) {
    ASSERT_TRUE(apply_message(*area, add(1, u"Steady")));
    // Both codes report success yet leave the tip as it was.
    for (std::uint32_t code : {tray::nim_setfocus, 7u}) {
        auto m = add(1, u"Changed?");
        m.code = code;
        EXPECT_TRUE(apply_message(*area, m));
    }
    EXPECT_EQ(area->snapshot_icons()[0]->tip(), "Steady");
}

TEST_F(NotifyMessages, DeleteRemovesOnce) {
    ASSERT_TRUE(apply_message(*area, add(1, u"Doomed")));
    tests::LogCapture log;
    auto m = add(1, u"");
    m.code = tray::nim_delete;
    EXPECT_TRUE(apply_message(*area, m));
    // The second delete finds nothing, returns false and adds no log line.
    EXPECT_FALSE(apply_message(*area, m));
    EXPECT_TRUE(area->snapshot_icons().empty());
    EXPECT_EQ(log.texts(), std::vector<std::string>{"NotificationArea: Removed: Doomed"});
}

TEST_F(NotifyMessages, FieldsAreAppliedInOrderAndRaiseTheirProperties) {
    ASSERT_TRUE(apply_message(*area, add(1, u"Before")));
    const auto icon = area->snapshot_icons()[0];
    PropertyLog props(icon);
    auto m = add(1, u"After");
    m.code = tray::nim_modify;
    // One modify changes tip, state, show-tip and callback together.
    m.flags = tray::nif_tip | tray::nif_state | tray::nif_showtip | tray::nif_message;
    m.state = tray::nis_hidden;
    m.state_mask = tray::nis_hidden;
    m.callback = 0x8155;
    m.timeout_or_version = 3;
    EXPECT_TRUE(apply_message(*area, m));
    // The log fixes the order: IsHidden first, then Title, then ToolTip twice.
    EXPECT_EQ(props.names, (std::vector<std::string>{"IsHidden", "Title", "ToolTip", "ToolTip"}));
    EXPECT_TRUE(icon->is_hidden());
    EXPECT_TRUE(icon->show_tip());
    EXPECT_EQ(icon->callback_message(), 0x8155u);
    EXPECT_EQ(icon->version(), 3u) << "a time-out of 1 to 4 is taken as the version";

    props.names.clear();
    // An identical message finds every field unchanged and raises nothing.
    EXPECT_TRUE(apply_message(*area, m));
    EXPECT_TRUE(props.names.empty()) << "the same message again changes nothing";

    m.flags = tray::nif_state;  // no NIF_SHOWTIP: ShowTip goes off again
    m.state = 0;
    m.state_mask = 0;  // the hidden bit does not count
    // With a mask of 0 the hidden state stays. Only show-tip turning off changes, raising one
    // ToolTip.
    EXPECT_TRUE(apply_message(*area, m));
    EXPECT_TRUE(icon->is_hidden());
    EXPECT_FALSE(icon->show_tip());
    EXPECT_EQ(props.names, std::vector<std::string>{"ToolTip"});
}

TEST_F(NotifyMessages, IconHandlesAreConvertedOrMarkedMissing) {
    ASSERT_TRUE(apply_message(*area, add(1, u"Pictured")));
    const auto icon = area->snapshot_icons()[0];
    auto m = add(1, u"Pictured");
    m.code = tray::nim_modify;
    m.flags = tray::nif_icon;

    // A real icon handle becomes an image of nonzero width.
    m.icon = handle32(LoadIconW(nullptr, IDI_APPLICATION));
    ASSERT_TRUE(apply_message(*area, m));
    ASSERT_TRUE(icon->image().has_value());
    EXPECT_GT(icon->image()->width, 0u);
    EXPECT_FALSE(icon->missing_image());

    m.icon = 0x00FEDC00;  // not an icon: the picture it had stays
    ASSERT_TRUE(apply_message(*area, m));
    EXPECT_TRUE(icon->image().has_value());
    EXPECT_FALSE(icon->missing_image());

    // A zero handle clears the picture without marking it missing.
    m.icon = 0;
    ASSERT_TRUE(apply_message(*area, m));
    EXPECT_FALSE(icon->image().has_value());
    EXPECT_FALSE(icon->missing_image());

    // A bad handle with no picture to keep marks the icon as missing.
    m.icon = 0x00FEDC00;
    ASSERT_TRUE(apply_message(*area, m));
    EXPECT_FALSE(icon->image().has_value());
    EXPECT_TRUE(icon->missing_image());
}

// One icon handle of the largest size named by many icons (any program can
// add as many as it likes, each message a few hundred bytes) is held once,
// not once per icon; a picture of other pixels is held apart.
TEST_F(NotifyMessages, IconsOfTheSamePictureShareItsPixels) {
    constexpr int side = static_cast<int>(icons::max_icon_side);
    const HICON red = tests::make_solid_icon(side, 0xFFFF0000);
    const HICON blue = tests::make_solid_icon(side, 0xFF0000FF);
    ASSERT_TRUE(red && blue);
    // 24 icons: uids 1 to 23 red, uid 24 blue.
    constexpr std::uint32_t count = 24;
    for (std::uint32_t uid = 1; uid <= count; ++uid) {
        auto m = add(uid, u"Large");
        m.flags |= tray::nif_icon;
        m.icon = handle32(uid == count ? blue : red);
        ASSERT_TRUE(apply_message(*area, m));
    }
    // Then one of the red ones turns blue.
    auto m = add(1, u"Large");
    // Uid 1, first in the area, turns blue, so it should join uid 24's buffer and leave the red
    // one.
    m.code = tray::nim_modify;
    m.flags = tray::nif_icon;
    m.icon = handle32(blue);
    ASSERT_TRUE(apply_message(*area, m));

    std::vector<const std::uint8_t*> buffers;
    std::size_t held = 0;
    // Each distinct pixel buffer is counted once by address, adding its length.
    for (const auto& icon : area->snapshot_icons()) {
        ASSERT_TRUE(icon->image());
        const std::uint8_t* data = icon->image()->data();
        if (std::find(buffers.begin(), buffers.end(), data) != buffers.end()) continue;
        buffers.push_back(data);
        held += icon->image()->length;
    }
    constexpr std::size_t picture = std::size_t{icons::max_icon_side} * icons::max_icon_side * 4;
    EXPECT_EQ(buffers.size(), 2u);
    // Two buffers of side × side × 4 bytes: red shared by uids 2 to 23, blue by uids 1 and 24.
    EXPECT_EQ(held, 2 * picture);
    const auto icons = area->snapshot_icons();
    EXPECT_EQ(icons.front()->image()->data(), icons.back()->image()->data());
    EXPECT_NE(icons[1]->image()->data(), icons.back()->image()->data());
    // Pixels are BGRA, so red is byte 2 and blue is byte 0.
    EXPECT_EQ(icons[1]->image()->data()[2], 0xFF);  // red, BGRA
    EXPECT_EQ(icons.back()->image()->data()[0], 0xFF);  // blue
    DestroyIcon(red);
    DestroyIcon(blue);
}

// Sets a DWORD policy value under HKCU's Explorer policies for the test.
class PolicyValue {
public:
    // Writes the named DWORD; the destructor deletes the value again so later tests see it absent.
    // Neither call's result is checked.
    PolicyValue(const wchar_t* name, DWORD value) : name_(name) {
        RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value);
    }
    ~PolicyValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name_); }

private:
    static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
    // Points at the caller's string, which must outlive the object; the tests pass literals.
    const wchar_t* name_;
};

TEST_F(NotifyMessages, PolicyValuesHideSystemIcons) {
    auto power = add(1, u"Power");
    power.flags |= tray::nif_guid;
    power.guid = tray::parse_guid(tray::power_guid);
    {
        // With the value at 1 the policy hides the icon, so the power icon's add is refused and
        // nothing is added.
        PolicyValue hidden(L"HideSCAPower", 1);
        EXPECT_TRUE(NotificationArea::is_hidden_by_policy("HideSCAPower"));
        EXPECT_FALSE(apply_message(*area, power));
        EXPECT_TRUE(area->snapshot_icons().empty());
    }
    {
        PolicyValue shown(L"HideSCAPower", 0);
        EXPECT_FALSE(NotificationArea::is_hidden_by_policy("HideSCAPower"));
    }
    {
        PolicyValue other(L"HideSCAPower", 2);
        // Only exactly 1 hides: 0 and 2 do not.
        EXPECT_FALSE(NotificationArea::is_hidden_by_policy("HideSCAPower"));
    }
    EXPECT_FALSE(NotificationArea::is_hidden_by_policy("HideSCAPower")) << "missing";
    // With the value gone again, the same message is accepted.
    EXPECT_TRUE(apply_message(*area, power));
    EXPECT_EQ(area->snapshot_icons().size(), 1u);
}

TEST_F(NotifyMessages, AsTheShellOnWindows10TheVolumeIconIsTheApplicationsOwn) {
    auto volume = add(1, u"Volume");
    volume.flags |= tray::nif_guid;
    volume.guid = tray::parse_guid(tray::volume_guid);
    struct Case {
        bool shell;
        std::uint32_t major;
        bool from_system_icons;
        bool expected;
    };
    // Only the shell on major version 10, not coming from the system icons, refuses the volume
    // icon. Coming from the system icons, an older major version, or not running as the shell, it
    // is accepted. A fresh area per case keeps each add from being taken as a modify.
    const Case cases[] = {
        {true, 10, false, false}, {true, 10, true, true}, {true, 6, false, true}, {false, 10, false, true}};
    for (const auto& c : cases) {
        auto fresh = NotificationArea::create({});
        fresh->set_windows_version({c.major, 0, 19045});
        app::set_running_as_shell(c.shell);
        tray::set_from_system_icons(c.from_system_icons);
        EXPECT_EQ(apply_message(*fresh, volume), c.expected) << c.shell << " " << c.major << " " << c.from_system_icons;
        // Turned off after each case, since it is a global switch the next case and later tests
        // would inherit.
        tray::set_from_system_icons(false);
    }
}

TEST_F(NotifyMessages, InfoOnAddReachesTheBalloonViewers) {
    std::vector<std::string> seen;
    area->subscribe_balloons([&](const std::shared_ptr<NotificationBalloon>& b) {
        seen.push_back(b->info_title + "/" + b->info);
        return true;
    });
    auto m = add(1, u"With balloon");
    m.flags |= tray::nif_info;
    m.info = u"Text";
    m.info_title = u"Title";
    // nif_info on an add reaches the balloon viewers. The second apply, a modify of the same icon,
    // delivers again with the new text.
    ASSERT_TRUE(apply_message(*area, m));
    m.info = u"Again";
    ASSERT_TRUE(apply_message(*area, m));
    EXPECT_EQ(seen, (std::vector<std::string>{"Title/Text", "Title/Again"}));
}

}  // namespace
