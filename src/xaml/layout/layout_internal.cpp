// The element kinds of the layout rule tables, typed property reads and the
// frames of the measures and arranges at work.

#include "xaml/layout/layout_internal.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/logging.h"
#include "xaml/layout/measure.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"

namespace layout::detail {

namespace {

using xaml::Element;

// In `Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count)> kind_type_names{
    "UIElement",
    "Track",
    "TabPanel",
    "GridViewRowPresenter",
    "GridViewHeaderRowPresenter",
    "TickBar",
    "Border",
    "TextBlock",
    "AccessText",
    "Image",
    "Shape",
    "Popup",
    "ScrollContentPresenter",
    "Viewbox",
    "Panel",
    "ScrollViewer",
    "StackPanel",
    "VirtualizingStackPanel",
    "WrapPanel",
    "DockPanel",
    "Grid",
    "UniformGrid",
    "Canvas",
    "RangeBase",
    "ScrollBar",
    "Slider",
    "ListView",
};

}  // namespace

std::uint32_t kinds_of(xaml::TypeId type) {
    static const types::TypeKinds table(kind_type_names);
    return table.of(type);
}

std::uint8_t enum_member(const xaml::ElementPtr& element, xaml::PropertyId property, xaml::EnumType type,
                         std::uint8_t fallback) {
    const auto member = Element::get_value(element, property).enum_member(type);
    return member && *member < xaml::enum_member_count(type) ? *member : fallback;
}

xaml::Thickness thickness(const xaml::ElementPtr& element, xaml::PropertyId property) {
    return finite_sides(Element::get_value(element, property).as_thickness().value_or(xaml::Thickness{}));
}

bool collapsed(const xaml::ElementPtr& element) {
    constexpr std::uint8_t collapsed_member = 2;
    const auto member =
        Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility).enum_member(xaml::EnumType::Visibility);
    return member && *member == collapsed_member;
}

bool rounds_layout(const xaml::ElementPtr& element) {
    const xaml::PropertyId property = xaml::PropertyIds::get().framework_element_use_layout_rounding;
    const Frame* f = current_frame();
    if (f && f->element == element.get()) return f->rounding;
    // The flag is inherited: without a value of its own the element has what
    // the one it inherits from has.
    const bool from_frame = f && f->element == xaml::ElementCore::up(*element);
    if (from_frame && !Element::has_own_value(element, property)) return f->rounding;
    if (!from_frame) ++counters().walks;
    return Element::get_value(element, property).is_true();
}

namespace {

thread_local const Frame* innermost = nullptr;
// Below this stack address a nested measure or arrange leaves its element
// out; set when the outermost frame opens.
thread_local std::uintptr_t stack_floor = 0;
// Counts the outermost frames opened, so that a pass reports left-out
// elements once however many it leaves out.
thread_local std::uint64_t outermost_frames = 0;
thread_local std::uint64_t reported_in = 0;

// Marks a tree whose left-out elements were logged.
struct LeftOutReported {};

}  // namespace

const Frame* current_frame() { return innermost; }

FrameScope::FrameScope(const xaml::ElementPtr& element, double scale, bool rounding)
    : frame_{element.get(), scale, rounding, innermost ? innermost->depth + 1 : 1, innermost} {
    if (!innermost) {
        ++outermost_frames;
        const std::uintptr_t bottom = stack_bottom(&frame_);
        stack_floor = bottom ? bottom + stack_reserve : 0;
    }
    innermost = &frame_;
}

FrameScope::~FrameScope() { innermost = frame_.outer; }

bool too_deep() {
    const char here = 0;
    return innermost && reinterpret_cast<std::uintptr_t>(&here) < stack_floor;
}

void report_left_out(const xaml::ElementPtr& element) {
    ++counters().left_out;
    if (std::exchange(reported_in, outermost_frames) == outermost_frames) return;
    const xaml::ElementPtr root = Element::visual_root(element);
    if (Element::attachment<LeftOutReported>(root)) return;
    Element::attachment_or_default<LeftOutReported>(root);
    const Frame* f = current_frame();
    logging::log(logging::warning,
                 fmt::format("Layout: {} holds elements nested too deeply to lay out ({} levels and more); they are "
                             "left out",
                             Element::fmt_display(root), f ? f->depth + 1 : 1));
}

void remove_callbacks(xaml::BorrowCell<xaml::CallbackList>& list, std::uint64_t id, const char* what) {
    xaml::CallbackList removed;
    {
        auto entries = list.borrow_mut(what);
        const auto keep_end = std::stable_partition(entries->begin(), entries->end(),
                                                    [&](const auto& entry) { return entry.first != id; });
        std::move(keep_end, entries->end(), std::back_inserter(removed));
        entries->erase(keep_end, entries->end());
    }
}

}  // namespace layout::detail
