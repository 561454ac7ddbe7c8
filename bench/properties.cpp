// The properties window: how long opening it takes (the view applied and
// bound, the lists filled, the tabs given one size, the tooltips, and the
// first frame drawn), against the sum of its own parts measured alone in the
// same run (the view's text parsed, the view applied and bound without a
// window, and one frame of the window's size drawn and presented in raw
// Direct2D); the process's first opening against the later ones (the
// system's time zones are read on a thread of their own from the start, as
// the program does, so the first opening waits for nothing); and how long
// one keystroke's search over every tab takes, against a plain lower-case
// substring scan of the same texts.
//
// Goals: an opening within 1.5 times the sum of its parts, the first opening
// within 1.5 times a later one, the search within 10 times the scan. Besides
// the times it prints the search's entries and texts, so that the two sides
// are seen to do the same reading, the frames and layout passes of one
// opening, the time zones read alone, and the allocations (operator new) of
// parsing, of applying the view and of one opening.

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/presentation/time_zones.h"
#include "app/properties/properties_search.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "base/paths.h"
#include "bench.h"
#include "raw_window.h"
#include "settings/store.h"
#include "support/allocations.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/screens.h"
#include "xaml/markup/node.h"
#include "xaml/layout/layout.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/types/unicode_lower.h"
#include "xaml/window/host_window.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Dispatches the thread's messages until `done`, at most a minute (many
// times what a wait here takes); whether it came to be.
bool pump_until(const std::function<bool()>& done) { return bench::pump_until(done, 60'000); }

std::string_view view_text() {
    for (const assets::EmbeddedFile& file : app_types::embedded_views())
        if (file.name == "PropertiesWindow.xaml")
            return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
    return {};
}

// Every text the search reads, as it stands in the tree (not lower-cased):
// the same properties of the same elements, each element once.
struct Gathered {
    std::vector<std::string> texts;
    std::unordered_set<const xaml::Element*> seen;
};

void gather_texts(const ElementPtr& element, Gathered& out);

void gather_value(const Value& value, Gathered& out) {
    if (const std::string* s = value.as_string())
        out.texts.push_back(*s);
    else if (const ElementPtr e = value.as_element())
        gather_texts(e, out);
}

void gather_texts(const ElementPtr& element, Gathered& out) {
    if (!out.seen.insert(element.get()).second) return;
    const xaml::PropertyIds& p = xaml::PropertyIds::get();
    gather_value(Element::get_value(element, p.text_block_text), out);
    gather_value(Element::get_value(element, p.access_text_text), out);
    for (const xaml::PropertyId property :
         {p.content_control_content, p.headered_content_control_header, p.framework_element_tool_tip})
        if (Element::has_own_value(element, property)) gather_value(Element::get_value(element, property), out);
    if (types::is_subtype_named(element->type_id(), "ComboBox"))
        for (const Value& item : Element::items(element)) gather_value(item, out);
    for (const ElementPtr& child : Element::children(element)) gather_texts(child, out);
}

}  // namespace

constexpr double open_goal = 1.5, first_open_goal = 1.5, search_goal = 10;

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    dispatcher::window();
    // As the program does at its start.
    datetime::system_zone_list().start();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    zq_settings::init(paths::join(temp, "tallowix-bench-properties-settings.json"));
    {
        zq_settings::SettingsEdit edit;
        edit.set_theme("System");
        edit.set_language("English");
        edit.set_properties_last_tab(0);
        zq_settings::update(std::move(edit));
    }
    render::ThreadGraphics graphics;
    app_types::register_all();
    const xaml::DictionaryPtr application = xaml::ResourceDictionary::create();
    tree::set_application_resources(application);
    if (auto converter = converters::create("Tallowin.Converters.BoolToTextRenderingModeConverter"))
        xaml::ResourceDictionary::insert(application, xaml::ResourceKey::from_name("menuTextRenderingModeConverter"),
                                         std::move(*converter));
    const auto dictionary = dictionary::Dictionary::create(application);
    dictionary->load_language();
    dictionary->apply_theme();

    bench::Goals goals("properties");
    const auto fail = [&goals](const char* what) {
        std::printf("the properties window: %s\n", what);
        goals.not_measured("opening, to the sum of its parts", open_goal);
        return goals.exit_code();
    };
    const std::string_view text = view_text();
    std::printf("the properties window (view of %zu bytes)\n", text.size());
    const bench::Figure parse = bench::run(
        "floor: the view's text parsed", [&] { bench::keep(node::parse_xaml(text, "PropertiesWindow.xaml")); });
    // Opening as the bar's menu does, to the first frame drawn (the window
    // draws it as it shows); closing (a host window's destruction, about 2 s
    // under Wine) is timed apart and not counted. The first opening of the
    // process also reads the system's time zones, which later openings
    // reuse: it is printed on its own and left out of the figure.
    std::vector<double> opened, closed;
    double first_open = 0;
    std::uint64_t most_frames = 0, most_passes = 0, most_measures = 0;
    int width = 0, height = 0;
    for (std::size_t run = 0; run <= bench::min_runs; ++run) {
        const std::uint64_t frames = host::counters().frames, passes = host::counters().passes,
                            measures = layout::counters().measures;
        const double start = bench::now_seconds();
        if (!properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0)) return fail("it did not open");
        if (!pump_until([&] { return host::counters().frames != frames; }))
            return fail("its first frame was not drawn within a minute");
        const double shown = bench::now_seconds();
        const HWND hwnd = properties_window::open_window()->window->host()->hwnd();
        bench::pump();
        most_frames = std::max(most_frames, host::counters().frames - frames);
        most_passes = std::max(most_passes, host::counters().passes - passes);
        most_measures = std::max(most_measures, layout::counters().measures - measures);
        RECT client{};
        GetClientRect(hwnd, &client);
        width = client.right;
        height = client.bottom;
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        if (!pump_until([] { return !properties_window::open_window(); }))
            return fail("it did not close within a minute");
        if (run == 0)
            first_open = shown - start;
        else
            opened.push_back(shown - start);
        closed.push_back(bench::now_seconds() - shown);
    }
    bench::Figure open_figure, close_figure;
    bench::summarise(opened, open_figure);
    bench::summarise(closed, close_figure);
    open_figure.batch = close_figure.batch = 1;
    bench::print("open: applied, bound, filled, one size, first frame", open_figure, bench::Options{0, 0, &parse});
    std::printf("(the process's first opening: %.1f ms, %.2fx the later ones' median; per opening at most %llu "
                "frame(s), %llu update pass(es), %llu measures)\n",
                first_open * 1000, first_open / open_figure.median_seconds,
                static_cast<unsigned long long>(most_frames), static_cast<unsigned long long>(most_passes),
                static_cast<unsigned long long>(most_measures));
    bench::print("(not counted: closing it again)", close_figure, bench::Options{});
    {
        std::uint64_t before = tests::allocation_count();
        bench::keep(node::parse_xaml(text, "PropertiesWindow.xaml"));
        const std::uint64_t parsing = tests::allocation_count() - before;
        before = tests::allocation_count();
        const ElementPtr root = Element::create(*types::find_type("Tallowin.PropertiesWindow"));
        Element::apply_markup(root, app_types::load_view("PropertiesWindow.xaml"), nullptr);
        const std::uint64_t applying = tests::allocation_count() - before;
        Element::disconnect_subtree(root);
        const std::uint64_t frames = host::counters().frames;
        before = tests::allocation_count();
        if (!properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0)) return fail("it did not open");
        if (!pump_until([&] { return host::counters().frames != frames; }))
            return fail("its first frame was not drawn within a minute");
        const std::uint64_t opening = tests::allocation_count() - before;
        SendMessageW(properties_window::open_window()->window->host()->hwnd(), WM_CLOSE, 0, 0);
        if (!pump_until([] { return !properties_window::open_window(); }))
            return fail("it did not close within a minute");
        std::printf("allocations: parsing %llu, the view applied and bound %llu, opening to the first frame %llu\n",
                    static_cast<unsigned long long>(parsing), static_cast<unsigned long long>(applying),
                    static_cast<unsigned long long>(opening));
    }
    const bench::Figure applied = bench::run("part: the view applied and bound, no window", [] {
        const ElementPtr root = Element::create(*types::find_type("Tallowin.PropertiesWindow"));
        Element::apply_markup(root, app_types::load_view("PropertiesWindow.xaml"), nullptr);
        Element::disconnect_subtree(root);
    }, parse);
    bench::run("(not a part: the system's time zones read, off the UI thread)",
               [] { bench::keep(datetime::time_zones()); }, parse);
    // One frame of the window's size in raw Direct2D: the target cleared,
    // the dialog face filled, the whole of it handed to a window.
    bench::Figure raw_frame;
    {
        RawWindow raw(width, height, 1.0);
        if (!raw.ok()) return fail("no window for the raw frame");
        tlx::ComPtr<ID2D1SolidColorBrush> face;
        const COLORREF colour = GetSysColor(COLOR_BTNFACE);
        raw.context()->CreateSolidColorBrush(
            D2D1::ColorF(GetRValue(colour) / 255.0f, GetGValue(colour) / 255.0f, GetBValue(colour) / 255.0f, 1.0f),
            face.put());
        raw_frame = bench::run("part: one frame of its size in raw Direct2D", [&] {
            raw.draw({0, 0, width, height},
                     [&](ID2D1DeviceContext* c, const D2D1_RECT_F& area) { c->FillRectangle(area, face.get()); });
        }, parse);
    }
    bench::Figure parts;
    parts.min_seconds = parse.min_seconds + applied.min_seconds + raw_frame.min_seconds;
    parts.median_seconds = parse.median_seconds + applied.median_seconds + raw_frame.median_seconds;
    parts.seconds_per_iteration = parts.median_seconds;
    parts.batch = 1;
    parts.runs = std::min({parse.runs, applied.runs, raw_frame.runs});
    bench::print("floor: the sum of the parts", parts, bench::Options{0, 0, nullptr});
    bench::print("open, to the sum of its parts", open_figure, bench::Options{0, 0, &parts});
    bench::Figure later = open_figure, first;
    first.min_seconds = first.median_seconds = first.seconds_per_iteration = first_open;

    // The search, on an open window.
    auto window = PropertiesWindow::open(nullptr, screens::primary_screen(), 1.0);
    if (!window.ok()) return fail("it did not open");
    host::TopLevelWindow::show((*window)->window);
    bench::pump();
    const ElementPtr root = (*window)->root;
    // The engine's own frame of the open window, all of it drawn again and
    // handed to the window, beside the raw one above.
    bench::run("(the engine's whole frame of the open window, presented)", [&] {
        (*window)->window->host()->state_mut()->redraw_whole = true;
        host::HostWindow::update((*window)->window->host());
    }, parse);
    const ElementPtr box = Element::lookup_name(root, "txtSearch");
    // A word found on the shown tab and many others: the most highlights,
    // no tab change.
    constexpr std::string_view word = "taskbar";
    Element::set_current_value(box, xaml::PropertyIds::get().text_box_text, Value::string(word));

    Gathered gathered;
    const ElementPtr tabs = properties_window::tab_control(root);
    for (const Value& item : Element::items(tabs))
        if (const ElementPtr tab = item.as_element())
            gather_value(Element::get_value(tab, xaml::PropertyIds::get().content_control_content), gathered);
    std::size_t bytes = 0;
    for (const std::string& t : gathered.texts) bytes += t.size();
    properties_search::find(root, properties_search::Mode::TextChanged);
    std::printf("search: %zu entries, %zu of them found, over %zu texts of %zu bytes\n",
                properties_search::all_entries(root).size(), properties_search::highlighted().size(),
                gathered.texts.size(), bytes);

    bench::run("part: the entries read from every tab", [&] { bench::keep(properties_search::all_entries(root)); });
    const bench::Compared search = bench::compare(
        "search: one keystroke over every tab",
        [&] { properties_search::find(root, properties_search::Mode::TextChanged); },
        "floor: the same texts lower-cased and scanned", [&] {
            std::size_t found = 0;
            for (const std::string& t : gathered.texts)
                if (unicode::to_lower(t).find(word) != std::string::npos) ++found;
            bench::keep(found);
        });

    SendMessageW((*window)->window->host()->hwnd(), WM_CLOSE, 0, 0);
    bench::pump();
    goals.ratio_at_most("opening, to the sum of its parts", open_figure, parts, open_goal);
    goals.ratio_at_most("the first opening, to a later one", first, later, first_open_goal);
    goals.ratio_at_most("one keystroke's search, to scanning the same texts", search.figure, search.floor, search_goal);
    return goals.exit_code();
}
