// The language and theme dictionaries: where files are found (and which
// names find nothing), the language laid over English with short lists
// completed, the "System" language, themes over "System" with the fallback
// when one cannot be loaded, and the refresh of open views.

#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "app/presentation/dictionary.h"
#include "shell/settings_scope.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace {

using dictionary::Dictionary;
using xaml::Value;

std::string dictionary_text(std::string_view entries) {
    return fmt::format(R"(<ResourceDictionary xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
    xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:s="clr-namespace:System;assembly=mscorlib">
{}
</ResourceDictionary>)", entries);
}

// A string entry.
std::string entry(std::string_view key, std::string_view text) {
    return fmt::format(R"(<s:String x:Key="{}">{}</s:String>)", key, text);
}

void write(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
    ASSERT_TRUE(tests::write_file(path, text)) << path;
}

// A thread's application dictionary, settings and a Dictionary over them,
// with the executable's folder (embedded files) or a folder of the test's
// own standing in for it, and a data folder of the test's own.
class DictionaryTest : public testing::Test {
public:
    void SetUp() override {
        app_types::register_all();
        saved_ = resources::application_resources();
        application_ = xaml::ResourceDictionary::create();
        tree::set_application_resources(application_);
        record_ = Dictionary::create(application_);
        use_executable_folder(assets::ensure_installed());
    }
    void TearDown() override {
        record_.reset();
        tree::set_application_resources(saved_);
    }

    void use_executable_folder(const std::string& folder) {
        folders_ = dictionary::Folders{folder, data_.path()};
        record_->set_folders(folders_);
    }
    // A folder standing in for the executable's, with a "System" theme.
    std::string fake_executable() {
        const std::string exe = fake_exe_.file("bin");
        write(exe + "\\Themes\\System.xaml", dictionary_text(entry("look", "system") + entry("system_only", "s")));
        use_executable_folder(exe);
        return exe;
    }

    static void set_language(const std::string& name) {
        zq_settings::SettingsEdit edit;
        edit.set_language(name);
        zq_settings::update(std::move(edit));
    }
    static void set_theme(const std::string& name) {
        zq_settings::SettingsEdit edit;
        edit.set_theme(name);
        zq_settings::update(std::move(edit));
    }
    static std::string theme_setting() { return zq_settings::get().theme; }

    // The text under a key in the application scope; "" when none.
    static std::string text(std::string_view key) { return resources::find_string(key).value_or(""); }
    static std::vector<std::string> texts(std::string_view key) {
        std::vector<std::string> items;
        const std::optional<Value> value = resources::find_resource(key);
        if (value && value->as_array())
            for (const Value& item : *value->as_array()) items.push_back(item.to_text());
        return items;
    }
    std::vector<std::string> sources(const std::vector<xaml::DictionaryPtr>& list) const {
        std::vector<std::string> names;
        for (const xaml::DictionaryPtr& d : list) {
            std::string name = d->source().value_or("?");
            name = name.substr(name.find_last_of('\\') + 1);
            if (name.ends_with(".xaml")) name.resize(name.size() - 5);
            names.push_back(name);
        }
        return names;
    }
    std::vector<std::string> languages() const { return sources(record_->language_dictionaries()); }
    std::vector<std::string> themes() const { return sources(record_->theme_files()); }
    // Runs the work the Dictionary posted (the fallback's settings change).
    static void run_posted_work() { tests::pump_pending(); }

    tests::SettingsScope settings_;
    tests::TempDir data_;
    tests::TempDir fake_exe_;
    tests::LogCapture log_;
    dictionary::Folders folders_;
    xaml::DictionaryPtr saved_;
    xaml::DictionaryPtr application_;
    std::shared_ptr<Dictionary> record_;
};

// ---- finding files ----

