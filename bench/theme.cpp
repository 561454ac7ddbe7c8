// Changing language and theme over an open taskbar: `load_language` and
// `apply_theme` of the Dictionary, with the one refresh of the open views
// that the program does for both (load English and a translation, load the
// "System" theme and a chosen one, merge them into the application
// dictionary, refresh the elements of a taskbar-sized view whose resources
// changed), against the floor of parsing alone the files the change reads,
// measured in the same run (the dictionaries a change makes anew, found in
// the application dictionary; the embedded ones it takes again are not
// parsed again, and the floor does not parse them either). Prints the
// minimum and median of repeated runs of each and their ratio, and the work
// one change does (files read, dictionaries the lookups asked, values
// written, change notifications). Two cases:
//  - the same language and theme again, as after a change of the system's
//    colours: the embedded English, translation and "System" theme are
//    taken again, the chosen theme (a file on disk) is read and parsed
//    again and every element it styles is styled anew;
//  - a change of both, back and forth between "Deutsch" with one theme and
//    "français" with another: the translation and the theme are parsed.
// The goal: each within 2 times its floor (the medians).
// For comparison, the same as two calls, each refreshing the views, and a
// refresh of every resource reference of the view (what each merge did
// before it knew what changed).
//
// The themes are generated (the size of a real theme: brushes, a button
// style with a template and triggers, and keyed styles) and written beside
// the executable for the run, where the program finds its themes.
//
// Then each of the nineteen themes the executable carries, applied over a
// bar built from "Taskbar.xaml" and a strip of the parts the themes style
// (a start button and 40 task buttons in their three states): the time of
// `apply_theme` with the theme chosen (its files already read, as when the
// system's colours change or the theme was chosen before), with its ratio
// to "System"'s, and the time of parsing the theme's own files (its merged
// family file included) alone, which its first application adds.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "xaml/styling/apply.h"
#include "xaml/types/types.h"
#include "app/presentation/dictionary.h"
#include "bench.h"
#include "settings/store.h"
#include "xaml/markup/node.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"

namespace {

constexpr const char* namespaces =
    "xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
    "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" "
    "xmlns:s=\"clr-namespace:System;assembly=mscorlib\"";

std::string theme_text(std::string_view face, int keyed_styles) {
    std::string out = fmt::format(R"(<ResourceDictionary {}>
  <SolidColorBrush x:Key="Face" Color="{}"/>
  <SolidColorBrush x:Key="Hot" Color="#FFE8E4DC"/>
  <FontFamily x:Key="GlobalFontFamily">Tahoma</FontFamily>
  <s:Double x:Key="TaskButtonWidth">160</s:Double>
  <Style TargetType="Button">
    <Setter Property="Background" Value="{{DynamicResource Face}}"/>
    <Setter Property="BorderBrush" Value="Gray"/>
    <Setter Property="BorderThickness" Value="1"/>
    <Setter Property="Padding" Value="4,2"/>
    <Setter Property="Template">
      <Setter.Value>
        <ControlTemplate TargetType="Button">
          <Border x:Name="Chrome" Background="{{TemplateBinding Background}}"
                  BorderBrush="{{TemplateBinding BorderBrush}}" BorderThickness="{{TemplateBinding BorderThickness}}"
                  Padding="{{TemplateBinding Padding}}">
            <ContentPresenter/>
          </Border>
          <ControlTemplate.Triggers>
            <Trigger Property="IsMouseOver" Value="True">
              <Setter TargetName="Chrome" Property="BorderBrush" Value="Navy"/>
            </Trigger>
          </ControlTemplate.Triggers>
        </ControlTemplate>
      </Setter.Value>
    </Setter>
  </Style>
)", namespaces, face);
    for (int i = 0; i < keyed_styles; ++i)
        out += fmt::format(R"(  <Style x:Key="Part{0}" TargetType="Border">
    <Setter Property="Background" Value="#FF{0:02X}{0:02X}C0"/>
    <Setter Property="BorderBrush" Value="{{DynamicResource Hot}}"/>
    <Setter Property="BorderThickness" Value="1,1,0,0"/>
    <Setter Property="CornerRadius" Value="2"/>
    <Setter Property="Margin" Value="1,0,1,0"/>
  </Style>
)", i % 256);
    return out + "</ResourceDictionary>\n";
}

// A taskbar: a dock panel with a tray of 12 icons and 60 task buttons whose
// titles and looks come from the language and the theme.
std::string view_text() {
    std::string out = fmt::format("<DockPanel {}>\n  <StackPanel DockPanel.Dock=\"Right\" Orientation=\"Horizontal\">\n",
                                  namespaces);
    for (int i = 0; i < 12; ++i) out += "    <Border Width=\"16\" Height=\"16\" Style=\"{DynamicResource Part3}\"/>\n";
    out += "  </StackPanel>\n  <WrapPanel>\n";
    for (int i = 0; i < 60; ++i)
        out += fmt::format("    <Button Width=\"{{DynamicResource TaskButtonWidth}}\"><StackPanel Orientation=\"Horizontal\">"
                           "<Border Width=\"16\" Height=\"16\" Style=\"{{DynamicResource Part{}}}\"/>"
                           "<TextBlock Text=\"{{DynamicResource restore}}\"/></StackPanel></Button>\n",
                           i % 40);
    return out + "  </WrapPanel>\n</DockPanel>\n";
}

struct Stats {
    double min = 0;
    double median = 0;
};

Stats stats(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2]};
}

