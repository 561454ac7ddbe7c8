// The properties window: how long opening it takes (the view applied and
// bound, the lists filled, the tabs given one size, the tooltips, and the
// first frame drawn), against the sum of its own parts measured alone in the
// same run (the view's text parsed, the view applied and bound without a
// window, and one frame of the window's size drawn and presented in raw
// Direct2D: the dialog face, the backgrounds and borders the window's frame
// fills and strokes, and every text it shows, each laid out by DirectWrite
// in its own font at its own place); the process's first opening against
// the later ones; and how long one keystroke's search over every tab takes,
// against a plain lower-case substring scan of the same texts.
//
// Before the first opening the process pays what the program has paid
// before its bar's menu can open the window: the bar made and drawn once
// (Direct2D, DirectWrite and the look's templates), then closed again, and
// the system's time zones read on the thread of their own started with the
// process (waited for when the bar was quicker).
//
// Goals: an opening within 1.5 times the sum of its parts, the first opening
// within 1.5 times a later one, the search within 10 times the scan. Besides
// the times it prints the search's entries and texts, so that the two sides
// are seen to do the same reading, the frames and layout passes of one
// opening, the time zones read alone, and the allocations (operator new) of
// parsing, of applying the view and of one opening.

#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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
#include "base/text.h"
#include "app/core/app.h"
#include "bench.h"
#include "raw_window.h"
#include "settings/store.h"
#include "system_bar.h"
#include "support/allocations.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/screens.h"
#include "xaml/markup/node.h"
#include "xaml/layout/layout.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/params.h"
#include "xaml/types/matrix.h"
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

// What the window's frame draws, gathered from its tree as it shows: the
// rectangles filled or outlined and the texts, in the window's logical units.
struct Drawn {
    struct Text {
        std::wstring text;
        std::wstring family;
        float size = 12;
        DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL;
        DWRITE_FONT_STYLE style = DWRITE_FONT_STYLE_NORMAL;
        D2D1_RECT_F box{};
    };
    std::vector<D2D1_RECT_F> fills, outlines;
    std::vector<Text> texts;
};

bool has_brush(const ElementPtr& element, xaml::PropertyId property) {
    const Value value = Element::get_value(element, property);
    return !value.is_unset() && !value.is_null();
}