// Names come from the settings file, profiles and the environment: nothing
// but a plain file name in the folder may be found.
TEST_F(DictionaryTest, NamesThatLeaveTheFolderFindNothing) {
    const std::string exe = fake_executable();
    const std::string outside = fake_exe_.path();
    // Files where an unchecked join would lead.
    write(outside + "\\Themes\\System.xaml", dictionary_text(entry("escaped", "yes")));
    write(data_.file("Secret.xaml"), dictionary_text(entry("escaped", "yes")));
    write(outside + "\\Evil.xaml", dictionary_text(entry("escaped", "yes")));
    write(data_.file("Themes\\Fine.xaml"), dictionary_text(entry("fine", "yes")));

    const std::vector<std::string> refused = {
        "..\\..\\Themes\\System", "..\\Secret", "../Secret", outside + "\\Evil", "C:Evil", "\\Evil",
        "Fine:stream", "..", ".", "", "Fi\tne", "Fi*e", "Fine/..", "\\\\server\\share\\x",
    };
    for (const std::string& name : refused) {
        EXPECT_FALSE(dictionary::find_dictionary_file(name, dictionary::themes_folder, "System", folders_)) << name;
        EXPECT_FALSE(dictionary::is_plain_file_name(name)) << name;
    }
    EXPECT_EQ(dictionary::find_dictionary_file("Fine", dictionary::themes_folder, "System", folders_),
              data_.file("Themes\\Fine.xaml"));

    set_theme("..\\..\\Themes\\System");
    EXPECT_EQ(text("escaped"), "");
    EXPECT_EQ(themes(), std::vector<std::string>{"System"});
    EXPECT_TRUE(std::ranges::count(log_.texts(), "Theme ..\\..\\Themes\\System could not be loaded; using System"));
    run_posted_work();
    EXPECT_EQ(theme_setting(), "System");
}

// A name Windows opens as a device finds nothing, even where its folder
// exists (the system then answers for the device as if it were a file
// there): a theme "CON" would have the dictionary read the console.
TEST_F(DictionaryTest, DeviceNamesFindNothing) {
    fake_executable();
    write(data_.file("Themes\\Fine.xaml"), dictionary_text(entry("fine", "yes")));
    write(data_.file("Languages\\Fine.xaml"), dictionary_text(entry("fine", "yes")));
    for (const char* name : {"CON", "con", "NUL", "nul.x", "Nul ", "COM1", "lpt9", "CONIN$", "conout$", "AUX.old", "PRN",
                             "COM\xC2\xB9"}) {
        for (const std::string_view folder : {dictionary::themes_folder, dictionary::languages_folder})
            EXPECT_FALSE(dictionary::find_dictionary_file(name, folder, "System", folders_)) << folder << " " << name;
        EXPECT_FALSE(dictionary::is_plain_file_name(name)) << name;
    }
    for (const char* name : {"Fine", "CONSOLE", "COM10", "Nullish"}) EXPECT_TRUE(dictionary::is_plain_file_name(name)) << name;
    EXPECT_EQ(dictionary::find_dictionary_file("Fine", dictionary::themes_folder, "System", folders_),
              data_.file("Themes\\Fine.xaml"));

    set_theme("NUL");
    EXPECT_EQ(themes(), std::vector<std::string>{"System"});
    EXPECT_TRUE(std::ranges::count(log_.texts(), "Theme NUL could not be loaded; using System"));
}

// Only regular files count on disk: a folder of that name beside the
// executable does not hide the data folder's file.
TEST_F(DictionaryTest, FoldersNamedLikeFilesDoNotCount) {
    const std::string exe = fake_executable();
    std::filesystem::create_directories(std::filesystem::u8path(exe + "\\Themes\\Mine.xaml"));
    write(data_.file("Themes\\Mine.xaml"), dictionary_text(entry("look", "mine")));
    EXPECT_EQ(dictionary::find_dictionary_file("Mine", dictionary::themes_folder, "System", folders_),
              data_.file("Themes\\Mine.xaml"));
    EXPECT_FALSE(dictionary::is_regular_file(exe + "\\Themes\\Mine.xaml"));
    EXPECT_FALSE(dictionary::is_regular_file(exe + "\\Themes\\Nothing.xaml"));
    EXPECT_TRUE(dictionary::is_regular_file(exe + "\\Themes\\System.xaml"));
}

