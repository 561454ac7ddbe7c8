// The notification area with many icons: one program's add of its fourth
// icon does the same work whether the bar holds a few icons or more than a
// hundred, of other programs or of its own: behaviours and places in the
// stored order worked out, writes of the file of icons seen together,
// elements made and layout measures, keys recorded as seen together (the
// new icon beside its program's others, not every icon of the program), with
// other programs' icons also the texts lower-cased, the icons the shown lists
// look at, the item containers brought in line and the published rectangles
// worked out. A delete does likewise, and a flood is laid out and drawn once
// per burst.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tray/notify_icon.h"
#include "app/tray/tray_items.h"
#include "base/files.h"
#include "base/paths.h"
#include "settings/store.h"
#include "shell/tray/tray.h"
#include "support/helper_process.h"
#include "xaml/layout/layout.h"
#include "xaml/styling/item_containers.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"
#include "tray_bar_fixture.h"

namespace {

using tray_bar_tests::Owner;
using tray_bar_tests::TrayOnTheBar;

// The work one add made.
struct AddWork {
    std::uint64_t behaviors = 0;
    std::uint64_t order_positions = 0;
    std::uint64_t lower_cased = 0;
    std::uint64_t seen_writes = 0;
    std::uint64_t seen_keys = 0;
    std::uint64_t measures = 0;
    std::uint64_t rects = 0;
    std::uint64_t icons_checked = 0;
    std::uint64_t items_checked = 0;
    std::int64_t elements = 0;
};

std::ostream& operator<<(std::ostream& out, const AddWork& w) {
    return out << "behaviours " << w.behaviors << ", order places " << w.order_positions << ", lower-cased "
               << w.lower_cased << ", seen-together writes " << w.seen_writes << ", keys recorded as seen together "
               << w.seen_keys << ", measures " << w.measures
               << ", published rectangles " << w.rects << ", icons looked at by the lists " << w.icons_checked
               << ", items brought in line " << w.items_checked << ", elements " << w.elements;
}

class TrayAtScale : public TrayOnTheBar {
protected:
    // The work of the owner's NIM_ADD, the bar then laid out and drawn.
    AddWork work_of_add(std::uint32_t uid) {
        return work_of([&] {
            send_add(owner, uid, u"Added " + std::u16string(1, static_cast<char16_t>(u'a' + uid % 26)));
        });
    }
    // The same for its NIM_DELETE.
    AddWork work_of_delete(std::uint32_t uid) {
        return work_of([&] {
            tray_tests::Message m = owner.icon_message(tray::nim_delete, uid);
            m.flags = 0;
            EXPECT_EQ(owner.send(m), 1);
        });
    }
    template <class Change>
    AddWork work_of(Change&& change) {
        const auto behaviors = tray_bridge::counters().behaviors;
        const auto positions = tray_bridge::counters().order_positions;
        const auto lowered = tray::counters().lower_cased;
        const auto writes = tray::counters().seen_writes;
        const auto seen_keys = tray::counters().seen_keys;
        const auto measures = layout::counters().measures;
        const auto rects = notify_icon::counters().rects;
        const auto icons_checked = tray_bridge::counters().icons_checked;
        const auto items_checked = apply::item_counters().items_checked;
        const auto elements = static_cast<std::int64_t>(xaml::Element::live_count());
        change();
        settle();
        return {tray_bridge::counters().behaviors - behaviors,
                tray_bridge::counters().order_positions - positions,
                tray::counters().lower_cased - lowered,
                tray::counters().seen_writes - writes,
                tray::counters().seen_keys - seen_keys,
                layout::counters().measures - measures,
                notify_icon::counters().rects - rects,
                tray_bridge::counters().icons_checked - icons_checked,
                apply::item_counters().items_checked - items_checked,
                static_cast<std::int64_t>(xaml::Element::live_count()) - elements};
    }

