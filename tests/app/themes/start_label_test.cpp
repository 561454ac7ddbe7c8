// The start button's label is never cut: XP's button, drawn from a picture
// 99 units wide, grows with a longer word (Finnish "käynnistä") both on the
// bar and in the properties window's preview of the bar.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/presentation/look_fixture.h"
#include "app/start/start_controls.h"
#include "app/properties/properties_view_support.h"
#include "xaml/layout/measure.h"
#include "xaml/types/types.h"

namespace {

using tests::LookFixture;
using xaml::Element;
using xaml::ElementPtr;

// The TextBlocks below `under` that show `text` (the label and, in XP's
// button, its shadow).
std::vector<ElementPtr> labels_showing(const ElementPtr& under, const std::string& text) {
    std::vector<ElementPtr> found;
    Element::visit_subtree(under, [&](const ElementPtr& e) {
        if (types::type_name(e->type_id()) == "TextBlock" && tests::value_of(e, "Text").to_text() == text)
            found.push_back(e);
    });
    return found;
}

// Each is laid out at least as wide as its text and lies inside the
// button's box, before the rounded end of the picture.
void expect_label_fits(const ElementPtr& button, const std::string& text) {
    ASSERT_TRUE(button);
    const std::vector<ElementPtr> labels = labels_showing(button, text);
    ASSERT_FALSE(labels.empty()) << "a label showing " << text;
    const tests::RootBox b = tests::box_in_root(button);
    for (const ElementPtr& label : labels) {
        // The text's own width, before its slot limited it.
        const auto natural = Element::attachment<layout::UnclippedDesiredSize>(label);
        ASSERT_TRUE(natural);
        const auto state = Element::layout(label);
        EXPECT_GE(state->render_size.width + 0.5, natural->size.width) << "the label's text is cut";
        EXPECT_FALSE(state->layout_clip.has_value()) << "the label is clipped";
        const tests::RootBox l = tests::box_in_root(label);
        EXPECT_LE(l.top_left.x + natural->size.width, b.bottom_right.x - 20)
            << "the text ends before the button's rounded end";
        EXPECT_GE(l.top_left.x, b.top_left.x);
    }
}

TEST(StartLabel, AFinnishLabelFitsXpsButtonOnTheBarAndInThePreview) {
    start_controls::register_all();
    LookFixture look("Windows XP Blue");
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_language("Suomi"); });
    look.dictionary()->load_language();
    const std::string word = "käynnistä";

    const tests::Bar bar = look.build_bar(tests::Edge::Bottom);
    ASSERT_TRUE(bar.root);
    ASSERT_TRUE(LookFixture::draw(bar.root, 600, 30, 1));
    const ElementPtr start = Element::lookup_name(tests::named(bar.root, "StartButton"), "Start");
    expect_label_fits(start, word);

    const tests::PropertiesViewBuild view = tests::build_properties_view(look);
    ASSERT_TRUE(view.root);
    ASSERT_TRUE(LookFixture::draw(view.root, 480, 600, 1));
    const ElementPtr preview = tests::named(view.root, "TaskbarAppearancePreviewControl");
    ElementPtr preview_start;
    Element::visit_subtree(preview, [&](const ElementPtr& e) {
        if (!preview_start && types::type_name(e->type_id()) == "ToggleButton") preview_start = e;
    });
    expect_label_fits(preview_start, word);
}

}  // namespace
