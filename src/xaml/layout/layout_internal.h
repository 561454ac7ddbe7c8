#pragma once
// What the layout sources share: the element kinds their rule tables test,
// typed property reads with the fallbacks layout uses, and small numeric
// helpers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "xaml/layout/layout.h"
#include "xaml/tree/attachments.h"
#include "xaml/tree/tree.h"
#include "xaml/types/enums.h"

namespace layout::detail {

inline constexpr double infinity = std::numeric_limits<double>::infinity();
// The members of the Visibility enumeration.
inline constexpr std::uint8_t visible_member = 0, hidden_member = 1, collapsed_member = 2;

// The registered types the rule tables name. An element has every kind
// whose type is its own type or one of its bases.
enum class Kind : std::uint8_t {
    UIElement,
    Track,
    TabPanel,
    GridViewRowPresenter,
    GridViewHeaderRowPresenter,
    TickBar,
    Border,
    TextBlock,
    AccessText,
    Image,
    Shape,
    Popup,
    ScrollContentPresenter,
    Viewbox,
    Panel,
    ScrollViewer,
    StackPanel,
    VirtualizingStackPanel,
    WrapPanel,
    DockPanel,
    Grid,
    UniformGrid,
    Canvas,
    RangeBase,
    ScrollBar,
    Slider,
    ListView,
    Count,
};

// The kinds of a type as a bit set (bit n for kind n), worked out once per
// type on each thread.
std::uint32_t kinds_of(xaml::TypeId type);

inline bool has(std::uint32_t kinds, Kind kind) { return (kinds >> static_cast<unsigned>(kind)) & 1u; }
// Whether the element's type is the kind's type or derives from it.
inline bool is_a(const xaml::ElementPtr& element, Kind kind) { return has(kinds_of(element->type_id()), kind); }

// The member of an enumeration the property holds when its value is one of
// that enumeration with a member in range; otherwise `fallback`.
std::uint8_t enum_member(const xaml::ElementPtr& element, xaml::PropertyId property, xaml::EnumType type,
                         std::uint8_t fallback);
// A Thickness value, else 0 on every side; a side that is not a finite
// number counts as 0.
xaml::Thickness thickness(const xaml::ElementPtr& element, xaml::PropertyId property);
bool collapsed(const xaml::ElementPtr& element);

// ---- the measure or arrange at work ----

// A measure or arrange that is working out an element's content. The
// layout calls of its children run inside it and take the tree's scale and
// the inherited rounding flag from it instead of walking up to the root: a
// child has its parent's scale and, unless it holds a value of its own, its
// parent's rounding flag. Frames nest as the calls do; `depth` counts them
// from 1.
struct Frame {
    const xaml::Element* element = nullptr;
    double scale = 1;
    bool rounding = false;
    std::size_t depth = 0;
    const Frame* outer = nullptr;
};

// The calling thread's layout state, in one record (every thread-local is
// a lookup of its own): the counters, the innermost open frame (none
// outside layout), the stack address below which nested calls leave their
// element out, and the outermost frames opened, so that a pass reports the
// elements it leaves out once.
struct ThreadLayout {
    Counters counters;
    const Frame* innermost = nullptr;
    std::uintptr_t stack_floor = 0;
    std::uint64_t outermost_frames = 0;
    std::uint64_t reported_in = 0;
};
ThreadLayout& thread_layout();

// The element's scale (`dpi_scale`) and whether UseLayoutRounding holds
// true for it: from the innermost frame when that is the element's own or
// its parent's; else looked up towards the root (counted as a walk).
struct Settings {
    double scale = 1;
    bool rounding = false;
};
double scale_of(const xaml::ElementPtr& element, ThreadLayout& thread);
bool rounding_of(const xaml::ElementPtr& element, ThreadLayout& thread);
inline Settings settings_of(const xaml::ElementPtr& element, ThreadLayout& thread) {
    return {scale_of(element, thread), rounding_of(element, thread)};
}

// Opens a frame for the element with its settings while it lives.
class FrameScope {
public:
    FrameScope(ThreadLayout& thread, const xaml::ElementPtr& element, Settings settings);
    ~FrameScope() { thread_.innermost = frame_.outer; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    ThreadLayout& thread_;
    Frame frame_;
};

// Whether a measure or arrange started now inside another would leave less
// than `stack_reserve` of the thread's stack: the element is then left out.
inline bool too_deep(const ThreadLayout& thread) {
    const char here = 0;
    return thread.innermost && reinterpret_cast<std::uintptr_t>(&here) < thread.stack_floor;
}

// The lowest address of the stack that holds `on_stack` (the calling
// thread's), or 0 when it cannot be told.
std::uintptr_t stack_bottom(const void* on_stack);

// Counts an element left out and logs, once per tree, that elements of the
// element's tree are.
void report_left_out(const xaml::ElementPtr& element, ThreadLayout& thread);

// ---- finite results (see `max_extent`) ----

// A coordinate within +-max_extent; NaN gives 0.
inline double bounded(double v) {
    if (!(v > -max_extent)) return v < 0 ? -max_extent : 0;
    return v < max_extent ? v : max_extent;
}
// A size within 0 .. max_extent; NaN gives 0.
inline double bounded_size(double v) { return v > 0 ? (v < max_extent ? v : max_extent) : 0; }
inline xaml::Size bounded(const xaml::Size& s) { return {bounded_size(s.width), bounded_size(s.height)}; }
inline xaml::Rect bounded(const xaml::Rect& r) {
    return {bounded(r.x), bounded(r.y), bounded_size(r.width), bounded_size(r.height)};
}
// A value given as a length (a size limit, a position) that is no finite
// number counts as not given: NaN.
inline double finite_or_nan(double v) { return std::isfinite(v) ? v : std::nan(""); }

// The value when it is above 0, else 0 (a NaN gives 0).
inline double at_least_zero(double v) { return v > 0 ? v : 0; }
// The larger of a running maximum and a value; a NaN value leaves it.
inline double max_skipping_nan(double running, double v) { return v > running ? v : running; }

// Whether two values are equal but for rounding: their difference is below
// (|a| + |b| + 10) x 2^-52 either way. A NaN difference is not close.
inline bool close(double a, double b) {
    const double tolerance = (std::fabs(a) + std::fabs(b) + 10.0) * 2.220446049250313e-16;
    const double difference = a - b;
    return -tolerance < difference && difference < tolerance;
}
// a < b by more than rounding.
inline bool clearly_less(double a, double b) { return a < b && !close(a, b); }

// An order for sorting doubles that may be NaN: NaN before every number,
// numbers ascending.
inline bool nan_first_less(double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    return !std::isnan(b) && a < b;
}

// Removes every entry with the id from a borrowed callback list, keeping
// the order of the others; the removed callbacks are released after the
// borrow ended.
void remove_callbacks(xaml::BorrowCell<xaml::CallbackList>& list, std::uint64_t id, const char* what);

}  // namespace layout::detail
