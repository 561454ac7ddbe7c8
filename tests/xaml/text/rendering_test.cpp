// How text is rasterised: inherited rendering modes, gasp tables and the
// rendering-parameter sets.

#include <gtest/gtest.h>

#include <windows.h>
#include <dwrite_1.h>

#include <cstring>
#include <vector>

#include "text_support.h"
#include "xaml/text/rendering.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using text::GaspRange;
using text::RenderingMode;

class TextRendering : public TextTest {};

// Wraps a member index of the TextRenderingMode enumeration as a property value.
Value mode(std::uint8_t member) { return Value::enumeration(EnumType::TextRenderingMode, member); }

TEST_F(TextRendering, TheModeComesFromTheElementOrTheNearestAncestorThatStatesOne) {
    const ElementList chain_ = chain({"Border", "StackPanel", "Border", "TextBlock"});
    const ElementPtr leaf = chain_.back();
    // The leaf is the TextBlock at the back of the chain. Nothing set gives Auto. ClearType on
    // chain_[0] reaches the leaf. Grayscale on the nearer chain_[1] wins over it, and the leaf's
    // own Aliased wins over both. Auto on the leaf falls back to Grayscale.
    EXPECT_EQ(text::text_rendering_mode(leaf), RenderingMode::Auto);

    set_local(chain_[0], "TextOptions", "TextRenderingMode", mode(3));
    EXPECT_EQ(text::text_rendering_mode(leaf), RenderingMode::ClearType);
    // An ancestor that says Auto is passed over.
    set_local(chain_[2], "TextOptions", "TextRenderingMode", mode(0));
    EXPECT_EQ(text::text_rendering_mode(leaf), RenderingMode::ClearType);
    set_local(chain_[1], "TextOptions", "TextRenderingMode", mode(2));
    EXPECT_EQ(text::text_rendering_mode(leaf), RenderingMode::Grayscale);
    set_local(leaf, "TextOptions", "TextRenderingMode", mode(1));
    EXPECT_EQ(text::text_rendering_mode(leaf), RenderingMode::Aliased);
    set_local(leaf, "TextOptions", "TextRenderingMode", mode(0));
    EXPECT_EQ(text::text_rendering_mode(leaf), RenderingMode::Grayscale);

    // Content owned by an element inherits through its logical parent.
    const ElementPtr owned = make("TextBlock");
    Element::set_logical_parent(owned, chain_[1]);
    EXPECT_EQ(text::text_rendering_mode(owned), RenderingMode::Grayscale);
}

// Bytes placed right before a page the process may not touch: reading one
// byte too many faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes) {
        // Two pages are reserved and committed, and the second is made inaccessible. The bytes are
        // copied to end exactly at that boundary, so they must fit in one page. An empty table
        // leaves data_ pointing at the guard page itself, so any read faults.
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_ + page, page, PAGE_NOACCESS, &old);
        data_ = base_ + page - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    // MEM_RELEASE takes size 0 and frees both pages reserved in the constructor.
    ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const std::uint8_t* data() const { return data_; }

private:
    static constexpr std::size_t page = 4096;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};

TEST_F(TextRendering, GaspTablesAreReadWithinTheirLength) {
    using Ranges = std::vector<GaspRange>;
    struct Case {
        std::vector<std::uint8_t> table;
        Ranges ranges;
    } cases[] = {
        {{}, {}},
        {{0x00}, {}},
        {{0x00, 0x01}, {}},
        {{0x00, 0x01, 0x00}, {}},
        {{0x00, 0x01, 0x00, 0x00}, {}},
        {{0x00, 0x01, 0x00, 0x02, 0x00, 0x08, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x0F}, Ranges{{8, 1}, {65535, 15}}},
        // The count says more than the table holds: the ranges stop at its end.
        {{0x00, 0x01, 0x00, 0x05, 0x00, 0x08, 0x00, 0x01, 0xFF, 0xFF}, Ranges{{8, 1}}},
        // The count says fewer: the rest is not read.
        {{0x00, 0x01, 0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x0F}, Ranges{{8, 1}}},
    };
    // Each gasp table is a big-endian version and range count, followed by four-byte ranges of
    // maximum ppem and flags. Anything shorter than the four-byte header, or a count of zero,
    // yields no ranges, and a range cut off by the table's end is dropped. A read past the length
    // hits the guard page and crashes instead of passing.
    for (const Case& c : cases) {
        const GuardedBytes bytes(c.table);
        EXPECT_EQ(text::parse_gasp(bytes.data(), c.table.size()), c.ranges) << c.table.size();
    }
    // A null table gives no ranges even when a length is passed.
    EXPECT_EQ(text::parse_gasp(nullptr, 12), Ranges{});
}

