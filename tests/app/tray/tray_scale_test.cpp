// The notification area with many icons: one program's add of its fourth
// icon does the same work whether the bar holds a few icons or more than a
// hundred, of other programs or of its own: behaviours and places in the
// stored order worked out, writes of the file of icons seen together,
// elements made and layout measures; with other programs' icons also the
// texts lower-cased (the new icon's program is recorded as seen together,
// an entry per icon of it).

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tray/tray_items.h"
#include "base/files.h"
#include "base/paths.h"
#include "settings/store.h"
#include "shell/tray/tray.h"
#include "support/helper_process.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/tree.h"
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
    std::uint64_t measures = 0;
    std::int64_t elements = 0;
};

std::ostream& operator<<(std::ostream& out, const AddWork& w) {
    return out << "behaviours " << w.behaviors << ", order places " << w.order_positions << ", lower-cased "
               << w.lower_cased << ", seen-together writes " << w.seen_writes << ", measures " << w.measures
               << ", elements " << w.elements;
}

class TrayAtScale : public TrayOnTheBar {
protected:
    // The work of the owner's NIM_ADD, the bar then laid out and drawn.
    AddWork work_of_add(std::uint32_t uid) {
        const auto behaviors = tray_bridge::counters().behaviors;
        const auto positions = tray_bridge::counters().order_positions;
        const auto lowered = tray::counters().lower_cased;
        const auto writes = tray::counters().seen_writes;
        const auto measures = layout::counters().measures;
        const auto elements = static_cast<std::int64_t>(xaml::Element::live_count());
        send_add(owner, uid, u"Added " + std::u16string(1, static_cast<char16_t>(u'a' + uid % 26)));
        settle();
        return {tray_bridge::counters().behaviors - behaviors,
                tray_bridge::counters().order_positions - positions,
                tray::counters().lower_cased - lowered,
                tray::counters().seen_writes - writes,
                layout::counters().measures - measures,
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
        remove_icon(owner, 4);
        const AddWork many = work_of_add(5);
        ASSERT_EQ(icon_controls(bar).size(), 4u + programs * icons_each);

        SCOPED_TRACE(testing::Message() << "with 4 icons: " << few << "; with 125: " << many);
        EXPECT_LE(many.behaviors, few.behaviors);
        EXPECT_LE(many.order_positions, few.order_positions);
        if (!others_are_the_owners_program) EXPECT_LE(many.lower_cased, few.lower_cased);
        EXPECT_LE(many.seen_writes, few.seen_writes);
        EXPECT_LE(many.elements, few.elements);
        // The list's panel measures its children again; each is skipped unless
        // it changed.
        EXPECT_LE(many.measures, few.measures + 5);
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

}  // namespace
