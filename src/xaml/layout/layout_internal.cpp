// The element kinds of the layout rule tables, typed property reads and the
// frames of the measures and arranges at work.

#include "xaml/layout/layout_internal.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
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

// The table is built from `kind_type_names` on the first call; because that list is in `Kind`
// order, bit n of the result matches kind n.
std::uint32_t kinds_of(xaml::TypeId type) {
    static const types::TypeKinds table(kind_type_names);
    return table.of(type);
}

std::uint8_t enum_member(const xaml::ElementPtr& element, xaml::PropertyId property, xaml::EnumType type,
                         std::uint8_t fallback) {
    const auto member = Element::get_value(element, property).enum_member(type);
    // A missing value, a value of another enumeration, or a member index at or past the
    // enumeration's member count all give `fallback`.
    return member && *member < xaml::enum_member_count(type) ? *member : fallback;
}

xaml::Thickness thickness(const xaml::ElementPtr& element, xaml::PropertyId property) {
    // No value, or a value that is not a Thickness, gives 0 on every side; `finite_sides` then
    // sets each NaN or infinite side to 0, so margins and padding never carry a non-finite number
    // into the sums that use them.
    return finite_sides(Element::get_value(element, property).as_thickness().value_or(xaml::Thickness{}));
}

bool collapsed(const xaml::ElementPtr& element) {
    constexpr std::uint8_t collapsed_member = 2;
    const auto member =
        Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility).enum_member(xaml::EnumType::Visibility);
    // Only an explicit Collapsed member counts; Hidden, Visible, or no readable member of the
    // enumeration leave the element in layout.
    return member && *member == collapsed_member;
}

ThreadLayout& thread_layout() {
    // Trivially destructible, so a plain thread-local record is safe here.
    thread_local ThreadLayout state;
    return state;
}

namespace {

// The scale of the element's `RootHostInfo` when it has one above 0.
std::optional<double> host_scale(const xaml::ElementPtr& root) {
    const auto info = Element::attachment<xaml::RootHostInfo>(root);
    // A scale of 0, below 0 or NaN fails the test, so the caller goes on to the next root or to 1.
    if (info && info->scale > 0) return info->scale;
    return std::nullopt;
}

// Marks a tree whose left-out elements were logged.
struct LeftOutReported {};

}  // namespace

double scale_of(const xaml::ElementPtr& element, ThreadLayout& thread) {
    // This path is not counted as a walk; it holds only while the innermost frame is the element's
    // own measure or arrange, or its parent's.
    if (const Frame* f = thread.innermost) {
        // A child shares its parent's visual root, and so its scale.
        if (f->element == element.get() || f->element == xaml::ElementCore::parent(*element).peek()) return f->scale;
    }
    ++thread.counters.walks;
    // The visual root's host is tried first; the logical root is asked only when the visual root
    // has no usable scale.
    if (const auto s = host_scale(Element::visual_root(element))) return *s;
    if (const auto s = host_scale(Element::root(element))) return *s;
    return 1.0;
}

bool rounding_of(const xaml::ElementPtr& element, ThreadLayout& thread) {
    const xaml::PropertyId property = xaml::PropertyIds::get().framework_element_use_layout_rounding;
    // When the innermost frame is the element's own, its flag answers directly; when the frame
    // belongs to the element that `ElementCore::up` gives and the element stores no entry of its
    // own, the frame's flag passes down unchanged.
    const Frame* f = thread.innermost;
    if (f && f->element == element.get()) return f->rounding;
    // The flag is inherited: an element that holds nothing for it has what
    // the one it inherits from has (one that holds a value or a cached one
    // answers without a walk).
    const bool from_frame = f && f->element == xaml::ElementCore::up(*element);
    if (from_frame && !xaml::ElementCore::find_entry(xaml::ElementCore::properties_now(*element), property))
        return f->rounding;
    // A read under the frame of the element it inherits from is not counted; any other read is
    // counted as a walk.
    if (!from_frame) ++thread.counters.walks;
    return Element::get_value(element, property).is_true();
}

FrameScope::FrameScope(ThreadLayout& thread, const xaml::ElementPtr& element, Settings settings)
    : thread_(thread),
      frame_{element.get(), settings.scale, settings.rounding, thread.innermost ? thread.innermost->depth + 1 : 1,
             thread.innermost} {
    // Only the outermost frame of a nesting sets the floor, bottom + 256 KiB; a bottom of 0 leaves
    // the floor at 0, and since no address is below 0, `too_deep` then never leaves anything out.
    if (!thread.innermost) {
        ++thread.outermost_frames;
        const std::uintptr_t bottom = stack_bottom(&frame_);
        thread.stack_floor = bottom ? bottom + stack_reserve : 0;
    }
    thread.innermost = &frame_;
}

void report_left_out(const xaml::ElementPtr& element, ThreadLayout& thread) {
    ++thread.counters.left_out;
    // `reported_in` keeps the outermost-frame count it last saw, so a second left-out element
    // under the same outermost call only adds to the counter.
    if (std::exchange(thread.reported_in, thread.outermost_frames) == thread.outermost_frames) return;
    const xaml::ElementPtr root = Element::visual_root(element);
    // The `LeftOutReported` attachment on the visual root keeps the warning to once per tree
    // across all later passes.
    if (Element::attachment<LeftOutReported>(root)) return;
    Element::attachment_or_default<LeftOutReported>(root);
    const Frame* f = thread.innermost;
    // The depth logged is that of the element left out, one below the innermost open frame.
    logging::log(logging::warning,
                 fmt::format("Layout: {} holds elements nested too deeply to lay out ({} levels and more); they are "
                             "left out",
                             Element::fmt_display(root), f ? f->depth + 1 : 1));
}

void remove_callbacks(xaml::BorrowCell<xaml::CallbackList>& list, std::uint64_t id, const char* what) {
    // `removed` lives outside the block, so the removed callbacks are destroyed only after the
    // mutable borrow of the list has ended.
    xaml::CallbackList removed;
    {
        auto entries = list.borrow_mut(what);
        // stable_partition keeps the surviving entries in order at the front; every entry with the
        // id, duplicates included, goes to the tail that is moved out and erased.
        const auto keep_end = std::stable_partition(entries->begin(), entries->end(),
                                                    [&](const auto& entry) { return entry.first != id; });
        std::move(keep_end, entries->end(), std::back_inserter(removed));
        entries->erase(keep_end, entries->end());
    }
}

}  // namespace layout::detail
