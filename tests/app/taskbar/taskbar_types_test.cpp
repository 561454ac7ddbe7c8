// The two element types the taskbar's view and the themes use: their
// places in the type tree and their properties with defaults.

#include <gtest/gtest.h>

#include <string_view>

#include "app/presentation/app_types.h"
#include "xaml/tree/tree.h"
#include "xaml/types/types.h"

namespace {

// Registers the application's types and checks where they sit in the type tree: the app-bar window
// type must be a Window subtype, and the taskbar type must derive directly from it. Each row of a
// table names a property, which must be found on the taskbar type and declared by the named owner,
// with the expected value type and default text. A newly created taskbar element is then read to
// show that those defaults are the values it starts with.
struct PropertyCase {
    std::string_view type;
    std::string_view name;
    xaml::PropertyType value_type;
    std::string_view default_text;
};

// Enum-valued properties carry a property type derived from their enum, so the table rows can
// compare it with what the registry reports.
constexpr xaml::PropertyType enum_type(xaml::EnumType type) { return xaml::enum_property_type(type); }

// The AppBarWindow rows are looked up through the taskbar type too, which only works because the
// taskbar type inherits them; an empty default text stands for a property with no textual default.
constexpr PropertyCase property_cases[] = {
    {"Orlinder.AppBar.AppBarWindow", "Orientation", enum_type(xaml::EnumType::Orientation), "Horizontal"},
    {"Orlinder.AppBar.AppBarWindow", "AppBarEdge", enum_type(xaml::EnumType::AppBarEdge), "Bottom"},
    {"Orlinder.AppBar.AppBarWindow", "AppBarMode", enum_type(xaml::EnumType::AppBarMode), "Normal"},
    {"Orlinder.AppBar.AppBarWindow", "DpiScale", xaml::PropertyType::Double, "1"},
    {"Orlinder.AppBar.AppBarWindow", "AllowAutoHide", xaml::PropertyType::Bool, "False"},
    {"Orlinder.AppBar.AppBarWindow", "AutoHideElement", xaml::PropertyType::Element, ""},
    {"Tallowin.Taskbar", "HasMaximizedWindow", xaml::PropertyType::Bool, "False"},
    {"Tallowin.Taskbar", "IsLocked", xaml::PropertyType::Bool, "False"},
    {"Tallowin.Taskbar", "IsScaled", xaml::PropertyType::Bool, "False"},
    {"Tallowin.Taskbar", "Rows", xaml::PropertyType::Int, "1"},
    {"Tallowin.Taskbar", "DesiredRowHeight", xaml::PropertyType::Double, "0"},
};

TEST(TaskbarTypes, DeclaredOnTheirTypesWithDefaults) {
    app_types::register_all();
    const auto appbar = types::find_type("Orlinder.AppBar.AppBarWindow");
    const auto taskbar = types::find_type("Tallowin.Taskbar");
    ASSERT_TRUE(appbar && taskbar);
    // The app-bar window is checked only as some kind of Window, but the taskbar must have it as
    // its immediate base.
    EXPECT_TRUE(types::is_subtype_named(*appbar, "Window"));
    EXPECT_EQ(types::base_type(*taskbar), appbar);

    for (const PropertyCase& c : property_cases) {
        SCOPED_TRACE(c.name);
        const auto owner = types::find_type(c.type);
        // The owner must exist on its own, so the owner comparison below checks a real type id.
        ASSERT_TRUE(owner);
        // Looked up on the taskbar type: the window's properties are inherited.
        const auto member = types::find_member(*taskbar, c.name);
        ASSERT_TRUE(member && member->is_property());
        // The owner check shows each property is declared once on its own type rather than copied
        // onto the derived one.
        EXPECT_EQ(types::property_owner(member->property), *owner);
        EXPECT_EQ(types::property_type(member->property), c.value_type);
        EXPECT_EQ(types::property_default_text(member->property), c.default_text);
    }

    // A taskbar root starts from those defaults.
    const xaml::ElementPtr root = xaml::Element::create_by_type_name("Tallowin.Taskbar");
    const auto rows = types::find_member(root->type_id(), "Rows");
    EXPECT_EQ(xaml::Element::get_value(root, rows->property), xaml::Value::int32(1));
    const auto edge = types::find_member(root->type_id(), "AppBarEdge");
    // Member 3 of AppBarEdge is the value behind the "Bottom" default text checked in the table.
    EXPECT_EQ(xaml::Element::get_value(root, edge->property), xaml::Value::enumeration(xaml::EnumType::AppBarEdge, 3));
}

}  // namespace
