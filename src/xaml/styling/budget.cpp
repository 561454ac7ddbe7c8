/*
 * Keeps one record per thread of how deep building nests and how much work the current outermost
 * operation has done; every Level reads and updates it. A Level adds its levels to the depth when
 * built and removes them when destroyed. The level that raises the depth from zero starts a new
 * operation, which resets the work, the tree-step baseline and the once-per-kind report flags.
 * Work is the weights of the levels opened plus the element tree's steps since that outermost
 * level opened. DepthMeter and admit use the same record to measure the depth of cached values and
 * to replay it.
 */
#include "xaml/styling/budget.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/per_thread.h"
#include "xaml/styling/apply.h"
#include "xaml/types/types.h"

namespace budget {

namespace {

struct ThreadBudget {
    std::uint32_t depth = 0;
    // The deepest level reached (absolute) since the innermost DepthMeter began.
    std::uint32_t deepest = 0;
    std::uint64_t work = 0;       // the weights of the levels opened
    std::uint64_t tree_start = 0;  // the tree's work when the outermost level opened
    std::uint64_t tree_work = 0;   // the tree's work since then, at the last look
    bool reported_deep = false;
    bool reported_much = false;
    std::uintptr_t outermost_stack = 0;
    std::size_t most_stack = 0;
    std::uint64_t operation = 0;  // the last outermost operation opened
};

ThreadBudget& thread_budget() {
    static tlx::PerThread<ThreadBudget> states;
    return states.get_or_leaked();
}

// What the calling thread's element tree did so far, in steps.
std::uint64_t tree_steps() { return tree::value_writes() + tree::refresh_visits() + tree::change_notifications(); }

// Reports a refusal once per kind and outermost operation.
void report(ThreadBudget& b, Refusal refusal, std::string_view what, const xaml::MarkupSource* source,
            std::uint32_t line) {
    bool& reported = refusal == Refusal::too_deep ? b.reported_deep : b.reported_much;
    if (reported) return;
    reported = true;
    apply::report(source, line,
                  refusal == Refusal::too_deep
                      ? fmt::format("{} left out: markup nested more than {} levels deep, counting the resources "
                                    "it refers to",
                                    what, max_depth)
                      : fmt::format("{} left out: one lookup or view took more than {} steps of building", what,
                                    max_work));
}

void report(ThreadBudget& b, Refusal refusal, const xaml::XamlNode& node, const xaml::Element::Origin& where) {
    // The element's origin is used when it has a line; otherwise the report points at the node's
    // own source and line.
    if (where.line != 0) report(b, refusal, types::type_name(node.type), where.source, where.line);
    else report(b, refusal, types::type_name(node.type), node.source.get(), node.line);
}

}  // namespace

// Inlined into the constructors, whose frame it measures.
__attribute__((always_inline)) inline void Level::open(std::uint64_t work, const xaml::XamlNode* node,
                                                       std::string_view what, const xaml::Element::Origin& where) {
    ThreadBudget& b = thread_budget();
    // Inlined into a noinline constructor, this is that constructor's frame; the comparison below
    // treats a lower address as deeper in the stack.
    const auto stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // A depth equal to this level's own count means nothing else was open, so this is an outermost
    // level: for example, depth 0 plus levels_ 3 gives 3 == 3.
    if ((b.depth += levels_) == levels_) {
        ++b.operation;
        b.work = 0;
        b.tree_start = tree_steps();
        b.tree_work = 0;
        b.reported_deep = b.reported_much = false;
        b.outermost_stack = stack;
    } else if (stack < b.outermost_stack) {
        b.most_stack = std::max<std::size_t>(b.most_stack, b.outermost_stack - stack);
    }
    if (b.depth > max_depth) {
        refusal_ = Refusal::too_deep;
    } else if ((b.work += work) + (b.tree_work = tree_steps() - b.tree_start) > max_work) {
        refusal_ = Refusal::too_much;
    } else {
        // Only admitted levels raise deepest, so a DepthMeter never counts a refused level.
        b.deepest = std::max(b.deepest, b.depth);
        return;
    }
    if (node) report(b, refusal_, *node, where);
    else report(b, refusal_, what, where.source, where.line);
}

// Not inlined: the frame address is that of the level being opened.
__attribute__((noinline)) Level::Level(const xaml::XamlNode& node) { open(weight(node), &node, {}, {}); }

__attribute__((noinline)) Level::Level(const xaml::XamlNode& node, const xaml::Element::Origin& where) {
    open(weight(node), &node, {}, where);
}

__attribute__((noinline)) Level::Level(std::string_view what, std::uint32_t levels, const xaml::Element::Origin& where)
    : levels_(levels) {
    open(1, nullptr, what, where);
}

Level::~Level() {
    ThreadBudget& b = thread_budget();
    // Every level added its levels in open, refused or not, so each destructor removes them. When
    // the outermost level closes, the tree's work is taken once more so that work() still gives
    // the finished operation.
    if ((b.depth -= levels_) == 0) b.tree_work = tree_steps() - b.tree_start;
}

std::uint64_t weight(const xaml::XamlNode& node) {
    // Example: a node with 2 properties, one of them a list of 4 items, and 3 content items weighs
    // 1 + 2 + 3 + 4 = 10.
    std::uint64_t w = 1 + node.properties.size() + node.content.size();
    for (const xaml::NodeProperty& p : node.properties)
        if (p.value.is(xaml::ValueKind::Items)) w += p.value.shared_items()->size();
    return w;
}

DepthMeter::DepthMeter() {
    ThreadBudget& b = thread_budget();
    start_ = b.depth;
    outer_deepest_ = b.deepest;
    // Setting deepest to the current depth makes levels() count only what is reached while this
    // meter lives; the saved outer value is merged back in the destructor, so an enclosing meter
    // still sees this depth.
    b.deepest = b.depth;
}

DepthMeter::~DepthMeter() {
    ThreadBudget& b = thread_budget();
    b.deepest = std::max(b.deepest, outer_deepest_);
}

std::uint32_t DepthMeter::levels() const { return thread_budget().deepest - start_; }

bool admit(std::uint32_t levels, const xaml::XamlNode& node) {
    ThreadBudget& b = thread_budget();
    if (b.depth + levels > max_depth) {
        // At depth 0 no open level has reset the flags, so this clears the flag itself and the
        // refusal is reported.
        if (b.depth == 0) b.reported_deep = false;  // an operation of its own
        report(b, Refusal::too_deep, node, {});
        return false;
    }
    // An admitted value counts as if its levels had been opened, so an enclosing DepthMeter
    // measures the cached depth as well.
    b.deepest = std::max(b.deepest, b.depth + levels);
    return true;
}

std::uint64_t operation() {
    const ThreadBudget& b = thread_budget();
    return b.depth ? b.operation : 0;
}

std::uint32_t depth() { return thread_budget().depth; }
std::uint64_t work() {
    const ThreadBudget& b = thread_budget();
    return b.work + b.tree_work;
}
std::size_t most_stack() { return thread_budget().most_stack; }
void reset_most_stack() { thread_budget().most_stack = 0; }

}  // namespace budget