TEST_F(TextRendering, TheFirstRangeThatReachesThePixelSizeDecidesSmoothing) {
    const std::vector<GaspRange> ranges{{8, 0x0001}, {65535, 0x000F}};
    // Sizes 7 and 8 fall in the first range, whose flags 0x0001 lack the grayscale bit 0x0002, so
    // smoothing is refused. 9 falls in the second range, 0x000F, which has it.
    EXPECT_FALSE(text::gasp_allows_smoothing(ranges, 7));
    EXPECT_FALSE(text::gasp_allows_smoothing(ranges, 8));
    EXPECT_TRUE(text::gasp_allows_smoothing(ranges, 9));
    EXPECT_TRUE(text::gasp_allows_smoothing({}, 12));
    EXPECT_TRUE(text::gasp_allows_smoothing({{10, 0}}, 11));  // no range reaches it

    // The pixel size is font size times scale, rounded to nearest: 11 × 1.25 = 13.75 gives 14. NaN
    // and negative sizes give 0, and a size beyond the 32-bit range is clamped to its maximum.
    EXPECT_EQ(text::pixels_per_em(11, 1.25), 14u);
    EXPECT_EQ(text::pixels_per_em(10, 1.25), 13u);  // 12.5 rounds away from zero
    EXPECT_EQ(text::pixels_per_em(12, 1), 12u);
    EXPECT_EQ(text::pixels_per_em(std::nan(""), 1), 0u);
    EXPECT_EQ(text::pixels_per_em(-3, 1), 0u);
    EXPECT_EQ(text::pixels_per_em(1e12, 1), 4294967295u);
}

TEST_F(TextRendering, TheFontsOwnGaspTableDecidesAndAMissingFontAllowsSmoothing) {
    // The test Tahoma's table: up to 16 ppem grid-fitted without grey, above with it.
    struct Case {
        double size;
        double scale;
        bool allowed;
    } cases[] = {{12, 1, false}, {16, 1, false}, {17, 1, true}, {13, 1.25, false}, {14, 1.25, true}};
    // Sizes are scaled before the table is consulted. 13 at 1.25 is 16.25, which rounds to 16 and
    // stays in the no-grey range. 14 at 1.25 is 17.5, which rounds to 18, above it.
    for (const Case& c : cases) {
        const ElementPtr e = text_block("gasp", c.size);
        Element::attachment_or_default<RootHostInfo>(e)->scale = c.scale;
        EXPECT_EQ(text::font_smoothing_allowed(e), c.allowed) << c.size << " at " << c.scale;
    }
    // With a missing first family, smoothing is allowed, even though the Tahoma named after it
    // would refuse it at 12.
    const ElementPtr missing = text_block("gasp", 12);
    set_local(missing, "TextElement", "FontFamily", Value::font_family("No Such Family 12345, Tahoma"));
    EXPECT_TRUE(text::font_smoothing_allowed(missing));
}

TEST_F(TextRendering, FiveParameterSetsAreMadeTogether) {
    struct Case {
        const char* name;
        DWRITE_RENDERING_MODE mode;
        float cleartype;
        DWRITE_PIXEL_GEOMETRY geometry;
    } cases[] = {
        {"Aliased", DWRITE_RENDERING_MODE_ALIASED, 0, DWRITE_PIXEL_GEOMETRY_FLAT},
        {"Display", DWRITE_RENDERING_MODE_GDI_CLASSIC, 0, DWRITE_PIXEL_GEOMETRY_FLAT},
        {"Ideal", DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, 0, DWRITE_PIXEL_GEOMETRY_FLAT},
        {"DisplayClearType", DWRITE_RENDERING_MODE_GDI_CLASSIC, 1, DWRITE_PIXEL_GEOMETRY_RGB},
        {"IdealClearType", DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, 1, DWRITE_PIXEL_GEOMETRY_RGB},
    };
    // The sets are indexed in the order of the cases. All share gamma 1 and contrast 0, and a
    // second call with the same index must return the very same object.
    for (std::size_t i = 0; i < text::rendering_params_count; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(text::rendering_params_name(i), c.name);
        const auto params = text::rendering_params(i);
        ASSERT_TRUE(params) << c.name;
        EXPECT_EQ(params->GetRenderingMode(), c.mode) << c.name;
        EXPECT_EQ(params->GetClearTypeLevel(), c.cleartype) << c.name;
        EXPECT_EQ(params->GetPixelGeometry(), c.geometry) << c.name;
        EXPECT_EQ(params->GetGamma(), 1.0f) << c.name;
        EXPECT_EQ(params->GetEnhancedContrast(), 0.0f) << c.name;
        EXPECT_EQ(text::rendering_params(i).get(), params.get()) << c.name;
    }
    // An index one past the end yields no object and an empty name.
    EXPECT_FALSE(text::rendering_params(text::rendering_params_count));
    EXPECT_EQ(text::rendering_params_name(text::rendering_params_count), "");
}

}  // namespace
