// Styling a themed view: a panel of 500 buttons whose theme style gives
// them setters, a control template (a border and a content presenter with
// TemplateBinding) and triggers, is applied; then the mouse moves over one
// button and off again: the time of one trigger flip and the number of
// property values written for it. The goal: a flip within 4 times
// writing as many values directly (medians).
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

// The two namespace declarations spliced into the root element of both documents through the {}
// placeholder. The parser needs them to resolve the unprefixed element names and the x: prefix
// used by x:Key and x:Name.
constexpr const char* namespaces =
    "xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
    "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\"";

// Doubled braces are fmt's escape for a literal brace, so the markup reads {StaticResource Face}
// and {TemplateBinding Background}. Only the single {} after ResourceDictionary takes the
// namespaces. The style has two IsMouseOver triggers, and hover below flips both: the style's own
// trigger swaps Background to the Hot brush, and the template's trigger sets the Chrome border's
// BorderBrush.
std::string theme_text() {
    return fmt::format(R"(<ResourceDictionary {}>
  <SolidColorBrush x:Key="Face" Color="#FFD4D0C8"/>
  <SolidColorBrush x:Key="Hot" Color="#FFE8E4DC"/>
  <Style TargetType="Button">
    <Setter Property="Background" Value="{{StaticResource Face}}"/>
    <Setter Property="BorderBrush" Value="Gray"/>
    <Setter Property="BorderThickness" Value="1"/>
    <Setter Property="Padding" Value="4,2"/>
    <Setter Property="Margin" Value="1"/>
    <Setter Property="Foreground" Value="Black"/>
    <Setter Property="HorizontalContentAlignment" Value="Center"/>
    <Setter Property="Template">
      <Setter.Value>
        <ControlTemplate TargetType="Button">
          <Border x:Name="Chrome" Background="{{TemplateBinding Background}}"
                  BorderBrush="{{TemplateBinding BorderBrush}}" BorderThickness="{{TemplateBinding BorderThickness}}"
                  Padding="{{TemplateBinding Padding}}">
            <ContentPresenter HorizontalAlignment="{{TemplateBinding HorizontalContentAlignment}}"/>
          </Border>
          <ControlTemplate.Triggers>
            <Trigger Property="IsMouseOver" Value="True">
              <Setter TargetName="Chrome" Property="BorderBrush" Value="Navy"/>
            </Trigger>
            <Trigger Property="IsPressed" Value="True">
              <Setter TargetName="Chrome" Property="Padding" Value="5,3,3,1"/>
            </Trigger>
          </ControlTemplate.Triggers>
        </ControlTemplate>
      </Setter.Value>
    </Setter>
    <Style.Triggers>
      <Trigger Property="IsMouseOver" Value="True">
        <Setter Property="Background" Value="{{StaticResource Hot}}"/>
      </Trigger>
      <Trigger Property="IsEnabled" Value="False">
        <Setter Property="Foreground" Value="Gray"/>
      </Trigger>
    </Style.Triggers>
  </Style>
</ResourceDictionary>)",
                       namespaces);
}

// Each button is named B0 to B(buttons-1), with "Window i" as its content; for example,
// view_text(2) yields the panel with B0 and B1. The find_name("B250") lookup below only hits when
// buttons is over 250.
std::string view_text(int buttons) {
    std::string out = fmt::format("<WrapPanel {}>\n", namespaces);
    for (int i = 0; i < buttons; ++i) out += fmt::format("  <Button x:Name=\"B{0}\">Window {0}</Button>\n", i);
    return out + "</WrapPanel>\n";
}

// Counts every element visit_subtree hands to the callback. The printout shows this beside the 500
// buttons in the markup.
std::size_t count_elements(const xaml::ElementPtr& root) {
    std::size_t n = 0;
    xaml::Element::visit_subtree(root, [&](const xaml::ElementPtr&) { ++n; });
    return n;
}

}  // namespace

