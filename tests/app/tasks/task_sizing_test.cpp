#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/tasks/task_sizing.h"

namespace {

using namespace task_sizing;

// A bar 400 wide with buttons of 160 and at least 45, no margins, no
// icon-only button.
TEST(TaskButtonSizing, TextButtonsShrinkToFitThenScroll) {
    struct Case {
        std::uint64_t windows;
        double width;
        std::int32_t extra;
        bool scrollable;
    };
    for (const Case& c : {Case{2, 160, 0, false}, Case{7, 57, 1, false}, Case{12, 80, 0, true}, Case{0, 160, 0, false},
                          Case{8, 50, 0, false}}) {
        const ButtonWidths widths = horizontal_widths(400, c.windows, 0, 1, 24, 160, 45, false);
        EXPECT_EQ(widths.button_width, c.width) << c.windows;
        EXPECT_EQ(widths.extra_width, c.extra) << c.windows;
        EXPECT_EQ(widths.scrollable, c.scrollable) << c.windows;
        EXPECT_EQ(widths.buttons_per_row, std::max<std::int32_t>(1, static_cast<std::int32_t>(c.windows))) << c.windows;
    }
    // Two rows hold half as many per row; 400 at 7 per row is 57 each again.
    const ButtonWidths two_rows = horizontal_widths(400, 13, 0, 2, 24, 160, 45, false);
    EXPECT_EQ(two_rows.buttons_per_row, 7);
    EXPECT_EQ(two_rows.button_width, 57);
}

TEST(TaskButtonSizing, IconOnlyButtonsTakeTheirWidthFirst) {
    // Three icon-only buttons of 30 on one row leave 310 for 5 text buttons.
    const ButtonWidths mixed = horizontal_widths(400, 8, 3, 1, 30, 160, 45, false);
    EXPECT_EQ(mixed.buttons_per_row, 5);
    EXPECT_EQ(mixed.button_width, 62);
    EXPECT_EQ(mixed.extra_width, 0);  // no spreading beside icon-only buttons
    // Every button icon-only: as many per row as fit; more rows than the
    // bar has scroll.
    const ButtonWidths icons = horizontal_widths(100, 10, 0, 2, 24, 160, 45, true);
    EXPECT_EQ(icons.buttons_per_row, 4);
    EXPECT_EQ(icons.button_width, 24);
    EXPECT_TRUE(icons.scrollable);
    EXPECT_FALSE(horizontal_widths(100, 8, 0, 2, 24, 160, 45, true).scrollable);
    const ButtonWidths listed = horizontal_widths(100, 3, 3, 1, 24, 160, 45, false);
    EXPECT_EQ(listed.button_width, 24);
    EXPECT_EQ(listed.buttons_per_row, 4);
    EXPECT_FALSE(horizontal_widths(0, 30, 0, 1, 24, 160, 45, true).scrollable);  // not laid out yet
}

TEST(TaskButtonSizing, IconButtonWidthAndRows) {
    EXPECT_EQ(icon_button_width(4, 0, 60, 2), 34);      // 60 / 2 rows
    EXPECT_EQ(icon_button_width(4, 0, 20, 2), 20);      // never less than 16
    EXPECT_EQ(icon_button_width(0, 25.2, 20, 1), 26);   // the measured icon content, rounded up
    EXPECT_EQ(icon_button_width(0, 0, 45, 2), 23);      // 22.5 rounds away from zero
    EXPECT_EQ(icon_button_width(0, std::nan(""), std::nan(""), 1), 16);

    struct RowsCase {
        xaml::Value value;
        std::uint64_t rows;
    };
    for (const RowsCase& c : {RowsCase{xaml::Value::number(2.7), 2}, RowsCase{xaml::Value::int32(3), 3},
                              RowsCase{xaml::Value::int32(0), 1}, RowsCase{xaml::Value::int32(-4), 1},
                              RowsCase{xaml::Value::number(std::nan("")), 1}, RowsCase{xaml::Value::string("2"), 1},
                              RowsCase{xaml::Value(), 1},
                              RowsCase{xaml::Value::number(1e30), std::numeric_limits<std::uint64_t>::max()}})
        EXPECT_EQ(row_count(c.value), c.rows) << c.value.display();

    EXPECT_EQ(to_count(-1), 0u);
    EXPECT_EQ(to_count(3.99), 3u);
    EXPECT_EQ(to_count(std::numeric_limits<double>::infinity()), std::numeric_limits<std::uint64_t>::max());
}

TEST(TaskButtonSizing, RoomOfTheList) {
    // 400 wide, one row, text buttons of at least 45: 8 fit; with two
    // icon-only buttons of 30 among them, 2 + 7.
    const ButtonRoom room = horizontal_room(400, 1, 30, 45, false);
    EXPECT_EQ(room.capacity(0), 8u);
    EXPECT_EQ(room.capacity(2), 9u);
    EXPECT_EQ(room.capacity(100), 101u);  // icon-only buttons beyond the width: still one more
    EXPECT_EQ(horizontal_room(400, 2, 30, 45, false).capacity(0), 17u);
    EXPECT_EQ(horizontal_room(400, 1, 30, 45, true).capacity(5), 13u);  // every button 30 wide
    EXPECT_FALSE(horizontal_room(0, 1, 30, 45, false).limited());
    EXPECT_EQ(horizontal_room(400, 1, 30, 0, false).capacity(3), no_limit);
    // A vertical list 300 high with buttons of 24: 12.
    EXPECT_EQ(vertical_room(300, 24).capacity(7), 12u);
    EXPECT_EQ(vertical_room(10, 24).capacity(0), 1u);
    EXPECT_EQ(vertical_room(300, 0).capacity(0), no_limit);
}

}  // namespace
