// What a change of the bar costs, to its presented frame, on the real bar
// (the "Taskbar.xaml" view in the System look, made as the program makes
// it), against a floor measured in turns with it in the same run:
//
// - the clock's tick with ShowClockSeconds on: the clock's own tick routine
//   (run from its one-shot timer, the time moved on by a second), the text
//   that follows, the layout pass, the frame and its presentation; the floor
//   draws the clock's rectangle in raw Direct2D (a clear, the bar's colour,
//   the new time's text laid out by DirectWrite in the clock's font) into a
//   layered window's kept target of the bar's size and presents that
//   rectangle alone (UpdateLayeredWindowIndirect with its dirty rectangle);
// - a button's state change: the start button pressed and released by its
//   IsPressed (the look swaps its bevel and moves its content); the floor
//   draws the button's rectangle the same way with what its look is made
//   of: a clear, the face, the four sides of the bevel, the 16 x 16 flag and
//   the bold word.
//
// Goal: each costs at most 2 times its floor, at the minimum and at the
// median of the runs. Also prints the work each change did (frames, whole
// frames, elements drawn, pixels presented) and exits 1 when a goal is
// missed or a change drew the whole bar.

#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>
#include <dxgi.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clock/clock.h"
#include "app/presentation/dictionary.h"
#include "app/core/app.h"
#include "bench.h"
#include "raw_window.h"
#include "system_bar.h"
#include "base/com_ptr.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/screens.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/styling/resources.h"
#include "xaml/text/dwrite.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"
#include "xaml/window/presentation.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;

constexpr double goal = 2.0;

// The clock's time and its one-shot timer, moved by the benchmark.
struct ClockDriver {
    datetime::DateTime now;
    std::function<void()> armed;

    tray_clock::ClockSystem system() {
        tray_clock::ClockSystem s = tray_clock::ClockSystem::current();
        s.now = [this] { return now; };
        s.set_timer = [this](std::uint32_t, std::function<void()> callback) {
            armed = std::move(callback);
            return std::uint64_t{1};
        };
        s.kill_timer = [this](std::uint64_t) { armed = nullptr; };
        return s;
    }
    // The next second (10 to 59 again and again: the text keeps its width).
    void tick() {
        now.second = now.second >= 59 ? 10 : now.second + 1;
        if (const auto fire = std::exchange(armed, nullptr)) fire();
    }
};

void pump_pending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Runs messages until the bar presented another frame; false after 10 s.
bool pump_until_presented(std::uint64_t presents) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (host::counters().presents <= presents) {
        if (GetTickCount() - start > 10'000) return false;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    return true;
}

tlx::ComPtr<ID2D1SolidColorBrush> solid_brush(ID2D1DeviceContext* context, COLORREF colour) {
    tlx::ComPtr<ID2D1SolidColorBrush> brush;
    context->CreateSolidColorBrush(
        D2D1::ColorF(GetRValue(colour) / 255.0f, GetGValue(colour) / 255.0f, GetBValue(colour) / 255.0f, 1.0f),
        brush.put());
    return brush;
}

tlx::ComPtr<IDWriteTextFormat> text_format(const ElementPtr& text, DWRITE_FONT_WEIGHT weight) {
    const auto& ids = xaml::PropertyIds::get();
    std::string family = "Segoe UI";
    if (const auto* name = Element::get_value(text, ids.text_element_font_family).as_font_family()) family = *name;
    double size = Element::get_f64(text, ids.text_element_font_size);
    if (!(size > 0)) size = 12;
    tlx::ComPtr<IDWriteTextFormat> format;
    text::dwrite_factory()->CreateTextFormat(tlx::to_wide(text::first_family_name(family)).c_str(), nullptr, weight,
                                             DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                             static_cast<float>(size), L"en-us", format.put());
    return format;
}

void draw_text(ID2D1DeviceContext* c, IDWriteTextFormat* format, const std::wstring& text, const D2D1_RECT_F& area,
               float left, ID2D1Brush* brush) {
    tlx::ComPtr<IDWriteTextLayout> layout;
    if (FAILED(text::dwrite_factory()->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format,
                                                        area.right - area.left - left, area.bottom - area.top,
                                                        layout.put())))
        return;
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    c->DrawTextLayout(D2D1::Point2F(area.left + left, area.top), layout.get(), brush);
}

// The element's rectangle in the bar's device pixels.
tlx::PixelRect rect_in_bar(const ElementPtr& element, HWND bar) {
    const auto screen = host::element_screen_rect(element);
    RECT window{};
    GetWindowRect(bar, &window);
    if (!screen) return {};
    return {screen->left - window.left, screen->top - window.top, screen->right - window.left,
            screen->bottom - window.top};
}

