// Applying a parsed view: every window and control of the program becomes
// a live tree this way. A generated view of about 2,000 elements (keyed
// brushes and sizes, nested panels, buttons with resource references,
// names, event handlers, object-element brushes and transforms, text) is
// parsed and applied; then a resource is looked up from an element 64
// levels down, found at the top of its tree and in the application
// dictionary. The goal: applying within 5 times parsing the same view
// (medians).
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "xaml/styling/apply.h"
#include "xaml/markup/node.h"
#include "xaml/types/property_ids.h"
#include "xaml/styling/resources.h"
#include "xaml/types/types.h"

namespace {

// Builds the view text and keeps in `elements` its own tally of elements: 1 for the root, 2 per
// resource pair, 1 for the DockPanel and 9 per row. Rows are added until the tally reaches
// `target_elements`, so the tally can pass the target by up to 8.
std::string make_view(int target_elements, int& elements) {
    std::string out =
        "<UserControl xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
        "    xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\">\n"
        "  <UserControl.Resources>\n";
    elements = 1;
    // Forty pairs of keys, Brush0 to Brush39 and Pad0 to Pad39, are the only keys the rows refer
    // to; index 10, for example, gives the colour #FF0A0A40 and a Thickness of 3,2.
    for (int i = 0; i < 40; ++i) {
        out += fmt::format("    <SolidColorBrush x:Key=\"Brush{0}\" Color=\"#FF{0:02X}{0:02X}40\" Opacity=\"0.9\"/>\n"
                           "    <Thickness x:Key=\"Pad{0}\">{1},2</Thickness>\n",
                           i, i % 7);
        elements += 2;
    }
    out += "  </UserControl.Resources>\n  <DockPanel x:Name=\"Root\">\n";
    elements += 1;
    // The tally is 82 when the first row starts and each row adds 9, so a target of 2000 gets 214
    // rows (rows 0 to 213) and a final tally of 2008.
    for (int row = 0; elements < target_elements; ++row) {
        // Doubled braces are fmt's escape for a literal brace, so row 5 writes {StaticResource
        // Pad5}. The keys are row % 40 and (row + 1) % 40, so row 39 uses Brush39 statically and
        // Brush0 dynamically, and every reference names a key defined above.
        out += fmt::format(
            "    <StackPanel Orientation=\"Horizontal\" DockPanel.Dock=\"Top\" Margin=\"{{StaticResource Pad{0}}}\">\n"
            "      <Button x:Name=\"Task{1}\" Click=\"Task_OnClick\" Width=\"160\" Background=\"{{StaticResource "
            "Brush{0}}}\"\n"
            "              Foreground=\"{{DynamicResource Brush{2}}}\" ToolTip=\"Task {1}\">\n"
            "        <Border BorderThickness=\"1\" CornerRadius=\"2\">\n"
            "          <Border.BorderBrush><LinearGradientBrush><GradientStop Color=\"White\"/>"
            "<GradientStop Color=\"Gray\" Offset=\"1\"/></LinearGradientBrush></Border.BorderBrush>\n"
            "          <TextBlock Text=\"Window {1}\" TextTrimming=\"CharacterEllipsis\"/>\n"
            "        </Border>\n"
            "      </Button>\n"
            "      <Image Width=\"16\" Height=\"16\"><Image.RenderTransform><ScaleTransform ScaleX=\"2\"/>"
            "</Image.RenderTransform></Image>\n"
            "      <TextBlock Margin=\"4,0\">Window number {1} <Run FontWeight=\"Bold\">and more</Run></TextBlock>\n"
            "    </StackPanel>\n",
            row % 40, row, (row + 1) % 40);
        elements += 9;
    }
    out += "  </DockPanel>\n</UserControl>\n";
    return out;
}

// Does nothing, so the timed applies include no work done by a Click handler.
void handler(std::string_view, const xaml::ElementPtr&, xaml::EventArgs&) {}

// The element, its children and the elements it owns as content and inlines.
std::size_t count_elements(const xaml::ElementPtr& element, const std::vector<xaml::PropertyId>& owning) {
    // Counts recursively: one for the element, plus the subtree of each child, plus the subtree of
    // any element held as an own value of an `owning` property, whether that value is an element
    // or a list whose items are elements.
    std::size_t n = 1;
    for (const xaml::ElementPtr& child : xaml::Element::children(element)) n += count_elements(child, owning);
    for (const xaml::PropertyId property : owning) {
        // A property with no value set on this element itself is skipped before get_value is
        // called.
        if (!xaml::Element::has_own_value(element, property)) continue;
        const xaml::Value value = xaml::Element::get_value(element, property);
        if (const xaml::ElementPtr owned = value.as_element()) n += count_elements(owned, owning);
        if (const xaml::ValueList* items = value.as_array())
            for (const xaml::Value& item : *items)
                if (const xaml::ElementPtr owned = item.as_element()) n += count_elements(owned, owning);
    }
    return n;
}

}  // namespace

