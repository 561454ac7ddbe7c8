#pragma once
// What the text tests share: a fixture with text plugged into layout and
// zeroed counters, text elements built from markup, and small readers of
// DirectWrite layouts.

#include <gtest/gtest.h>

#include <windows.h>
#include <dwrite.h>

#include <limits>
#include <string>
#include <string_view>

#include "../styling/apply_support.h"
#include "base/text.h"
#include "xaml/layout/hooks.h"
#include "xaml/layout/layout.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/install.h"
#include "xaml/text/measure.h"
#include "xaml/tree/attachments.h"

namespace xaml::test {

// The font every test lays out with: the test prefix registers Tahoma.
inline constexpr const char* test_font = "Tahoma";

// The unbounded width or height of a measure.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = layout::hooks();
        text::install();
        text::counters() = {};
        layout::counters() = {};
    }
    void TearDown() override { layout::set_hooks(saved_); }
    static void TearDownTestSuite() { text::release_thread_objects(); }

private:
    layout::Hooks saved_;
};

// The element the markup describes, applied at the local layer (the text
// is wrapped in the usual namespaces on its root).
inline ElementPtr from_markup(std::string_view markup) {
    const NodePtr node = parse_view(markup);
    if (!node) return nullptr;
    const ElementPtr root = Element::create(node->type);
    Element::apply_markup(root, node, nullptr);
    return root;
}

// A TextBlock in the test font showing the text.
inline ElementPtr text_block(std::string_view text, double font_size = 12) {
    const ElementPtr e = make("TextBlock");
    Element::set_value(e, prop("TextBlock", "Text"), layer::local, Value::string(text));
    Element::set_value(e, prop("TextElement", "FontFamily"), layer::local, Value::font_family(test_font));
    Element::set_value(e, prop("TextElement", "FontSize"), layer::local, Value::number(font_size));
    return e;
}

inline void set_local(const ElementPtr& e, std::string_view owner, std::string_view property, Value value) {
    Element::set_value(e, prop(owner, property), layer::local, std::move(value));
}

inline DWRITE_TEXT_METRICS metrics(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS m{};
    EXPECT_TRUE(SUCCEEDED(layout->GetMetrics(&m)));
    return m;
}

// The font family name a layout uses at a position.
inline std::string family_at(IDWriteTextLayout* layout, UINT32 position) {
    wchar_t name[100] = {};
    if (FAILED(layout->GetFontFamilyName(position, name, 100))) return "(failed)";
    return tlx::to_utf8(name);
}

// How many references an object has now.
template <class T>
ULONG reference_count(T* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace xaml::test
