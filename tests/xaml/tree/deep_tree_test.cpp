// Trees far deeper than the thread's stack would allow one call per level:
// built in code, hit tested, torn down and released, they end cleanly.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "tree_support.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using xaml::test::make;
using xaml::test::moved_chain;
using xaml::test::place;
using xaml::test::prop;

constexpr int levels = 100'000;

std::shared_ptr<const Transform> shared(TransformData data) {
    return std::make_shared<const Transform>(Transform{std::move(data)});
}

// 100,000 groups, each holding the one below and a small move.
std::shared_ptr<const Transform> nested_moves(double step, std::weak_ptr<const Transform>& innermost) {
    auto nested = shared(TranslateTransform{step, 0});
    innermost = nested;
    for (int i = 1; i < levels; ++i) nested = shared(TransformGroup{{nested, shared(TranslateTransform{step, 0})}});
    return nested;
}

// A chain of Borders, each a little to the right of its parent; the top one
// is moved by 100,000 nested transforms, the innermost one is filled.
struct DeepChain {
    ElementPtr top;
    ElementPtr leaf;
    std::weak_ptr<const Transform> innermost_transform;

    DeepChain() {
        const ElementPtr chain = moved_chain(levels, 0.0002, leaf);
        Element::set_value(leaf, prop("Border", "Background"), layer::local,
                           Value::brush(Brush::solid(Color{255, 255, 0, 0})));
        top = make("Border");
        place(top, 0, 0, 40, 10);
        Element::set_value(top, prop("UIElement", "RenderTransform"), layer::local,
                           Value::transform(nested_moves(0.0001, innermost_transform)));
        Element::add_child(top, chain);
    }
};

TEST(DeepTrees, AHundredThousandLevelsAreHitTestedAndReleasedWhicheverWayTheyGo) {
    struct Case {
        const char* what;
        std::function<void(ElementPtr& top)> release;
    } cases[] = {
        {"dropped", [](ElementPtr& top) { top = nullptr; }},
        {"torn down, then dropped",
         [](ElementPtr& top) {
             Element::disconnect_subtree(top);
             EXPECT_EQ(Element::child_count(top), 0u);
             top = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = Element::live_count();
        DeepChain chain;
        EXPECT_EQ(Element::live_count(), before + levels + 1);

        // The levels move the leaf by 20 and the transforms by 10 more.
        EXPECT_EQ(Element::hit_test(chain.top, 35, 5, Matrix::identity()), chain.leaf);
        EXPECT_FALSE(Element::hit_test(chain.top, 25, 5, Matrix::identity()));
        const Point origin = Element::transform_to_root(chain.leaf).apply({0, 0});
        EXPECT_NEAR(origin.x, 30, 1e-6);

        const ElementWeak leaf(chain.leaf);
        chain.leaf = nullptr;
        c.release(chain.top);
        EXPECT_TRUE(leaf.expired());
        EXPECT_TRUE(chain.innermost_transform.expired());
        EXPECT_EQ(Element::live_count(), before);
    }
}

// Elements that own the next one through a value (as a Tag or a menu's
// items do) rather than as a child.
TEST(DeepTrees, AHundredThousandElementsOwnedThroughValuesAreReleased) {
    const std::size_t before = Element::live_count();
    const PropertyId tag = prop("FrameworkElement", "Tag");
    // Built from the last one up, so that each new holder takes a free element.
    ElementPtr first = make("Border");
    const ElementWeak last(first);
    for (int i = 0; i < levels; ++i) {
        ElementPtr holder = make("Border");
        Element::set_value(holder, tag, layer::local, Value::from_element(first));
        first = std::move(holder);
    }
    EXPECT_EQ(Element::live_count(), before + levels + 1);
    first = nullptr;
    EXPECT_TRUE(last.expired());
    EXPECT_EQ(Element::live_count(), before);
}

}  // namespace
