// The cost of a layout pass on a tree the size of a taskbar (taskbar_tree.h).
// It times a full pass (every element invalid) and a pass after one button's
// width changed, and prints how many measures and arranges each computed.
// Then the cost of depth: full passes over chains of 1,000, 5,000 and
// 20,000 Borders each holding the next (laid out with rounding at 125 %, on
// a thread with a stack deep enough for all of them), each against the
// floor of the same number of Borders side by side in one, and how often a
// pass looked the scale or the rounding flag up towards the root.
// The goals (medians): a pass after one change within a quarter of a full
// pass, and the chain of 20,000 within 5 times its floor.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "taskbar_tree.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/attachments.h"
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

// Every element of the tree invalid, as after it was built or its theme
// changed.
void invalidate_all(const ElementPtr& root) {
    Element::visit_subtree(root, [](const ElementPtr& e) {
        auto state = Element::layout_mut(e);
        state->measure_valid = false;
        state->arrange_valid = false;
    });
}

// `count` Borders: each holding the next (a chain), or all in the first.
// Let go from the top down, so that no release runs down a whole chain.
struct Borders {
    std::vector<ElementPtr> all;

    Borders(std::size_t count, bool chained) {
        for (std::size_t i = 0; i < count; ++i) {
            all.push_back(Element::create(bench::type("Border")));
            if (i > 0) Element::add_child(all[chained ? i - 1 : 0], all[i]);
        }
        bench::set(all[0], "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
        Element::attachment_or_default<xaml::RootHostInfo>(all[0])->scale = 1.25;
    }
    Borders(const Borders&) = delete;
    Borders& operator=(const Borders&) = delete;
    ~Borders() {
        for (ElementPtr& e : all) e = nullptr;
    }
    void pass() const {
        invalidate_all(all[0]);
        layout::update_layout(all[0], 1000, 40);
    }
};

bench::Goals goals("xaml_layout");

void time_depths() {
    for (const std::size_t count : {1000u, 5000u, 20000u}) {
        const Borders chain(count, true), flat(count, false);
        layout::counters() = {};
        chain.pass();
        std::printf("chain of %zu: %llu walks, %llu left out in a pass\n", count,
                    static_cast<unsigned long long>(layout::counters().walks),
                    static_cast<unsigned long long>(layout::counters().left_out));
        const bench::Compared c =
            bench::compare("full pass over a chain of " + std::to_string(count), [&] { chain.pass(); },
                           "floor: " + std::to_string(count) + " side by side", [&] { flat.pass(); });
        if (count == 20000)
            goals.ratio_at_most("a full pass over a chain of 20,000, to as many side by side", c.figure, c.floor,
                                5);
    }
}

// Runs the work on a thread of its own with a stack of `bytes`.
bool with_stack(std::size_t bytes, const std::function<void()>& work) {
    const HANDLE thread = CreateThread(
        nullptr, bytes,
        [](void* context) -> DWORD {
            (*static_cast<const std::function<void()>*>(context))();
            return 0;
        },
        const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        std::printf("no thread with a deep stack: the chains are not timed\n");
        return false;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

}  // namespace

int main() {
    const Taskbar bar = taskbar();
    std::printf("taskbar-like tree of %d elements laid out in 1000 x 40\n", bar.elements);
    layout::update_layout(bar.root, 1000, 40);

    layout::Counters before = layout::counters();
    invalidate_all(bar.root);
    layout::update_layout(bar.root, 1000, 40);
    print_counts("full pass", before, 1);
    const bench::Figure full = bench::run("full pass (every element invalid)", [&] {
        invalidate_all(bar.root);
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
    const bench::Figure one = bench::run("pass after one button's width changed", one_change);
    goals.ratio_at_most("a pass after one button's width changed, to a full pass", one, full, 0.25);

    before = layout::counters();
    layout::update_layout(bar.root, 1000, 40);
    print_counts("pass with nothing changed", before, 1);
    bench::run("pass with nothing changed", [&] { layout::update_layout(bar.root, 1000, 40); });

    if (!with_stack(256u << 20, time_depths))
        goals.not_measured("a full pass over a chain of 20,000, to as many side by side", 5);
    return goals.exit_code();
}
