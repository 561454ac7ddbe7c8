// The engine's built-in dictionaries: both build without a diagnostic,
// every control type they style gets its style and template with the named
// parts, and the behaviours their triggers give (menu items that switch
// templates, a scroll bar with nothing to scroll, a combo box's drop-down,
// hyperlinks and the rest).
#include "xaml/styling/builtin_styles.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "styling_support.h"
#include "support/fatal_trap.h"
#include "xaml/layout/grid.h"
#include "xaml/layout/hooks.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/layout/track.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/item_containers.h"
#include "xaml/styling/multi_converters.h"
#include "xaml/types/graphics.h"
#include "xaml/types/statics.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

// Fixture for every test below: on top of the styling test setup it installs the binding hooks and
// then the built-in dictionaries, so each test starts with the theme resources present and with
// nothing yet in the diagnostics.
class BuiltinStyles : public StylingTest {
protected:
    void SetUp() override {
        StylingTest::SetUp();
        // The binding hooks go in before the built-in styles, so the dictionaries are installed
        // with binding support already present.
        binding::install_hooks();
        builtin_styles::install();
    }
};

// Looks up a named key in the theme dictionary with the application resolver. Both a missing theme
// and a missing key give an empty Value rather than failing, so callers can compare the result's
// style or template against the expected one directly.
Value theme_resource(std::string_view key) {
    const DictionaryPtr theme = resources::theme_resources();
    return theme ? ResourceDictionary::find(theme, ResourceKey::from_name(key), ApplicationResolver()).value_or(Value())
                 : Value();
}

// Type-keyed lookup, the key under which a theme style for a control type is stored. It gives null
// when there is no theme, no entry for the type, or an entry that holds no style.
std::shared_ptr<const Style> theme_style_of(std::string_view type_name) {
    const DictionaryPtr theme = resources::theme_resources();
    if (!theme) return nullptr;
    const auto found = ResourceDictionary::find(theme, ResourceKey::from_type(type(type_name)), ApplicationResolver());
    return found ? found->shared_style() : nullptr;
}

// The template a control shows now, taken from its TemplateState attachment. It is null for a
// control that never had a template applied, which makes the later ASSERT fail instead of
// dereferencing.
std::shared_ptr<const FrameworkTemplate> applied_template(const ElementPtr& control) {
    const auto state = Element::attachment<TemplateState>(control);
    return state ? state->applied.get() : nullptr;
}

// The root element built from the applied template, or null when the control has no TemplateState.
ElementPtr template_root(const ElementPtr& control) {
    const auto state = Element::attachment<TemplateState>(control);
    return state ? state->root.get() : nullptr;
}

// The keys of a dictionary's entries in order, as display texts.
Texts keys_of(const DictionaryPtr& dictionary) {
    // Keeps the order of entries() so that the tests can pin both the set of keys and the sequence
    // in which the dictionary holds them.
    Texts out;
    for (const ResourceDictionary::Entry& entry : dictionary->entries()) out.push_back(entry.key.display());
    return out;
}

