// Text drawing: run colours, the access-key underline, where the origin
// goes, how glyphs are rasterised, and what a cached layout keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>

#include "draw_support.h"
#include "xaml/text/dwrite.h"
#include "xaml/layout/measure.h"
#include "xaml/text/draw.h"
#include "xaml/text/hit_test.h"
#include "xaml/text/rendering.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class TextDraw : public TextDrawTest {};

// The first child of a drawn root.
ElementPtr first_child(const ElementPtr& root) { return Element::children(root).at(0); }

// The columns where a picture differs from another of the same size.
TEST_F(TextDraw, ARedRunInABlackTextBlockIsRedOnlyWithinItsOwnRange) {
    const ElementPtr root = from_markup(
        R"(<Canvas %ns%><TextBlock FontFamily="Tahoma" FontSize="24" Foreground="Black">MMM<Run Foreground="Red">MMM</Run>MMM</TextBlock></Canvas>)");
    ASSERT_TRUE(root);
    const ElementPtr label = first_child(root);
    const auto pixels = draw(root, 300, 40);

    const auto layout = text::measure_text(label, Element::layout(label)->render_size.width);
    ASSERT_TRUE(layout);
    const double from = *text::position_x(layout.get(), 3), to = *text::position_x(layout.get(), 6);
    ASSERT_GT(to - from, 10);

    const Columns red = ink_columns(pixels, reddish);
    ASSERT_GT(red.count, 0u);
    EXPECT_GE(red.first, std::floor(from) - 1);
    EXPECT_LE(red.last, std::ceil(to) + 1);
    const Columns before = ink_columns(pixels, [&](const Bgra& p) { return dark(p); });
    ASSERT_GT(before.count, 0u);
    EXPECT_LT(before.first, from);
    EXPECT_GT(before.last, to);
    // No black ink inside the red run.
    std::uint32_t dark_inside = 0;
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        for (auto x = static_cast<std::uint32_t>(std::ceil(from) + 1); x + 1 < to; ++x)
            if (dark(pixel(pixels, x, y))) ++dark_inside;
    EXPECT_EQ(dark_inside, 0u);
}

TEST_F(TextDraw, ACachedLayoutKeepsNoDeviceBrushAfterItWasDrawn) {
    const ElementPtr root = from_markup(
        R"(<Canvas %ns%><TextBlock FontFamily="Tahoma" FontSize="24">a<Run Foreground="Red">MMM</Run></TextBlock></Canvas>)");
    ASSERT_TRUE(root);
    const ElementPtr label = first_child(root);
    ASSERT_GT(ink_columns(draw(root, 200, 40), reddish).count, 0u);

    // The very layout that was drawn, from the element's cache.
    text::counters() = {};
    const auto layout = text::measure_text(label, Element::layout(label)->render_size.width);
    ASSERT_TRUE(layout);
    EXPECT_EQ(text::counters().layouts, 0u);
    tlx::ComPtr<IUnknown> effect;
    ASSERT_TRUE(SUCCEEDED(layout->GetDrawingEffect(2, effect.put())));
    EXPECT_FALSE(effect) << "the run's brush outlived the draw";

    // A new device draws the run red again, from the same cached layout.
    render::reset_device();
    ASSERT_GT(ink_columns(draw(root, 200, 40), reddish).count, 0u);
    EXPECT_EQ(text::counters().layouts, 0u);
}

TEST_F(TextDraw, TheAccessKeyIsUnderlinedWhileCuesAreShown) {
    const ElementPtr root = make("Canvas");
    const ElementPtr access = make("AccessText");
    Element::add_child(root, access);
    set_local(access, "AccessText", "Text", Value::string("Save _As"));
    set_local(access, "TextElement", "FontFamily", Value::font_family(test_font));
    set_local(access, "TextElement", "FontSize", Value::number(24));
    set_local(access, "TextElement", "Foreground", solid({255, 0, 0, 0}));
    const auto plain = draw(root, 200, 40);

    Element::attachment_or_default<FocusState>(root)->show_focus_cues = true;
    Element::invalidate_measure(access);
    const auto cued = draw(root, 200, 40);

    const auto layout = text::measure_text(access, Element::layout(access)->render_size.width);
    ASSERT_TRUE(layout);
    BOOL underline = FALSE;
    layout->GetUnderline(5, &underline);
    EXPECT_TRUE(underline);
    layout->GetUnderline(4, &underline);
    EXPECT_FALSE(underline);
    const double from = *text::position_x(layout.get(), 5), to = *text::position_x(layout.get(), 6);

    // The pictures differ only under the key.
    ASSERT_EQ(plain.bytes.size(), cued.bytes.size());
    const Columns changed = changed_columns(plain, cued);
    ASSERT_GT(changed.count, 0u);
    EXPECT_GE(changed.first, std::floor(from) - 1);
    EXPECT_LE(changed.last, std::ceil(to) + 1);
}

