// Popup placement: the position for a mode with its flips and the monitor
// clamp, the monitor of a point, and the visible height of the cursor.

#include "xaml/popup/placement.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace popup {

namespace {

// The position is worked out in 64 bits, so that no sum of a rectangle, a
// size and an offset can overflow; the clamp brings it back on the monitor.
using i64 = std::int64_t;

// Mirroring for right-to-left content negates left and right, and negating a 32-bit minimum would
// overflow, so every rectangle is widened before any arithmetic.
struct Rect64 {
    i64 left, top, right, bottom;
};

// The hot spot and the visible height below it, widened like the rectangles.
struct Cursor64 {
    i64 x, y, height;
};

Rect64 widen(const tlx::PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Saturates instead of wrapping: 3000000000 comes back as 2147483647, and -3000000000 as
// -2147483648.
std::int32_t narrow(i64 v) {
    return static_cast<std::int32_t>(
        std::clamp<i64>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

struct Position {
    i64 x, y;
};

// Keeps the popup on the monitor; one larger than the monitor starts at its
// left or top edge.
Position clamp_to(Position p, i64 w, i64 h, const Rect64& m) {
    // The min runs before the max, so when the popup is wider than the monitor the left edge wins.
    // Example: monitor 0..1920, w 300, x 1800 gives min(1800, 1620) = 1620.
    p.x = std::max(std::min(p.x, m.right - w), m.left);
    p.y = std::max(std::min(p.y, m.bottom - h), m.top);
    return p;
}

bool mouse_mode(std::uint8_t m) { return m == mode::mouse || m == mode::mouse_point; }

// Steps B to E of the placement, without mirroring.
Position place(std::uint8_t m, const Rect64& t, i64 w, i64 h, i64 dx, i64 dy, const std::optional<Cursor64>& cursor,
               const Rect64& mon) {
    // The base point of the mouse modes.
    i64 x0 = t.left, y0 = t.top, ch = 0;
    // Opened from the keyboard there is no cursor, so both mouse modes take the target's
    // bottom-left corner as the hot spot, with no cursor height.
    if (mouse_mode(m)) {
        if (cursor) {
            x0 = cursor->x;
            y0 = cursor->y;
            ch = cursor->height;
        } else {
            y0 = t.bottom;
        }
    }

    // This default also covers Bottom itself, which the switch does not list.
    Position p{t.left + dx, t.bottom + dy};  // Bottom, Custom without a callback, unknown modes
    switch (m) {
    case mode::absolute:
    case mode::relative:
    case mode::absolute_point:
    case mode::relative_point: p = {t.left + dx, t.top + dy}; break;
    case mode::center:
        // Centres on the target. Example: target 100..300 and w 100 give 100 + (200 - 100) / 2 =
        // 150.
        p = {t.left + (t.right - t.left - w) / 2 + dx, t.top + (t.bottom - t.top - h) / 2 + dy};
        break;
    case mode::right: p = {t.right + dx, t.top + dy}; break;
    case mode::mouse: p = {x0 + dx, y0 + ch + dy}; break;
    case mode::mouse_point: p = {x0 + dx, y0 + dy}; break;
    // The popup's right edge meets the target's left edge.
    case mode::left: p = {t.left - w + dx, t.top + dy}; break;
    case mode::top: p = {t.left + dx, t.top - h + dy}; break;
    default: break;
    }

    // Flips to the other side when the popup does not fit; the offset is
    // mirrored with the side.
    if (mouse_mode(m) && !cursor) {
        // Without a cursor, the flip goes by the target, not by a hot spot: above its top, and
        // right-aligned to its right edge.
        if (p.y + h > mon.bottom) p.y = t.top - h - dy;
        if (p.x + w > mon.right) p.x = t.right - w - dx;
    } else if (m == mode::bottom) {
        // Bottom flips only if more of the popup shows above. Example: monitor 0..1080, target
        // 900..950, h 300, dy 0: below = 1080 - 950 = 130, above = 900 - 600 = 300, so p.y becomes
        // 600.
        if (p.y + h > mon.bottom) {
            const i64 above_y = t.top - h - dy;
            const i64 below = mon.bottom - std::max(p.y, mon.top);
            const i64 above = std::min(above_y + h, mon.bottom) - std::max(above_y, mon.top);
            if (above > below) p.y = above_y;
        }
    } else if (m == mode::top) {
        // Mirror of Bottom: the rows above are counted from the monitor's top, and the popup moves
        // below only if more of it shows there.
        if (p.y < mon.top) {
            const i64 below_y = t.bottom - dy;
            const i64 above = std::min(p.y + h, mon.bottom) - mon.top;
            const i64 below = std::min(below_y + h, mon.bottom) - std::max(below_y, mon.top);
            if (below > above) p.y = below_y;
        }
    } else if (m == mode::right) {
        // Right and Left flip whenever they overflow, without comparing the two sides; the clamp
        // then handles a popup that fits on neither side.
        if (p.x + w > mon.right) p.x = t.left - w - dx;
    } else if (m == mode::left) {
        if (p.x < mon.left) p.x = t.right - dx;
    } else if (m == mode::mouse) {
        if (p.y + h > mon.bottom) p.y = y0 - h - dy;  // above the hot spot, without the cursor's height
    } else if (m == mode::mouse_point) {
        // MousePoint flips each axis about the hot spot on its own.
        if (p.y + h > mon.bottom) p.y = y0 - h - dy;
        if (p.x + w > mon.right) p.x = x0 - w - dx;
    }
    // The clamp runs after the flips, so a flipped position that still overflows is pulled onto
    // the monitor.
    return clamp_to(p, w, h, mon);
}

ScreenPoint to_screen(Position p) { return {narrow(p.x), narrow(p.y)}; }

}  // namespace

ScreenPoint compute_position(std::uint8_t m, const tlx::PixelRect& target, std::int32_t width, std::int32_t height,
                             std::int32_t offset_x, std::int32_t offset_y, const std::optional<CursorPoint>& cursor,
                             const tlx::PixelRect& monitor, bool right_to_left) {
    const Rect64 t = widen(target);
    const Rect64 mon = widen(monitor);
    std::optional<Cursor64> c;
    if (cursor) c = Cursor64{cursor->x, cursor->y, cursor->height};
    // Absolute, Center and AbsolutePoint are placed unmirrored even with right-to-left content.
    const bool mirrored = right_to_left && m != mode::absolute && m != mode::center && m != mode::absolute_point;
    // The mirrored plane negates x and swaps left and right, so placing there and mapping back
    // with -(p.x + width) aligns the popup's right edge where the left edge would go. Example:
    // Bottom, target 100..200, w 50: mirrored target -200..-100, p.x = -200, back to 150, so the
    // popup spans 150..200.
    if (!mirrored) return to_screen(place(m, t, width, height, offset_x, offset_y, c, mon));
    // Mirror the plane, place, and mirror the popup back.
    if (c) c->x = -c->x;
    const Position p = place(m, {-t.right, t.top, -t.left, t.bottom}, width, height, offset_x, offset_y, c,
                             {-mon.right, mon.top, -mon.left, mon.bottom});
    return to_screen({-(p.x + width), p.y});
}

MonitorRects monitor_at(ScreenPoint point) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // MONITOR_DEFAULTTONEAREST gives a monitor even for a point outside all of them; if the lookup
    // or the info call fails, default-constructed rects come back.
    const HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
    const auto rect = [](const RECT& r) { return tlx::PixelRect{r.left, r.top, r.right, r.bottom}; };
    return {rect(info.rcMonitor), rect(info.rcWork)};
}

ScreenPoint place_popup(const PopupPlacement& placement, std::int32_t width, std::int32_t height) {
    const tlx::PixelRect target = placement.target_rect ? *placement.target_rect : tlx::PixelRect{};
    // Custom placement gets the logical offsets, not the pixel ones. Its corner is relative to the
    // target's top-left and is only clamped onto the monitor at that corner, with no flips.
    if (placement.mode == mode::custom && placement.custom) {
        const ScreenPoint relative = (*placement.custom)(width, height, target.width(), target.height(),
                                                         placement.horizontal_offset, placement.vertical_offset);
        const Rect64 mon = widen(monitor_at({target.left, target.top}).monitor);
        return to_screen(clamp_to({i64{target.left} + relative.x, i64{target.top} + relative.y}, width, height, mon));
    }
    std::optional<CursorPoint> cursor;
    if (!placement.ignore_cursor)
        cursor = CursorPoint{placement.cursor.x, placement.cursor.y, placement.cursor_height};
    ScreenPoint reference{target.left, target.top};
    // The monitor is picked at the cursor for the mouse modes, or at the target's centre when
    // opened from the keyboard; other modes use the target's top-left corner. The centre is summed
    // in 64 bits before halving, so it cannot overflow.
    if (mouse_mode(placement.mode)) {
        reference = placement.ignore_cursor
                        ? ScreenPoint{narrow((i64{target.left} + target.right) / 2),
                                      narrow((i64{target.top} + target.bottom) / 2)}
                        : placement.cursor;
    }
    return compute_position(placement.mode, target, width, height, placement.offset_x, placement.offset_y, cursor,
                            monitor_at(reference).monitor, placement.right_to_left);
}

BandPlacement beside_band(const ScreenBand& band, const tlx::PixelRect& owner, const std::optional<ScreenPoint>& cursor) {
    // Any side other than Bottom, Left or Right is treated as Top.
    const std::uint8_t side =
        band.side == mode::bottom || band.side == mode::left || band.side == mode::right ? band.side : mode::top;
    const bool across_x = side == mode::top || side == mode::bottom;
    // The point along the band: the pointer, within the owner's extent.
    const std::int32_t start = across_x ? owner.left : owner.top;
    // The last pixel of the owner's extent, kept no smaller than start, so an empty owner (10..10)
    // gives the range 10..10 and the clamp still has a valid range.
    const std::int32_t end = narrow(std::max<i64>(start, i64{across_x ? owner.right : owner.bottom} - 1));
    std::int32_t along = start;
    if (cursor) along = std::clamp(across_x ? cursor->x : cursor->y, start, end);
    BandPlacement out;
    out.mode = side;
    // A zero-thickness rectangle at the pointer that spans the band across, so Top opens above the
    // band's top and Bottom below its bottom.
    out.rect = across_x ? tlx::PixelRect{along, band.rect.top, along, band.rect.bottom}
                        : tlx::PixelRect{band.rect.left, along, band.rect.right, along};
    return out;
}

std::int32_t pixel_offset(double logical, double scale) {
    const double v = logical * scale;
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // Checked on the rounded double before the cast, because converting an out-of-range double to
    // int is undefined. Infinities saturate here too; std::round takes 2.5 to 3 and -2.5 to -3.
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::int32_t visible_cursor_rows(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                                 bool colour) {
    // A monochrome cursor's mask is twice the cursor's height: AND rows above XOR rows.
    const std::int32_t rows = std::max(colour ? height : height / 2, 0);
    if (width <= 0) return rows;
    const auto w = static_cast<std::size_t>(width);
    const auto bit = [&](std::int32_t x, std::int32_t y) {
        // Four bytes per pixel, and the fourth byte is not read.
        const std::size_t i = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
        if (i + 3 > pixels.size()) return false;
        return pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0;
    };
    std::int32_t last = -1;
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Monochrome: an AND bit of 0 draws the pixel, and an AND bit of 1 with an XOR bit of
            // 1 inverts the screen, which also shows.
            const bool visible = colour ? !bit(x, r) : (!bit(x, r) || bit(x, r + rows));
            if (visible) {
                last = r;
                break;
            }
        }
    }
    // The count runs through the last visible row, so transparent rows at the bottom are dropped.
    return last < 0 ? rows : last + 1;
}

std::int32_t cursor_height_of(void* handle) {
    constexpr std::int32_t fallback = 20;
    ICONINFO icon{};
    if (!GetIconInfo(static_cast<HCURSOR>(handle), &icon)) return fallback;
    const bool colour = icon.hbmColor != nullptr;
    std::int32_t visible = 0;
    BITMAP mask{};
    if (icon.hbmMask && GetObjectW(icon.hbmMask, sizeof(mask), &mask) != 0) {
        const std::int32_t rows = colour ? mask.bmHeight : mask.bmHeight / 2;
        // If the mask bits cannot be read, every row counts.
        visible = rows;
        if (mask.bmWidth > 0 && mask.bmHeight > 0) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(mask.bmWidth) *
                                             static_cast<std::size_t>(mask.bmHeight) * 4);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = mask.bmWidth;
            // A negative height asks for top-down rows, the order visible_cursor_rows expects, and
            // 32 bits per pixel gives it its four-byte pixels.
            info.bmiHeader.biHeight = -mask.bmHeight;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            // GetDIBits needs a device context; a memory DC compatible with the screen serves.
            const HDC dc = CreateCompatibleDC(nullptr);
            const int lines = dc ? GetDIBits(dc, icon.hbmMask, 0, static_cast<UINT>(mask.bmHeight), pixels.data(),
                                             &info, DIB_RGB_COLORS)
                                 : 0;
            if (dc) DeleteDC(dc);
            if (lines != 0) visible = visible_cursor_rows(pixels, mask.bmWidth, mask.bmHeight, colour);
        }
    }
    const auto drop = [](HBITMAP bitmap) {
        if (bitmap && bitmap != reinterpret_cast<HBITMAP>(-1)) DeleteObject(bitmap);
    };
    // GetIconInfo hands back bitmaps that the caller has to delete, on every path that got this
    // far.
    drop(icon.hbmColor);
    drop(icon.hbmMask);
    // Rows below the hot spot. Example: 19 visible rows with the hot spot at row 0 give 19, and a
    // hot spot below the last visible row gives 0.
    return std::max<std::int32_t>(visible - static_cast<std::int32_t>(icon.yHotspot), 0);
}

std::int32_t cursor_height() {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    // No cursor shown, or an unreadable one, gives the same 20 as cursor_height_of's fallback.
    if (!GetCursorInfo(&info) || !info.hCursor || info.hCursor == reinterpret_cast<HCURSOR>(-1)) return 20;
    return cursor_height_of(info.hCursor);
}

}  // namespace popup