std::string file_text(const std::string& path) {
    if (const auto embedded = assets::get(path))
        return std::string(reinterpret_cast<const char*>(embedded->data()), embedded->size());
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    if (!f) return out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
    return out;
}


// The parts the themes style, as the coming controls' views hold them: a
// start button (a toggle around a flag and a label) and task buttons in
// the three styles, on a bar of the taskbar's type.
std::string strip_text() {
    std::string out = R"(<t:Taskbar xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
           xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:t="clr-namespace:Tallowin"
           Style="{DynamicResource TaskbarWindow}">
  <ContentControl Style="{DynamicResource Taskbar}">
    <DockPanel>
      <ToggleButton Style="{DynamicResource StartButton}" ToolTip="{DynamicResource StartButtonTip}" DockPanel.Dock="Left">
        <Grid><Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition Width="*"/></Grid.ColumnDefinitions>
          <Image Style="{DynamicResource StartIcon}"/><TextBlock Grid.Column="1" Style="{DynamicResource StartLabel}"/></Grid>
      </ToggleButton>
      <GroupBox Style="{DynamicResource Tray}" DockPanel.Dock="Right"><TextBlock Style="{DynamicResource Clock}" Text="12:00"/></GroupBox>
      <WrapPanel>
)";
    static constexpr const char* styles[] = {"TaskButton", "TaskButtonActive", "TaskButtonFlashing"};
    for (int i = 0; i < 40; ++i)
        out += fmt::format(R"(        <Button Style="{{DynamicResource {}}}" Width="150"><Grid><Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition Width="*"/></Grid.ColumnDefinitions><Image Style="{{DynamicResource TaskIcon}}"/><TextBlock Grid.Column="1" Style="{{DynamicResource TaskLabel}}" Text="Window {}"/></Grid></Button>
)",
                           styles[i % 10 == 0 ? 1 : i % 10 == 5 ? 2 : 0], i + 1);
    return out + "      </WrapPanel>\n    </DockPanel>\n  </ContentControl>\n</t:Taskbar>\n";
}

// Every dictionary under `root`, with those they merge.
void collect_dictionaries(const xaml::DictionaryPtr& root, std::vector<xaml::DictionaryPtr>& out) {
    for (const xaml::DictionaryPtr& merged : root->merged()) {
        out.push_back(merged);
        collect_dictionaries(merged, out);
    }
}

// The files `change` reads: the dictionaries under the application
// dictionary afterwards that were not there before, by their source, with
// how many files the change read by the thread's count. The floor parses
// these texts.
struct Read {
    std::vector<std::string> texts;
    std::uint64_t files = 0;
};