    // The owner's add of its fourth icon with 3 icons on the bar, then again
    // (after its fourth went) with two more processes' 60 icons each beside
    // them: copies of the owner's program under other names, or the owner's
    // program itself, whose icons then are one program's.
    void compare_adds(bool others_are_the_owners_program) {
        // Stored choices for icons of programs that are gone, so that every
        // icon is matched against them.
        {
            std::vector<zq_settings::NotifyIconBehaviorSetting> behaviors;
            std::vector<std::string> order;
            for (int i = 0; i < 20; ++i) {
                behaviors.push_back({"C:\\Gone\\mail.exe:" + std::to_string(i) + ":Subject", 2});
                order.push_back("C:\\Gone\\chat.exe:" + std::to_string(i) + ":Online");
            }
            zq_settings::SettingsEdit edit;
            edit.set_notify_icon_behaviors(std::move(behaviors));
            edit.set_notify_icon_order(std::move(order));
            zq_settings::update(std::move(edit));
        }
        const auto bar = open_bar();
        ASSERT_TRUE(bar);
        for (std::uint32_t uid = 1; uid <= 3; ++uid) send_add(owner, uid, u"Ready");
        settle();
        const AddWork few = work_of_add(4);
        ASSERT_EQ(icon_controls(bar).size(), 4u);
        const AddWork few_gone = work_of_delete(4);
        ASSERT_EQ(icon_controls(bar).size(), 3u);
        send_add(owner, 4, u"Ready");
        settle();

        constexpr std::uint32_t programs = 2, icons_each = 60;
        const std::string built = paths::join(tests::test_program_folder(), "tray_client.exe");
        std::vector<std::unique_ptr<Owner>> others;
        for (std::uint32_t p = 0; p < programs; ++p) {
            others.push_back(std::make_unique<Owner>());
            if (others_are_the_owners_program) {
                ASSERT_TRUE(others.back()->start(dir, "many" + std::to_string(p)));
            } else {
                const std::string copy = dir.file("many" + std::to_string(p) + ".exe");
                ASSERT_TRUE(files::copy_replacing(built, copy));
                ASSERT_TRUE(others.back()->start(dir, "many" + std::to_string(p), copy));
            }
            for (std::uint32_t uid = 1; uid <= icons_each; ++uid) send_add(*others.back(), uid, u"Busy");
        }
        settle();
        // The owner adds its fourth icon again: what its own icons cost stays.
        const AddWork many_gone = work_of_delete(4);
        const AddWork many = work_of_add(5);
        ASSERT_EQ(icon_controls(bar).size(), 4u + programs * icons_each);

        SCOPED_TRACE(testing::Message() << "add with 4 icons: " << few << "; with 125: " << many);
        SCOPED_TRACE(testing::Message() << "delete with 4 icons: " << few_gone << "; with 125: " << many_gone);
        EXPECT_LE(many.behaviors, few.behaviors);
        EXPECT_LE(many.order_positions, few.order_positions);
        if (!others_are_the_owners_program) EXPECT_LE(many.lower_cased, few.lower_cased);
        // The new icon is recorded as seen beside its program's others, not
        // every icon of the program again.
        EXPECT_LE(many.seen_keys, few.seen_keys);
        EXPECT_LE(many.seen_writes, few.seen_writes);
        EXPECT_LE(many.elements, few.elements);
        // The icons beside the new one moved on the screen: where they are is
        // worked out when an owner asks, not for every icon on every pass.
        EXPECT_LE(many.rects, few.rects);
        // The shown list and its items control take in the one icon, without
        // going over the others.
        EXPECT_LE(many.icons_checked, few.icons_checked);
        EXPECT_LE(many.items_checked, few.items_checked);
        EXPECT_LE(many_gone.icons_checked, few_gone.icons_checked);
        EXPECT_LE(many_gone.items_checked, few_gone.items_checked);
        EXPECT_LE(many_gone.rects, few_gone.rects);
        EXPECT_LE(many_gone.measures, few_gone.measures + 5);
        // The list's panel measures its children again; each is skipped unless
        // it changed.
        EXPECT_LE(many.measures, few.measures + 5);
        // Owners asking where their icons are learn where the icons are now.
        for (const std::uint32_t uid : {1u, 5u}) {
            const RECT shown = rect_of(control_of(bar, icon_of(owner, uid)));
            const RECT told = owner.icon_rect(uid);
            EXPECT_TRUE(EqualRect(&shown, &told)) << "icon " << uid << " shown at " << shown.left << ","
                                                  << shown.top << " told " << told.left << "," << told.top;
        }
    }
};

TEST_F(TrayAtScale, AnAddDoesTheSameWorkWithManyIconsOnTheBar) {
    compare_adds(false);
}

// The icons beside the new one are its own program's: what was worked out
// for them does not depend on how many icons the program has, so only the
// new icon's behaviour and place are worked out.
TEST_F(TrayAtScale, AnAddDoesTheSameWorkWithManyIconsOfItsProgram) {
    compare_adds(true);
}

// A flood beside 120 icons: adds, tip changes and deletes applied as the
// tray window applies each message, without the bar's thread dispatching in
// between. No message lays the bar out or draws it, or goes over the icons
// already there; the burst posts one deferred pass, which then shows the
// flood's outcome.
TEST_F(TrayAtScale, AFloodIsLaidOutAndDrawnOncePerBurst) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    Owner others[2];
    for (std::uint32_t p = 0; p < 2; ++p) {
        ASSERT_TRUE(others[p].start(dir, "beside" + std::to_string(p)));
        for (std::uint32_t uid = 1; uid <= 60; ++uid) send_add(others[p], uid, u"Busy");
    }
    send_add(owner, 1, u"Ready");
    settle();
    ASSERT_EQ(icon_controls(bar).size(), 121u);

