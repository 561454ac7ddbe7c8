// The UI thread's XAML vocabulary (types, statics, the formatter hook, the
// default font, the engine's own look) and the view catalogue (parsed once
// per thread, exact names, diagnostics logged once).

#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "app/presentation/clock_format.h"
#include "app/presentation/settings_bridge.h"
#include "shell/settings_scope.h"
#include "support/fatal_trap.h"
#include "support/log_capture.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/binding_source.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace {

using xaml::Value;

// Fixture for the app-type tests. Each test starts with the program's types registered. Each test
// ends with the view table set back to the executable's embedded views, so a fixture table swapped
// in by one test does not carry over to the next. The settings scope member is held for the whole
// test.
class AppTypesTest : public testing::Test {
public:
    // register_all runs before every test. The second call inside ProgramTypesAndSettingsBindings
    // shows that a repeated call adds no type.
    void SetUp() override { app_types::register_all(); }
    // Tests that call set_view_table with fixture_views rely on this reset instead of restoring
    // the table themselves.
    void TearDown() override { app_types::set_view_table(app_types::embedded_views()); }

    // Parses the markup, creates an element of the parsed root's type, and applies the parsed node
    // tree to it. A parse failure fails the test and returns null. A diagnostic fails the test but
    // the element is still built and returned.
    static xaml::ElementPtr build(std::string_view text) {
        auto parsed = node::parse_xaml(text);
        // The streamed message is evaluated only when the expectation fails, and the ternary keeps
        // error() from being read on a successful parse.
        EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
        if (!parsed) return nullptr;
        // front() is reached only when the expectation fails, which means the diagnostics list is
        // non-empty at that point.
        EXPECT_TRUE(parsed->diagnostics.empty()) << parsed->diagnostics.front().display();
        const xaml::ElementPtr root = xaml::Element::create(parsed->root->type);
        xaml::Element::apply_markup(root, parsed->root, nullptr);
        return root;
    }
    // Looks the member up by name on the element's own type and reads its effective value. An
    // unknown name or a non-property member fails the test and yields an empty Value, so the
    // caller's comparison fails instead of dereferencing nothing.
    static Value property(const xaml::ElementPtr& element, std::string_view name) {
        const std::optional<xaml::Member> member = types::find_member(element->type_id(), name);
        EXPECT_TRUE(member && member->is_property()) << name;
        return member ? xaml::Element::get_value(element, member->property) : Value();
    }

    tests::SettingsScope settings;
};

// Spliced into the markup with fmt::format. Because fmt treats braces as fields, the markup
// extensions below are written with doubled braces, such as {{x:Static ...}}, and come out as
// single braces.
constexpr std::string_view namespaces = R"(xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
    xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml")";

