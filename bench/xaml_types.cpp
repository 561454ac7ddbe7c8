// The cost of the XAML type system's hot paths: converting a mixed corpus
// of attribute texts (as themes write them), looking types and members up
// in the registry, and copying and comparing values. The goal: a type found
// by its name within 5 times a standard hash table's find among 300
// names (medians).
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench.h"
#include "xaml/types/convert.h"
#include "xaml/types/graphics.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace {

using xaml::PropertyType;

// A text paired with the property type it is converted to. The text refers to string literals,
// which live for the whole program.
struct Attribute {
    std::string_view text;
    PropertyType target;
};

constexpr PropertyType enum_target(xaml::EnumType e) { return xaml::enum_property_type(e); }

// Thirty entries, some reusing a text with a different target: "2" as Thickness and Int, "Auto" as
// Length and GridLength. Conversion must therefore follow the target, not the text.
const Attribute corpus[] = {
    {"#FF3C3C3C", PropertyType::Brush},
    {"White", PropertyType::Brush},
    {"Transparent", PropertyType::Brush},
    {"#80000000", PropertyType::Color},
    {"0,0,1,0", PropertyType::Thickness},
    {"2", PropertyType::Thickness},
    {"4,2,4,2", PropertyType::Thickness},
    {"3", PropertyType::CornerRadius},
    {"24", PropertyType::Length},
    {"Auto", PropertyType::Length},
    {"0.5", PropertyType::Double},
    {"Center", enum_target(xaml::EnumType::HorizontalAlignment)},
    {"Stretch", enum_target(xaml::EnumType::VerticalAlignment)},
    {"Collapsed", enum_target(xaml::EnumType::Visibility)},
    {"Horizontal", enum_target(xaml::EnumType::Orientation)},
    {"CharacterEllipsis", enum_target(xaml::EnumType::TextTrimming)},
    {"True", PropertyType::Bool},
    {"False", PropertyType::NullableBool},
    {"2", PropertyType::Int},
    {"*", PropertyType::GridLength},
    {"Auto", PropertyType::GridLength},
    {"Bold", PropertyType::FontWeight},
    {"Segoe UI", PropertyType::FontFamily},
    {"TaskButton", PropertyType::Str},
    {"0.5,0.5", PropertyType::Point},
    {"0:0:0.2", PropertyType::Duration},
    {"M 0,0 L 4,4 L 8,0 Z", PropertyType::Geometry},
    {"F1 M 2,0 C 3,1 5,1 6,0 L 6,6 L 0,6 Z", PropertyType::Geometry},
    {"2 1", PropertyType::Doubles},
    {"/Resources/start.png", PropertyType::ImageSource},
};

}  // namespace

