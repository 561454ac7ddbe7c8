// Parsing a XAML view into nodes: every view and theme goes through this at
// start-up. A generated view of about 2,000 elements (resources with
// styles and templates, panels, controls with bindings, resource
// references, attached properties, event handlers and text), read by the
// XML reader alone and then all the way into parsed nodes. The goal: the
// nodes within 50 times the XML reading (medians).
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "support/allocations.h"
#include "xaml/markup/node.h"
#include "xaml/markup/xml_reader.h"

namespace {

// Appends rows until `elements` reaches target_elements and returns the count through `elements`.
// With 2,000: 1 + 20 * 7 + 3 = 144 before the rows, then 266 rows of 7 bring it to 2,006, the
// first count not below the target.
std::string make_view(int target_elements, int& elements) {
    std::string out =
        "\xEF\xBB\xBF<UserControl x:Class=\"Tallowin.Controls.TaskList\"\n"
        "    xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
        "    xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\"\n"
        "    xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"\n"
        "    xmlns:d=\"http://schemas.microsoft.com/expression/blend/2008\"\n"
        "    xmlns:dd=\"urn:gong-wpf-dragdrop\"\n"
        "    mc:Ignorable=\"d\" d:DesignHeight=\"30\" d:DesignWidth=\"800\">\n"
        "  <UserControl.Resources>\n";
    elements = 1;
    for (int i = 0; i < 20; ++i) {
        // Doubled braces become single ones; {0} numbers the style and {1} varies the padding.
        out += fmt::format(
            "    <Style x:Key=\"ButtonStyle{0}\" TargetType=\"{{x:Type Button}}\">\n"
            "      <Setter Property=\"Background\" Value=\"{{DynamicResource {{x:Static "
            "SystemColors.ControlBrushKey}}}}\"/>\n"
            "      <Setter Property=\"Padding\" Value=\"4,{1}\"/>\n"
            "      <Setter Property=\"Template\">\n"
            "        <Setter.Value>\n"
            "          <ControlTemplate TargetType=\"{{x:Type Button}}\">\n"
            "            <Border Background=\"{{TemplateBinding Background}}\" CornerRadius=\"2\">\n"
            "              <ContentPresenter HorizontalAlignment=\"Center\" VerticalAlignment=\"Center\"/>\n"
            "            </Border>\n"
            "          </ControlTemplate>\n"
            "        </Setter.Value>\n"
            "      </Setter>\n"
            "    </Style>\n",
            i, i % 5);
        // Style, three Setters, ControlTemplate, Border and ContentPresenter; the Setter.Value
        // property element is not counted.
        elements += 7;
    }
    out += "  </UserControl.Resources>\n  <Grid x:Name=\"Root\">\n"
           "    <Grid.ColumnDefinitions><ColumnDefinition Width=\"Auto\"/><ColumnDefinition Width=\"*\"/>"
           "</Grid.ColumnDefinitions>\n";
    // Grid and two ColumnDefinitions; the property elements Grid.ColumnDefinitions and
    // UserControl.Resources are not counted.
    elements += 3;
    // The test runs before each row, so the total can pass the target by up to six elements.
    for (int row = 0; elements < target_elements; ++row) {
        // row % 2 alternates the column and row % 20 picks one of the 20 styles declared above.
        out += fmt::format(
            "    <StackPanel Grid.Column=\"{0}\" Orientation=\"Horizontal\" dd:DragDrop.IsDropTarget=\"True\">\n"
            "      <Button x:Name=\"Task{1}\" Style=\"{{StaticResource ButtonStyle{2}}}\" Click=\"Task_OnClick\"\n"
            "              ToolTip=\"{{Binding Title, Mode=OneWay}}\" Margin=\"1,0\" Width=\"160\">\n"
            "        <DockPanel>\n"
            "          <Image Width=\"16\" Height=\"16\" Source=\"{{Binding Icon}}\"/>\n"
            "          <TextBlock Text=\"{{Binding Title, FallbackValue=-}}\" TextTrimming=\"CharacterEllipsis\""
            " Foreground=\"#FF202020\"/>\n"
            "        </DockPanel>\n"
            "      </Button>\n"
            "      <TextBlock Margin=\"4,0\" VerticalAlignment=\"Center\">Window number {1} <Run "
            "FontWeight=\"Bold\">&amp; more</Run></TextBlock>\n"
            "    </StackPanel>\n",
            row % 2, row, row % 20);
        // StackPanel, Button, DockPanel, Image, two TextBlocks and the Run.
        elements += 7;
    }
    out += "  </Grid>\n</UserControl>\n";
    return out;
}

// Counts this node and, recursively, nodes reached through content items and through property
// values holding an object element or a list of items.
std::size_t count_nodes(const xaml::XamlNode& node) {
    std::size_t n = 1;
    for (const xaml::ContentItem& item : node.content)
        if (item.is_node()) n += count_nodes(*item.node);
    for (const xaml::NodeProperty& p : node.properties) {
        if (const auto child = p.value.shared_object_element()) n += count_nodes(*child);
        if (const auto items = p.value.shared_items())
            for (const xaml::ContentItem& item : *items)
                if (item.is_node()) n += count_nodes(*item.node);
    }
    return n;
}

}  // namespace

