#pragma once
// What the text drawing tests share: the rendering fixture with text
// plugged in, and reads of where ink landed in a picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "../render/render_support.h"
#include "text_support.h"
#include "xaml/text/install.h"

namespace xaml::test {

class TextDrawTest : public RenderTest {
protected:
    static void TearDownTestSuite() {
        text::release_thread_objects();
        RenderTest::TearDownTestSuite();
    }
    void SetUp() override {
        RenderTest::SetUp();
        text::install();
        text::counters() = {};
    }
};

// The columns (x, leftmost and rightmost) of the pixels that pass the test;
// none when no pixel does.
struct Columns {
    std::uint32_t first = 0, last = 0;
    std::uint32_t count = 0;  // pixels that passed
};
inline Columns ink_columns(const render::RenderedPixels& p, const std::function<bool(const Bgra&)>& test,
                           std::uint32_t top = 0, std::uint32_t bottom = UINT32_MAX) {
    Columns c{UINT32_MAX, 0, 0};
    for (std::uint32_t y = top; y < p.height && y < bottom; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (test(pixel(p, x, y))) {
                c.first = std::min(c.first, x);
                c.last = std::max(c.last, x);
                ++c.count;
            }
    return c;
}

// The columns of the pixels that differ between two pictures of one size.
inline Columns changed_columns(const render::RenderedPixels& before, const render::RenderedPixels& after) {
    Columns c{UINT32_MAX, 0, 0};
    if (before.bytes.size() != after.bytes.size()) return c;
    for (std::uint32_t y = 0; y < after.height; ++y)
        for (std::uint32_t x = 0; x < after.width; ++x)
            if (!(pixel(before, x, y) == pixel(after, x, y))) {
                c.first = std::min(c.first, x);
                c.last = std::max(c.last, x);
                ++c.count;
            }
    return c;
}


// Opaque enough to count as ink, and mostly of one colour.
inline bool reddish(const Bgra& p) { return p.a > 100 && p.r > 2 * p.g + 40 && p.r > 2 * p.b + 40; }
inline bool dark(const Bgra& p) { return p.a > 100 && p.r < 80 && p.g < 80 && p.b < 80; }
inline bool greenish(const Bgra& p) { return p.a > 100 && p.g > 2 * p.r + 40 && p.g > 2 * p.b + 40; }
inline bool any_ink(const Bgra& p) { return p.a > 0; }

}  // namespace xaml::test