ElementPtr first_of_type(const ElementPtr& element, const char* type_name) {
    const xaml::TypeId type = types::required_type(type_name);
    return Element::find_descendant(element, [type](const ElementPtr& e) { return types::is_subtype(e->type_id(), type); });
}

struct Work {
    std::uint64_t frames = 0, whole_frames = 0, presented_pixels = 0, drawn = 0;
};

Work work_now() {
    return {host::counters().frames, host::counters().whole_frames, host::counters().presented_pixels,
            render::counters().drawn};
}

// Prints the work per change; false when a change drew the whole bar.
bool print_work(const char* what, const Work& before, const Work& after, double changes,
                const tlx::PixelRect& element) {
    const auto per = [&](std::uint64_t a, std::uint64_t b) { return static_cast<double>(a - b) / changes; };
    std::printf("  %-46s %.2f frames, %.2f whole, %.1f elements drawn, %.0f pixels presented (its rectangle: %d)\n",
                what, per(after.frames, before.frames), per(after.whole_frames, before.whole_frames),
                per(after.drawn, before.drawn), per(after.presented_pixels, before.presented_pixels),
                element.width() * element.height());
    std::fflush(stdout);
    return after.whole_frames == before.whole_frames;
}

bench::Goals goals("clock_tick");

bool meets(const char* name, const bench::Compared& c) {
    const double min_ratio = c.figure.min_seconds / c.floor.min_seconds;
    const double median_ratio = c.figure.median_seconds / c.floor.median_seconds;
    const bool at_minimum = goals.at_most(std::string(name) + " (minimum to the floor's)", min_ratio, goal);
    const bool at_median = goals.at_most(std::string(name) + " (median to the floor's)", median_ratio, goal);
    const bool ok = at_minimum && at_median;
    std::printf("  %-46s goal at most %.1fx the floor: %.2fx at the minimum, %.2fx at the median: %s\n", name, goal,
                min_ratio, median_ratio, ok ? "met" : "MISSED");
    std::fflush(stdout);
    return ok;
}