int main() {
    int elements = 0;
    const std::string view = make_view(2000, elements);
    const double bytes = static_cast<double>(view.size());

    // One checked parse first: the loops below call value() on the same text without checking.
    auto parsed = node::parse_xaml(view, "Views\\TaskList.xaml");
    if (!parsed) {
        std::printf("parse failed: %s\n", parsed.error().message.c_str());
        return 1;
    }
    std::printf("view: %zu bytes, %d XML elements, %zu nodes, %zu diagnostics\n", view.size(), elements,
                count_nodes(*parsed->root), parsed->diagnostics.size());
    for (const xaml::Diagnostic& d : parsed->diagnostics) std::printf("  %s\n", d.display().c_str());

    // Nodes live on in caches; the first parse of a view takes fresh memory.
    {
        constexpr int kept_count = 20;
        std::vector<xaml::ParsedXaml> kept;
        // Reserving up front keeps the vector's own growth out of the allocation counts.
        kept.reserve(kept_count);
        const std::uint64_t count_before = tests::allocation_count();
        const std::uint64_t bytes_before = tests::allocated_bytes();
        const double start = bench::now_seconds();
        for (int i = 0; i < kept_count; ++i) kept.push_back(std::move(node::parse_xaml(view).value()));
        const double seconds = (bench::now_seconds() - start) / kept_count;
        // Differences of the process-wide counters, divided by 20 parses and then by elements in
        // the printout.
        const double count = static_cast<double>(tests::allocation_count() - count_before) / kept_count;
        const double allocated = static_cast<double>(tests::allocated_bytes() - bytes_before) / kept_count;
        std::printf("parses whose nodes are kept: %.2f ms per view (%.1f MB/s); per element %.1f allocations of "
                    "%.0f bytes in all\n",
                    seconds * 1e3, bytes / seconds / 1e6, count / elements, allocated / elements);
    }

    // The XML reader alone is the floor that the goal compares against.
    const bench::Figure xml =
        bench::run("xml::parse of the view", [&] { bench::keep(xml::parse(std::string_view(view))); }, bytes);
    const bench::Figure nodes =
        bench::run("node::parse_xaml of the view", [&] { bench::keep(node::parse_xaml(view)); }, bytes);
    std::printf("parsed nodes: %.0f elements/s, %.2f ms per view; XML reading is %.0f%% of it\n",
                elements / nodes.seconds_per_iteration, nodes.seconds_per_iteration * 1e3,
                100.0 * xml.seconds_per_iteration / nodes.seconds_per_iteration);
    bench::Goals goals("xaml_parse");
    // The goal fails when parsing into nodes takes more than 50 times the XML reading (medians).
    goals.ratio_at_most("the view parsed into nodes, to its XML read alone", nodes, xml, 50);
    return goals.exit_code();
}
