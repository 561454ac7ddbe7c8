// Popup placement: every mode's first position, the flips when a popup
// does not fit, the monitor clamp, mirroring for right-to-left menus,
// custom and keyboard placement, pixel offsets and the cursor's visible
// height.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "xaml/popup/placement.h"

namespace popup {

// Tests the popup placement functions. compute_position is checked for each mode against a target
// rectangle or cursor point on a 1000 x 800 monitor at the origin, including flips, clamping,
// saturation and mirroring. place_popup is checked with a full PopupPlacement, including custom
// callbacks and keyboard opening, and pixel_offset is checked on offset rounding. The cursor's
// visible height is read from mask bytes and real cursor handles, and beside_band is checked on
// tooltips set next to a band. PrintTo lets gtest print ScreenPoint values as (x, y) in failure
// messages.
void PrintTo(const ScreenPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

}  // namespace popup

namespace {

using popup::CursorPoint;
using popup::ScreenPoint;
using tlx::PixelRect;
namespace mode = popup::mode;

// The monitor most cases place on: x 0..1000 and y 0..800.
constexpr PixelRect monitor{0, 0, 1000, 800};

// One compute_position call and its expected top-left; an empty cursor means no cursor point is
// known.
struct Case {
    const char* what;
    std::uint8_t mode;
    PixelRect target;
    std::int32_t w, h, dx, dy;
    std::optional<CursorPoint> cursor;
    bool right_to_left;
    ScreenPoint expected;
};

TEST(PopupPlacement, EveryModePlacesAgainstTheTargetOrTheCursorWhenThePopupFits) {
    // Target (100, 100)-(200, 150), popup 50 x 30, offsets (5, 7), cursor
    // hot spot (300, 400) with 19 visible pixels below it.
    const PixelRect t{100, 100, 200, 150};
    // Hot spot (300, 400) with 19 visible cursor pixels below it.
    const CursorPoint c{300, 400, 19};
    // Worked values: Bottom is (100 + 5, 150 + 7). Center is 150 - 25 + 5 and 125 - 15 + 7. Mouse
    // puts y at 400 + 19 + 7 = 426. Left is 100 - 50 + 5 = 55, and Top is 100 - 30 + 7 = 77.
    const std::vector<Case> cases{
        {"Bottom", mode::bottom, t, 50, 30, 5, 7, c, false, {105, 157}},
        {"Absolute", mode::absolute, t, 50, 30, 5, 7, c, false, {105, 107}},
        {"Relative", mode::relative, t, 50, 30, 5, 7, c, false, {105, 107}},
        {"Center", mode::center, t, 50, 30, 5, 7, c, false, {130, 117}},
        {"Right", mode::right, t, 50, 30, 5, 7, c, false, {205, 107}},
        {"AbsolutePoint", mode::absolute_point, t, 50, 30, 5, 7, c, false, {105, 107}},
        {"RelativePoint", mode::relative_point, t, 50, 30, 5, 7, c, false, {105, 107}},
        {"Mouse: below the visible cursor", mode::mouse, t, 50, 30, 5, 7, c, false, {305, 426}},
        {"MousePoint: at the hot spot", mode::mouse_point, t, 50, 30, 5, 7, c, false, {305, 407}},
        {"Left", mode::left, t, 50, 30, 5, 7, c, false, {55, 107}},
        {"Top", mode::top, t, 50, 30, 5, 7, c, false, {105, 77}},
        {"Custom without a callback places like Bottom", mode::custom, t, 50, 30, 5, 7, c, false, {105, 157}},
        {"Mouse without a cursor point: below the target", mode::mouse, t, 50, 30, 5, 7, std::nullopt, false,
         {105, 157}},
        {"MousePoint without a cursor point", mode::mouse_point, t, 50, 30, 5, 7, std::nullopt, false, {105, 157}},
        {"Center halves toward zero", mode::center, {0, 0, 7, 7}, 4, 4, 0, 0, c, false, {1, 1}},
        // (7 - 10) / 2 is -1.5: toward zero -1, not the floor's -2.
        {"Center halves a negative difference toward zero", mode::center, {200, 300, 207, 307}, 10, 10, 0, 0, c,
         false, {199, 299}},
    };
    // Every row uses the same monitor and passes its own direction flag.
    for (const Case& k : cases)
        EXPECT_EQ(popup::compute_position(k.mode, k.target, k.w, k.h, k.dx, k.dy, k.cursor, monitor,
                                          k.right_to_left),
                  k.expected)
            << k.what;
}

TEST(PopupPlacement, APopupThatDoesNotFitFlipsToTheOtherSideWithItsOffsetMirrored) {
    // Flips mirror the offset. Bottom at 700..780 opens at 700 - 100 - 7 = 593, and Right near x
    // 980 opens at 900 - 50 - 5 = 845. Left at 20..80 flips to 80 - 5 = 75, and Mouse near the
    // bottom opens at 780 - 30 - 7 = 743. Without a flip the result is only clamped: Absolute goes
    // to (1000 - 50, 800 - 30), and Custom's 787 becomes 700.
    const std::vector<Case> cases{
        {"Bottom near the bottom opens above, where more of it shows", mode::bottom, {100, 700, 200, 780}, 50, 100,
         5, 7, std::nullopt, false, {105, 593}},
        {"Bottom with equal room below and above stays below, clamped", mode::bottom, {100, 60, 200, 740}, 50, 100,
         0, 0, std::nullopt, false, {100, 700}},
        {"Top near the top opens below", mode::top, {100, 20, 200, 50}, 50, 100, 5, 7, std::nullopt, false,
         {105, 43}},
        {"Top with more room above stays above, clamped", mode::top, {100, 40, 200, 790}, 50, 60, 0, 0,
         std::nullopt, false, {100, 0}},
        {"Right near the right edge opens to the left", mode::right, {900, 100, 980, 150}, 50, 30, 5, 7,
         std::nullopt, false, {845, 107}},
        {"Left near the left edge opens to the right", mode::left, {20, 100, 80, 150}, 50, 30, 5, 7, std::nullopt,
         false, {75, 107}},
        {"Mouse near the bottom opens above the hot spot, without the cursor height", mode::mouse,
         {100, 100, 200, 150}, 50, 30, 5, 7, CursorPoint{300, 780, 19}, false, {305, 743}},
        {"Mouse near the right edge is only clamped", mode::mouse, {100, 100, 200, 150}, 50, 30, 5, 7,
         CursorPoint{990, 100, 19}, false, {950, 126}},
        {"MousePoint near the corner flips both ways", mode::mouse_point, {100, 100, 200, 150}, 50, 30, 5, 7,
         CursorPoint{990, 790, 0}, false, {935, 753}},
        {"Mouse without a point flips above the target", mode::mouse, {100, 760, 200, 790}, 50, 30, 5, 7,
         std::nullopt, false, {105, 723}},
        {"MousePoint without a point flips left of the target's right edge", mode::mouse_point,
         {980, 100, 1000, 150}, 50, 30, 5, 7, std::nullopt, false, {945, 157}},
        {"Absolute never flips, it is clamped", mode::absolute, {990, 790, 995, 795}, 50, 30, 0, 0, std::nullopt,
         false, {950, 770}},
        {"Center never flips", mode::center, {980, 780, 1000, 800}, 50, 30, 0, 0, std::nullopt, false, {950, 770}},
        {"Custom without a callback never flips", mode::custom, {100, 700, 200, 780}, 50, 100, 5, 7, std::nullopt,
         false, {105, 700}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(popup::compute_position(k.mode, k.target, k.w, k.h, k.dx, k.dy, k.cursor, monitor,
                                          k.right_to_left),
                  k.expected)
            << k.what;
}

TEST(PopupPlacement, APopupLargerThanTheMonitorStartsAtItsTopOrLeftEdge) {
    // Taller: Bottom has more room below, stays there and is pushed up to the top.
    EXPECT_EQ(popup::compute_position(mode::bottom, {100, 100, 200, 150}, 50, 900, 5, 7, std::nullopt, monitor,
                                      false),
              (ScreenPoint{105, 0}));
    EXPECT_EQ(popup::compute_position(mode::top, {100, 100, 200, 150}, 50, 900, 0, 0, std::nullopt, monitor, false),
              (ScreenPoint{100, 0}));
    // Wider.
    EXPECT_EQ(popup::compute_position(mode::right, {100, 100, 200, 150}, 1200, 30, 0, 0, std::nullopt, monitor,
                                      false),
              (ScreenPoint{0, 100}));
    // A monitor that does not start at the origin.
    const PixelRect second{1000, -200, 2000, 600};
    // On a monitor at (1000, -200) the clamp goes to that monitor's own top-left corner, not to
    // the origin.
    EXPECT_EQ(popup::compute_position(mode::absolute, {900, -500, 950, -400}, 50, 900, 0, 0, std::nullopt, second,
                                      false),
              (ScreenPoint{1000, -200}));
}

TEST(PopupPlacement, ExtremeOffsetsAndRectanglesStayOnTheMonitor) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::int32_t small = std::numeric_limits<std::int32_t>::min();
    // These results show the arithmetic saturating instead of wrapping around, and the point
    // ending up clamped onto the monitor.
    EXPECT_EQ(popup::compute_position(mode::bottom, {big - 10, big - 10, big, big}, 50, 30, big, big, std::nullopt,
                                      monitor, false),
              (ScreenPoint{950, 0}));
    EXPECT_EQ(popup::compute_position(mode::left, {small, small, small + 10, small + 10}, 50, 30, small, small,
                                      std::nullopt, monitor, true),
              (ScreenPoint{10, 0}));
}

TEST(PopupPlacement, RightToLeftMenusAreMirroredExceptForTheAbsoluteModes) {
    // MousePoint opens to the left of the cursor...
    EXPECT_EQ(popup::compute_position(mode::mouse_point, {0, 0, 0, 0}, 50, 30, 0, 0, CursorPoint{500, 100, 0},
                                      monitor, true),
              (ScreenPoint{450, 100}));
    // ...and to its right when there is no room on the left.
    EXPECT_EQ(popup::compute_position(mode::mouse_point, {0, 0, 0, 0}, 50, 30, 0, 0, CursorPoint{10, 100, 0},
                                      monitor, true),
              (ScreenPoint{10, 100}));
    // A submenu (Right) opens on the left of its item, the offset away from it.
    EXPECT_EQ(popup::compute_position(mode::right, {100, 100, 200, 150}, 50, 30, 5, 7, std::nullopt, monitor, true),
              (ScreenPoint{45, 107}));
    EXPECT_EQ(popup::compute_position(mode::right, {10, 100, 200, 150}, 50, 30, 5, 7, std::nullopt, monitor, true),
              (ScreenPoint{205, 107}));
    // Absolute, Center and AbsolutePoint are not mirrored.
    for (const std::uint8_t m : {mode::absolute, mode::center, mode::absolute_point})
        EXPECT_EQ(popup::compute_position(m, {100, 100, 200, 150}, 50, 30, 5, 7, std::nullopt, monitor, true),
                  popup::compute_position(m, {100, 100, 200, 150}, 50, 30, 5, 7, std::nullopt, monitor, false))
            << int(m);
}

TEST(PopupPlacement, ACustomCallbackPlacesRelativeToTheTargetAndIsOnlyClamped) {
    const PixelRect target{100, 100, 200, 150};
    const PixelRect mon = popup::monitor_at({100, 100}).monitor;
    ASSERT_GT(mon.width(), 300);
    std::vector<double> seen;
    popup::PopupPlacement p;
    p.mode = mode::custom;
    p.target_rect = std::make_shared<PixelRect>(target);
    p.horizontal_offset = 3;
    p.vertical_offset = 4;
    // offset_x and offset_y are set to show that the custom result does not add them again.
    p.offset_x = 30;  // not added again
    p.offset_y = 40;
    p.custom = std::make_shared<const popup::CustomPlacementCallback>(
        [&](std::int32_t w, std::int32_t h, std::int32_t tw, std::int32_t th, double ho, double vo) {
            seen = {double(w), double(h), double(tw), double(th), ho, vo};
            return ScreenPoint{-w, th};
        });
    // The callback's (-50, 50) is relative to the target's top-left (100, 100), giving (50, 150).
    EXPECT_EQ(popup::place_popup(p, 50, 30), (ScreenPoint{50, 150}));
    EXPECT_EQ(seen, (std::vector<double>{50, 30, 100, 50, 3, 4}));
    // Off the monitor: clamped, never flipped.
    *p.target_rect = {mon.left + 10, mon.top + 10, mon.left + 20, mon.top + 20};
    // The callback's x lands 40 pixels left of the monitor and is clamped to its left; y stays at
    // target top + 20.
    EXPECT_EQ(popup::place_popup(p, 50, 30), (ScreenPoint{mon.left, mon.top + 20}));
}

TEST(PopupPlacement, AMenuOpenedFromTheKeyboardIsPlacedAtItsTargetNotAtTheCursor) {
    popup::PopupPlacement p;
    p.mode = mode::mouse_point;
    p.target_rect = std::make_shared<PixelRect>(PixelRect{100, 100, 200, 150});
    p.cursor = {600, 500};
    p.ignore_cursor = true;
    const PixelRect mon = popup::monitor_at({150, 125}).monitor;
    // With ignore_cursor set, MousePoint is placed as if no cursor were known: at the target's
    // left and bottom, (100, 150).
    EXPECT_EQ(popup::place_popup(p, 50, 30),
              popup::compute_position(mode::mouse_point, *p.target_rect, 50, 30, 0, 0, std::nullopt, mon, false));
    EXPECT_EQ(popup::place_popup(p, 50, 30), (ScreenPoint{100, 150}));
    p.ignore_cursor = false;
    // Without ignore_cursor, the stored cursor point (600, 500) is used as is.
    EXPECT_EQ(popup::place_popup(p, 50, 30), (ScreenPoint{600, 500}));
}

TEST(PopupPlacement, OffsetsBecomePixelsRoundedHalfAwayFromZeroAndSaturated) {
    struct Offset {
        double logical, scale;
        std::int32_t pixels;
    };
    // 2.5 rounds to 3 and -2.5 to -3, and 1.25 x 1.5 = 1.875 gives 2. NaN gives 0, and
    // out-of-range results saturate to the int32 limits.
    const std::vector<Offset> cases{
        {2.5, 1, 3},       {-2.5, 1, -3},
        {1.25, 1.5, 2},    {-1.0, 1.25, -1},
        {NAN, 1, 0},       {1e12, 1, std::numeric_limits<std::int32_t>::max()},
        {-1e12, 1, std::numeric_limits<std::int32_t>::min()},
        {INFINITY, 2, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Offset& k : cases) EXPECT_EQ(popup::pixel_offset(k.logical, k.scale), k.pixels) << k.logical;
}

// A mask of `rows` rows of `width` pixels: '1' sets a pixel, anything else
// leaves it 0.
std::vector<std::uint8_t> mask(std::int32_t width, const std::vector<std::string>& rows) {
    // Each pixel takes four bytes, three copies of the value and a 0; a row shorter than width
    // pads with 0.
    std::vector<std::uint8_t> pixels;
    for (const std::string& row : rows)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t v = x < std::int32_t(row.size()) && row[x] == '1' ? 255 : 0;
            pixels.insert(pixels.end(), {v, v, v, 0});
        }
    return pixels;
}

TEST(PopupPlacement, TheVisibleCursorRowsEndAtTheLastOpaqueRow) {
    // Colour cursors: a mask pixel of 0 is opaque.
    EXPECT_EQ(popup::visible_cursor_rows(mask(2, {"00", "01", "11", "11"}), 2, 4, true), 2);
    EXPECT_EQ(popup::visible_cursor_rows(mask(2, {"11", "10", "11", "11"}), 2, 4, true), 2);
    EXPECT_EQ(popup::visible_cursor_rows(mask(2, {"11", "11", "11", "11"}), 2, 4, true), 4) << "nothing visible";
    // Monochrome: AND rows above XOR rows; visible where AND is 0 or XOR is 1.
    EXPECT_EQ(popup::visible_cursor_rows(mask(2, {"11", "01", "11", "11", "00", "00", "00", "00"}), 2, 8, false), 2);
    // A 1 in XOR row 2, the third cursor row, makes that row visible, giving 3.
    EXPECT_EQ(popup::visible_cursor_rows(mask(2, {"11", "11", "11", "11", "00", "00", "10", "00"}), 2, 8, false), 3)
        << "an inverted pixel is visible";
    EXPECT_EQ(popup::visible_cursor_rows(mask(2, {"11", "11", "11", "11", "00", "00", "00", "00"}), 2, 8, false), 4);
    // With no columns there is no pixel to test, and the result is half of 8.
    EXPECT_EQ(popup::visible_cursor_rows({}, 0, 8, false), 4) << "no columns";
}

TEST(PopupPlacement, TheCursorHeightIsTheVisibleRowsBelowTheHotSpot) {
    // A 32 x 32 monochrome cursor opaque in its first 10 rows, hot spot at row 2.
    std::vector<std::uint8_t> and_plane(32 * 4, 0xFF), xor_plane(32 * 4, 0);
    for (int row = 0; row < 10; ++row)
        for (int b = 0; b < 4; ++b) and_plane[row * 4 + b] = 0;
    const HCURSOR mono = CreateCursor(GetModuleHandleW(nullptr), 0, 2, 32, 32, and_plane.data(), xor_plane.data());
    ASSERT_NE(mono, nullptr);
    // Ten visible rows less the hot spot at row 2 leave 8 rows below it.
    EXPECT_EQ(popup::cursor_height_of(mono), 8);
    DestroyCursor(mono);
    // A hot spot below the visible rows: nothing below it.
    const HCURSOR low = CreateCursor(GetModuleHandleW(nullptr), 0, 20, 32, 32, and_plane.data(), xor_plane.data());
    ASSERT_NE(low, nullptr);
    // The hot spot at row 20 is below the last visible row, so the height is 0.
    EXPECT_EQ(popup::cursor_height_of(low), 0);
    DestroyCursor(low);
    // Not a cursor at all.
    EXPECT_EQ(popup::cursor_height_of(reinterpret_cast<void*>(0x1234)), 20);
    // The current cursor gives some height.
    const std::int32_t current = popup::cursor_height();
    EXPECT_GE(current, 0);
    EXPECT_LE(current, 256);
}

// One band case: the band, the side of it where the popup goes, an optional pointer, the popup
// size and the expected top-left.
struct BandCase {
    const char* what;
    PixelRect band;
    std::uint8_t side;
    std::optional<ScreenPoint> cursor;
    std::int32_t w, h;
    ScreenPoint expected;
};

TEST(PopupPlacement, ATooltipBesideABandLiesNextToItAtThePointerKeptWithinItsOwner) {
    // The owner's extent along the band is 300..340 (bottom and top bars) or
    // 300..340 down a side bar; the popup is 80 x 20.
    const std::vector<BandCase> cases{
        {"bottom bar: above it, at the pointer", {0, 770, 1000, 800}, mode::top, ScreenPoint{320, 790}, 80, 20,
         {320, 750}},
        {"top bar: below it", {0, 0, 1000, 30}, mode::bottom, ScreenPoint{320, 10}, 80, 20, {320, 30}},
        {"left bar: right of it, at the pointer's height", {0, 0, 60, 800}, mode::right, ScreenPoint{30, 310}, 80,
         20, {60, 310}},
        {"right bar: left of it", {940, 0, 1000, 800}, mode::left, ScreenPoint{970, 310}, 80, 20, {860, 310}},
        {"a pointer beyond the owner is kept at its trailing end", {0, 770, 1000, 800}, mode::top,
         ScreenPoint{900, 5}, 80, 20, {339, 750}},
        {"a pointer before the owner, at its leading end", {0, 0, 60, 800}, mode::right, ScreenPoint{500, 2}, 80,
         20, {60, 300}},
        {"no pointer: the owner's leading end", {0, 770, 1000, 800}, mode::top, std::nullopt, 80, 20, {300, 750}},
        {"a side the band cannot have counts as above it", {0, 770, 1000, 800}, mode::center, ScreenPoint{320, 790},
         80, 20, {320, 750}},
    };
    for (const BandCase& k : cases) {
        // The owner spans 300..340 along the band: in y for side bars, in x for top and bottom
        // bars.
        const PixelRect owner = k.side == mode::right || k.side == mode::left
                                    ? PixelRect{k.band.left, 300, k.band.right, 340}
                                    : PixelRect{300, k.band.top, 340, k.band.bottom};
        // beside_band turns the band, side, owner and pointer into a mode and rectangle that
        // compute_position then places with no offsets.
        const popup::BandPlacement beside = popup::beside_band({k.band, k.side}, owner, k.cursor);
        // For the bottom bar at y 770 and side Top, y is 770 - 20 = 750 and x follows the pointer
        // at 320. A pointer past the owner stops at 339, its last pixel.
        const ScreenPoint at = popup::compute_position(beside.mode, beside.rect, k.w, k.h, 0, 0, std::nullopt,
                                                       monitor, false);
        EXPECT_EQ(at, k.expected) << k.what;
        // Never over the band.
        const bool apart = at.x + k.w <= k.band.left || at.x >= k.band.right || at.y + k.h <= k.band.top ||
                           at.y >= k.band.bottom;
        EXPECT_TRUE(apart) << k.what;
    }
}

}  // namespace