int run() {
    bool ok = true;
    app::register_control_types();

    ClockDriver driver;
    driver.now = datetime::DateTime::now();
    driver.now.second = 10;
    tray_clock::set_thread_system(driver.system());

    auto resources = xaml::ResourceDictionary::create();
    tree::set_application_resources(resources);
    const auto dictionaries = dictionary::Dictionary::create(resources);
    dictionaries->load_language();
    dictionaries->apply_theme();
    system_bar::Bar made = system_bar::make(dictionaries);
    const auto& bar = made.bar;
    if (!bar) {
        std::printf("no bar\n");
        return 1;
    }
    const host::HostWindowPtr window = bar->host();
    pump_pending();
    host::HostWindow::update(window);
    pump_pending();
    const HWND hwnd = window->hwnd();
    RECT client{};
    GetClientRect(hwnd, &client);
    const double scale = window->state()->scale;

    const ElementPtr clock = Element::lookup_name(bar->root(), "Clock");
    const ElementPtr clock_text = clock ? first_of_type(clock, "TextBlock") : nullptr;
    const ElementPtr start = Element::lookup_name(bar->root(), "StartButton");
    const ElementPtr toggle = start ? first_of_type(start, "ToggleButton") : nullptr;
    const ElementPtr start_label = toggle ? first_of_type(toggle, "TextBlock") : nullptr;
    if (!clock_text || !toggle || !start_label || !driver.armed) {
        std::printf("the bar has no ticking clock or no start button\n");
        return 1;
    }
    std::printf("the System look's bar, %ld x %ld pixels at scale %.2f\n", client.right, client.bottom, scale);

    RawWindow raw(client.right, client.bottom, scale);
    if (!raw.ok()) {
        std::printf("no window for the floor\n");
        return 1;
    }
    const auto face = solid_brush(raw.context(), GetSysColor(COLOR_BTNFACE));
    const auto ink = solid_brush(raw.context(), GetSysColor(COLOR_BTNTEXT));

    // ---- the clock's tick ----
    const tlx::PixelRect clock_rect = rect_in_bar(clock_text, hwnd);
    const auto clock_format = text_format(clock_text, DWRITE_FONT_WEIGHT_NORMAL);
    int floor_second = 10;
    const auto tick = [&] {
        const std::uint64_t presents = host::counters().presents;
        driver.tick();
        if (!pump_until_presented(presents)) {
            std::printf("the clock's tick presented nothing within 10 s\n");
            std::exit(1);
        }
    };
    const auto floor_tick = [&] {
        floor_second = floor_second >= 59 ? 10 : floor_second + 1;
        const std::wstring time = L"12:34:" + std::to_wstring(floor_second) + L" PM";
        raw.draw(clock_rect, [&](ID2D1DeviceContext* c, const D2D1_RECT_F& area) {
            c->FillRectangle(area, face.get());
            draw_text(c, clock_format.get(), time, area, 0, ink.get());
        });
    };
    Work before = work_now();
    const std::uint64_t ticks_before = host::counters().presents;
    const auto ticks = bench::compare("clock tick on the bar, to the presented frame", tick,
                                      "floor: the clock's rectangle in raw Direct2D", floor_tick);
    ok = print_work("work per tick", before, work_now(),
                    static_cast<double>(host::counters().presents - ticks_before), clock_rect) && ok;
    ok = meets("clock tick", ticks) && ok;

    // ---- a button's state change ----
    const tlx::PixelRect button_rect = rect_in_bar(toggle, hwnd);
    const auto label_format = text_format(start_label, DWRITE_FONT_WEIGHT_BOLD);
    const auto light = solid_brush(raw.context(), GetSysColor(COLOR_3DHIGHLIGHT));
    const auto dark = solid_brush(raw.context(), GetSysColor(COLOR_3DDKSHADOW));
    tlx::ComPtr<ID2D1Bitmap> flag;
    {
        std::vector<std::uint32_t> pixels(16 * 16, 0xFF2060C0u);
        const D2D1_BITMAP_PROPERTIES properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96};
        raw.context()->CreateBitmap(D2D1::SizeU(16, 16), pixels.data(), 16 * 4, &properties, flag.put());
    }
    const xaml::PropertyId pressed = xaml::PropertyIds::get().button_base_is_pressed;
    bool down = false;
    const auto press = [&] {
        const std::uint64_t presents = host::counters().presents;
        down = !down;
        if (down) Element::set_value(toggle, pressed, xaml::layer::current, xaml::Value::boolean(true));
        else Element::clear_value(toggle, pressed, xaml::layer::current);
        if (!pump_until_presented(presents)) {
            std::printf("the button's change presented nothing within 10 s\n");
            std::exit(1);
        }
    };
    bool floor_down = false;
    const auto floor_press = [&] {
        floor_down = !floor_down;
        ID2D1Brush* top_left = floor_down ? dark.get() : light.get();
        ID2D1Brush* bottom_right = floor_down ? light.get() : dark.get();
        raw.draw(button_rect, [&](ID2D1DeviceContext* c, const D2D1_RECT_F& a) {
            c->FillRectangle(a, face.get());
            c->FillRectangle(D2D1::RectF(a.left, a.bottom - 1, a.right, a.bottom), bottom_right);
            c->FillRectangle(D2D1::RectF(a.right - 1, a.top, a.right, a.bottom), bottom_right);
            c->FillRectangle(D2D1::RectF(a.left, a.top, a.right - 1, a.top + 1), top_left);
            c->FillRectangle(D2D1::RectF(a.left, a.top, a.left + 1, a.bottom - 1), top_left);
            const float shift = floor_down ? 1.0f : 0.0f;
            const float middle = (a.top + a.bottom) / 2 + shift;
            const D2D1_RECT_F icon = D2D1::RectF(a.left + 3 + shift, middle - 8, a.left + 19 + shift, middle + 8);
            c->DrawBitmap(flag.get(), icon, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
            draw_text(c, label_format.get(), L"Start", a, 21 + shift, ink.get());
        });
    };
    before = work_now();
    const std::uint64_t presses_before = host::counters().presents;
    const auto presses = bench::compare("start button pressed or released, to the presented frame", press,
                                        "floor: the button's rectangle in raw Direct2D", floor_press);
    ok = print_work("work per change", before, work_now(),
                    static_cast<double>(host::counters().presents - presses_before), button_rect) && ok;
    ok = meets("button state change", presses) && ok;
    if (down) Element::clear_value(toggle, pressed, xaml::layer::current);

    made.close();
    pump_pending();
    tray_clock::set_thread_system(std::nullopt);
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tallowix-bench-clock-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::string path = tlx::to_utf8(folder + L"\\settings.json");
    zq_settings::init(path);
    int code = 0;
    {
        const render::ThreadGraphics graphics;
        zq_settings::SettingsEdit edit;
        edit.set_show_clock(true);
        edit.set_show_clock_seconds(true);
        edit.set_theme("System");
        edit.set_language("English");
        zq_settings::update(std::move(edit));
        code = run();
    }
    zq_settings::reset_for_tests();
    CoUninitialize();
    DeleteFileW((folder + L"\\settings.json").c_str());
    RemoveDirectoryW(folder.c_str());
    return code;
}
