// The properties window's tooltips: each "tip_<name>" text of the language
// dictionary becomes a wrapping tooltip of the element of that name (a list
// or slider: its whole row), on tabs never shown too; a tooltip that other
// code set stays; a language change replaces the texts.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/presentation/look_fixture.h"
#include "app/properties/properties_view_support.h"
#include "app/properties/properties_window.h"
#include "xaml/styling/resources.h"
#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using tests::named;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

class PropertiesTooltips : public testing::Test {
protected:
    // The text of the tooltip the pass gave the element; "" when it has
    // none of the pass's kind.
    static std::string tip_text(const ElementPtr& element) {
        const xaml::PropertyIds& ids = xaml::PropertyIds::get();
        const ElementPtr content = Element::get_value(element, ids.framework_element_tool_tip).as_element();
        if (!content || !types::is_subtype_named(content->type_id(), "TextBlock")) return "";
        const Value text = Element::get_value(content, ids.text_block_text);
        return text.as_string() ? *text.as_string() : "";
    }

    static std::string english(std::string_view key) { return resources::find_string(key).value_or("<missing>"); }

    tests::LookFixture look;
    tests::PropertiesViewBuild view = tests::build_properties_view(look);
};

TEST_F(PropertiesTooltips, EveryTipOfTheDictionaryReachesItsOptionOnEveryTab) {
    PropertiesWindow::apply_tooltips(view.root);
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();

    // Every "tip_" key of English names an element of the view, and that
    // element (or its row) shows the text, wrapped at 320.
    const auto languages = look.dictionary()->language_dictionaries();
    ASSERT_FALSE(languages.empty());
    std::set<std::string> names;
    for (const xaml::ResourceDictionary::Entry& entry : languages.front()->entries())
        if (entry.key.name().starts_with("tip_")) names.insert(std::string(entry.key.name().substr(4)));
    ASSERT_GE(names.size(), 40u);
    for (const std::string& name : names) {
        const ElementPtr element = Element::lookup_name(view.root, name);
        ASSERT_TRUE(element) << name;
        const bool row = types::is_subtype_named(element->type_id(), "ComboBox") ||
                         types::is_subtype_named(element->type_id(), "Slider");
        const ElementPtr parent = Element::parent(element);
        const bool on_row = row && parent && types::is_subtype_named(parent->type_id(), "DockPanel");
        const ElementPtr target = on_row ? parent : element;
        EXPECT_EQ(tip_text(target), english("tip_" + name)) << name;
        if (on_row) EXPECT_EQ(tip_text(element), "") << name << ": the row shows it, not the list";
        const ElementPtr content = Element::get_value(target, ids.framework_element_tool_tip).as_element();
        if (!content) continue;
        EXPECT_EQ(Element::get_value(content, ids.text_block_text_wrapping).enum_member(xaml::EnumType::TextWrapping), 1)
            << name;
        EXPECT_EQ(Element::get_value(content, ids.framework_element_max_width).as_number(), 320) << name;
    }

    // The label of a list's row shows the list's tooltip; the second time
    // zone, whose row holds two lists, has none.
    EXPECT_EQ(tip_text(Element::parent(named(view.root, "cboTaskGrouping"))), english("tip_cboTaskGrouping"));
    EXPECT_EQ(tip_text(named(view.root, "cboTimeZone1")), english("tip_cboTimeZone1"));
    EXPECT_TRUE(Element::get_value(named(view.root, "cboTimeZone2"), ids.framework_element_tool_tip).is_null() ||
                Element::get_value(named(view.root, "cboTimeZone2"), ids.framework_element_tool_tip).is_unset());
    // Elements without a tip key get nothing.
    EXPECT_EQ(tip_text(named(view.root, "cboThemeSelect")), "");
    EXPECT_EQ(tip_text(Element::parent(named(view.root, "cboThemeSelect"))), "");
}

TEST_F(PropertiesTooltips, KeepsATooltipOfOtherCodeAndFollowsTheLanguage) {
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const ElementPtr autostart = named(view.root, "cbAutoStart");
    const std::string other = "Windows starts a different Tallowin now: C:\\Old\\Tallowin.exe";
    Element::set_value(autostart, ids.framework_element_tool_tip, xaml::layer::local, Value::string(other));

    PropertiesWindow::apply_tooltips(view.root);
    const ElementPtr badges = named(view.root, "cbShowBadges");
    const ElementPtr grouping_row = Element::parent(named(view.root, "cboTaskGrouping"));
    EXPECT_EQ(tip_text(badges), english("tip_cbShowBadges"));
    const ElementPtr first_content = Element::get_value(badges, ids.framework_element_tool_tip).as_element();

    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("Deutsch"); });
    const std::string german = english("tip_cbShowBadges");
    ASSERT_NE(german, "<missing>");
    ASSERT_NE(german, tip_text(badges)) << "the dictionary is German now";
    PropertiesWindow::apply_tooltips(view.root);
    EXPECT_EQ(tip_text(badges), german);
    EXPECT_NE(Element::get_value(badges, ids.framework_element_tool_tip).as_element(), first_content);
    EXPECT_EQ(tip_text(grouping_row), english("tip_cboTaskGrouping"));

    const Value kept = Element::get_value(autostart, ids.framework_element_tool_tip);
    ASSERT_TRUE(kept.as_string());
    EXPECT_EQ(*kept.as_string(), other) << "other code's tooltip stays through every pass";
}

}  // namespace
