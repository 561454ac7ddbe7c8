#pragma once
// What the layout tests share: a fixture that starts from no installed
// size rules and zeroed counters and installs the ones a test asks for, a
// stand-in text measure whose size the test sets, and short ways to set
// properties and read layout results.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <vector>

#include "../tree/tree_support.h"
#include "xaml/layout/hooks.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/attachments.h"

namespace xaml {

inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " x " << s.height; }
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace test {

// The stand-in text measure: every TextBlock and AccessText wants
// `text_size`; each call records the available size it was offered.
struct FakeText {
    static inline Size text_size;
    static inline std::vector<Size> offered;

    static Size measure(const ElementPtr&, double width, double height) {
        offered.push_back({width, height});
        return text_size;
    }
};

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = layout::hooks();
        layout::set_hooks({});
        FakeText::text_size = {};
        FakeText::offered.clear();
        layout::counters() = {};
    }
    void TearDown() override { layout::set_hooks(saved_); }

    // Installs rules of the layout area's own containers
    // (`layout::install_grid_rules` and the like).
    static void use_rules(std::initializer_list<void (*)(layout::Hooks&)> installers) {
        layout::Hooks h = layout::hooks();
        for (const auto install : installers) install(h);
        layout::set_hooks(h);
    }

    static void use_fake_text(Size size) {
        layout::Hooks h = layout::hooks();
        h.text_desired_size = &FakeText::measure;
        layout::set_hooks(h);
        FakeText::text_size = size;
    }

private:
    layout::Hooks saved_;
};

// Sets Owner.Property at the local layer.
inline void set(const ElementPtr& e, std::string_view owner, std::string_view property, Value value) {
    Element::set_value(e, prop(owner, property), layer::local, std::move(value));
}

inline void set_size(const ElementPtr& e, double width, double height) {
    set(e, "FrameworkElement", "Width", Value::number(width));
    set(e, "FrameworkElement", "Height", Value::number(height));
}

// A Border that wants exactly width x height (it holds a child of that size).
inline ElementPtr box(double width, double height, std::string_view type = "Border") {
    const ElementPtr inner = make("Border");
    set_size(inner, width, height);
    const ElementPtr outer = make(type);
    Element::add_child(outer, inner);
    return outer;
}

// A Border with an explicit size (its limits pin it).
inline ElementPtr sized(double width, double height) {
    const ElementPtr e = make("Border");
    set_size(e, width, height);
    return e;
}

inline ElementPtr with_children(std::string_view type, const ElementList& children) {
    const ElementPtr parent = make(type);
    for (const ElementPtr& child : children) Element::add_child(parent, child);
    return parent;
}

inline Rect bounds(const ElementPtr& e) { return Element::layout(e)->layout_bounds; }
inline Rect slot(const ElementPtr& e) { return Element::layout(e)->final_rect; }
inline Size desired(const ElementPtr& e) { return Element::layout(e)->desired_size; }
inline std::optional<Rect> clip(const ElementPtr& e) { return Element::layout(e)->layout_clip; }

// `depth` elements each holding the next (Borders unless `make_level`
// makes others), the first at the top, and a TextBlock at the bottom.
struct Chain {
    std::vector<ElementPtr> levels;

    explicit Chain(std::size_t depth, const std::function<ElementPtr()>& make_level = [] { return make("Border"); }) {
        levels.reserve(depth + 1);
        for (std::size_t i = 0; i <= depth; ++i) {
            levels.push_back(i == depth ? make("TextBlock") : make_level());
            if (i > 0) Element::add_child(levels[i - 1], levels[i]);
        }
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    const ElementPtr& top() const { return levels.front(); }
    const ElementPtr& leaf() const { return levels.back(); }
};

inline void set_scale(const ElementPtr& root, double scale) {
    Element::attachment_or_default<RootHostInfo>(root)->scale = scale;
}

inline Value enum_value(EnumType type, std::uint8_t member) { return Value::enumeration(type, member); }

}  // namespace test

}  // namespace xaml