int main() {
    int elements = 0;
    const std::string view = make_view(2000, elements);
    const auto connector = std::make_shared<xaml::FreeCodeBehindConnector>(&handler);
    const xaml::TypeId user_control = *types::find_type("UserControl");

    // Parsed once outside the timing: the apply-only run below reuses this node tree, so its
    // figure holds no parsing. If parsing fails, the program returns 1 before anything is timed.
    auto parsed = node::parse_xaml(view, "Views\\Bench.xaml");
    if (!parsed) {
        std::printf("parse failed: %s\n", parsed.error().message.c_str());
        return 1;
    }
    const xaml::NodePtr root_node = parsed->root;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    {
        // One untimed apply, to print the live element count (children plus the owned content and
        // inlines) beside the XML tally, and the diagnostics of the parse and the apply together.
        const xaml::ElementPtr root = xaml::Element::create(user_control);
        xaml::Element::apply_markup(root, root_node, connector);
        const auto diagnostics = apply::take_diagnostics();
        std::printf("view: %zu bytes, %d XML elements, %zu live elements, %zu diagnostics\n", view.size(), elements,
                    count_elements(root, {ids.content_control_content, ids.text_block_inlines}),
                    diagnostics.size() + parsed->diagnostics.size());
        for (const xaml::Diagnostic& d : diagnostics) std::printf("  %s\n", d.display().c_str());
        xaml::Element::disconnect_subtree(root);
    }

    // The view's size in bytes goes with the parse figure as its third argument.
    const bench::Figure parse_only =
        bench::run("parse the view", [&] { bench::keep(node::parse_xaml(view)); }, static_cast<double>(view.size()));
    const bench::Figure apply_only = bench::run("apply a parsed view", [&] {
        // Each iteration builds a new root, applies to it and disconnects it, so no iteration
        // applies onto a tree left by an earlier one.
        const xaml::ElementPtr root = xaml::Element::create(user_control);
        xaml::Element::apply_markup(root, root_node, connector);
        xaml::Element::disconnect_subtree(root);
    });
    // Parses on every iteration, so this figure holds both costs.
    const bench::Figure both = bench::run("parse and apply the view", [&] {
        auto nodes = node::parse_xaml(view);
        const xaml::ElementPtr root = xaml::Element::create(user_control);
        xaml::Element::apply_markup(root, nodes->root, connector);
        xaml::Element::disconnect_subtree(root);
    });
    // Elements per second divides the XML tally (2008 for this view), not the live count, by the
    // apply-only time per iteration.
    std::printf("parse and apply: %.2f ms per view (parse alone %.2f ms, apply alone %.2f ms, %.0f elements/s)\n",
                both.seconds_per_iteration * 1e3, parse_only.seconds_per_iteration * 1e3,
                apply_only.seconds_per_iteration * 1e3, elements / apply_only.seconds_per_iteration);

    // A chain of 64 elements, the key at the top and in the application dictionary.
    const xaml::TypeId border = *types::find_type("Border");
    // After the loop `deep` is the 64th Border below `top`, so a lookup from it has 64 parent
    // steps to make before reaching the dictionary set on `top`.
    const xaml::ElementPtr top = xaml::Element::create(border);
    xaml::ElementPtr deep = top;
    for (int i = 0; i < 64; ++i) {
        const xaml::ElementPtr child = xaml::Element::create(border);
        xaml::Element::add_child(deep, child);
        deep = child;
    }
    const xaml::DictionaryPtr at_top = xaml::ResourceDictionary::create();
    for (int i = 0; i < 100; ++i)
        xaml::ResourceDictionary::insert(at_top, xaml::ResourceKey::from_name(fmt::format("Top{}", i)),
                                         xaml::Value::number(i));
    xaml::Element::set_resources(top, at_top);
    // The application dictionary gets App0 to App99, none of which is in `top`'s dictionary, so a
    // lookup of App42 finds no match anywhere in the chain of Borders.
    for (int i = 0; i < 100; ++i)
        xaml::ResourceDictionary::insert(resources::application_resources(),
                                         xaml::ResourceKey::from_name(fmt::format("App{}", i)),
                                         xaml::Value::number(i));
    const xaml::ResourceKey top_key = xaml::ResourceKey::from_name("Top42");
    const xaml::ResourceKey app_key = xaml::ResourceKey::from_name("App42");
    bench::run("find_resource 64 deep, found at the top", [&] { bench::keep(xaml::Element::find_resource(deep, top_key)); });
    bench::run("find_resource 64 deep, found in the application",
               [&] { bench::keep(xaml::Element::find_resource(deep, app_key)); });
    bench::Goals goals("xaml_apply");
    // The check is the apply-only median against the parse-only median, which must be at most 5 to
    // one; the program's exit code is the one the goals give.
    goals.ratio_at_most("a parsed view applied, to parsing it", apply_only, parse_only, 5);
    return goals.exit_code();
}
