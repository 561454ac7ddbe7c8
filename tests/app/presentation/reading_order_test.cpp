// Times and dates in right-to-left languages: the formatted value is an
// island of its own direction, so the right-to-left text around it does not
// reorder its parts ("3:49 PM" read as "PM 3:49").

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/presentation/clock_format.h"
#include "app/presentation/datetime_format.h"
#include "look_fixture.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/resource_key.h"

namespace {

using xaml::Element;
using xaml::Value;

const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";

TEST(ReadingOrder, EachLineBecomesAnIslandOfItsOwn) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"3:49 PM", fsi + "3:49 PM" + pdi},
        {"Friday, March 15, 2024\nLondon: 8:49 PM", fsi + "Friday, March 15, 2024" + pdi + "\n" + fsi + "London: 8:49 PM" + pdi},
        {"", ""},
        {"a\n\nb\n", fsi + "a" + pdi + "\n\n" + fsi + "b" + pdi + "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(clock_format::islands(c.text), c.expected) << c.text;
}

datetime::DateTime ten_to_four() {
    datetime::DateTime date;
    date.year = 2024, date.month = 3, date.day = 15, date.hour = 15, date.minute = 49, date.second = 0;
    date.day_of_week = 5;
    return date;
}

// The dark pixels of a picture on white, cut to their bounding box.
struct Ink {
    std::int32_t width = 0, height = 0;
    std::vector<bool> dark;
    bool at(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dark[static_cast<std::size_t>(y * width + x)];
    }
};
Ink ink_of(const render::RenderedPixels& p) {
    std::int32_t left = static_cast<std::int32_t>(p.width), right = -1, top = static_cast<std::int32_t>(p.height),
                 bottom = -1;
    const auto dark = [&](std::uint32_t x, std::uint32_t y) { return tests::pixel(p, x, y).r < 128; };
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (dark(x, y)) {
                left = std::min<std::int32_t>(left, static_cast<std::int32_t>(x));
                right = std::max<std::int32_t>(right, static_cast<std::int32_t>(x));
                top = std::min<std::int32_t>(top, static_cast<std::int32_t>(y));
                bottom = std::max<std::int32_t>(bottom, static_cast<std::int32_t>(y));
            }
    Ink ink;
    if (right < 0) return ink;
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    for (std::int32_t y = top; y <= bottom; ++y)
        for (std::int32_t x = left; x <= right; ++x)
            ink.dark.push_back(dark(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
    return ink;
}

// The share of dark pixels of either picture that the other lacks, at the
// best shift of a pixel or two (glyphs placed from the right may land a
// fraction of a pixel apart).
double difference(const Ink& a, const Ink& b) {
    double best = 1;
    for (std::int32_t dx = -2; dx <= 2; ++dx)
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            std::size_t differ = 0, total = 0;
            for (std::int32_t y = -1; y <= std::max(a.height, b.height); ++y)
                for (std::int32_t x = -2; x <= std::max(a.width, b.width) + 2; ++x) {
                    const bool in_a = a.at(x, y), in_b = b.at(x + dx, y + dy);
                    total += in_a || in_b;
                    differ += in_a != in_b;
                }
            if (total) best = std::min(best, static_cast<double>(differ) / static_cast<double>(total));
        }
    return best;
}

TEST(ReadingOrder, ATimeInRightToLeftTextKeepsItsOrderOnThePicture) {
    tests::LookFixture look;
    // The loaded language flows right to left.
    xaml::ResourceDictionary::insert(resources::application_resources(), xaml::ResourceKey::from_name("flow_direction"),
                                     Value::enumeration(xaml::EnumType::FlowDirection, 1));
    ASSERT_TRUE(clock_format::right_to_left_language());
    binding::set_formatter_hook(clock_format::formatter_hook());
    clock_format::set_thread_format(datetime::DateTimeFormat::from_locale("en-US"));
    const std::string shown = binding::format_value(clock_format::date_time_value(ten_to_four()), "t");
    EXPECT_EQ(shown, fsi + "3:49 PM" + pdi);

    const auto picture = [&](const char* direction, const std::string& text) {
        const xaml::ElementPtr root = look.build(
            std::string(R"(<Border xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" Background="White">)") +
            R"(<TextBlock FlowDirection=")" + direction +
            R"(" Foreground="Black" FontFamily="Tahoma" FontSize="16" Margin="10,4"/></Border>)");
        EXPECT_TRUE(root);
        if (!root) return Ink{};
        Element::set_property_by_name(Element::children(root).at(0), "Text", Value::string(text));
        const auto pixels = tests::LookFixture::draw(root, 160, 30);
        EXPECT_TRUE(pixels);
        if (!pixels) return Ink{};
        tests::LookFixture::keep_picture(*pixels, std::string("reading-order-") + direction + "-" +
                                                      (text.size() > 7 ? "island" : "plain"));
        return ink_of(*pixels);
    };
    const Ink reference = picture("LeftToRight", "3:49 PM");
    const Ink island = picture("RightToLeft", shown);
    const Ink plain = picture("RightToLeft", "3:49 PM");
    ASSERT_GT(reference.width, 30) << "the time was drawn";
    // The island draws as the time does in left-to-right text; the bare text,
    // reordered to "PM 3:49", does not (which shows the check can tell).
    const double island_differs = difference(reference, island), plain_differs = difference(reference, plain);
    EXPECT_LT(island_differs, 0.2) << "the island against the time in left-to-right text";
    EXPECT_GT(plain_differs, 0.4) << "the reordered text against it";
    EXPECT_GT(plain_differs, 2 * island_differs);
    binding::set_formatter_hook(nullptr);
}

}  // namespace
