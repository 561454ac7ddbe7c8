// The cost of a layout pass on a tree the size of a taskbar: a dock panel
// with a tray of 12 icons on the right and 60 task buttons filling the rest,
// each a bordered grid of an image-sized box and a text-sized box. It times
// a full pass (every element invalid) and a pass after one button's width
// changed, and prints how many measures and arranges each computed.
#include <cstdio>

#include "bench.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/tree.h"
#include "xaml_names.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;
using xaml::Value;

using bench::prop;
using bench::type;

void set(const ElementPtr& e, const char* owner, const char* name, Value value) {
    Element::set_value(e, prop(owner, name), xaml::layer::local, std::move(value));
}

ElementPtr add(const ElementPtr& parent, const char* type_name) {
    ElementPtr e = Element::create(type(type_name));
    Element::add_child(parent, e);
    return e;
}

ElementPtr add_box(const ElementPtr& parent, double width, double height) {
    ElementPtr box = add(parent, "Border");
    set(box, "FrameworkElement", "Width", Value::number(width));
    set(box, "FrameworkElement", "Height", Value::number(height));
    return box;
}

struct Taskbar {
    ElementPtr root;
    ElementPtr first_button;
    int elements = 0;
};

Taskbar taskbar() {
    Taskbar bar{Element::create(type("DockPanel")), nullptr, 1};
    const ElementPtr tray = add(bar.root, "StackPanel");
    set(tray, "StackPanel", "Orientation", Value::enumeration(xaml::EnumType::Orientation, 0));
    set(tray, "DockPanel", "Dock", Value::enumeration(xaml::EnumType::Dock, 2));
    for (int i = 0; i < 12; ++i) {
        const ElementPtr icon = add_box(tray, 16, 16);
        set(icon, "FrameworkElement", "Margin", Value::thickness({2, 2, 2, 2}));
    }
    const ElementPtr tasks = add(bar.root, "WrapPanel");
    bar.elements += 1 + 12 + 1;
    for (int i = 0; i < 60; ++i) {
        const ElementPtr button = add_box(tasks, 150, 28);
        set(button, "Border", "BorderThickness", Value::thickness({1, 1, 1, 1}));
        set(button, "Border", "Padding", Value::thickness({3, 3, 3, 3}));
        const ElementPtr grid = add(button, "Grid");
        add_box(grid, 16, 16);
        const ElementPtr text = add_box(grid, 100, 14);
        set(text, "FrameworkElement", "Margin", Value::thickness({20, 0, 0, 0}));
        if (!bar.first_button) bar.first_button = button;
        bar.elements += 4;
    }
    return bar;
}

void print_counts(const char* what, const layout::Counters& before, int passes) {
    const layout::Counters& now = layout::counters();
    std::printf("%-48s %12.1f measures, %.1f arranges per pass\n", what,
                static_cast<double>(now.measures - before.measures) / passes,
                static_cast<double>(now.arranges - before.arranges) / passes);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const Taskbar bar = taskbar();
    std::printf("taskbar-like tree of %d elements laid out in 1000 x 40\n", bar.elements);
    layout::update_layout(bar.root, 1000, 40);

    // Every element invalid, as after the tree was built or its theme changed.
    const auto invalidate_all = [&] {
        Element::visit_subtree(bar.root, [](const ElementPtr& e) {
            auto state = Element::layout_mut(e);
            state->measure_valid = false;
            state->arrange_valid = false;
        });
    };
    layout::Counters before = layout::counters();
    invalidate_all();
    layout::update_layout(bar.root, 1000, 40);
    print_counts("full pass", before, 1);
    bench::run("full pass (every element invalid)", [&] {
        invalidate_all();
        layout::update_layout(bar.root, 1000, 40);
    });

    const PropertyId width = prop("FrameworkElement", "Width");
    double button_width = 150;
    const auto one_change = [&] {
        button_width = button_width == 150 ? 151 : 150;
        Element::set_value(bar.first_button, width, xaml::layer::local, Value::number(button_width));
        layout::update_layout(bar.root, 1000, 40);
    };
    before = layout::counters();
    one_change();
    print_counts("pass after one button's width changed", before, 1);
    bench::run("pass after one button's width changed", one_change);

    before = layout::counters();
    layout::update_layout(bar.root, 1000, 40);
    print_counts("pass with nothing changed", before, 1);
    bench::run("pass with nothing changed", [&] { layout::update_layout(bar.root, 1000, 40); });
    return 0;
}