template <class Change>
Read files_read_by(const xaml::DictionaryPtr& application, Change&& change) {
    std::vector<xaml::DictionaryPtr> before, after;
    collect_dictionaries(application, before);
    const std::uint64_t files_before = resources::files_read();
    change();
    Read read;
    read.files = resources::files_read() - files_before;
    collect_dictionaries(application, after);
    for (const xaml::DictionaryPtr& d : after)
        if (d->source() && std::find(before.begin(), before.end(), d) == before.end())
            read.texts.push_back(file_text(*d->source()));
    return read;
}

// A root of the node's type with the node applied, registered so that
// merges refresh it.
xaml::ElementPtr applied_root(const xaml::NodePtr& node) {
    const xaml::ElementPtr root = xaml::Element::create(node->type);
    xaml::Element::apply_markup(root, node, nullptr);
    tree::register_root(root);
    return root;
}

// The embedded themes, "System" first.
std::vector<std::string> embedded_themes(const std::string& exe) {
    std::vector<std::string> names;
    for (const std::string& file : assets::list_folder(exe + "\\Themes"))
        if (file.ends_with(".xaml")) names.push_back(file.substr(0, file.size() - 5));
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n == "System"; });
    return names;
}

// The theme's own file and the theme files it merges (`<ResourceDictionary
// Source="...">` in it), one level deep as the families are.
std::vector<std::string> theme_texts(const std::string& exe, const std::string& name) {
    std::vector<std::string> texts{file_text(exe + "\\Themes\\" + name + ".xaml")};
    const std::string own = texts.front();
    constexpr std::string_view merged = "<ResourceDictionary Source=\"";
    for (std::size_t at = own.find(merged); at != std::string::npos; at = own.find(merged, at + 1)) {
        const std::size_t start = at + merged.size(), end = own.find('"', start);
        if (end != std::string::npos) texts.push_back(file_text(exe + "\\Themes\\" + own.substr(start, end - start)));
    }
    return texts;
}

// Each embedded theme applied over a bar, with its ratio to "System".
void embedded_theme_figures(const std::string& exe, const std::shared_ptr<dictionary::Dictionary>& dictionary) {
    // A bar at the bottom and one on the left, as the taskbar builds them.
    std::vector<xaml::ElementPtr> roots;
    for (const bool side : {false, true}) {
        const xaml::ElementPtr bar = xaml::Element::create(*types::find_type("Tallowin.Taskbar"));
        xaml::Element::set_property_by_name(bar, "AppBarEdge",
                                            xaml::Value::enumeration(xaml::EnumType::AppBarEdge, side ? 0 : 3));
        xaml::Element::set_property_by_name(bar, "Orientation",
                                            xaml::Value::enumeration(xaml::EnumType::Orientation, side ? 1 : 0));
        xaml::Element::apply_markup(bar, app_types::load_view("Taskbar.xaml"), nullptr);
        tree::register_root(bar);
        roots.push_back(bar);
    }
    auto strip = node::parse_xaml(strip_text());
    if (!strip) {
        std::printf("strip: %s\n", strip.error().message.c_str());
        return;
    }
    roots.push_back(applied_root(strip->root));
    std::size_t elements = 0;
    for (const xaml::ElementPtr& root : roots)
        xaml::Element::visit_subtree(root, [&](const xaml::ElementPtr&) { ++elements; });
    (void)apply::take_diagnostics();
    std::printf("\nthe embedded themes over two bars from Taskbar.xaml and a strip of a start button and 40 task "
                "buttons: %zu elements\n", elements);

    bench::Figure system;
    for (const std::string& name : embedded_themes(exe)) {
        zq_settings::SettingsEdit edit;
        edit.set_theme(name);
        zq_settings::update(std::move(edit));
        dictionary->apply_theme();  // applied once here: its files are read
        const bench::Figure f = name == "System"
                                    ? bench::run("apply " + name, [&] { dictionary->apply_theme(); })
                                    : bench::run("apply " + name, [&] { dictionary->apply_theme(); }, system);
        if (name == "System") system = f;
        const std::vector<std::string> texts = theme_texts(exe, name);
        std::size_t bytes = 0;
        for (const std::string& text : texts) bytes += text.size();
        bench::run("  parse its " + std::to_string(texts.size()) + " file(s) alone",
                   [&] {
                       for (const std::string& text : texts) {
                           auto parsed = node::parse_xaml(text);
                           bench::keep(parsed);
                       }
                   },
                   static_cast<double>(bytes));
    }
    for (const xaml::ElementPtr& root : roots) xaml::Element::disconnect_subtree(root);
}

}  // namespace