int main() {
    // Base directories handed to every conversion, which the relative ImageSource entry can be
    // resolved against.
    const convert::UriBases bases{std::string("C:\\Themes"), std::string("C:\\Program Files\\Tallowix")};
    double corpus_bytes = 0;
    // The total length of the corpus texts, passed to bench::run along with the whole-corpus loop.
    for (const Attribute& a : corpus) corpus_bytes += static_cast<double>(a.text.size());
    std::printf("corpus: %zu attribute texts, %.0f bytes\n", std::size(corpus), corpus_bytes);

    const auto corpus_figure = bench::run(
        "convert::text_to_value (whole corpus)",
        [&] {
            for (const Attribute& a : corpus) bench::keep(convert::text_to_value(a.text, a.target, bases));
        },
        corpus_bytes);
    // The per-iteration time divided by the 30 entries; for example, 3 us per corpus prints as
    // 100.0 ns per attribute.
    std::printf("%-48s %12.1f ns per attribute\n", "  mean per attribute",
                corpus_figure.seconds_per_iteration * 1e9 / static_cast<double>(std::size(corpus)));

    bench::run("convert::text_to_value Thickness \"0,0,1,0\"",
               [&] { bench::keep(convert::text_to_value("0,0,1,0", PropertyType::Thickness, bases)); });
    bench::run("convert::text_to_value Brush \"#FF3C3C3C\"",
               [&] { bench::keep(convert::text_to_value("#FF3C3C3C", PropertyType::Brush, bases)); });
    bench::run("convert::text_to_value Brush \"LightGoldenrodYellow\"",
               [&] { bench::keep(convert::text_to_value("LightGoldenrodYellow", PropertyType::Brush, bases)); });
    bench::run("convert::text_to_value enum \"CharacterEllipsis\"",
               [&] { bench::keep(convert::text_to_value("CharacterEllipsis", enum_target(xaml::EnumType::TextTrimming), bases)); });

    // Registry lookups; the first call builds the registry from the schema text.
    const double build_start = bench::now_seconds();
    // Dereferenced unchecked, so CheckBox must exist. Because the registry is built here, the
    // later lookups time only the lookup itself.
    const auto check_box = *types::find_type("CheckBox");
    std::printf("%-48s %12.1f us\n", "registry built from the schema text (first use)",
                (bench::now_seconds() - build_start) * 1e6);
    const auto framework_element = *types::find_type("FrameworkElement");
    // Foreground's property id, looked up through CheckBox and reused by the property_flags run.
    const auto foreground = types::find_member(check_box, "Foreground")->property;
    // The floor of a lookup by name: a standard hash table of 300 names.
    std::unordered_map<std::string, int> names;
    // 300 filler names plus "Button", so the floor's find is a hit among 301 entries, just as
    // find_type("Button") is.
    for (int i = 0; i < 300; ++i) names.emplace("Type" + std::to_string(i), i);
    names.emplace("Button", 300);
    // The figure and floor returned here feed the goal at the end.
    const bench::Compared find = bench::compare(
        "types::find_type \"Button\"", [&] { bench::keep(types::find_type("Button")); },
        "floor: std::unordered_map::find \"Button\" among 300 names",
        [&] { bench::keep(names.find("Button")); });
    bench::run("types::find_type \"System.Windows.Media.Color\"",
               [&] { bench::keep(types::find_type("System.Windows.Media.Color")); });
    bench::run("types::find_member CheckBox \"Width\" (4 levels)",
               [&] { bench::keep(types::find_member(check_box, "Width")); });
    bench::run("types::find_member CheckBox \"Foreground\" (alias)",
               [&] { bench::keep(types::find_member(check_box, "Foreground")); });
    bench::run("types::find_member CheckBox \"NoSuchName\" (miss)",
               [&] { bench::keep(types::find_member(check_box, "NoSuchName")); });
    bench::run("types::find_member CheckBox \"Tag\" (7 levels)",
               [&] { bench::keep(types::find_member(check_box, "Tag")); });
    bench::run("types::is_subtype CheckBox FrameworkElement",
               [&] { bench::keep(types::is_subtype(check_box, framework_element)); });
    bench::run("types::property_flags", [&] { bench::keep(types::property_flags(foreground)); });

    // Values.
    const xaml::Value thickness = xaml::Value::thickness({1, 2, 3, 4});
    const xaml::Value brush = xaml::Value::brush(xaml::Brush::solid({255, 1, 2, 3}));
    const xaml::Value text = xaml::Value::string("Tallowix taskbar button");
    bench::run("Value copy Thickness", [&] { xaml::Value v = thickness; bench::keep(v); });
    bench::run("Value copy Brush (shared)", [&] { xaml::Value v = brush; bench::keep(v); });
    // The copy is made inside the timed lambda, so this figure includes a Thickness copy as well
    // as the comparison.
    bench::run("Value::equals Thickness", [&] {
        xaml::Value other = thickness;
        bench::keep(xaml::Value::equals(thickness, other));
    });
    bench::run("Value::equals String (separate texts)", [&] {
        // Built once, on the first call, as a separate value from text with the same characters,
        // so the repeated runs time only the comparison.
        static const xaml::Value other = xaml::Value::string("Tallowix taskbar button");
        bench::keep(xaml::Value::equals(text, other));
    });
    // The number value is built anew on every iteration, so its construction is timed along with
    // to_text.
    bench::run("Value::to_text Double 0.1", [&] { bench::keep(xaml::Value::number(0.1).to_text()); });
    std::printf("sizeof(Value) = %zu bytes\n", sizeof(xaml::Value));
    bench::Goals goals("xaml_types");
    // Passes only when the median find_type is at most 5 times the median unordered_map find.
    goals.ratio_at_most("a type found by its name, to a standard hash table", find.figure, find.floor, 5);
    return goals.exit_code();
}
