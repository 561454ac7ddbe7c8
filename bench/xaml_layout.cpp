// The cost of a layout pass on a tree the size of a taskbar (taskbar_tree.h).
// It times a full pass (every element invalid) and a pass after one button's
// width changed, and prints how many measures and arranges each computed.
#include <cstdio>

#include "bench.h"
#include "taskbar_tree.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/tree.h"

namespace {

using bench::Taskbar;
using bench::taskbar;
using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;
using xaml::Value;

using bench::prop;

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
