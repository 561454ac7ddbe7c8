#pragma once
// How far building markup may go on one thread. Object elements, applied
// elements, dictionaries and (with the templates code) template
// instantiation build one inside another, also through the resources they
// refer to; a theme is a user's file, and a crash or a hang while loading it
// would repeat at every start. So every recursive step opens a `Level`,
// which bounds both how deep the levels nest on the thread (the stack) and
// how much one outermost operation builds (a lookup, a view being applied),
// in one place.
//
// A refused level leaves its markup out; the first refusal of each kind in
// an outermost operation is reported in the thread's diagnostics.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xaml/markup/node.h"
#include "xaml/tree/tree.h"

namespace budget {

// Levels open one inside another on a thread, at most. Each costs a few
// hundred bytes of stack (the test that reaches the limit through every
// kind of level measures it against the thread's stack).
inline constexpr std::uint32_t max_depth = 512;
// The work one outermost level may do with the levels inside it, in steps:
// each level counts its node's weight (`weight`), and the element tree
// counts what building does to it, however little markup asks for it: each
// value stored, element refreshed after a move and change announced
// (`tree::value_writes`, `tree::refresh_visits`, `tree::change_notifications`).
// So the budget bounds the time building takes, not only the markup.
inline constexpr std::uint64_t max_work = 750000;

enum class Refusal : std::uint8_t { none, too_deep, too_much };

// One level of markup being built from a node, for as long as it lives.
class Level {
public:
    explicit Level(const xaml::XamlNode& node);
    // The same, reported at `where` (the element being built, when the
    // node is markup it takes from elsewhere, a template, say) when the
    // element has an origin.
    Level(const xaml::XamlNode& node, const xaml::Element::Origin& where);
    // A step of building that has no node of its own (a style applied,
    // whose values may apply further styles); `what` names it in the
    // report, made at `where`. It counts one piece of work, and as many
    // levels as its frames on the stack are worth.
    Level(std::string_view what, std::uint32_t levels, const xaml::Element::Origin& where = {});
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Whether the node may be built; when not, the caller leaves it out.
    explicit operator bool() const { return refusal_ == Refusal::none; }
    Refusal refusal() const { return refusal_; }

private:
    void open(std::uint64_t work, const xaml::XamlNode* node, std::string_view what, const xaml::Element::Origin& where);

    Refusal refusal_ = Refusal::none;
    std::uint32_t levels_ = 1;
};

// The work of building a node itself: one, and one per property, content
// item and item of a list value. What its children build counts at their
// own levels.
std::uint64_t weight(const xaml::XamlNode& node);

// Measures how many levels the building done while it lives reached below
// the depth where it began: the depth of the value built, kept with it when
// it is cached.
class DepthMeter {
public:
    DepthMeter();
    ~DepthMeter();
    DepthMeter(const DepthMeter&) = delete;
    DepthMeter& operator=(const DepthMeter&) = delete;

    std::uint32_t levels() const;

private:
    std::uint32_t start_;
    std::uint32_t outer_deepest_;
};

// A value built earlier `levels` deep (a cached resource) is used at the
// current depth: whether it fits below it. A value nested in the values of
// lookups one after the other must not grow deeper than fresh markup could.
// When it does not fit, the refusal is reported at `node` (the entry the
// value was built from) as for a level.
bool admit(std::uint32_t levels, const xaml::XamlNode& node);

// The outermost operation now open: a number of its own for each, 0 when
// none is open. What happens once per load (a report) remembers it.
std::uint64_t operation();

// ---- probes for tests ----

// The levels open on this thread now.
std::uint32_t depth();
// The work of the outermost operation now open, or of the last one, in steps.
std::uint64_t work();
// The most stack, in bytes, between an outermost level and any level
// opened inside it, since the last reset.
std::size_t most_stack();
void reset_most_stack();

}  // namespace budget