// An embedded dictionary wins over a user file of its name; a user file
// beside the executable wins over one in the data folder; the fallback name
// is taken beside the executable without a test.
TEST_F(DictionaryTest, WhereFilesAreFound) {
    const std::string exe = assets::ensure_installed();
    write(data_.file("Languages\\Deutsch.xaml"), dictionary_text(entry("toolbars", "user file")));
    EXPECT_EQ(dictionary::find_dictionary_file("Deutsch", dictionary::languages_folder, "English", folders_),
              exe + "\\Languages\\Deutsch.xaml");
    EXPECT_FALSE(dictionary::find_dictionary_file("Klingon", dictionary::languages_folder, "English", folders_));
    EXPECT_EQ(dictionary::find_dictionary_file("Missing", dictionary::themes_folder, "Missing", folders_),
              exe + "\\Themes\\Missing.xaml");

    const std::string fake = fake_executable();
    write(fake + "\\Themes\\Both.xaml", dictionary_text(""));
    write(data_.file("Themes\\Both.xaml"), dictionary_text(""));
    EXPECT_EQ(dictionary::find_dictionary_file("Both", dictionary::themes_folder, "System", folders_),
              fake + "\\Themes\\Both.xaml");
}

// ---- languages ----

TEST_F(DictionaryTest, LanguagesLaidOverEnglish) {
    set_language("English");
    record_->load_language();
    EXPECT_EQ(languages(), std::vector<std::string>{"English"});
    EXPECT_EQ(text("toolbars"), "_Toolbars");

    set_language("");
    record_->load_language();
    EXPECT_EQ(languages(), std::vector<std::string>{"English"});

    // The embedded Deutsch, not the user's file of that name.
    write(data_.file("Languages\\Deutsch.xaml"), dictionary_text(entry("toolbars", "user file")));
    set_language("Deutsch");  // the subscription reloads the language
    EXPECT_EQ(languages(), (std::vector<std::string>{"English", "Deutsch"}));
    EXPECT_EQ(text("toolbars"), "_Symbolleisten");
    EXPECT_EQ(texts("location_values"), (std::vector<std::string>{"Links", "Oben", "Rechts", "Unten"}));

    // A missing language keeps English.
    set_language("Klingon");
    EXPECT_EQ(languages(), std::vector<std::string>{"English"});
    EXPECT_EQ(text("toolbars"), "_Toolbars");
}

