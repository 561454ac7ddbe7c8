/*
 * Tests the static-value layer. Named colors are looked up regardless of letter case.
 * resolve_static maps dotted names (Colors, Brushes, SystemColors, SystemFonts, SystemParameters,
 * FontWeights and Type.Member enumerations) to Values, with an optional System.Windows or
 * System.Windows.Media prefix. System-dependent results are checked against direct calls to
 * GetSysColor, SystemParametersInfoW and GetSystemMetrics. Names registered with register_static
 * resolve before built-in ones and are visible only on the registering thread. ResourceKey
 * display, equality and hashing close the file.
 */
#include "xaml/types/statics.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "test_values.h"
#include "xaml/types/graphics.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/types.h"

namespace {

using xaml::Color;
using xaml::EnumType;
using xaml::Value;

// GetSysColor packs red, green and blue into a COLORREF; the macros unpack them and alpha is set
// to 255.
Color sys_color(int index) {
    const COLORREF c = GetSysColor(index);
    return Color{255, GetRValue(c), GetGValue(c), GetBValue(c)};
}

// An unknown name records a failure and yields an empty Value.
Value resolve(std::string_view name) {
    auto v = statics::resolve_static(name);
    EXPECT_TRUE(v) << name;
    return v.value_or(Value());
}

// Case is ignored but spelling is not, so Grey spellings, a trailing space, a prefix and an
// extended name are refused. Transparent is white with alpha 0, and Aqua and Cyan share a value.
TEST(NamedColors, PublishedValuesInAnyLetterCase) {
    struct Case {
        std::string_view name;
        Color color;
    } cases[] = {
        {"Red", {255, 255, 0, 0}},
        {"red", {255, 255, 0, 0}},
        {"ALICEBLUE", {255, 0xF0, 0xF8, 0xFF}},
        {"DarkGoldenrod", {255, 0xB8, 0x86, 0x0B}},
        {"LightGoldenrodYellow", {255, 0xFA, 0xFA, 0xD2}},
        {"Gray", {255, 0x80, 0x80, 0x80}},
        {"DarkGray", {255, 0xA9, 0xA9, 0xA9}},
        {"Aqua", {255, 0, 255, 255}},
        {"Cyan", {255, 0, 255, 255}},
        {"Green", {255, 0, 0x80, 0}},
        {"Lime", {255, 0, 255, 0}},
        {"RosyBrown", {255, 0xBC, 0x8F, 0x8F}},
        {"YellowGreen", {255, 0x9A, 0xCD, 0x32}},
        {"Transparent", {0, 255, 255, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(statics::named_color(c.name), c.color) << c.name;
    for (std::string_view unknown : {"Grey", "DarkGrey", "RebeccaPurple", "", "Red ", "Re", "Yellowgreenish"})
        EXPECT_FALSE(statics::named_color(unknown)) << unknown;
}

// The member after the class name ignores case, and "Colors." with no member is refused. Brushes
// give a solid brush with opacity 1.
TEST(StaticNames, ColorsAndBrushes) {
    EXPECT_EQ(resolve("Colors.Red"), Value::color({255, 255, 0, 0}));
    EXPECT_EQ(resolve("System.Windows.Media.Colors.red"), Value::color({255, 255, 0, 0}));
    EXPECT_EQ(resolve("Colors.Transparent"), Value::color({0, 255, 255, 255}));
    EXPECT_FALSE(statics::resolve_static("Colors.Grey"));
    EXPECT_FALSE(statics::resolve_static("Colors."));
    EXPECT_FALSE(statics::resolve_static("colors.Red"));  // class names are exact

    const Value a = resolve("Brushes.Red"), b = resolve("Brushes.Red");
    ASSERT_TRUE(a.as_brush());
    EXPECT_EQ(std::get<xaml::SolidBrush>(a.as_brush()->data).color, (Color{255, 255, 0, 0}));
    EXPECT_EQ(a.as_brush()->opacity, 1);
    EXPECT_NE(a, b);  // a new brush each time
}

// Each SystemColors name maps to its GetSysColor index. {Name}Color yields a Color and {Name}Brush
// a brush. {Name}BrushKey yields a ResourceKey built from the static name without the Key suffix.
// ColorKey forms, empty names and unknown names are refused.
TEST(StaticNames, SystemColorsReadTheSystem) {
    struct Case {
        std::string_view name;
        int index;
    } cases[] = {
        {"ScrollBar", 0}, {"Desktop", 1}, {"ActiveCaption", 2}, {"InactiveCaption", 3}, {"Menu", 4}, {"Window", 5},
        {"WindowFrame", 6}, {"MenuText", 7}, {"WindowText", 8}, {"ActiveCaptionText", 9}, {"ActiveBorder", 10},
        {"InactiveBorder", 11}, {"AppWorkspace", 12}, {"Highlight", 13}, {"HighlightText", 14}, {"Control", 15},
        {"ControlDark", 16}, {"GrayText", 17}, {"ControlText", 18}, {"InactiveCaptionText", 19},
        {"ControlLightLight", 20}, {"ControlDarkDark", 21}, {"ControlLight", 22}, {"InfoText", 23}, {"Info", 24},
        {"HotTrack", 26}, {"GradientActiveCaption", 27}, {"GradientInactiveCaption", 28}, {"MenuHighlight", 29},
        {"MenuBar", 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statics::system_color_number(c.name), c.index) << c.name;
        EXPECT_EQ(statics::system_color_index(c.name), sys_color(c.index)) << c.name;
        EXPECT_EQ(resolve(fmt::format("SystemColors.{}Color", c.name)), Value::color(sys_color(c.index))) << c.name;
    }
    // system_color_index is case-sensitive: "control" fails while "Control" is index 15.
    EXPECT_FALSE(statics::system_color_index("control"));

    const Value brush = resolve("System.Windows.SystemColors.WindowTextBrush");
    ASSERT_TRUE(brush.as_brush());
    EXPECT_EQ(std::get<xaml::SolidBrush>(brush.as_brush()->data).color, sys_color(COLOR_WINDOWTEXT));

    const Value key = resolve("SystemColors.ControlBrushKey");
    const auto k = key.downcast_object<xaml::ResourceKey>();
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, xaml::ResourceKey::from_static("SystemColors.ControlBrush"));

    for (std::string_view none : {"SystemColors.ControlColorKey", "SystemColors.Color", "SystemColors.Brush",
                                  "SystemColors.NoSuchColor", "SystemColors.Key", "SystemColors.NoSuchBrushKey"})
        EXPECT_FALSE(statics::resolve_static(none)) << none;
}

// For each prefix, the FontFamily, FontSize, FontWeight and FontStyle suffixes resolve to the
// system font's values. The weight must lie in 1 to 999, and the style is enumeration member 1
// when italic, else 0.
TEST(StaticNames, SystemFonts) {
    for (std::string_view prefix : {"Icon", "Menu", "Status", "Caption", "SmallCaption", "Message"}) {
        const auto font = statics::system_font(prefix);
        ASSERT_TRUE(font) << prefix;
        EXPECT_FALSE(font->family.empty()) << prefix;
        EXPECT_GT(font->size, 0) << prefix;
        // The per-DPI call and the older one scaled to 96 DPI agree.
        const auto legacy = statics::system_font(prefix, statics::SystemApi::Legacy);
        ASSERT_TRUE(legacy) << prefix;
        EXPECT_EQ(legacy->family, font->family);
        EXPECT_EQ(legacy->size, font->size);

        EXPECT_EQ(resolve(fmt::format("SystemFonts.{}FontFamily", prefix)), Value::font_family(font->family));
        EXPECT_EQ(resolve(fmt::format("SystemFonts.{}FontSize", prefix)), Value::number(font->size));
        const auto weight = resolve(fmt::format("SystemFonts.{}FontWeight", prefix)).as_font_weight();
        ASSERT_TRUE(weight) << prefix;
        EXPECT_GE(*weight, 1);
        EXPECT_LE(*weight, 999);
        EXPECT_EQ(resolve(fmt::format("SystemFonts.{}FontStyle", prefix)),
                  Value::enumeration(EnumType::FontStyle, font->italic ? 1 : 0));
    }
    // system_logfont keeps the raw LOGFONT height, which is compared with the message font read
    // straight from SystemParametersInfoW.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    EXPECT_EQ(statics::system_logfont("Message")->height, metrics.lfMessageFont.lfHeight);  // Wine runs at 96 DPI

    // An unknown prefix fails with error code 0, and system_logfont is case-sensitive.
    const auto unknown = statics::system_font("Window");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, 0u);
    EXPECT_FALSE(statics::system_logfont("message"));
    for (std::string_view none : {"SystemFonts.FontStyle", "SystemFonts.WindowFontFamily", "SystemFonts.MessageFont"})
        EXPECT_FALSE(statics::resolve_static(none)) << none;
}

// Each metric resolves by its bare name or with one Key suffix, through both the per-DPI and the
// Legacy path, and as SystemParameters.{Name}Key. A doubled suffix or an unlisted metric is
// refused.
TEST(StaticNames, ScrollBarMetricsAt96Dpi) {
    struct Case {
        std::string_view name;
        int index;
    } cases[] = {
        {"VerticalScrollBarWidth", SM_CXVSCROLL},
        {"HorizontalScrollBarHeight", SM_CYHSCROLL},
        {"VerticalScrollBarButtonHeight", SM_CYVSCROLL},
        {"HorizontalScrollBarButtonWidth", SM_CXHSCROLL},
    };
    for (const Case& c : cases) {
        const Value expected = Value::number(GetSystemMetrics(c.index));  // Wine runs at 96 DPI
        EXPECT_EQ(statics::scroll_bar_metric(c.name), expected) << c.name;
        EXPECT_EQ(statics::scroll_bar_metric(fmt::format("{}Key", c.name)), expected) << c.name;
        EXPECT_EQ(statics::scroll_bar_metric(c.name, statics::SystemApi::Legacy), expected) << c.name;
        EXPECT_EQ(resolve(fmt::format("SystemParameters.{}Key", c.name)), expected) << c.name;
    }
    EXPECT_GT(statics::scroll_bar_metric("VerticalScrollBarWidth")->as_double().value_or(0), 0);
    EXPECT_FALSE(statics::scroll_bar_metric("VerticalScrollBarWidthKeyKey"));
    EXPECT_FALSE(statics::scroll_bar_metric("CaptionHeight"));
}

// Named weights match in any case. Decimal weights from 1 to 999 are accepted with at most one
// leading plus and with leading zeros. Zero, 1000 and above, negatives, spaces, trailing letters
// and two-word names are refused, and FontWeights.{text} follows the same rules.
TEST(StaticNames, FontWeightsAndEnumerations) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> weight;
    } weights[] = {
        {"Thin", 100}, {"ExtraLight", 200}, {"ultralight", 200}, {"Light", 300}, {"Normal", 400}, {"REGULAR", 400},
        {"Medium", 500}, {"DemiBold", 600}, {"SemiBold", 600}, {"Bold", 700}, {"ExtraBold", 800}, {"UltraBold", 800},
        {"Black", 900}, {"Heavy", 900}, {"ExtraBlack", 950}, {"UltraBlack", 950}, {"1", 1}, {"+500", 500},
        {"0999", 999}, {"0", std::nullopt}, {"1000", std::nullopt}, {"65537", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-1", std::nullopt}, {"++5", std::nullopt}, {"5a", std::nullopt}, {" 5", std::nullopt},
        {"Semi Bold", std::nullopt},
    };
    for (const Case& c : weights) EXPECT_EQ(statics::parse_font_weight(c.text), c.weight) << c.text;
    EXPECT_EQ(resolve("FontWeights.SemiBold"), Value::font_weight(600));
    EXPECT_EQ(resolve("FontWeights.+500"), Value::font_weight(500));
    EXPECT_FALSE(statics::resolve_static("FontWeights.0"));
    EXPECT_FALSE(statics::resolve_static("FontWeights.1000"));

    // Enumeration statics yield the member index, so HorizontalAlignment.Right is 3, and member
    // names ignore case. TextAlignment.Right, unknown members and a bare member with no type are
    // refused.
    EXPECT_EQ(resolve("HorizontalAlignment.Right"), Value::enumeration(EnumType::HorizontalAlignment, 3));
    EXPECT_EQ(resolve("System.Windows.Visibility.collapsed"), Value::enumeration(EnumType::Visibility, 2));
    EXPECT_EQ(resolve("Orientation.Vertical"), Value::enumeration(EnumType::Orientation, 1));
    EXPECT_EQ(resolve("FlowDirection.RightToLeft"), Value::enumeration(EnumType::FlowDirection, 1));
    EXPECT_EQ(resolve("VerticalAlignment.Bottom"), Value::enumeration(EnumType::VerticalAlignment, 3));
    EXPECT_FALSE(statics::resolve_static("TextAlignment.Right"));
    EXPECT_FALSE(statics::resolve_static("HorizontalAlignment.Middle"));
    EXPECT_FALSE(statics::resolve_static("Red"));
}

// A second registration replaces the first. A provider's own name is tried without touching
// built-in names such as Colors.Red. A provider that returns an empty Value still counts as found,
// and a provider may call resolve_static itself.
TEST(StaticNames, ProvidersComeFirstAndBelongToTheirThread) {
    EXPECT_FALSE(statics::resolve_static("TestsSettings"));
    statics::register_static("TestsSettings", [] { return Value::int32(1); });
    EXPECT_EQ(resolve("TestsSettings"), Value::int32(1));
    statics::register_static("TestsSettings", [] { return Value::int32(2); });
    EXPECT_EQ(resolve("TestsSettings"), Value::int32(2));

    statics::register_static("Tests.Colors.Red", [] { return Value::string("mine"); });
    EXPECT_EQ(resolve("Tests.Colors.Red"), Value::string("mine"));
    EXPECT_EQ(resolve("Colors.Red"), Value::color({255, 255, 0, 0}));

    statics::register_static("Tests.Unset", [] { return Value(); });
    EXPECT_EQ(statics::resolve_static("Tests.Unset"), std::optional<Value>(Value()));

    // A provider may resolve statics itself.
    statics::register_static("Tests.Nested", [] { return statics::resolve_static("TestsSettings").value(); });
    EXPECT_EQ(resolve("Tests.Nested"), Value::int32(2));

    // It starts true, so the check passes only if the other thread ran and found no provider
    // there.
    bool seen_elsewhere = true;
    std::thread other([&] { seen_elsewhere = statics::resolve_static("TestsSettings").has_value(); });
    other.join();
    EXPECT_FALSE(seen_elsewhere);
}

// Type keys display as {x:Type Name} and static keys as {x:Static Name}, while name keys show
// bare. Keys compare by kind and exact text, so a name key and a static key with the same text
// differ, and ResourceKeyHash keeps all three apart.
TEST(ResourceKeys, DisplayEqualityAndHash) {
    const auto button = *types::find_type("Button");
    EXPECT_EQ(xaml::ResourceKey::from_type(button).display(), "{x:Type Button}");
    EXPECT_EQ(xaml::ResourceKey::from_static("SystemColors.ControlBrush").display(),
              "{x:Static SystemColors.ControlBrush}");
    EXPECT_EQ(xaml::ResourceKey::from_name("Accent").display(), "Accent");

    EXPECT_EQ(xaml::ResourceKey::from_name("a"), xaml::ResourceKey::from_name("a"));
    EXPECT_NE(xaml::ResourceKey::from_name("a"), xaml::ResourceKey::from_name("A"));
    EXPECT_NE(xaml::ResourceKey::from_name("a"), xaml::ResourceKey::from_static("a"));
    EXPECT_NE(xaml::ResourceKey::from_type(1), xaml::ResourceKey::from_type(2));
    std::unordered_set<xaml::ResourceKey, xaml::ResourceKeyHash> keys{
        xaml::ResourceKey::from_name("a"), xaml::ResourceKey::from_static("a"), xaml::ResourceKey::from_type(button)};
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.count(xaml::ResourceKey::from_name("a")), 1u);
    EXPECT_EQ(keys.count(xaml::ResourceKey::from_type(button)), 1u);
}

}  // namespace