// Builds every entry of the theme and of its merged dictionary, and checks that each gives one of
// the expected kinds of value and that no diagnostic appears at any point.
TEST_F(BuiltinStyles, BothTextsBuildEveryEntryWithoutADiagnostic) {
    // Taken first, so a diagnostic raised while SetUp installed the dictionaries fails here,
    // before any lookup.
    EXPECT_EQ(taken_diagnostics(), Texts{});
    const DictionaryPtr theme = resources::theme_resources();
    ASSERT_TRUE(theme);
    const std::vector<DictionaryPtr> merged = theme->merged();
    // The theme holds exactly one merged dictionary; the loop below visits only these two levels.
    ASSERT_EQ(merged.size(), 1u);
    for (const DictionaryPtr& dictionary : {theme, merged[0]}) {
        for (const ResourceDictionary::Entry& entry : dictionary->entries()) {
            // Each key is resolved through find, as a real lookup would be, and not read raw from
            // the entry, so whatever building the lookup does is exercised.
            const auto value = ResourceDictionary::find(dictionary, entry.key, ApplicationResolver());
            ASSERT_TRUE(value) << entry.key.display();
            // Styles, templates and converters; the menus' and tooltips'
            // colours, line widths and shadow switch as brushes,
            // thicknesses and a Boolean.
            EXPECT_TRUE(value->shared_style() || value->shared_template() || value->as_object() ||
                        value->is(xaml::ValueKind::Brush) || value->is(xaml::ValueKind::Thickness) ||
                        value->is(xaml::ValueKind::Boolean))
                << entry.key.display() << " gave " << value->display();
        }
    }
    // Checked again after all the lookups, so a diagnostic recorded while an entry was found shows
    // up here even if it was not taken as a message.
    EXPECT_EQ(displays(ResourceDictionary::collect_diagnostics(theme)), Texts{});
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// The defaults, menu and tooltip resources are the theme's own entries, and the control styles sit
// in its one merged dictionary. Both lists pin the exact order, so an entry added to either
// dictionary must be added here too.
TEST_F(BuiltinStyles, TheControlStylesAreMergedUnderTheDefaults) {
    const DictionaryPtr theme = resources::theme_resources();
    ASSERT_TRUE(theme);
    EXPECT_EQ(keys_of(theme),
              (Texts{"{x:Type ContentControl}", "{x:Type UserControl}", "{x:Type Window}", "{x:Type ItemsControl}",
                     "{x:Type ScrollViewer}", "MenuFaceBrush", "MenuBorderLightBrush", "MenuBorderBrush",
                     "MenuInnerLightBrush", "MenuInnerDarkBrush", "MenuInnerDarkThickness", "MenuInnerLightThickness",
                     "MenuGutterBrush", "MenuGutterLineBrush", "MenuGutterLightBrush", "MenuItemHighlightBrush",
                     "MenuItemHighlightBorderBrush", "MenuItemHighlightTextBrush", "MenuItemDisabledTextBrush",
                     "MenuCheckBorderBrush", "MenuCheckFaceBrush", "MenuGlyphBrush", "MenuSeparatorBrush",
                     "MenuSeparatorLightBrush", "MenuSeparatorLightThickness", "MenuSeparatorMargin",
                     "MenuHasDropShadow", "ToolTipFaceBrush", "ToolTipBorderBrush", "ToolTipTextBrush",
                     "{x:Type ToolTip}", "MenuScrollingVisibilityConverter",
                     "MenuScrollButton", "MenuScrollViewer", "{x:Type ContextMenu}", "{x:Type Separator}",
                     "SubmenuItemTemplate", "SubmenuHeaderTemplate", "{x:Type MenuItem}"}));
    // Exactly one merged dictionary, so indexing [0] below is in range.
    ASSERT_EQ(theme->merged().size(), 1u);
    EXPECT_EQ(keys_of(theme->merged()[0]),
              (Texts{"BorderGapMaskConverter", "{x:Type Button}", "{x:Type Label}", "{x:Type GroupBox}",
                     "{x:Type CheckBox}", "RepeatButtonTransparent", "SliderThumbHorizontalBottom",
                     "SliderThumbHorizontalTop", "{x:Type Slider}", "{x:Type TextBox}", "ComboBoxToggleButton",
                     "{x:Type ComboBox}", "{x:Type ComboBoxItem}", "{x:Type TabControl}", "{x:Type TabItem}",
                     "ScrollBarLineButton", "ScrollBarThumb", "{x:Type ScrollBar}", "GridViewScrollViewer",
                     "{x:Type ListView}", "{x:Type ListViewItem}", "GridViewColumnHeaderGripper",
                     "{x:Type GridViewColumnHeader}", "GridViewColumnHeaderPadding", "{x:Type Hyperlink}"}));
    // The converters are the engine's own.
    EXPECT_TRUE(theme_resource("MenuScrollingVisibilityConverter").downcast_object<MenuScrollingVisibilityConverter>());
    // downcast_object gives non-null only when the stored object really is that converter type,
    // not merely some object.
    EXPECT_TRUE(theme_resource("BorderGapMaskConverter").downcast_object<BorderGapMaskConverter>());
}

TEST_F(BuiltinStyles, ATextThatDoesNotParseIsAFatalError) {
    std::vector<Diagnostic> diagnostics;
    EXPECT_FATAL_ERROR(
        builtin_styles::build_text("<ResourceDictionary", "built-in defaults", "Builtin/Defaults.xaml", diagnostics),
        "built-in defaults parse: Builtin/Defaults.xaml: unexpected end of the text, expected white space, '>' or "
        "\"/>\" in the start tag <ResourceDictionary> at line 1, column 20");
}

// One control built from markup as a view's root: the style it should get
// (its theme style, else the keyed style or template of the dictionaries),
// the type of its template's root and its named parts with their types.
struct Styled {
    const char* markup;
    const char* key;  // none: the theme style of the root's type; "T:key": a keyed template
    // Type name that the root element built from the control's template must have.
    const char* template_root;
    // Each entry is "name:Type"; parts_of gives back exactly this list when every part exists with
    // that type.
    Texts parts;
};

// "name:Type" of each part found in the control's own name scope, "name:-"
// for one that is missing.
Texts parts_of(const ElementPtr& control, const Texts& wanted) {
    // The name is the text before the first colon, e.g. "Glyph:Path" gives "Glyph". The result is
    // rebuilt from what lookup_name finds, so a found Path gives "Glyph:Path" again, while a
    // missing part gives "Glyph:-" and a part of another type shows its real type.
    Texts out;
    for (const std::string& part : wanted) {
        const std::string name = part.substr(0, part.find(':'));
        const ElementPtr found = Element::lookup_name(control, name);
        out.push_back(name + ":" + (found ? std::string(types::type_name(found->type_id())) : "-"));
    }
    return out;
}

// Rows with a null key expect the theme style of the root's own type. "T:" rows set Template
// through a StaticResource, and the other keyed rows set Style through one, with names of entries
// in the built-in dictionaries.
const Styled styled_controls[] = {
    {R"(<ContentControl %ns%>text</ContentControl>)", nullptr, "ContentPresenter", {}},
    {R"(<UserControl %ns%>text</UserControl>)", nullptr, "Border", {}},
    {R"(<Window %ns%>text</Window>)", nullptr, "Border", {}},
    {R"(<ItemsControl %ns%><s:String>a</s:String></ItemsControl>)", nullptr, "Border", {}},
    {R"(<ScrollViewer %ns%>text</ScrollViewer>)", nullptr, "Grid",
     {"PART_ScrollContentPresenter:ScrollContentPresenter", "PART_VerticalScrollBar:ScrollBar",
      "PART_HorizontalScrollBar:ScrollBar"}},
    {R"(<ToolTip %ns%>tip</ToolTip>)", nullptr, "Border", {"Border:Border"}},
    {R"(<ContextMenu %ns%><MenuItem Header="Open"/></ContextMenu>)", nullptr, "SystemDropShadowChrome",
     {"Shdw:SystemDropShadowChrome", "ContextMenuBorder:Border", "ContextMenuScrollViewer:ScrollViewer",
      "ItemsPresenter:ItemsPresenter"}},
    {R"(<Separator %ns%/>)", nullptr, "Border", {}},
    {R"(<MenuItem %ns% Header="Open"/>)", nullptr, "Border",
     {"templateRoot:Border", "Icon:ContentPresenter", "GlyphPanel:Border", "Glyph:Path",
      "menuHeaderContainer:ContentPresenter", "menuGestureText:TextBlock"}},
    {R"(<MenuItem %ns% Header="File"><MenuItem Header="Open"/></MenuItem>)", nullptr, "Border",
     {"templateRoot:Border", "Icon:ContentPresenter", "GlyphPanel:Border", "Glyph:Path", "RightArrow:Path",
      "PART_Popup:Popup", "SubMenuBorder:Border", "SubMenuScrollViewer:ScrollViewer", "ItemsPresenter:ItemsPresenter"}},
    {R"(<Button %ns%>OK</Button>)", nullptr, "Border", {"border:Border", "contentPresenter:ContentPresenter"}},
    {R"(<Label %ns%>Name</Label>)", nullptr, "Border", {}},
    {R"(<GroupBox %ns% Header="Group">text</GroupBox>)", nullptr, "Grid", {"Header:Border"}},
    {R"(<CheckBox %ns%>Check</CheckBox>)", nullptr, "Grid",
     {"templateRoot:Grid", "checkBoxBorder:Border", "markGrid:Grid", "optionMark:Path",
      "indeterminateMark:Rectangle", "contentPresenter:ContentPresenter"}},
    {R"(<Slider %ns%/>)", nullptr, "Border",
     {"border:Border", "TopTick:TickBar", "BottomTick:TickBar", "TrackBackground:Border",
      "PART_SelectionRange:Rectangle", "PART_Track:Track", "Thumb:Thumb"}},
    {R"(<TextBox %ns% Text="abc"/>)", nullptr, "Border", {"border:Border", "PART_ContentHost:ScrollViewer"}},
    {R"(<ComboBox %ns%><s:String>a</s:String></ComboBox>)", nullptr, "Grid",
     {"templateRoot:Grid", "PART_Popup:Popup", "shadow:SystemDropShadowChrome", "DropDownBorder:Border",
      "DropDownScrollViewer:ScrollViewer", "grid:Grid", "ItemsPresenter:ItemsPresenter",
      "toggleButton:ToggleButton", "contentPresenter:ContentPresenter"}},
    {R"(<ComboBoxItem %ns%>a</ComboBoxItem>)", nullptr, "Border", {"Bd:Border"}},
    {R"(<TabControl %ns%><TabItem Header="One">first</TabItem></TabControl>)", nullptr, "Grid",
     {"templateRoot:Grid", "HeaderPanel:TabPanel", "ContentPanel:Border",
      "PART_SelectedContentHost:ContentPresenter"}},
    {R"(<TabItem %ns% Header="One">first</TabItem>)", nullptr, "Grid",
     {"templateRoot:Grid", "mainBorder:Border", "innerBorder:Border", "contentPresenter:ContentPresenter"}},
    {R"(<ScrollBar %ns%/>)", nullptr, "Grid",
     {"Bg:Grid", "PART_LineUpButton:RepeatButton", "ArrowTop:Path", "PART_Track:Track",
      "PART_LineDownButton:RepeatButton", "ArrowBottom:Path"}},
    {R"(<ScrollBar %ns% Orientation="Horizontal"/>)", nullptr, "Grid",
     {"Bg:Grid", "PART_LineLeftButton:RepeatButton", "ArrowLeft:Path", "PART_Track:Track",
      "PART_LineRightButton:RepeatButton", "ArrowRight:Path"}},
    {R"(<ListView %ns%><ListViewItem>a</ListViewItem></ListView>)", nullptr, "Border", {"Bd:Border"}},
    {R"(<ListViewItem %ns%>a</ListViewItem>)", nullptr, "Border",
     {"InnerBorder:Border", "UpperHighlight:Rectangle"}},
    {R"(<GridViewColumnHeader %ns%>Name</GridViewColumnHeader>)", nullptr, "Grid",
     {"HeaderBorder:Border", "UpperHighlight:Rectangle", "HeaderContent:ContentPresenter",
      "HeaderHoverBorder:Border", "HeaderPressBorder:Border", "PART_HeaderGripper:Thumb"}},
    // The keyed styles and templates, as the templates above use them.
    {R"(<RepeatButton %ns% Style="{StaticResource MenuScrollButton}"/>)", "MenuScrollButton", "Border",
     {"templateRoot:Border"}},
    {R"(<ScrollViewer %ns% Style="{StaticResource MenuScrollViewer}">text</ScrollViewer>)", "MenuScrollViewer",
     "Grid", {"PART_MenuScrollUp:RepeatButton", "PART_MenuScrollDown:RepeatButton"}},
    {R"(<RepeatButton %ns% Style="{StaticResource RepeatButtonTransparent}"/>)", "RepeatButtonTransparent",
     "Rectangle", {}},
    {R"(<Thumb %ns% Template="{StaticResource SliderThumbHorizontalBottom}"/>)", "T:SliderThumbHorizontalBottom",
     "Grid", {"grip:Path"}},
    {R"(<Thumb %ns% Template="{StaticResource SliderThumbHorizontalTop}"/>)", "T:SliderThumbHorizontalTop", "Grid",
     {"grip:Path"}},
    {R"(<ToggleButton %ns% Style="{StaticResource ComboBoxToggleButton}"/>)", "ComboBoxToggleButton", "Border",
     {"templateRoot:Border", "splitBorder:Border", "Arrow:Path"}},
    {R"(<RepeatButton %ns% Style="{StaticResource ScrollBarLineButton}"/>)", "ScrollBarLineButton", "Border",
     {"border:Border", "contentPresenter:ContentPresenter"}},
    {R"(<Thumb %ns% Style="{StaticResource ScrollBarThumb}"/>)", "ScrollBarThumb", "Rectangle",
     {"rectangle:Rectangle"}},
    {R"(<ScrollViewer %ns% Style="{StaticResource GridViewScrollViewer}">text</ScrollViewer>)", "GridViewScrollViewer",
     "Grid",
     {"PART_ScrollContentPresenter:ScrollContentPresenter", "PART_HorizontalScrollBar:ScrollBar",
      "PART_VerticalScrollBar:ScrollBar"}},
    {R"(<Thumb %ns% Style="{StaticResource GridViewColumnHeaderGripper}"/>)", "GridViewColumnHeaderGripper", "Border",
     {}},
    {R"(<GridViewColumnHeader %ns% Template="{StaticResource GridViewColumnHeaderPadding}"/>)",
     "T:GridViewColumnHeaderPadding", "Border", {"HeaderBorder:Border"}},
};

// For each row: the right style or template record is attached, the applied template is the
// control's effective Template, the template root has the expected type, every named part is
// present with its type, and no diagnostic is raised.
TEST_F(BuiltinStyles, EveryStyledControlGetsItsStyleTemplateAndParts) {
    for (const Styled& row : styled_controls) {
        SCOPED_TRACE(row.markup);
        const ElementPtr control = view(row.markup);
        ASSERT_TRUE(control);
        // A null key becomes an empty string so the three cases below can branch on text.
        const std::string key = row.key ? row.key : "";
        // Fetched before branching but only required in the theme-style case; keyed rows may or
        // may not carry one.
        const auto theme_state = Element::attachment<ThemeStyleState>(control);
        if (key.empty()) {
            // The theme style of the control's own type, whose template it shows.
            const auto style = theme_style_of(types::type_name(control->type_id()));
            ASSERT_TRUE(style);
            ASSERT_TRUE(theme_state);
            // Pointer equality: the control must hold the very record from the theme, not an equal
            // copy.
            EXPECT_EQ(theme_state->style.get(), style);
        } else if (key.starts_with("T:")) {
            // substr(2) drops the prefix, e.g. "T:SliderThumbHorizontalTop" becomes
            // "SliderThumbHorizontalTop". These rows set Template directly, so no style state is
            // checked.
            EXPECT_EQ(applied_template(control), theme_resource(key.substr(2)).shared_template());
        } else {
            // Style-property rows record their style in a StyleState, not a ThemeStyleState.
            const auto state = Element::attachment<StyleState>(control);
            ASSERT_TRUE(state);
            EXPECT_EQ(state->style.get(), theme_resource(key).shared_style());
        }
        const auto applied = applied_template(control);
        ASSERT_TRUE(applied);
        // Whatever path chose it, the applied template must equal the effective value of the
        // Template property.
        EXPECT_EQ(applied, Element::get_value(control, ids().control_template).shared_template());
        const ElementPtr root = template_root(control);
        ASSERT_TRUE(root);
        EXPECT_EQ(types::type_name(root->type_id()), row.template_root);
        // Comparing the whole list reports every missing or mistyped part of the row at once.
        EXPECT_EQ(parts_of(control, row.parts), row.parts);
        // Taken per row, so a diagnostic is blamed on the control that raised it.
        EXPECT_EQ(taken_diagnostics(), Texts{});
    }
    // After all rows, building these controls must also have left no diagnostic inside the theme
    // dictionaries themselves.
    EXPECT_EQ(displays(ResourceDictionary::collect_diagnostics(resources::theme_resources())), Texts{});
}

// Alpha first, then red, green and blue, each as two upper-case hex digits: a=255, r=g=b=0x70
// gives "#FF707070", the notation used in the expectations.
std::string color_text(const Color& c) { return fmt::format("#{:02X}{:02X}{:02X}{:02X}", c.a, c.r, c.g, c.b); }

// A value as these tests compare it: a solid brush as its colour, a linear
// gradient as its stops ("a@0 b@1"), an enum member by its name, anything
// else by its display text.
std::string value_text(const Value& value) {
    // Solid brushes and linear gradients are reduced to colours; any other brush kind collapses to
    // "other brush", which no expectation uses.
    if (const Brush* brush = value.as_brush()) {
        if (const auto* solid = std::get_if<SolidBrush>(&brush->data)) return color_text(solid->color);
        if (const auto* linear = std::get_if<LinearGradientBrush>(&brush->data)) {
            std::string out;
            for (const GradientStop& stop : linear->stops)
                out += fmt::format("{}{}@{}", out.empty() ? "" : " ", color_text(stop.color), stop.offset);
            return out;
        }
        return "other brush";
    }
    // Left, top, right, bottom: a margin of 0,0,5,5 prints as "0,0,5,5".
    if (const auto t = value.as_thickness()) return fmt::format("{},{},{},{}", t->left, t->top, t->right, t->bottom);
    const std::string text = value.display();
    // An enum's display such as "Visibility.Hidden" is cut after the first dot to "Hidden". Text
    // with no dot stays whole, because npos + 1 wraps to 0.
    return value.is(ValueKind::Enum) ? text.substr(text.find('.') + 1) : text;
}

std::string value_of(const ElementPtr& e, std::string_view owner, std::string_view property) {
    // The property is found by owner type and name, and get_value gives its effective value,
    // whichever layer supplied it.
    return value_text(Element::get_value(e, prop(owner, property)));
}

// The effective value of a named part's property; "-" without the part.
std::string part_value(const ElementPtr& control, std::string_view part, std::string_view owner,
                       std::string_view property) {
    // Looks the part up in the control's name scope; "-" keeps a missing part visible in the
    // comparison instead of failing on null.
    const ElementPtr found = Element::lookup_name(control, part);
    return found ? value_of(found, owner, property) : "-";
}

// A system brush ("SystemColors.GrayTextBrush"), which the dictionaries'
// DynamicResource references to its key give.
std::string system_brush(std::string_view name) { return value_text(statics::resolve_static(name).value_or(Value())); }

// A MenuItem's style trigger on HasItems swaps SubmenuItemTemplate for SubmenuHeaderTemplate when
// items arrive and back when they leave. Two rounds show the swap still works after coming back
// once.
TEST_F(BuiltinStyles, AMenuItemSwitchesTemplatesAsItsItemsComeAndGo) {
    const ElementPtr item = view(R"(<MenuItem %ns% Header="File"/>)");
    const auto item_template = theme_resource("SubmenuItemTemplate").shared_template();
    const auto header_template = theme_resource("SubmenuHeaderTemplate").shared_template();
    ASSERT_TRUE(item_template && header_template);
    EXPECT_EQ(applied_template(item), item_template);
    // The plain item template has a header presenter but no popup.
    EXPECT_EQ(parts_of(item, {"menuHeaderContainer", "PART_Popup"}),
              (Texts{"menuHeaderContainer:ContentPresenter", "PART_Popup:-"}));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Items come: the style trigger on HasItems gives the submenu header,
        // whose popup holds one menu item per item.
        Element::set_value(item, ids().items_control_items_source, layer::local, strings({"Open", "Save"}));
        EXPECT_EQ(applied_template(item), header_template);
        EXPECT_EQ(parts_of(item, {"RightArrow", "PART_Popup", "menuHeaderContainer"}),
                  (Texts{"RightArrow:Path", "PART_Popup:Popup", "menuHeaderContainer:-"}));
        // The popup of the header template generates one MenuItem container per string, each
        // showing the plain item template.
        const ElementList containers = containers_of(item);
        ASSERT_EQ(type_names(containers), "MenuItem,MenuItem");
        EXPECT_EQ(applied_template(containers[0]), item_template);
        // The second container's header is the second string, so items map to containers in order.
        EXPECT_EQ(value_of(containers[1], "HeaderedItemsControl", "Header"), "Save");

        // They go: the setter's template comes back, the very same record.
        Element::clear_value(item, ids().items_control_items_source, layer::local);
        run_dispatcher();  // lets go of the popup of the former template
        // The same template record as before the items came, not a rebuilt copy.
        EXPECT_EQ(applied_template(item), item_template);
        EXPECT_EQ(parts_of(item, {"menuHeaderContainer", "PART_Popup"}),
                  (Texts{"menuHeaderContainer:ContentPresenter", "PART_Popup:-"}));
    }
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// With IsChecked true the glyph panel shows and the icon presenter collapses; disabling the item
// turns the glyph grey.
TEST_F(BuiltinStyles, AMenuItemShowsItsCheckMarkAndGreysOutWhenDisabled) {
    const ElementPtr item = view(R"(<MenuItem %ns% Header="Lock" IsChecked="True"/>)");
    EXPECT_EQ(part_value(item, "GlyphPanel", "UIElement", "Visibility"), "Visible");
    EXPECT_EQ(part_value(item, "Icon", "UIElement", "Visibility"), "Collapsed");
    // Disabled at the local layer; the grey comes from the style's triggers, not from the test.
    Element::set_value(item, ids().ui_element_is_enabled, layer::local, Value::boolean(false));
    EXPECT_EQ(part_value(item, "Glyph", "Shape", "Fill"), "#FF707070");
    // The header's text inherits the grey through the template's root.
    const ElementPtr header = Element::lookup_name(item, "menuHeaderContainer");
    ASSERT_TRUE(header);
    // The string header is shown through a TextBlock inside the header presenter, which is where
    // the inherited grey lands.
    const ElementPtr text = first_of(header, "TextBlock");
    ASSERT_TRUE(text);
    EXPECT_EQ(value_of(text, "TextElement", "Foreground"), "#FF707070");
}

// Adds the grid, track and scroll layout rules to whatever hooks were installed before, for tests
// that need real layout passes.
class BuiltinStylesLaidOut : public BuiltinStyles {
protected:
    void SetUp() override {
        BuiltinStyles::SetUp();
        // A copy of the hooks as they were, so TearDown can put them back and later tests do not
        // see these rules.
        saved_layout_ = layout::hooks();
        layout::Hooks hooks = saved_layout_;
        layout::install_grid_rules(hooks);
        layout::install_track_rules(hooks);
        layout::install_scroll_rules(hooks);
        layout::set_hooks(hooks);
    }
    void TearDown() override {
        // Restored before the base TearDown, the reverse of the order used in SetUp.
        layout::set_hooks(saved_layout_);
        BuiltinStyles::TearDown();
    }

private:
    layout::Hooks saved_layout_;
};

// Minimum and Maximum both 0 leave nothing to scroll; after layout the track is hidden at the
// current-value layer and shown again when the range grows.
TEST_F(BuiltinStylesLaidOut, AScrollBarWithNothingToScrollHidesItsTrackUntilThereIsAgain) {
    const ElementPtr bar = view(R"(<ScrollBar %ns% Minimum="0" Maximum="0" ViewportSize="50" Height="200"/>)");
    const ElementPtr track = Element::lookup_name(bar, "PART_Track");
    ASSERT_TRUE(track);
    const PropertyId visibility = ids().ui_element_visibility;
    layout::update_layout(bar, 17, 200);
    // at_layer reads only the current-value layer, so this checks who hid the track, not just the
    // effective value.
    EXPECT_EQ(at_layer(track, visibility, layer::current), "Visibility.Hidden");
    // The controls arrange the track again when the range changes.
    Element::set_value(bar, prop("RangeBase", "Maximum"), layer::local, Value::number(100));
    // The track is marked for arrange so that the next layout pass reaches it and re-evaluates its
    // visibility.
    Element::invalidate_arrange(track);
    layout::update_layout(bar, 17, 200);
    // "none": nothing is left at the current layer, so the effective value falls back to Visible.
    EXPECT_EQ(at_layer(track, visibility, layer::current), "none");
    EXPECT_EQ(value_of(track, "UIElement", "Visibility"), "Visible");
    Element::set_value(bar, prop("RangeBase", "Maximum"), layer::local, Value::number(0));
    Element::invalidate_arrange(track);
    layout::update_layout(bar, 17, 200);
    EXPECT_EQ(at_layer(track, visibility, layer::current), "Visibility.Hidden");

    // Disabled, the arrows grey out; enabled again, they come back.
    Element::set_value(bar, ids().ui_element_is_enabled, layer::current, Value::boolean(false));
    EXPECT_EQ(part_value(bar, "ArrowTop", "Shape", "Fill"), "#FFBFBFBF");
    EXPECT_EQ(part_value(bar, "ArrowBottom", "Shape", "Fill"), "#FFBFBFBF");
    Element::clear_value(bar, ids().ui_element_is_enabled, layer::current);
    EXPECT_EQ(part_value(bar, "ArrowTop", "Shape", "Fill"), "#FF606060");
    EXPECT_EQ(part_value(bar, "ArrowBottom", "Shape", "Fill"), "#FF606060");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// The combo box template's drop-down parts, the deferred containers inside its popup, and how the
// popup, toggle and shadow follow the combo box's properties.
TEST_F(BuiltinStyles, AComboBoxHasItsDropDownParts) {
    const ElementPtr combo = view(R"(<ComboBox %ns%/>)");
    const ElementPtr popup = Element::lookup_name(combo, "PART_Popup");
    ASSERT_TRUE(popup);
    // The drop-down: a shadow, a border and a scroll viewer around the items.
    const ElementPtr shadow = Element::lookup_name(combo, "shadow");
    const ElementPtr presenter = Element::lookup_name(combo, "ItemsPresenter");
    ASSERT_TRUE(shadow && presenter);
    // The popup's Child is the shadow element itself, so the shadow is the outermost part of the
    // drop-down.
    EXPECT_EQ(Element::get_value(popup, prop("Popup", "Child")).as_element(), shadow);
    EXPECT_EQ(parts_of(combo, {"DropDownBorder", "DropDownScrollViewer", "grid"}),
              (Texts{"DropDownBorder:Border", "DropDownScrollViewer:ScrollViewer", "grid:Grid"}));
    // Without items the drop-down keeps a height of its own.
    EXPECT_EQ(part_value(combo, "DropDownBorder", "FrameworkElement", "Height"), "95");

    // The items go into the presenter inside the popup, each with its own
    // template, once they are asked for: the closed drop-down waits.
    Element::set_value(combo, ids().items_control_items_source, layer::local, strings({"Left", "Right"}));
    // Once there are items the fixed height goes away; NaN is the unset automatic height.
    EXPECT_EQ(part_value(combo, "DropDownBorder", "FrameworkElement", "Height"), "NaN");
    // Setting items builds no containers yet; they appear only after build_deferred_containers is
    // called.
    EXPECT_EQ(containers_of(combo).size(), 0u);
    apply::build_deferred_containers(combo);
    const ElementList containers = containers_of(combo);
    ASSERT_EQ(type_names(containers), "ComboBoxItem,ComboBoxItem");
    const auto generated = Element::attachment<GeneratedItems>(combo);
    ASSERT_TRUE(generated);
    // The generated host sits directly under the template's ItemsPresenter inside the popup.
    EXPECT_EQ(Element::parent(generated->host.get()), presenter);
    EXPECT_EQ(parts_of(containers[1], {"Bd"}), Texts{"Bd:Border"});

    // The popup and the toggle button follow IsDropDownOpen.
    const ElementPtr toggle = Element::lookup_name(combo, "toggleButton");
    ASSERT_TRUE(toggle);
    // IsDropDownOpen set locally drives both the popup's IsOpen and the toggle's IsChecked.
    Element::set_value(combo, prop("ComboBox", "IsDropDownOpen"), layer::local, Value::boolean(true));
    EXPECT_EQ(value_of(popup, "Popup", "IsOpen"), "true");
    EXPECT_EQ(value_of(toggle, "ToggleButton", "IsChecked"), "true");
    Element::set_value(combo, prop("ComboBox", "IsDropDownOpen"), layer::local, Value::boolean(false));
    EXPECT_EQ(value_of(popup, "Popup", "IsOpen"), "false");

    // A popup that can show a shadow makes room for it.
    EXPECT_EQ(value_of(shadow, "SystemDropShadowChrome", "Color"), "#00FFFFFF");
    // HasDropShadow is set at the current layer; the shadow's margin makes room for it and its
    // colour becomes visible.
    Element::set_value(popup, prop("Popup", "HasDropShadow"), layer::current, Value::boolean(true));
    EXPECT_EQ(value_of(shadow, "FrameworkElement", "Margin"), "0,0,5,5");
    EXPECT_EQ(value_of(shadow, "SystemDropShadowChrome", "Color"), "#71000000");
    // Work queued by these changes runs before the last diagnostics check, so anything it reports
    // is caught too.
    run_dispatcher();
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// A Hyperlink inside a TextBlock gets its theme style: underline, hot-track colour and a hand
// cursor, all following the text block's IsEnabled.
TEST_F(BuiltinStyles, AHyperlinkIsUnderlinedAndFollowsItsTextBlocksIsEnabled) {
    const ElementPtr text = view(R"(<TextBlock %ns%>Go <Hyperlink x:Name="link">there</Hyperlink></TextBlock>)");
    const ElementPtr link = Element::lookup_name(text, "link");
    ASSERT_TRUE(link);
    // A content element inside text, not a control, still receives a ThemeStyleState with the
    // theme's Hyperlink style.
    const auto state = Element::attachment<ThemeStyleState>(link);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->style.get(), theme_style_of("Hyperlink"));
    EXPECT_EQ(value_of(link, "Inline", "TextDecorations"), "Underline");
    // Expected colours come from the system brushes at run time, so the test does not depend on
    // their concrete values.
    EXPECT_EQ(value_of(link, "TextElement", "Foreground"), system_brush("SystemColors.HotTrackBrush"));
    EXPECT_EQ(value_of(link, "FrameworkElement", "Cursor"), "Hand");
    // IsEnabled and Cursor of a hyperlink are those of the elements, so a
    // disabled text block disables its links.
    Element::set_value(text, ids().ui_element_is_enabled, layer::local, Value::boolean(false));
    // The link itself is never touched; its IsEnabled follows the text block's.
    EXPECT_EQ(value_of(link, "UIElement", "IsEnabled"), "false");
    EXPECT_EQ(value_of(link, "TextElement", "Foreground"), system_brush("SystemColors.GrayTextBrush"));
    EXPECT_EQ(value_of(link, "FrameworkElement", "Cursor"), "Null");
    Element::set_value(text, ids().ui_element_is_enabled, layer::local, Value::boolean(true));
    EXPECT_EQ(value_of(link, "TextElement", "Foreground"), system_brush("SystemColors.HotTrackBrush"));
    EXPECT_EQ(value_of(link, "FrameworkElement", "Cursor"), "Hand");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// A look the dictionaries give: the control's markup, a change made the
// way input, focus or the controls make it (at the current-value layer),
// and a part's (or, without a part, the control's) property afterwards.
struct Look {
    const char* markup;
    const char* changed;  // "Owner.Property=value", or none
    const char* part;     // none: the control
    const char* property; // Owner.Property
    // Written as value_text prints it; a "SystemColors." prefix means the resolved system brush.
    const char* expected;
};

// Each row: build the markup, optionally set one Boolean at the current layer, then read one
// property of a named part or of the control.
const Look looks[] = {
    // Buttons: hot, pressed and disabled colours; a default button.
    {R"(<Button %ns%>OK</Button>)", nullptr, "border", "Border.Background", "#FFDDDDDD"},
    {R"(<Button %ns%>OK</Button>)", "UIElement.IsMouseOver=True", "border", "Border.Background", "#FFBEE6FD"},
    {R"(<Button %ns%>OK</Button>)", "UIElement.IsMouseOver=True", "border", "Border.BorderBrush", "#FF3C7FB1"},
    {R"(<Button %ns%>OK</Button>)", "ButtonBase.IsPressed=True", "border", "Border.Background", "#FFC4E5F6"},
    {R"(<Button %ns%>OK</Button>)", "ButtonBase.IsPressed=True", "border", "Border.BorderBrush", "#FF2C628B"},
    {R"(<Button %ns%>OK</Button>)", "UIElement.IsEnabled=False", "border", "Border.Background", "#FFF4F4F4"},
    {R"(<Button %ns%>OK</Button>)", "UIElement.IsEnabled=False", "border", "Border.BorderBrush", "#FFADB2B5"},
    {R"(<Button %ns%>OK</Button>)", "UIElement.IsEnabled=False", nullptr, "TextElement.Foreground", "#FF838383"},
    {R"(<Button %ns%>OK</Button>)", "Button.IsDefaulted=True", "border", "Border.BorderBrush",
     "SystemColors.HighlightBrush"},
    // A check box: checked, unchecked and indeterminate marks; its content moves off the box.
    {R"(<CheckBox %ns% IsChecked="True">Check</CheckBox>)", nullptr, "optionMark", "UIElement.Opacity", "1"},
    {R"(<CheckBox %ns% IsChecked="False">Check</CheckBox>)", nullptr, "optionMark", "UIElement.Opacity", "0"},
    {R"(<CheckBox %ns% IsChecked="{x:Null}">Check</CheckBox>)", nullptr, "optionMark", "UIElement.Opacity", "0"},
    {R"(<CheckBox %ns% IsChecked="{x:Null}">Check</CheckBox>)", nullptr, "indeterminateMark", "UIElement.Opacity", "1"},
    {R"(<CheckBox %ns%>Check</CheckBox>)", nullptr, nullptr, "Control.Padding", "4,-1,0,0"},
    // A slider with ticks at the top takes the thumb that points up.
    {R"(<Slider %ns% TickPlacement="TopLeft"/>)", nullptr, "TopTick", "UIElement.Visibility", "Visible"},
    {R"(<Slider %ns% TickPlacement="TopLeft"/>)", nullptr, "TrackBackground", "FrameworkElement.Margin", "5,2,5,0"},
    {R"(<Slider %ns%/>)", nullptr, "TopTick", "UIElement.Visibility", "Collapsed"},
    // A selected tab is raised and enlarged.
    {R"(<TabItem %ns% Header="One" IsSelected="True"/>)", nullptr, nullptr, "Panel.ZIndex", "1"},
    {R"(<TabItem %ns% Header="One" IsSelected="True"/>)", nullptr, nullptr, "FrameworkElement.Margin", "-2,-2,-2,0"},
    {R"(<TabItem %ns% Header="One" IsSelected="True"/>)", nullptr, "innerBorder", "UIElement.Opacity", "1"},
    {R"(<TabItem %ns% Header="One"/>)", nullptr, nullptr, "Panel.ZIndex", "0"},
    // A context menu casts its shadow.
    {R"(<ContextMenu %ns%/>)", nullptr, "Shdw", "FrameworkElement.Margin", "0,0,5,5"},
    {R"(<ContextMenu %ns%/>)", nullptr, "Shdw", "SystemDropShadowChrome.Color", "#71000000"},
    {R"(<ContextMenu %ns% HasDropShadow="False"/>)", nullptr, "Shdw", "SystemDropShadowChrome.Color", "#00FFFFFF"},
    // A horizontal scroll bar takes the height of the system's.
    {R"(<ScrollBar %ns% Orientation="Horizontal"/>)", nullptr, nullptr, "FrameworkElement.Width", "NaN"},
    {R"(<ScrollBar %ns% Orientation="Horizontal"/>)", nullptr, nullptr, "Control.BorderThickness", "0,1,0,1"},
    // A tooltip's default look.
    {R"(<ToolTip %ns%>tip</ToolTip>)", nullptr, "Border", "Border.Background", "#FFF1F2F7"},
    // A list view item that is selected in a list without focus greys out.
    {R"(<ListViewItem %ns% IsSelected="True">a</ListViewItem>)", nullptr, nullptr, "Control.Background",
     "#FFEEEDED@0 #FFDDDDDD@1"},
    {R"(<ListViewItem %ns% IsSelected="True">a</ListViewItem>)", "Selector.IsSelectionActive=True", nullptr,
     "Control.Background", "#FFD9F4FF@0 #FF9BDDFB@1"},
    // A column header without a height of its own is at least 20 high.
    {R"(<GridViewColumnHeader %ns%>Name</GridViewColumnHeader>)", nullptr, nullptr, "FrameworkElement.MinHeight", "20"},
    {R"(<GridViewColumnHeader %ns% Height="30">Name</GridViewColumnHeader>)", nullptr, nullptr,
     "FrameworkElement.MinHeight", "0"},
    // A disabled combo box item and a disabled tab control grey their text.
    {R"(<ComboBoxItem %ns% IsEnabled="False">a</ComboBoxItem>)", nullptr, "Bd", "TextElement.Foreground",
     "SystemColors.GrayTextBrush"},
    {R"(<TabControl %ns% IsEnabled="False"/>)", nullptr, "templateRoot", "TextElement.Foreground",
     "SystemColors.GrayTextBrush"},
};

// Splits at the first dot: "Border.Background" gives prop("Border", "Background").
PropertyId property_named(std::string_view text) {
    const std::size_t dot = text.find('.');
    return prop(text.substr(0, dot), text.substr(dot + 1));
}

// Runs every row of the looks table on a fresh control and compares the value's text with the
// expected text.
TEST_F(BuiltinStyles, TheTriggersGiveTheControlsTheirLooks) {
    for (const Look& look : looks) {
        SCOPED_TRACE(fmt::format("{} {}", look.markup, look.changed ? look.changed : ""));
        const ElementPtr control = view(look.markup);
        // The change is always a Boolean: "True" gives true and any other text gives false, e.g.
        // "UIElement.IsEnabled=False".
        if (look.changed) {
            const std::string_view change = look.changed;
            const std::size_t eq = change.find('=');
            const PropertyId property = property_named(change.substr(0, eq));
            // Set at the current-value layer, as input and focus would set it, so local values in
            // the markup are not overridden.
            Element::set_value(control, property, layer::current,
                               Value::boolean(change.substr(eq + 1) == "True"));
        }
        // Without a part the control itself is read; a part name that is not found fails the row
        // here.
        const ElementPtr target = look.part ? Element::lookup_name(control, look.part) : control;
        ASSERT_TRUE(target);
        // Expectations naming a system brush are resolved through the statics, so both sides are
        // in value_text form.
        const std::string expected = std::string_view(look.expected).starts_with("SystemColors.")
                                         ? system_brush(look.expected)
                                         : look.expected;
        EXPECT_EQ(value_text(Element::get_value(target, property_named(look.property))), expected);
        // Per row, so a diagnostic is blamed on the look that raised it.
        EXPECT_EQ(taken_diagnostics(), Texts{});
    }
}

}  // namespace