    constexpr std::uint32_t adds = 40, kept = 8;
    const host::Counters host_before = host::counters();
    const layout::Counters layout_before = layout::counters();
    const auto icons_before = tray_bridge::counters().icons_checked;
    const auto items_before = apply::item_counters().items_checked;
    std::uint32_t messages = 0;
    for (std::uint32_t uid = 100; uid < 100 + adds; ++uid) {
        ASSERT_TRUE(tray_tests::apply_message(*area, owner.icon_message(tray::nim_add, uid, u"Flood")));
        tray_tests::Message tip = owner.icon_message(tray::nim_modify, uid, u"Flood changed");
        tip.flags = tray::nif_tip;
        ASSERT_TRUE(tray_tests::apply_message(*area, tip));
        messages += 2;
        if (uid >= 100 + kept) {
            tray_tests::Message gone = owner.icon_message(tray::nim_delete, uid - kept);
            gone.flags = 0;
            ASSERT_TRUE(tray_tests::apply_message(*area, gone));
            ++messages;
        }
    }
    const host::Counters host_burst = host::counters();
    const layout::Counters layout_burst = layout::counters();
    SCOPED_TRACE(testing::Message() << messages << " messages");
    EXPECT_EQ(layout_burst.measures - layout_before.measures, 0u) << "no message lays the bar out";
    EXPECT_EQ(layout_burst.arranges - layout_before.arranges, 0u);
    EXPECT_EQ(host_burst.frames - host_before.frames, 0u) << "nor draws it";
    EXPECT_LE(host_burst.posts - host_before.posts, 1u) << "the burst posts one deferred pass";
    // Each add's icon is answered once by each of the bar's two lists (shown
    // and hideable); each add and delete changes one container.
    EXPECT_LE(tray_bridge::counters().icons_checked - icons_before, 2u * adds);
    EXPECT_LE(apply::item_counters().items_checked - items_before, 2u * adds);

    // One pass lays out and draws the burst (the clock turning to the next
    // minute meanwhile may add its own).
    tests::pump_pending();
    EXPECT_LE(host::counters().passes - host_burst.passes, 2u) << "one pass per burst, not one per message";
    EXPECT_LE(host::counters().frames - host_burst.frames, 2u);
    const auto controls = icon_controls(bar);
    ASSERT_EQ(controls.size(), 121u + kept);
    std::vector<std::uint32_t> flood_uids;
    for (const auto& control : controls)
        if (const auto icon = notify_icon::icon_of(control); icon && icon->owner_window() == owner.window() &&
                                                             icon->uid() >= 100)
            flood_uids.push_back(icon->uid());
    std::vector<std::uint32_t> expected;
    for (std::uint32_t uid = 100 + adds - kept; uid < 100 + adds; ++uid) expected.push_back(uid);
    EXPECT_EQ(flood_uids, expected);
}

}  // namespace