// x:Static resolves members of the NotifyIconBehavior enumeration to int32 values, and resolves
// Settings.Instance to this thread's settings bridge.
TEST_F(AppTypesTest, StaticsInMarkup) {
    const xaml::ElementPtr element = build(fmt::format(R"(<StackPanel {}
        xmlns:u="clr-namespace:Tallowin.Utilities">
      <Button Tag="{{x:Static u:NotifyIconBehavior.AlwaysShow}}"/>
      <Button Tag="{{x:Static u:NotifyIconBehavior.Remove}}"/>
      <Button Tag="{{x:Static u:Settings.Instance}}"/>
    </StackPanel>)", namespaces));
    ASSERT_TRUE(element);
    // The Tag id is taken from FrameworkElement and then read from each Button child, so Button
    // carries that inherited property.
    const xaml::PropertyId tag = types::find_member(types::required_type("FrameworkElement"), "Tag")->property;
    const xaml::ElementList children = xaml::Element::children(element);
    ASSERT_EQ(children.size(), 3u);
    // Values are compared through display() text rather than as Value objects.
    EXPECT_EQ(xaml::Element::get_value(children[0], tag).display(), Value::int32(2).display());
    EXPECT_EQ(xaml::Element::get_value(children[1], tag).display(), Value::int32(3).display());
    // Settings.Instance yields the very object that thread_bridge returns. The comparison is of
    // pointers, after both sides are viewed as BindingSource.
    EXPECT_EQ(binding::as_binding_source(xaml::Element::get_value(children[2], tag)),
              std::static_pointer_cast<xaml::BindingSource>(settings_bridge::thread_bridge()));
    // Outside markup, resolve_static takes the full dotted name: namespace, type and member in one
    // string.
    EXPECT_EQ(statics::resolve_static("Tallowin.Utilities.NotifyIconBehavior.HideWhenInactive")->display(),
              Value::int32(0).display());
}

// The program's own types with their defaults, and bindings to the
// settings through the static instance.
TEST_F(AppTypesTest, ProgramTypesAndSettingsBindings) {
    // Both types are created from their full names, with no markup involved.
    const xaml::ElementPtr properties = xaml::Element::create_by_type_name("Tallowin.PropertiesWindow");
    const xaml::ElementPtr taskbar = xaml::Element::create_by_type_name("Tallowin.Taskbar");
    // The same property name, IsLocked, has a different default on each type: true on
    // PropertiesWindow and false on Taskbar.
    EXPECT_TRUE(property(properties, "IsLocked").is_true());
    EXPECT_EQ(property(taskbar, "IsLocked"), Value::boolean(false));
    // The expected value is member index 3 of the AppBarEdge enumeration. It is compared as an
    // enumeration value, not as an integer.
    EXPECT_EQ(property(taskbar, "AppBarEdge"), Value::enumeration(xaml::EnumType::AppBarEdge, 3));
    EXPECT_EQ(property(taskbar, "Rows"), Value::int32(1));
    EXPECT_EQ(property(taskbar, "DpiScale"), Value::number(1));
    // Taskbar is expected to count as a Window when checked by name.
    EXPECT_TRUE(types::is_subtype_named(taskbar->type_id(), "Window"));
    const xaml::ElementPtr list = xaml::Element::create_by_type_name("Tallowin.Controls.TaskList");
    const xaml::PropertyId buttons_per_row = types::find_member(list->type_id(), "ButtonsPerRow")->property;
    // A change to ButtonsPerRow is flagged to redo measure and render but not arrange.
    EXPECT_TRUE(types::property_flags(buttons_per_row).affects_measure);
    EXPECT_TRUE(types::property_flags(buttons_per_row).affects_render);
    EXPECT_FALSE(types::property_flags(buttons_per_row).affects_arrange);
    // Settings is a registered type of kind Custom, so it can be found by its full name.
    EXPECT_EQ(types::type_kind(*types::find_type("Tallowin.Utilities.Settings")), xaml::TypeKind::Custom);

    // Running it again adds no type.
    const std::size_t count = types::type_count();
    app_types::register_all();
    EXPECT_EQ(types::type_count(), count);

    // The CheckBox binds TwoWay to ShowClock, using the static settings instance as its source.
    // The check right after building shows that the binding has already pulled the current
    // setting, which reads true here.
    const xaml::ElementPtr box = build(fmt::format(R"(<CheckBox {}
        xmlns:u="clr-namespace:Tallowin.Utilities"
        IsChecked="{{Binding ShowClock, Source={{x:Static u:Settings.Instance}}, Mode=TwoWay}}"/>)", namespaces));
    ASSERT_TRUE(box);
    const xaml::PropertyId is_checked = types::find_member(box->type_id(), "IsChecked")->property;
    EXPECT_TRUE(xaml::Element::get_value(box, is_checked).is_true());
    // Settings change through an edit that collects the change, followed by update. The bound
    // IsChecked then reads false with no refresh call from the test.
    zq_settings::SettingsEdit edit;
    edit.set_show_clock(false);
    zq_settings::update(std::move(edit));
    EXPECT_EQ(xaml::Element::get_value(box, is_checked), Value::boolean(false));
    // Setting the current value on the target flows back through the TwoWay binding into the
    // settings.
    xaml::Element::set_current_value(box, is_checked, Value::boolean(true));
    EXPECT_TRUE(zq_settings::get().show_clock);
}

// The task button's button keeps its menu as markup until it first opens;
// other elements build theirs at once.
TEST_F(AppTypesTest, AppButtonKeepsItsMenuAsMarkup) {
    // The two buttons differ only in x:Name. Only the one named AppButton is expected to defer its
    // ContextMenu.
    const xaml::ElementPtr panel = build(fmt::format(R"(<StackPanel {}>
      <Button x:Name="AppButton"><Button.ContextMenu><ContextMenu/></Button.ContextMenu></Button>
      <Button x:Name="Other"><Button.ContextMenu><ContextMenu/></Button.ContextMenu></Button>
    </StackPanel>)", namespaces));
    ASSERT_TRUE(panel);
    // The ids table from PropertyIds::get() is shared; its context-menu id is used for both
    // buttons.
    const xaml::PropertyId menu = xaml::PropertyIds::get().framework_element_context_menu;
    const xaml::ElementList buttons = xaml::Element::children(panel);
    ASSERT_EQ(buttons.size(), 2u);
    // For the deferred button the property holds no element. The parsed menu is kept instead as a
    // ContextMenuMarkup attachment on the button.
    EXPECT_FALSE(xaml::Element::get_value(buttons[0], menu).as_element());
    EXPECT_TRUE(xaml::Element::attachment<xaml::ContextMenuMarkup>(buttons[0]));
    EXPECT_TRUE(xaml::Element::get_value(buttons[1], menu).as_element());
}

// The default TextBlock font is expected to equal the system message font, as given by
// statics::system_font("Message"). The test is skipped when the Win32 query itself fails.
TEST_F(AppTypesTest, DefaultFontIsTheMessageFont) {
    // cbSize must hold the structure's size before SystemParametersInfoW fills it.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        GTEST_SKIP() << "the system gives no message font (" << GetLastError() << ")";
    // The expected font is read through the library, and the Win32 call above serves only as a
    // guard for the skip.
    const tlx::Result<statics::SystemFont> font = statics::system_font("Message");
    ASSERT_TRUE(font) << font.error().message;
    const xaml::ElementPtr text = xaml::Element::create_by_type_name("TextBlock");
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    EXPECT_EQ(xaml::Element::get_value(text, ids.text_element_font_family), Value::font_family(font->family));
    EXPECT_EQ(xaml::Element::get_value(text, ids.text_element_font_size), Value::number(font->size));
    // An element's own value still wins.
    xaml::Element::set_value(text, ids.text_element_font_size, xaml::layer::local, Value::number(31));
    EXPECT_EQ(xaml::Element::get_value(text, ids.text_element_font_size), Value::number(31));
}

// The engine's theme resources load and contain a MenuScrollViewer entry. Dates bound through
// clock_format are then formatted with the per-thread format set here.
TEST_F(AppTypesTest, EnginesLookAndDateFormatting) {
    ASSERT_TRUE(resources::theme_resources());
    EXPECT_TRUE(resources::find_theme_resource(xaml::ResourceKey::from_name("MenuScrollViewer")));
    // The format is pinned to en-US, so the expected strings do not depend on the machine's
    // locale.
    datetime::DateTimeFormat format = datetime::DateTimeFormat::from_locale("en-US");
    clock_format::set_thread_format(format);
    datetime::DateTime date;
    // second and day_of_week are left at their defaults; neither the t pattern nor the custom
    // pattern prints them.
    date.year = 2024, date.month = 3, date.day = 5, date.hour = 14, date.minute = 7;
    const Value bound = clock_format::date_time_value(date);
    // The hour 14 and minute 7 come out as "2:07 PM" in en-US short time. The custom pattern gives
    // the 24-hour form "14:07".
    EXPECT_EQ(binding::format_composite("{0:t}", {bound}), "2:07 PM");
    EXPECT_EQ(binding::format_composite("{0:yyyy-MM-dd HH:mm}", {bound}), "2024-03-05 14:07");
    // Other values are the engine's.
    EXPECT_EQ(binding::format_composite("{0:t}", {Value::int32(7)}), "7");
}

// ---- views ----

assets::EmbeddedFile view_file(std::string_view name, std::string_view text) {
    // Builds a fixture embedded-file entry under the given name, whose bytes are the characters of
    // the text.
    return {name, assets::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
}

// This root is written with the appbar prefix, so the load must map it to
// Orlinder.AppBar.AppBarWindow. Its class is Tallowin.Taskbar.
constexpr std::string_view taskbar_view = "\xEF\xBB\xBF<appbar:AppBarWindow x:Class=\"Tallowin.Taskbar\"\n"
    "  xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
    "  xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\"\n"
    "  xmlns:appbar=\"clr-namespace:Orlinder.AppBar\">\n"
    "  <Grid><TextBlock Text=\"{DynamicResource tallowin_title}\"/></Grid>\n"
    "</appbar:AppBarWindow>\n";
constexpr std::string_view task_button_view = "<UserControl x:Class=\"Tallowin.Controls.TaskButton\"\n"
    "  xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
    "  xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\">\n"
    "  <Button NoSuchProperty=\"1\"/>\n"
    "</UserControl>\n";
// The root element is never closed, so the parse fails. Loading this view must therefore raise a
// fatal error.
constexpr std::string_view broken_view = "<UserControl xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\">";

// Names use forward slashes, and the lookups in UnknownAndBrokenViewsAreFatal show they must match
// exactly. The broken text sits under the Clock name.
const assets::EmbeddedFile fixture_views[] = {
    view_file("Controls/Clock.xaml", broken_view),
    view_file("Controls/TaskButton.xaml", task_button_view),
    view_file("Taskbar.xaml", taskbar_view),
};

// Keeps only the captured log texts that start with "view ", so other logging does not affect the
// counts below.
std::vector<std::string> view_lines(const tests::LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& text : log.texts())
        if (text.starts_with("view ")) lines.push_back(text);
    return lines;
}

// Two loads of one name return the same node and add exactly one to the parse counter. The node
// records its root type, its x:Class, and its source path under the installed asset folder.
TEST_F(AppTypesTest, ViewsParseOncePerThread) {
    app_types::set_view_table(fixture_views);
    tests::LogCapture log;
    // The counter is read as a baseline because earlier tests may already have parsed views.
    const std::uint64_t parses = app_types::view_parses();
    const xaml::NodePtr first = app_types::load_view("Taskbar.xaml");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, app_types::load_view("Taskbar.xaml"));
    EXPECT_EQ(app_types::view_parses(), parses + 1);
    EXPECT_EQ(types::type_name(first->type), "Orlinder.AppBar.AppBarWindow");
    ASSERT_TRUE(first->class_name);
    EXPECT_EQ(*first->class_name, "Tallowin.Taskbar");
    // The path is the installed folder plus a backslash plus the view name.
    EXPECT_EQ(*first->source->path, assets::ensure_installed() + "\\Taskbar.xaml");
    EXPECT_TRUE(view_lines(log).empty());

    // Diagnostics are logged on the first load only.
    const xaml::NodePtr button = app_types::load_view("Controls/TaskButton.xaml");
    EXPECT_EQ(button, app_types::load_view("Controls/TaskButton.xaml"));
    const std::vector<std::string> lines = view_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    // The log line names the view as it was requested, with a forward slash. The installed path
    // that follows uses backslashes and carries the line number of the unknown attribute.
    EXPECT_TRUE(lines[0].starts_with("view Controls/TaskButton.xaml: " + assets::ensure_installed() +
                                     "\\Controls\\TaskButton.xaml:4: "))
        << lines[0];
    // The first captured line is expected to be at debug level.
    EXPECT_EQ(log.lines().front().level, logging::debug);

    // Another thread parses its own copy.
    xaml::NodePtr other;
    // The new thread sets the table again before loading, and the node it gets differs from this
    // thread's. Each thread parses and keeps its own copy.
    std::thread([&] {
        app_types::set_view_table(fixture_views);
        other = app_types::load_view("Taskbar.xaml");
    }).join();
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
}

// View names are matched exactly: a lowercase name or a name with a backslash separator counts as
// unknown.
TEST_F(AppTypesTest, UnknownAndBrokenViewsAreFatal) {
    app_types::set_view_table(fixture_views);
    EXPECT_FATAL_ERROR(app_types::load_view("taskbar.xaml"), "unknown view taskbar.xaml");
    EXPECT_FATAL_ERROR(app_types::load_view("Controls\\TaskButton.xaml"), "unknown view Controls\\TaskButton.xaml");
    EXPECT_FATAL_ERROR(app_types::load_view("Nothing.xaml"), "unknown view Nothing.xaml");
    // SearchWindow.xaml fails with a different message from an unknown name: "not in the
    // executable", because this fixture table does not carry it.
    EXPECT_FATAL_ERROR(app_types::load_view("SearchWindow.xaml"), "view SearchWindow.xaml: not in the executable");
    std::string raised;
    // A plain try/catch is used because only the prefix of this message is fixed. The rest is the
    // parser's own error text.
    try {
        app_types::load_view("Controls/Clock.xaml");
    } catch (const tests::FatalErrorRaised& e) {
        raised = e.what();
    }
    EXPECT_TRUE(raised.starts_with("view Controls/Clock.xaml: ")) << raised;
}

// The catalogue holds 19 entries. Names are unique and contain no backslash, and every class lies
// under Tallowin.
TEST(ViewCatalogue, NamesRootsAndClasses) {
    const auto catalogue = app_types::view_catalogue();
    ASSERT_EQ(catalogue.size(), 19u);
    std::set<std::string_view> names;
    for (const app_types::ViewEntry& view : catalogue) {
        EXPECT_TRUE(names.insert(view.name).second) << view.name;
        EXPECT_EQ(view.name.find('\\'), std::string_view::npos);
        EXPECT_TRUE(view.class_name.starts_with("Tallowin.")) << view.class_name;
        // find_view returns the address of the catalogue's own entry, not a copy.
        EXPECT_EQ(app_types::find_view(view.name), &view);
    }
    // Lookup is case-sensitive: the lowercased name of a catalogued view is not found.
    EXPECT_FALSE(app_types::find_view("controls/clock.xaml"));
}

// Each view the executable carries is in the catalogue with its root and
// class, and parses without a diagnostic.
TEST_F(AppTypesTest, EmbeddedViewsMatchTheCatalogue) {
    // Every view the executable embeds must have a catalogue entry, load with the root type and
    // class the entry records, and log no view line.
    const auto views = app_types::embedded_views();
    ASSERT_FALSE(views.empty()) << "the executable carries no view";
    tests::LogCapture log;
    for (const assets::EmbeddedFile& file : views) {
        const app_types::ViewEntry* entry = app_types::find_view(file.name);
        ASSERT_TRUE(entry) << file.name << " is not in the catalogue";
        const xaml::NodePtr root = app_types::load_view(file.name);
        // The catalogue records the root as it is written in markup. Only the appbar-prefixed root
        // needs mapping to its full type name; every other root compares as is.
        EXPECT_EQ(types::type_name(root->type), entry->root == "appbar:AppBarWindow" ? "Orlinder.AppBar.AppBarWindow"
                                                                                   : entry->root);
        ASSERT_TRUE(root->class_name) << file.name;
        EXPECT_EQ(*root->class_name, entry->class_name);
    }
    // front() is evaluated only when the expectation fails, which means at least one view line
    // exists.
    EXPECT_TRUE(view_lines(log).empty()) << view_lines(log).front();
}

}  // namespace