// Whether this DirectWrite underlines a line of Arabic and Latin words
// whole, asked of a layout of its own drawn by Direct2D alone (Wine 8
// underlines only the last run of one direction).
bool mixed_direction_underline_works() {
    const std::wstring text = L"\u0632\u064a\u0627\u0631\u0629 Tallowix \u0648\u064a\u0628";
    tlx::ComPtr<IDWriteTextFormat> format;
    tlx::ComPtr<IDWriteTextLayout> layout;
    if (FAILED(text::dwrite_factory()->CreateTextFormat(L"Tahoma", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 16,
                                                        L"en-us", format.put())) ||
        FAILED(text::dwrite_factory()->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format.get(),
                                                        300, 40, layout.put())))
        return false;
    const auto paint = [&](ID2D1DeviceContext* context, ID2D1Brush* brush) {
        context->DrawTextLayout(D2D1::Point2F(0, 0), layout.get(), brush, D2D1_DRAW_TEXT_OPTIONS_NONE);
    };
    const auto plain = raw_pixels(320, 40, paint);
    layout->SetUnderline(TRUE, {0, static_cast<UINT32>(text.size())});
    const Columns line = changed_columns(plain, raw_pixels(320, 40, paint));
    const Columns ink = ink_columns(plain, any_ink);
    return line.count > 0 && line.first <= ink.first + 3 && line.last + 3 >= ink.last;
}

// An underlined right-to-left text with a left-to-right word inside (a
// web link in Arabic) is underlined from its first letter to its last.
TEST_F(TextDraw, AnUnderlinedRightToLeftTextIsUnderlinedWhole) {
    if (!mixed_direction_underline_works())
        GTEST_SKIP() << "this DirectWrite underlines only the last run of a line of mixed directions (Wine)";
    const auto drawn = [&](bool underlined) {
        const std::string text = "\xD8\xB2\xD9\x8A\xD8\xA7\xD8\xB1\xD8\xA9 \xD9\x85\xD9\x88\xD9\x82\xD8\xB9 Tallowix "
                                 "\xD8\xB9\xD9\x84\xD9\x89 \xD9\x88\xD9\x8A\xD8\xA8";
        const std::string run = underlined ? "<Underline>" + text + "</Underline>" : text;
        const ElementPtr root = from_markup(R"(<Canvas %ns%><TextBlock FlowDirection="RightToLeft" FontFamily="Tahoma" )"
                                            R"(FontSize="16" Foreground="Black">)" + run + "</TextBlock></Canvas>");
        EXPECT_TRUE(root);
        return root ? draw(root, 320, 40) : render::RenderedPixels{};
    };
    const auto plain = drawn(false), lined = drawn(true);
    const Columns ink = ink_columns(plain, any_ink);
    ASSERT_GT(ink.last - ink.first, 100u) << "the text is drawn";
    ASSERT_EQ(plain.bytes.size(), lined.bytes.size());
    // What changed is the underline alone.
    const Columns underline = changed_columns(plain, lined);
    ASSERT_GT(underline.count, 0u);
    EXPECT_LE(underline.first, ink.first + 3);
    EXPECT_GE(underline.last + 3, ink.last);
}