void gather_drawn(const ElementPtr& element, Drawn& out) {
    const xaml::PropertyIds& p = xaml::PropertyIds::get();
    const auto visibility = Element::get_value(element, p.ui_element_visibility).enum_member(xaml::EnumType::Visibility);
    if (visibility && *visibility != 0) return;
    const xaml::Size size = Element::layout(element)->render_size;
    if (size.width > 0 && size.height > 0) {
        const xaml::Matrix to_root = Element::transform_to_root(element);
        const xaml::Point a = to_root.apply({0, 0}), b = to_root.apply({size.width, size.height});
        const D2D1_RECT_F box = D2D1::RectF(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x),
                                            static_cast<float>(b.y));
        if (has_brush(element, p.border_background) || has_brush(element, p.panel_background)) out.fills.push_back(box);
        if (has_brush(element, p.border_border_brush)) out.outlines.push_back(box);
        if (types::is_subtype_named(element->type_id(), "TextBlock") ||
            types::is_subtype_named(element->type_id(), "AccessText")) {
            const text::TextParams params = text::text_params(element, size.width);
            std::string whole;
            for (const text::TextRun& run : params.runs) whole += run.text;
            if (!whole.empty())
                out.texts.push_back({tlx::to_wide(whole), tlx::to_wide(text::first_family_name(params.font_family)),
                                     static_cast<float>(params.font_size),
                                     static_cast<DWRITE_FONT_WEIGHT>(params.font_weight),
                                     params.font_style == text::style_normal ? DWRITE_FONT_STYLE_NORMAL
                                                                              : DWRITE_FONT_STYLE_ITALIC,
                                     box});
        }
    }
    for (const ElementPtr& child : Element::children(element)) gather_drawn(child, out);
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
    app::register_control_types();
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
    // What the program has paid before the bar's menu can open the window:
    // the bar made and drawn once. It is closed again, so that nothing of it
    // runs during the figures.
    {
        system_bar::Bar bar = system_bar::make(dictionary);
        if (!bar.bar) return fail("no bar for the warm-up");
        bench::pump();
        std::printf("warm-up: the bar made and drawn once (%llu frame(s)), then closed\n",
                    static_cast<unsigned long long>(host::counters().frames));
        bar.close();
        bench::pump();
    }
    // The zones are read by the time the user opens the window.
    {
        const double start = bench::now_seconds();
        if (!pump_until([] { return datetime::system_zone_list().ready() != nullptr; }))
            return fail("the time zones were not read within a minute");
        std::printf("warm-up: the time zones read (waited %.1f ms more for them)\n", (bench::now_seconds() - start) * 1000);
    }

    const std::string_view text = view_text();
    std::printf("the properties window (view of %zu bytes)\n", text.size());
    const bench::Figure parse = bench::run(
        "floor: the view's text parsed", [&] { bench::keep(node::parse_xaml(text, "PropertiesWindow.xaml")); });
    // Opening as the bar's menu does, to the first frame drawn (the window
    // draws it as it shows); closing (a host window's destruction, about 2 s
    // under Wine) is timed apart and not counted. The first opening of the
    // process is printed on its own and left out of the figure.
    std::vector<double> opened, closed;
    double first_open = 0;
    std::uint64_t most_frames = 0, most_passes = 0, most_measures = 0;
    int width = 0, height = 0;
    Drawn drawn;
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
        drawn = Drawn{};
        gather_drawn(properties_window::open_window()->window->host()->root(), drawn);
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
    // the dialog face filled, each background the window's frame fills
    // filled, each border it strokes outlined (one unit wide), each
    // text it shows laid out by DirectWrite in its font (the formats made
    // once) and drawn at its place with grayscale smoothing, the whole of it
    // handed to a plain window.
    bench::Figure raw_frame;
    {
        // A plain window, as the properties window is.
        RawWindow raw(width, height, 1.0, RawWindow::Kind::plain);
        if (!raw.ok()) return fail("no window for the raw frame");
        const auto brush = [&](COLORREF colour) {
            tlx::ComPtr<ID2D1SolidColorBrush> made;
            raw.context()->CreateSolidColorBrush(D2D1::ColorF(GetRValue(colour) / 255.0f, GetGValue(colour) / 255.0f,
                                                              GetBValue(colour) / 255.0f, 1.0f),
                                                 made.put());
            return made;
        };
        const auto face = brush(GetSysColor(COLOR_BTNFACE)), fill = brush(GetSysColor(COLOR_WINDOW)),
                   line = brush(GetSysColor(COLOR_BTNSHADOW)), ink = brush(GetSysColor(COLOR_BTNTEXT));
        std::map<std::tuple<std::wstring, float, int, int>, tlx::ComPtr<IDWriteTextFormat>> formats;
        std::vector<IDWriteTextFormat*> format_of;
        for (const Drawn::Text& t : drawn.texts) {
            auto& format = formats[{t.family, t.size, static_cast<int>(t.weight), static_cast<int>(t.style)}];
            if (!format)
                text::dwrite_factory()->CreateTextFormat(t.family.c_str(), nullptr, t.weight, t.style,
                                                         DWRITE_FONT_STRETCH_NORMAL, t.size, L"en-us", format.put());
            format_of.push_back(format.get());
        }
        std::printf("the raw frame draws %zu fills, %zu outlines and %zu texts in %zu formats\n", drawn.fills.size(),
                    drawn.outlines.size(), drawn.texts.size(), formats.size());
        raw_frame = bench::run("part: one frame of its size in raw Direct2D and DirectWrite", [&] {
            raw.draw({0, 0, width, height}, [&](ID2D1DeviceContext* c, const D2D1_RECT_F& area) {
                // Smoothed as the engine smooths text without ClearType.
                c->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
                c->FillRectangle(area, face.get());
                for (const D2D1_RECT_F& r : drawn.fills) c->FillRectangle(r, fill.get());
                for (const D2D1_RECT_F& r : drawn.outlines) c->DrawRectangle(r, line.get());
                for (std::size_t k = 0; k < drawn.texts.size(); ++k) {
                    const Drawn::Text& t = drawn.texts[k];
                    if (!format_of[k]) continue;
                    tlx::ComPtr<IDWriteTextLayout> layout;
                    if (FAILED(text::dwrite_factory()->CreateTextLayout(
                            t.text.c_str(), static_cast<UINT32>(t.text.size()), format_of[k], t.box.right - t.box.left,
                            t.box.bottom - t.box.top, layout.put())))
                        continue;
                    c->DrawTextLayout(D2D1::Point2F(t.box.left, t.box.top), layout.get(), ink.get());
                }
            });
        }, parse);
        bench::run("(of which: the texts laid out by DirectWrite)", [&] {
            for (std::size_t k = 0; k < drawn.texts.size(); ++k) {
                const Drawn::Text& t = drawn.texts[k];
                tlx::ComPtr<IDWriteTextLayout> layout;
                if (format_of[k])
                    text::dwrite_factory()->CreateTextLayout(t.text.c_str(), static_cast<UINT32>(t.text.size()),
                                                             format_of[k], t.box.right - t.box.left,
                                                             t.box.bottom - t.box.top, layout.put());
                bench::keep(layout.get());
            }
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
