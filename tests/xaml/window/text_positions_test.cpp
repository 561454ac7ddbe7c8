// The positions the windows' input takes from the text of a TextBlock: the
// cluster under a point for hyperlinks, the caret of a click.

#include <gtest/gtest.h>

#include "../text/text_support.h"
#include "xaml/window/host_window.h"
#include "xaml/window/hooks.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class TextPositions : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        saved_ = host::hooks();
        host::install();
    }
    void TearDown() override {
        host::set_hooks(saved_);
        TextTest::TearDown();
    }

private:
    host::Hooks saved_;
};

TEST_F(TextPositions, TheWindowsAskTheTextElementsOwnLayout) {
    // Padding moves the text: the positions are read in the element's own
    // coordinates.
    const ElementPtr text = text_block("Hello world", 20);
    set_local(text, "TextBlock", "Padding", Value::thickness({10, 5, 0, 0}));
    layout::update_layout(text, 400, 100);
    const double width = Element::layout(text)->render_size.width;
    ASSERT_GT(width, 40);
    const auto at = host::hooks().text_position_at;
    const auto caret = host::hooks().caret_position_at;
    ASSERT_TRUE(at && caret);

    // Left of the text (inside the padding) and right of its end.
    EXPECT_EQ(at(text, 2, 15), std::nullopt);
    EXPECT_EQ(caret(text, 2, 15), 0u);
    EXPECT_EQ(at(text, width - 1, 15), std::nullopt);
    EXPECT_EQ(caret(text, width - 1, 15), 11u);
    // The first letter's leading and trailing halves.
    EXPECT_EQ(at(text, 11, 15), 0u);
    EXPECT_EQ(caret(text, 11, 15), 0u);
    const auto h_end = caret(text, 10 + 13, 15);
    ASSERT_TRUE(h_end);
    EXPECT_GE(*h_end, 1u);
    EXPECT_LE(*h_end, 2u);
    // Every position moves to the right with the point.
    std::uint32_t last = 0;
    for (double x = 10; x < width; x += 3) {
        const auto here = caret(text, x, 15);
        ASSERT_TRUE(here) << x;
        EXPECT_GE(*here, last) << x;
        last = *here;
    }
    EXPECT_EQ(last, 11u);
}

}  // namespace