TEST_F(TextDraw, AnEmptyOrUndrawableTextShowsOnlyItsBackground) {
    const ElementPtr root = make("Canvas");
    const ElementPtr label = put(root, "TextBlock", 0, 0, 40, 20);
    set_local(label, "TextBlock", "Background", solid(green_colour));
    set_local(label, "TextElement", "Foreground", Value::string("not a brush"));
    set_local(label, "TextBlock", "Text", Value::string("MMMM"));
    const auto pixels = draw(root, 60, 20);
    EXPECT_EQ(pixel(pixels, 5, 10), green);
    EXPECT_EQ(ink_columns(pixels, [](const Bgra& p) { return !(p == green) && p.a > 0; }).count, 0u);
    EXPECT_EQ(pixel(pixels, 45, 10), transparent);
}

// A TextBlock in the test font with those attributes, in a horizontal
// StackPanel (which measures it at an infinite width, so that it wants its
// text's own width).
ElementPtr label_row(std::string_view text, std::string_view attributes, bool rounding) {
    std::string markup = R"(<StackPanel %ns% Orientation="Horizontal" UseLayoutRounding=")";
    markup += rounding ? "True" : "False";
    markup += R"("><TextBlock FontFamily="Tahoma" FontSize="12" Foreground="Black" Text=")";
    markup += text;
    markup += "\" ";
    markup += attributes;
    markup += "/></StackPanel>";
    return from_markup(markup);
}

TEST_F(TextDraw, TextSizedToItsContentIsDrawnWholeWithLayoutRounding) {
    const char* const texts[] = {"Hello world", "Hello world!", "Hallo Welt", "Good morning", "Settings",
                                 "Show desktop", "Notification area", "Task view"};
    for (const double scale : {1.0, 1.25}) {
        for (const char* attributes : {R"(TextTrimming="CharacterEllipsis")", R"(TextWrapping="Wrap")"}) {
            SCOPED_TRACE(std::string(attributes) + " at " + std::to_string(scale));
            // A text whose width the nearest device pixel would cut.
            std::string text;
            for (const char* candidate : texts) {
                const ElementPtr plain = label_row(candidate, "", false);
                layout::update_layout(plain, 400, 40);
                const double natural = Element::layout(Element::children(plain).at(0))->render_size.width;
                if (layout::round_layout(natural, scale) < natural) {
                    text = candidate;
                    break;
                }
            }
            ASSERT_FALSE(text.empty()) << "no text to try";

            // Measured, arranged and drawn with rounding, it looks as it
            // does with room to spare.
            const ElementPtr rounded = label_row(text, attributes, true);
            const ElementPtr roomy = label_row(text, R"(Width="300")", true);
            const auto drawn = draw(rounded, 320, 40, scale);
            const auto expected = draw(roomy, 320, 40, scale);
            ASSERT_GT(ink_columns(expected, dark).count, 0u);
            EXPECT_TRUE(drawn.bytes == expected.bytes) << text;
            const ElementPtr label = Element::children(rounded).at(0);
            const auto layout = text::create_text_layout(label);
            ASSERT_TRUE(layout);
            EXPECT_EQ(metrics(layout->layout.get()).lineCount, 1u) << text;
        }
    }
}