int main() {
    const std::string exe = assets::ensure_installed();
    const std::string data = (std::filesystem::temp_directory_path() / "tallowix-bench-theme").string();
    std::filesystem::create_directories(data);
    zq_settings::init(data + "\\settings.json");
    app_types::register_all();

    // The themes beside the executable, for this run only ("System" is
    // the embedded one).
    const std::string themes = exe + "\\Themes";
    std::filesystem::create_directories(themes);
    const std::vector<std::pair<std::string, std::string>> theme_files = {
        {themes + "\\Bench Blue.xaml", theme_text("#FF3A6EA5", 250)},
        {themes + "\\Bench Green.xaml", theme_text("#FF3AA56E", 250)},
    };
    for (const auto& [path, text] : theme_files) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    const auto choose = [](const char* language, const char* theme) {
        zq_settings::SettingsEdit edit;
        edit.set_language(language);
        edit.set_theme(theme);
        zq_settings::update(std::move(edit));
    };
    choose("Deutsch", "Bench Blue");

    const xaml::DictionaryPtr application = resources::application_resources();
    const auto dictionary = dictionary::Dictionary::create(application);
    // The benchmark changes the settings unseen and calls the record itself.
    if (const auto token = dictionary->settings_token()) zq_settings::unsubscribe(*token);
    dictionary->load_language_and_theme();

    auto view = node::parse_xaml(view_text());
    if (!view) {
        std::printf("view: %s\n", view.error().message.c_str());
        return 1;
    }
    const xaml::ElementPtr root = xaml::Element::create(view->root->type);
    xaml::Element::apply_markup(root, view->root, nullptr);
    tree::register_root(root);
    std::size_t elements = 0;
    xaml::Element::visit_subtree(root, [&](const xaml::ElementPtr&) { ++elements; });

    // What each change reads: the floor parses the same files. The state
    // is Deutsch with Bench Blue now.
    const Read again_read = files_read_by(application, [&] { dictionary->load_language_and_theme(); });
    choose("fran\xC3\xA7" "ais", "Bench Green");
    const Read green_read = files_read_by(application, [&] { dictionary->load_language_and_theme(); });
    choose("Deutsch", "Bench Blue");
    const Read blue_read = files_read_by(application, [&] { dictionary->load_language_and_theme(); });
    const std::vector<std::string>& again_texts = again_read.texts;
    const std::vector<std::string>& green = green_read.texts;
    const std::vector<std::string>& blue = blue_read.texts;
    const auto bytes_of = [](const std::vector<std::string>& texts) {
        std::size_t bytes = 0;
        for (const std::string& text : texts) bytes += text.size();
        return bytes;
    };
    std::printf("taskbar view: %zu elements; the same again reads %zu file(s) (%zu bytes), a change of both "
                "%zu and %zu file(s) (%zu and %zu bytes)\n",
                elements, again_texts.size(), bytes_of(again_texts), green.size(), blue.size(), bytes_of(green),
                bytes_of(blue));
    // Each file the thread read shows as a dictionary it made: else the
    // floor would parse less than the change.
    bool floors_match = true;
    for (const Read* read : {&again_read, &green_read, &blue_read})
        if (read->files != read->texts.size()) {
            std::printf("a change read %llu file(s) but made %zu new dictionaries: the floor would not parse what "
                        "it parses\n",
                        static_cast<unsigned long long>(read->files), read->texts.size());
            floors_match = false;
        }
    const auto parse_all = [](const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            auto parsed = node::parse_xaml(text);
            bench::keep(parsed);
        }
    };

    // The work of one change, counted.
    struct Work {
        std::uint64_t files = 0, asked = 0, writes = 0, notifications = 0;
    };
    const auto count = [](const auto& body) {
        const Work before{resources::files_read(), resources::merged_dictionaries_asked(), tree::value_writes(),
                          tree::change_notifications()};
        body();
        return Work{resources::files_read() - before.files, resources::merged_dictionaries_asked() - before.asked,
                    tree::value_writes() - before.writes, tree::change_notifications() - before.notifications};
    };
    const auto print_work = [](const char* what, const Work& w) {
        std::printf("  work of %s: %llu file(s) read, %llu dictionaries asked by lookups, %llu values written, "
                    "%llu change notifications\n",
                    what, static_cast<unsigned long long>(w.files), static_cast<unsigned long long>(w.asked),
                    static_cast<unsigned long long>(w.writes), static_cast<unsigned long long>(w.notifications));
    };

    std::vector<double> again, again_floor, separate, full_refresh, both, both_floor;
    for (int run = 0; run < 21; ++run) {
        double start = bench::now_seconds();
        dictionary->load_language_and_theme();
        again.push_back(bench::now_seconds() - start);
        start = bench::now_seconds();
        parse_all(again_texts);
        again_floor.push_back(bench::now_seconds() - start);

        start = bench::now_seconds();
        dictionary->load_language();
        dictionary->apply_theme();
        separate.push_back(bench::now_seconds() - start);

        start = bench::now_seconds();
        xaml::Element::refresh_resource_references(root);
        full_refresh.push_back(bench::now_seconds() - start);

        // There and back: the settings change unseen, then the record follows.
        for (const bool there : {true, false}) {
            choose(there ? "fran\xC3\xA7" "ais" : "Deutsch", there ? "Bench Green" : "Bench Blue");
            start = bench::now_seconds();
            dictionary->load_language_and_theme();
            both.push_back(bench::now_seconds() - start);
            start = bench::now_seconds();
            parse_all(there ? green : blue);
            both_floor.push_back(bench::now_seconds() - start);
        }
    }
    const auto print = [](const char* what, const std::vector<double>& samples) {
        const Stats s = stats(samples);
        std::printf("%-58s min %8.2f ms  median %8.2f ms\n", what, s.min * 1e3, s.median * 1e3);
        return s;
    };
    const auto ratio = [](const Stats& c, const Stats& f) {
        std::printf("  ratio to the floor: min %.2fx  median %.2fx (goal: within 2x)\n", c.min / f.min,
                    c.median / f.median);
        return f.median > 0 ? c.median / f.median : -1;
    };
    std::printf("\nthe same language and theme again:\n");
    const Stats a = print("load_language + apply_theme (parse, merge, one refresh)", again);
    const Stats af = print("floor: parse the files it reads alone", again_floor);
    const double again_ratio = ratio(a, af);
    print_work("one", count([&] { dictionary->load_language_and_theme(); }));
    print("the same as two calls, two refreshes", separate);
    print("a refresh of every resource reference of the view", full_refresh);
    std::printf("\na change of both, Deutsch with one theme and fran\xC3\xA7" "ais with another in turn:\n");
    const Stats b = print("load_language + apply_theme (parse, merge, one refresh)", both);
    const Stats bf = print("floor: parse the files it reads alone", both_floor);
    const double both_ratio = ratio(b, bf);
    choose("fran\xC3\xA7" "ais", "Bench Green");
    print_work("one", count([&] { dictionary->load_language_and_theme(); }));
    choose("Deutsch", "Bench Blue");
    dictionary->load_language_and_theme();

    for (const auto& [path, text] : theme_files) std::filesystem::remove(path);
    xaml::Element::disconnect_subtree(root);
    embedded_theme_figures(exe, dictionary);
    std::error_code ignored;
    std::filesystem::remove(themes, ignored);
    std::filesystem::remove_all(data);

    bench::Goals goals("theme");
    constexpr double goal = 2.0;
    if (!floors_match) {
        goals.not_measured("the same language and theme again, to parsing the files it reads", goal);
        goals.not_measured("a change of both, to parsing the files it reads", goal);
    } else {
        goals.at_most("the same language and theme again, to parsing the files it reads (median)", again_ratio, goal);
        goals.at_most("a change of both, to parsing the files it reads (median)", both_ratio, goal);
    }
    return goals.exit_code();
}