int main() {
    reactions::install();
    // Both documents are parsed once, and every apply below reuses view->root. The timed applies
    // therefore exclude parsing. The path arguments only name the source of each document.
    auto theme = node::parse_xaml(theme_text(), "Themes\\Bench.xaml");
    auto view = node::parse_xaml(view_text(500), "Views\\Bench.xaml");
    // A failed parse of either document ends the run with exit code 1 before anything is timed.
    if (!theme || !view) {
        std::printf("parse failed\n");
        return 1;
    }
    std::vector<xaml::Diagnostic> diagnostics;
    // The theme dictionary is installed before any apply below. Problems it reports collect in
    // diagnostics and are added to apply's own count in the first printout.
    resources::set_theme_resources(resources::dictionary_from_node(theme->root, diagnostics));
    // Dereferenced unchecked, so the WrapPanel type must be registered.
    const xaml::TypeId panel = *types::find_type("WrapPanel");
    const xaml::NodePtr root_node = view->root;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();

    {
        // value_writes is a running total. The difference across an operation gives the writes
        // that operation made, and the same bracketing is used for each hover below.
        const std::uint64_t writes = tree::value_writes();
        const xaml::ElementPtr root = xaml::Element::create(panel);
        xaml::Element::apply_markup(root, root_node, nullptr);
        // Takes the diagnostics this apply produced, so they can be printed and counted here.
        const auto problems = apply::take_diagnostics();
        std::printf("themed view: 500 buttons, %zu live elements, %llu property writes, %zu diagnostics\n",
                    count_elements(root), static_cast<unsigned long long>(tree::value_writes() - writes),
                    problems.size() + diagnostics.size());
        for (const xaml::Diagnostic& d : problems) std::printf("  %s\n", d.display().c_str());
        xaml::Element::disconnect_subtree(root);
    }
    // Each iteration creates, applies and disconnects a fresh view, so the figure includes
    // teardown. Dividing by 500 gives the per-button time; for example, 5 ms per view prints as
    // 10.0 us per button.
    const bench::Figure apply = bench::run("apply the themed view (500 buttons)", [&] {
        const xaml::ElementPtr root = xaml::Element::create(panel);
        xaml::Element::apply_markup(root, root_node, nullptr);
        xaml::Element::disconnect_subtree(root);
    });
    std::printf("themed view: %.2f ms per view, %.1f us per button\n", apply.seconds_per_iteration * 1e3,
                apply.seconds_per_iteration * 1e6 / 500);

    // A view that stays alive for the trigger measurements and is disconnected only at the end.
    const xaml::ElementPtr root = xaml::Element::create(panel);
    xaml::Element::apply_markup(root, root_node, nullptr);
    // The result is used without a null check, so the view must contain B250.
    const xaml::ElementPtr button = xaml::Element::find_name(root, "B250");
    auto hover = [&](bool over) {
        // Writes IsMouseOver at the current layer on both calls, so hover(false) writes over the
        // value that hover(true) wrote.
        xaml::Element::set_value(button, ids.ui_element_is_mouse_over, xaml::layer::current, xaml::Value::boolean(over));
    };
    std::uint64_t writes = tree::value_writes();
    hover(true);
    // Counts everything one entry writes: IsMouseOver itself plus whatever the triggers set.
    const std::uint64_t enter = tree::value_writes() - writes;
    writes = tree::value_writes();
    hover(false);
    const std::uint64_t leave = tree::value_writes() - writes;
    std::printf("one trigger flip: %llu property writes entering, %llu leaving (IsMouseOver itself included)\n",
                static_cast<unsigned long long>(enter), static_cast<unsigned long long>(leave));
    // The floor: as many values as a flip writes, each a local value with
    // its change notification, written on the button itself.
    const xaml::PropertyId tag = types::find_member(button->type_id(), "Tag")->property;
    // Taking the larger count means the floor writes at least as many values as either direction
    // did; for example, enter 3 and leave 2 give 3 writes.
    const std::uint64_t flip_writes = std::max(enter, leave);
    // Each lambda flips over before acting. For the flip, this means hover alternates true and
    // false, so every iteration is a real enter or leave rather than a repeat of the same value.
    bool over = false;
    const bench::Compared c = bench::compare(
        "one trigger flip (mouse over one button)", [&] { hover(over = !over); },
        "floor: as many values written directly", [&] {
            over = !over;
            // Alternating between i and i + 1 means each write replaces the previous iteration's
            // value with a different one. For example, with i = 0, the writes alternate 0, 1, 0
            // across iterations.
            for (std::uint64_t i = 0; i < flip_writes; ++i)
                xaml::Element::set_value(button, tag, xaml::layer::local,
                                         xaml::Value::number(static_cast<double>(over ? i : i + 1)));
        });
    std::printf("one trigger flip: %.2f us\n", c.figure.seconds_per_iteration * 1e6);
    xaml::Element::disconnect_subtree(root);
    bench::Goals goals("xaml_styling");
    // Passes only when the flip's median is at most 4 times the floor's.
    goals.ratio_at_most("one trigger flip, to writing as many values directly", c.figure, c.floor, 4);
    return goals.exit_code();
}
