// Texts on the bar as each theme shows them: the input language's code
// reads on the bar's face in every theme (its contrast measured on the
// drawn picture), and Windows 95-98 gives the show-desktop button 98's
// own words.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/language/language_controls.h"
#include "app/presentation/culture.h"
#include "app/presentation/look_fixture.h"
#include "app/start/start_controls.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"

namespace {

using tests::Bar;
using tests::Edge;
using tests::LookFixture;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

const char* const all_themes[] = {"System",
                                  "Windows 95-98",
                                  "Windows 2000",
                                  "Windows Me",
                                  "Windows XP Classic",
                                  "Windows Vista Classic",
                                  "Watercolor",
                                  "Windows XP Blue",
                                  "Windows XP Olive Green",
                                  "Windows XP Silver",
                                  "Windows XP Royale",
                                  "Windows XP Royale Noir",
                                  "Windows XP Zune Style",
                                  "Windows XP Embedded Style",
                                  "Windows Vista Basic",
                                  "Windows Vista Aero",
                                  "Windows Longhorn Aero",
                                  "System XP",
                                  "System Vista"};

std::string text_in(const Value& value) {
    const std::string* text = value.as_string();
    return text ? *text : "";
}

// A pixel laid over black (a glass bar shows the dark desktop's colour
// through it), as straight RGB in 0..1.
struct Rgb {
    double r, g, b;
};
Rgb over_black(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
    // Premultiplied BGRA over black is the bytes themselves.
    return {p.bytes[at + 2] / 255.0, p.bytes[at + 1] / 255.0, p.bytes[at] / 255.0};
}

double luminance(Rgb c) {
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// The contrast ratio of two colours (1 to 21).
double contrast_ratio(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class InputLanguageText : public testing::TestWithParam<const char*> {};

TEST_P(InputLanguageText, ReadsOnTheBarsFace) {
    // The bar drawn twice, the code "EN" shown and then hidden: the pixels
    // that differ are the letters, and the best of them must stand out from
    // the face behind them as text does (3:1 at least).
    LookFixture look(GetParam());
    language_controls::register_all();
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_show_input_language(true); });
    const Bar bar = look.build_bar(Edge::Bottom);
    const ElementPtr control = tests::named(bar.root, "InputLanguage");
    const ElementPtr text = Element::lookup_name(control, "InputLanguageText");
    ASSERT_TRUE(text);
    Element::set_property_by_name(control, "LocaleIdentifier",
                                  Value::from_object(std::make_shared<culture::CultureInfo>(
                                      *culture::culture_from_lcid(0x0409))));
    const double across = LookFixture::application_resource("TaskbarHeight")->as_number().value_or(30);
    const auto shown = LookFixture::draw(bar.root, 600, across);
    ASSERT_TRUE(shown);
    ASSERT_EQ(text_in(tests::value_of(text, "Text")), "EN");
    const tests::RootBox box = tests::box_in_root(text);
    tests::expect_within(box, *shown);
    tests::set_current(text, "Opacity", Value::number(0));
    const auto hidden = LookFixture::draw(bar.root, 600, across);
    ASSERT_TRUE(hidden);
    double best = 0;
    int letters = 0;
    for (auto y = static_cast<std::uint32_t>(box.top_left.y); y < static_cast<std::uint32_t>(box.bottom_right.y); ++y)
        for (auto x = static_cast<std::uint32_t>(box.top_left.x); x < static_cast<std::uint32_t>(box.bottom_right.x);
             ++x) {
            const Rgb letter = over_black(*shown, x, y), face = over_black(*hidden, x, y);
            if (letter.r == face.r && letter.g == face.g && letter.b == face.b) continue;
            ++letters;
            best = std::max(best, contrast_ratio(letter, face));
        }
    LookFixture::keep_picture(*shown, std::string("input-language-") + GetParam());
    EXPECT_GT(letters, 10) << "the letters were drawn";
    EXPECT_GE(best, 3.0) << "the code's best contrast with the face";
}

INSTANTIATE_TEST_SUITE_P(Themes, InputLanguageText, testing::ValuesIn(all_themes),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char ch : std::string_view(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// The text a resource key holds in the loaded language.
std::string language_text(std::string_view key) {
    const auto value = LookFixture::application_resource(key);
    return value ? text_in(*value) : "";
}

// The header of the show-desktop menu's first item and the button's tooltip
// text, as the bar built in the theme shows them.
std::pair<std::string, std::string> show_desktop_texts(const Bar& bar) {
    const ElementPtr button = tests::named(bar.root, "ShowDesktopButtonTray");
    const ElementPtr toggle = Element::lookup_name(button, "ShowDesktop");
    EXPECT_TRUE(toggle);
    if (!toggle) return {};
    const ElementPtr menu = popup::context_menu_of(toggle);
    EXPECT_TRUE(menu);
    const ElementPtr item = menu ? Element::lookup_name(button, "ShowDesktopItem") : nullptr;
    EXPECT_TRUE(item);
    std::string header = item ? text_in(tests::value_of(item, "Header")) : "";
    const Value tip = apply::materialize_value(Element::get_value(toggle, xaml::PropertyIds::get().framework_element_tool_tip),
                                               toggle, apply::ApplyContext{});
    const ElementPtr tip_element = tip.as_element();
    EXPECT_TRUE(tip_element) << "the tooltip is a ToolTip";
    std::string tip_text = tip_element ? text_in(tests::value_of(tip_element, "Content")) : "";
    return {header, tip_text};
}

TEST(ShowDesktopTexts, Windows9598UsesItsOwnWordsAndTheOtherThemesTheCommonOnes) {
    struct Case {
        const char* theme;
        const char* header_key;
        const char* tip_key;
    };
    const Case cases[] = {{"Windows 95-98", "show_desktop_95", "show_desktop_tip_95"},
                          {"System", "show_desktop", "show_desktop_tip"},
                          {"Windows 2000", "show_desktop", "show_desktop_tip"},
                          {"Windows XP Blue", "show_desktop", "show_desktop_tip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        LookFixture look(c.theme);
        start_controls::register_all();
        const Bar bar = look.build_bar(Edge::Bottom);
        const auto [header, tip] = show_desktop_texts(bar);
        EXPECT_FALSE(language_text(c.header_key).empty());
        EXPECT_EQ(header, language_text(c.header_key));
        EXPECT_EQ(tip, language_text(c.tip_key));
    }
    // In English: "_Desktop" and "Surface/Restore Desktop".
    LookFixture look("Windows 95-98");
    start_controls::register_all();
    const Bar bar = look.build_bar(Edge::Bottom);
    EXPECT_EQ(show_desktop_texts(bar), (std::pair<std::string, std::string>{"_Desktop", "Surface/Restore Desktop"}));
}

}  // namespace