// A translation that lags behind English: its lists are completed with
// English's last items; its texts hide English's.
TEST_F(DictionaryTest, ShortListsCompletedFromEnglish) {
    write(data_.file("Languages\\Testish.xaml"),
          dictionary_text(R"(<x:Array x:Key="location_values" Type="s:String"><s:String>L</s:String><s:String>T</s:String></x:Array>
<x:Array x:Key="task_grouping_values" Type="s:String"><s:String>1</s:String><s:String>2</s:String><s:String>3</s:String><s:String>4</s:String></x:Array>
<s:String x:Key="clock_click_action_values">not a list</s:String>)" + entry("toolbars", "_Testbars")));
    set_language("Testish");
    EXPECT_EQ(languages(), (std::vector<std::string>{"English", "Testish"}));
    EXPECT_EQ(texts("location_values"), (std::vector<std::string>{"L", "T", "Right", "Bottom"}));
    EXPECT_EQ(texts("task_grouping_values"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(text("clock_click_action_values"), "not a list");
    EXPECT_EQ(text("toolbars"), "_Testbars");
}

// Loading the language again takes the embedded dictionaries already loaded
// (they cannot change) and reads the user's files afresh.
TEST_F(DictionaryTest, EmbeddedDictionariesAreNotReadAgain) {
    set_language("Deutsch");
    const std::vector<xaml::DictionaryPtr> first = record_->language_dictionaries();
    std::uint64_t read = resources::files_read();
    record_->load_language();
    EXPECT_EQ(resources::files_read(), read);
    EXPECT_EQ(record_->language_dictionaries(), first);

    write(data_.file("Languages\\Testish.xaml"), dictionary_text(entry("toolbars", "one")));
    set_language("Testish");
    EXPECT_EQ(text("toolbars"), "one");
    write(data_.file("Languages\\Testish.xaml"), dictionary_text(entry("toolbars", "two")));
    read = resources::files_read();
    record_->load_language();
    EXPECT_EQ(resources::files_read(), read + 1);
    EXPECT_EQ(text("toolbars"), "two");
    EXPECT_EQ(record_->language_dictionaries().front(), first.front());
}

TEST_F(DictionaryTest, SystemLanguageFromTheUserInterfaceLanguage) {
    set_language("System");
    // No UI language name and no user locale: "en-US", whose parent is English.
    record_->set_locale_readers({[] { return std::nullopt; }, [] { return std::string(); }});
    log_.clear();
    record_->load_language();
    EXPECT_EQ(languages(), std::vector<std::string>{"English"});
    EXPECT_TRUE(std::ranges::count(log_.texts(), "Loading system language (if available): English, English (United States)"));

    // de-DE: Deutsch is found, "Deutsch (Deutschland)" is not.
    record_->set_locale_readers({[] { return std::optional(culture::CultureInfo::from_name("de-DE")); }, nullptr});
    record_->load_language();
    EXPECT_EQ(languages(), (std::vector<std::string>{"English", "Deutsch"}));
    // en-GB: English is loaded once, then its own dictionary.
    record_->set_locale_readers({[] { return std::nullopt; }, [] { return std::string("en-GB"); }});
    record_->load_language();
    EXPECT_EQ(languages(), (std::vector<std::string>{"English", "English (United Kingdom)"}));

    // The system's own readers (Wine: en-US).
    record_->set_locale_readers(dictionary::system_locale_readers());
    log_.clear();
    record_->load_language();
    EXPECT_EQ(languages(), std::vector<std::string>{"English"});
    ASSERT_EQ(log_.texts().size(), 1u);
    EXPECT_TRUE(log_.texts()[0].starts_with("Loading system language (if available): ")) << log_.texts()[0];
}

// ---- themes ----

TEST_F(DictionaryTest, ThemesOverSystemWithTheirFonts) {
    const std::string exe = fake_executable();
    write(exe + "\\Themes\\Watercolor.xaml",
          dictionary_text(entry("look", "watercolor") + R"(<FontFamily x:Key="GlobalFontFamily">Tahoma</FontFamily>)"));
    write(data_.file("Themes\\My Theme.xaml"), dictionary_text(entry("look", "mine")));

    set_theme("System");
    record_->apply_theme();
    EXPECT_EQ(themes(), std::vector<std::string>{"System"});
    EXPECT_EQ(text("look"), "system");
    const std::optional<Value> caption = statics::resolve_static("SystemFonts.CaptionFontFamily");
    ASSERT_TRUE(caption);
    EXPECT_EQ(resources::find_resource("GlobalFontFamily"), caption);

    set_theme("Watercolor");
    EXPECT_EQ(themes(), (std::vector<std::string>{"System", "Watercolor"}));
    EXPECT_EQ(text("look"), "watercolor");
    EXPECT_EQ(text("system_only"), "s");
    EXPECT_EQ(resources::find_resource("GlobalFontFamily"), Value::font_family("Tahoma"));
    EXPECT_EQ(record_->applied_theme(), "Watercolor");

    // A theme of the user's in the data folder.
    set_theme("My Theme");
    EXPECT_EQ(themes(), (std::vector<std::string>{"System", "My Theme"}));
    EXPECT_EQ(text("look"), "mine");
}

// The first application of a missing theme shows "System" and puts the
// setting back to it; later, the look on screen stays and the setting
// returns to the theme applied before.
TEST_F(DictionaryTest, MissingThemeFallsBack) {
    const std::string exe = fake_executable();
    write(exe + "\\Themes\\Watercolor.xaml", dictionary_text(entry("look", "watercolor")));

    set_theme("NoSuchTheme");  // the subscription applies it
    EXPECT_EQ(themes(), std::vector<std::string>{"System"});
    EXPECT_EQ(text("look"), "system");
    EXPECT_EQ(log_.lines().back(),
              (tests::LoggedLine{logging::error, "Theme NoSuchTheme could not be loaded; using System"}));
    EXPECT_EQ(theme_setting(), "NoSuchTheme");
    run_posted_work();
    EXPECT_EQ(theme_setting(), "System");
    EXPECT_TRUE(tests::read_file(zq_settings::settings_path()).find("\"Theme\": \"System\"") != std::string::npos);

    set_theme("Watercolor");
    const std::vector<xaml::DictionaryPtr> shown = record_->theme_files();
    const std::uint64_t merges = record_->merges();
    set_theme("NoSuchTheme");
    EXPECT_EQ(record_->theme_files(), shown);
    EXPECT_EQ(record_->merges(), merges);
    EXPECT_EQ(text("look"), "watercolor");
    EXPECT_EQ(log_.lines().back().text, "Theme NoSuchTheme could not be loaded; using Watercolor");
    run_posted_work();
    EXPECT_EQ(theme_setting(), "Watercolor");
    EXPECT_EQ(record_->applied_theme(), "Watercolor");
    EXPECT_EQ(text("look"), "watercolor");
}

// A user's theme file that is there but does not load (being edited, say)
// keeps the user's choice in the settings; the look on screen stays.
TEST_F(DictionaryTest, UnreadableUserThemeKeepsTheSetting) {
    const std::string exe = fake_executable();
    write(exe + "\\Themes\\Watercolor.xaml", dictionary_text(entry("look", "watercolor")));
    write(data_.file("Themes\\Mine.xaml"), "<ResourceDictionary xmlns=\"half written");
    set_theme("Watercolor");
    set_theme("Mine");
    EXPECT_EQ(text("look"), "watercolor");
    run_posted_work();
    EXPECT_EQ(theme_setting(), "Mine");
    EXPECT_EQ(record_->applied_theme(), "Watercolor");

    // Once the file is whole again, applying the theme takes it.
    write(data_.file("Themes\\Mine.xaml"), dictionary_text(entry("look", "mine")));
    record_->apply_theme();
    EXPECT_EQ(text("look"), "mine");
}

// Every registered view follows a change of language or theme.
TEST_F(DictionaryTest, OpenViewsAreRefreshed) {
    auto parsed = node::parse_xaml(R"(<TextBlock xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
        Text="{DynamicResource toolbars}"/>)");
    ASSERT_TRUE(parsed);
    const xaml::ElementPtr view = xaml::Element::create(parsed->root->type);
    xaml::Element::apply_markup(view, parsed->root, nullptr);
    tree::register_root(view);
    const xaml::PropertyId text_property = types::find_member(view->type_id(), "Text")->property;

    set_language("English");
    EXPECT_EQ(xaml::Element::get_value(view, text_property).to_text(), "_Toolbars");
    set_language("Deutsch");
    EXPECT_EQ(xaml::Element::get_value(view, text_property).to_text(), "_Symbolleisten");
}


// ---- what a change refreshes ----

// The colour of a solid brush; none for anything else.
xaml::Color solid_colour(const Value& value) {
    const xaml::Brush* brush = value.as_brush();
    const auto* solid = brush ? std::get_if<xaml::SolidBrush>(&brush->data) : nullptr;
    return solid ? solid->color : xaml::Color{};
}

// A view over a "System" theme that styles every Button with a template,
// with a text from the language and a face from the theme.
class DictionaryRefreshTest : public DictionaryTest {
public:
    void SetUp() override {
        DictionaryTest::SetUp();
        exe_ = fake_executable();
        write(exe_ + "\\Themes\\System.xaml", dictionary_text(system_theme("Red", "")));
        write(exe_ + "\\Languages\\English.xaml", dictionary_text(entry("toolbars", "_Toolbars")));
        write(data_.file("Languages\\Testish.xaml"), dictionary_text(entry("toolbars", "_Testbars")));
        set_theme("System");
        set_language("English");
        record_->load_language_and_theme();
        auto parsed = node::parse_xaml(R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation">
            <Button Content="b"/><TextBlock Text="{DynamicResource toolbars}" Background="{DynamicResource Face}"/>
            </StackPanel>)");
        ASSERT_TRUE(parsed);
        view_ = xaml::Element::create(parsed->root->type);
        xaml::Element::apply_markup(view_, parsed->root, nullptr);
        tree::register_root(view_);
        button_ = xaml::Element::children(view_).at(0);
        text_block_ = xaml::Element::children(view_).at(1);
    }
    void TearDown() override {
        xaml::Element::disconnect_subtree(view_);
        DictionaryTest::TearDown();
    }

    // The theme's entries: the button style, the face, and more.
    static std::string system_theme(std::string_view face, std::string_view more) {
        return fmt::format(R"(<Style TargetType="Button"><Setter Property="Tag" Value="themed"/>
  <Setter Property="Template"><Setter.Value><ControlTemplate TargetType="Button">
    <Border x:Name="Chrome" Background="{{TemplateBinding Background}}"><ContentPresenter/></Border>
  </ControlTemplate></Setter.Value></Setter></Style>
<SolidColorBrush x:Key="Face" Color="{}"/>{})",
                           face, more);
    }

    std::string shown_text() const { return value("Text").to_text(); }
    xaml::Value value(std::string_view property) const {
        return xaml::Element::get_value(text_block_, types::find_member(text_block_->type_id(), property)->property);
    }
    xaml::Color face() const { return solid_colour(value("Background")); }
    // The button's style and the root of its template's tree.
    std::pair<const void*, xaml::ElementPtr> button_look() const {
        const xaml::ElementList parts = xaml::Element::children(button_);
        return {xaml::Element::applied_style(button_).get(), parts.empty() ? nullptr : parts.front()};
    }

    std::string exe_;
    xaml::ElementPtr view_, button_, text_block_;
};

// A new language changes the texts: the theme's styles are not built again
// and the styled button keeps its look; its references are not looked up
// again.
TEST_F(DictionaryRefreshTest, ALanguageChangeLeavesTheThemesLookAlone) {
    EXPECT_EQ(shown_text(), "_Toolbars");
    const auto look = button_look();
    ASSERT_TRUE(look.first && look.second);
    EXPECT_TRUE(tree::name_equals("Chrome")(look.second));
    const std::uint64_t asked = resources::merged_dictionaries_asked();
    set_language("Testish");
    EXPECT_EQ(shown_text(), "_Testbars");
    EXPECT_EQ(button_look(), look);
    // The one text, asked of the theme and then the translation.
    EXPECT_LE(resources::merged_dictionaries_asked() - asked, 3u);
}

// A profile or an imported settings file changes both in one update: the
// open views are refreshed once, for the new texts and the new look.
TEST_F(DictionaryRefreshTest, ALanguageAndThemeChangedTogetherRefreshTheViewsOnce) {
    write(exe_ + "\\Themes\\Blue.xaml", dictionary_text(R"(<SolidColorBrush x:Key="Face" Color="Blue"/>)"));
    write(exe_ + "\\Themes\\Green.xaml", dictionary_text(R"(<SolidColorBrush x:Key="Face" Color="Green"/>)"));
    std::uint64_t refreshes = record_->refreshes();
    {
        zq_settings::SettingsEdit edit;
        edit.set_language("Testish");
        edit.set_theme("Blue");
        zq_settings::update(std::move(edit));
    }
    EXPECT_EQ(record_->refreshes(), refreshes + 1);
    EXPECT_EQ(shown_text(), "_Testbars");
    EXPECT_EQ(face(), (xaml::Color{255, 0, 0, 255}));
    EXPECT_EQ(record_->applied_theme(), "Blue");

    // Called directly, as at start-up: once too.
    refreshes = record_->refreshes();
    record_->load_language_and_theme();
    EXPECT_EQ(record_->refreshes(), refreshes + 1);

    // The theme alone changes after that as before.
    set_theme("Green");
    EXPECT_EQ(face(), (xaml::Color{255, 0, 128, 0}));
    EXPECT_EQ(record_->refreshes(), refreshes + 2);
}

// What the look depends on beyond the files' own markup follows each
// change: the system's values (read again when the theme is applied
// again), values that refer to the language, the font of the "System"
// themes, and a user's theme file changed on disk.
TEST_F(DictionaryRefreshTest, LooksThatDependOnTheSystemOrOtherResourcesFollow) {
    const auto system_colour = std::make_shared<xaml::Color>(xaml::Color{255, 1, 2, 3});
    statics::register_static("DictionaryTest.Colour", [system_colour] { return Value::color(*system_colour); });
    // The provider stays registered on the thread: once reset it gives the
    // system's own colour, as the name does without it.
    const auto info = std::make_shared<std::optional<xaml::Color>>(*system_colour);
    statics::register_static("SystemColors.InfoBrush", [info] {
        return Value::brush(xaml::Brush::solid(info->value_or(*statics::system_color_index("Info"))));
    });
    write(exe_ + "\\Themes\\System.xaml",
          dictionary_text(system_theme("{x:Static DictionaryTest.Colour}",
                                       R"(<x:Array x:Key="Captions" Type="s:String"><StaticResource ResourceKey="toolbars"/></x:Array>)")));
    // The embedded files cannot change; files of the test's own folder are read again.
    record_->apply_theme();
    auto parsed = node::parse_xaml(R"(<Border xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
        xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
        BorderBrush="{DynamicResource {x:Static SystemColors.InfoBrushKey}}" Tag="{DynamicResource GlobalFontFamily}"/>)");
    ASSERT_TRUE(parsed);
    const xaml::ElementPtr border = xaml::Element::create(parsed->root->type);
    xaml::Element::apply_markup(border, parsed->root, nullptr);
    tree::register_root(border);
    const auto border_value = [&](std::string_view property) {
        return xaml::Element::get_value(border, types::find_member(border->type_id(), property)->property);
    };
    const auto border_colour = [&] { return solid_colour(border_value("BorderBrush")); };
    EXPECT_EQ(face(), (xaml::Color{255, 1, 2, 3}));
    EXPECT_EQ(border_colour(), (xaml::Color{255, 1, 2, 3}));

    *system_colour = xaml::Color{255, 200, 0, 0};
    *info = *system_colour;
    record_->apply_theme();
    EXPECT_EQ(face(), (xaml::Color{255, 200, 0, 0}));
    EXPECT_EQ(border_colour(), (xaml::Color{255, 200, 0, 0}));

    EXPECT_EQ(texts("Captions"), std::vector<std::string>{"_Toolbars"});
    set_language("Testish");
    EXPECT_EQ(texts("Captions"), std::vector<std::string>{"_Testbars"});

    const std::optional<Value> caption_font = statics::resolve_static("SystemFonts.CaptionFontFamily");
    ASSERT_TRUE(caption_font);
    EXPECT_TRUE(Value::equals(border_value("Tag"), *caption_font));
    write(data_.file("Themes\\Mine.xaml"), dictionary_text(R"(<SolidColorBrush x:Key="Face" Color="Navy"/>
<FontFamily x:Key="GlobalFontFamily">Tahoma</FontFamily>)"));
    set_theme("Mine");
    EXPECT_EQ(border_value("Tag"), Value::font_family("Tahoma"));
    EXPECT_EQ(face(), (xaml::Color{255, 0, 0, 0x80}));
    write(data_.file("Themes\\Mine.xaml"), dictionary_text(R"(<SolidColorBrush x:Key="Face" Color="Olive"/>)"));
    record_->apply_theme();
    EXPECT_EQ(face(), (xaml::Color{255, 0x80, 0x80, 0}));
    EXPECT_NE(border_value("Tag"), Value::font_family("Tahoma"));
    xaml::Element::disconnect_subtree(border);
    info->reset();
}

// A theme that cannot be loaded leaves the look on screen, its font too.
TEST_F(DictionaryTest, AThemeThatDoesNotLoadLeavesTheFontOnScreen) {
    const std::string exe = fake_executable();
    write(exe + "\\Themes\\Watercolor.xaml",
          dictionary_text(entry("look", "watercolor") + R"(<FontFamily x:Key="GlobalFontFamily">Georgia</FontFamily>)"));
    set_theme("Watercolor");
    EXPECT_EQ(resources::find_resource("GlobalFontFamily"), Value::font_family("Georgia"));
    set_theme("System Gone");
    EXPECT_EQ(text("look"), "watercolor");
    EXPECT_EQ(resources::find_resource("GlobalFontFamily"), Value::font_family("Georgia"));
    run_posted_work();
    EXPECT_EQ(theme_setting(), "Watercolor");
}

}  // namespace