TEST(TextPlacement, SnappedOriginsLandOnDevicePixelsAndRightToLeftIsMirrored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // M11 = 1, dx = 10.3 at 150 %: 12.3 x 1.5 = 18.45 rounds to 18, so x moves by -0.3.
    text::TextOrigin o = text::place_text(2, 0, 100, 100, {1, 0, 0, 1, 10.3, 0}, false, true, 1.5);
    EXPECT_NEAR(o.x, 1.7, 1e-9);
    EXPECT_EQ(o.y, 0);
    EXPECT_FALSE(o.mirrored);
    // Vertically too, and halves round away from zero.
    o = text::place_text(0, 0.25, 100, 100, {1, 0, 0, 2, 0, 0}, false, true, 1);
    EXPECT_EQ(o.y, 0.5);
    o = text::place_text(0, 0.75, 100, 100, {1, 0, 0, 1, 0, 0}, false, true, 2);
    EXPECT_EQ(o.y, 1.0);
    // Without the snap flag, or under a rotation or skew, nothing moves.
    EXPECT_EQ(text::place_text(2, 0, 100, 100, {1, 0, 0, 1, 10.3, 0}, false, false, 1.5).x, 2);
    EXPECT_EQ(text::place_text(2, 0, 100, 100, {0, 1, -1, 0, 10.3, 0}, false, true, 1.5).x, 2);
    EXPECT_EQ(text::place_text(2, 0, 100, 100, {1, 0.2, 0, 1, 10.3, 0}, false, true, 1.5).x, 2);
    // A NaN scale of the matrix counts as not zero (and spreads).
    EXPECT_TRUE(std::isnan(text::place_text(2, 0, 100, 100, {nan, 0, 0, 1, 10.3, 0}, false, true, 1.5).x));

    // Right to left: an unbounded layout starts at 0 under the mirrored matrix.
    o = text::place_text(0, 0, 80, inf, {1, 0, 0, 1, 10, 5}, true, false, 1);
    EXPECT_EQ(o.x, 0);
    EXPECT_TRUE(o.mirrored);
    EXPECT_EQ(o.matrix, (Matrix{-1, 0, 0, 1, 90, 5}));
    o = text::place_text(3, 0, 80, 1e6, {1, 0, 0, 1, 0, 0}, true, false, 1);
    EXPECT_EQ(o.x, 0);
    o = text::place_text(3, 0, 80, 60, {2, 0, 0, 1, 0, 0}, true, false, 1);
    EXPECT_EQ(o.x, 17);
    EXPECT_EQ(o.matrix, (Matrix{-2, 0, 0, 1, 160, 0}));
}

bool cleartype_on() { return true; }
bool cleartype_off() { return false; }
bool never_asked() {
    ADD_FAILURE() << "the system's ClearType was asked for";
    return true;
}

TEST(TextRaster, TheModeTheFontAndTheLayerChooseAntialiasingAndParameters) {
    using text::Raster;
    using text::TextAntialias;
    constexpr std::uint8_t auto_ = 0, aliased = 1, grayscale = 2, cleartype = 3;
    struct Case {
        std::uint8_t mode;
        bool display, smoothing, layer;
        bool (*system)();
        Raster raster;
    } cases[] = {
        // Display whose font forbids smoothing at its size: aliased, set 0.
        {auto_, true, false, false, never_asked, {TextAntialias::Aliased, 0, aliased}},
        {cleartype, true, false, true, never_asked, {TextAntialias::Aliased, 0, aliased}},
        // Ideal without a ClearType layer: grayscale, set 2 "Ideal".
        {auto_, false, false, false, never_asked, {TextAntialias::Grayscale, 2, auto_}},
        // ClearType layer and the system's ClearType on: set 3 "DisplayClearType".
        {auto_, true, true, true, cleartype_on, {TextAntialias::ClearType, 3, auto_}},
        {cleartype, false, true, true, cleartype_on, {TextAntialias::ClearType, 4, cleartype}},
        {auto_, true, true, true, cleartype_off, {TextAntialias::Grayscale, 1, auto_}},
        {grayscale, false, true, true, never_asked, {TextAntialias::Grayscale, 2, grayscale}},
        {aliased, false, true, true, never_asked, {TextAntialias::Aliased, 0, aliased}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::choose_raster(c.mode, c.display, c.smoothing, c.layer, c.system), c.raster)
            << int(c.mode) << c.display << c.smoothing << c.layer;
    EXPECT_EQ(text::rendering_params_name(3), "DisplayClearType");
}

TEST(TextDrawShutdown, TheGraphicsOwnerReleasesTheThreadsDirectWriteObjects) {
    on_new_thread([] {
        const render::Hooks saved = render::hooks();
        text::install();
        text::install();
        const auto& listeners = render::hooks().shutdown_listeners;
        EXPECT_EQ(std::count(listeners.begin(), listeners.end(), &text::release_thread_objects), 1);

        // (Wine's shared factory does not count its references: a
        // parameter set made on it shows what the thread keeps.)
        tlx::ComPtr<IDWriteRenderingParams> params;
        {
            const render::ThreadGraphics graphics;
            params = text::rendering_params(0);
            ASSERT_TRUE(params);
            EXPECT_EQ(reference_count(params.get()), 2u);
        }
        EXPECT_EQ(reference_count(params.get()), 1u);
        render::set_hooks(saved);
    });
}

}  // namespace
