// The eighteen themes laid over "System", loaded as the program loads them:
// each loads without a problem with its own font (or the caption font for
// "System XP" and "System Vista"), gives the flags the taskbar reacts to,
// and draws the bar in its look's colours with the lit side of its face
// toward the desktop; a family's shared styles take each member's colours;
// translucent bars turn opaque while a window is maximised where the theme
// says so; start buttons drawn from pictures show the frame of their state;
// the System themes follow changed system colours when applied again; and
// bars scaled, two rows high or on a side keep every border inside.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/app_records.h"
#include "app/presentation/app_types.h"
#include "app/presentation/look_fixture.h"
#include "app/start/floating_start_button.h"
#include "app/start/start_controls.h"
#include "app/start/start_menu_monitor.h"
#include "app/taskbar/taskbar.h"
#include "app/themes/colour_checks.h"
#include "base/paths.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "support/message_loop.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/statics.h"
#include "xaml/window/host_window.h"

namespace {

using tests::Bar;
using tests::Edge;
using tests::LookFixture;
using tests::value_of;
using xaml::Color;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

bool vertical(Edge edge) { return edge == Edge::Left || edge == Edge::Right; }

double number_resource(std::string_view key) {
    const std::optional<Value> value = LookFixture::application_resource(key);
    EXPECT_TRUE(value && value->is(xaml::ValueKind::Double)) << key << " is a Double";
    return value ? value->as_number().value_or(0) : 0;
}

bool boolean_resource(std::string_view key) {
    const std::optional<Value> value = LookFixture::application_resource(key);
    EXPECT_TRUE(value && value->is(xaml::ValueKind::Boolean)) << key << " is a Boolean";
    return value && value->as_bool().value_or(false);
}

double thickness(Edge edge, double scale = 1) {
    return number_resource(vertical(edge) ? "TaskbarWidth" : "TaskbarHeight") * scale;
}

// A pixel with its alpha: straight colour from the premultiplied bytes.
Color straight(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
    const std::uint8_t a = p.bytes[at + 3];
    const auto un = [a](std::uint8_t c) {
        return a == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
    };
    return Color{a, un(p.bytes[at + 2]), un(p.bytes[at + 1]), un(p.bytes[at])};
}

Color rgb(std::uint32_t hex, std::uint8_t a = 255) {
    return Color{a, static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                 static_cast<std::uint8_t>(hex)};
}

using theme_checks::close_to;

// The bar built from the view for the edge and drawn at its thickness and
// the scale, 300 units long.
render::RenderedPixels draw_bar(const Bar& bar, Edge edge, double across, double scale = 1, double along = 300) {
    const auto pixels = LookFixture::draw(bar.root, vertical(edge) ? across : along, vertical(edge) ? along : across,
                                          scale);
    EXPECT_TRUE(pixels);
    return pixels.value_or(render::RenderedPixels{});
}

Color system_color(int index) { return tests::system_color(index); }

// ---- every theme ----

struct ThemeCase {
    const char* name;
    // The family font, or none for the themes that take the caption font.
    const char* font;
    bool transparent;  // AllowsTransparency
    bool floating;     // UseFloatingStartButton
    // The face of a bottom bar at mid-height (just above the split of the
    // glossy ones); alpha below 255 for glass. Zero: computed in the test.
    std::uint32_t face;
    std::uint8_t face_alpha;
    // Whether the face is a gradient whose lit edge must face the desktop
    // on a side bar.
    bool turned;
    // Whether the tray shows the white system glyphs inverted: a light
    // tray with dark text on it.
    bool dark_glyphs;
};

const ThemeCase themes[] = {
    {"Windows 95-98", "Microsoft Sans Serif", false, false, 0xC0C0C0, 255, false, true},
    {"Windows 2000", "Tahoma", false, false, 0xD4D0C8, 255, false, true},
    {"Windows Me", "Tahoma", false, false, 0xD4D0C8, 255, false, true},
    {"Windows XP Classic", "Tahoma", false, false, 0xD4D0C8, 255, false, true},
    {"Windows Vista Classic", "Segoe UI", false, false, 0xD4D0C8, 255, false, true},
    {"Watercolor", "Tahoma", false, false, 0xEAE8E2, 255, false, true},
    {"Windows XP Blue", "Tahoma", false, false, 0x2157D6, 255, true, false},
    {"Windows XP Olive Green", "Tahoma", false, false, 0xA1B076, 255, true, false},
    {"Windows XP Silver", "Tahoma", false, false, 0xDCDCE4, 255, true, true},
    {"Windows XP Royale", "Tahoma", false, false, 0x2453C0, 255, true, false},
    {"Windows XP Royale Noir", "Tahoma", false, false, 0x2A2A2A, 255, true, false},
    {"Windows XP Zune Style", "Tahoma", false, false, 0x383838, 255, true, false},
    {"Windows XP Embedded Style", "Tahoma", false, false, 0x1F3260, 255, true, false},
    {"Windows Vista Basic", "Segoe UI", false, true, 0x262626, 255, true, false},
    {"Windows Vista Aero", "Segoe UI", true, true, 0xA6A6A6, 0x47, true, false},
    {"Windows Longhorn Aero", "Segoe UI", true, false, 0x2E3A3A, 0xE6, true, false},
    {"System XP", nullptr, false, false, 0, 255, true, false},
    {"System Vista", nullptr, false, true, 0, 255, true, false},
};

class EveryTheme : public testing::TestWithParam<ThemeCase> {};

// The face a System theme draws at mid-height of a bottom bar, from the
// system's colours.
Color system_face(const std::string& theme) {
    const Color a = system_color(COLOR_ACTIVECAPTION);
    if (theme == "System XP") return a;  // between the top's light and the foot's shade
    // System Vista: darkened by 45 %, then the light colour at 18 % over it.
    const Color light = system_color(COLOR_3DHILIGHT);
    const auto mix = [](std::uint8_t c, std::uint8_t l) {
        return static_cast<std::uint8_t>(std::lround(c * 0.55 * 0.82 + l * 0.18));
    };
    return Color{255, mix(a.r, light.r), mix(a.g, light.g), mix(a.b, light.b)};
}

TEST_P(EveryTheme, LoadsOverSystemAndDrawsItsBarInItsLook) {
    const ThemeCase& c = GetParam();
    LookFixture look(c.name);
    for (const std::string& line : look.dictionary_log()) {
        EXPECT_EQ(line.find("Dictionary "), std::string::npos) << line;
        EXPECT_EQ(line.find("Error loading dictionaries"), std::string::npos) << line;
        EXPECT_EQ(line.find("could not be loaded"), std::string::npos) << line;
    }
    // "System" first, the theme over it.
    const auto files = look.dictionary()->theme_files();
    ASSERT_EQ(files.size(), 2u);
    const std::string folder = paths::join(assets::ensure_installed(), "Themes");
    ASSERT_TRUE(files[0]->source() && files[1]->source());
    EXPECT_EQ(assets::normalize_path(*files[0]->source()), assets::normalize_path(paths::join(folder, "System.xaml")));
    EXPECT_EQ(assets::normalize_path(*files[1]->source()),
              assets::normalize_path(paths::join(folder, std::string(c.name) + ".xaml")));

    // The font: the theme's own, or the caption font for the System themes
    // (although "System XP" merges a theme that names Tahoma).
    const std::optional<Value> font = LookFixture::application_resource("GlobalFontFamily");
    ASSERT_TRUE(font);
    if (c.font) {
        EXPECT_TRUE(Value::equals(*font, Value::font_family(c.font)));
    } else {
        const auto caption = statics::system_font("Caption");
        ASSERT_TRUE(caption);
        EXPECT_TRUE(Value::equals(*font, Value::font_family(caption->family)));
    }

    // The flags the taskbar reacts to, as Booleans; sizes as Doubles.
    EXPECT_EQ(boolean_resource("AllowsTransparency"), c.transparent);
    EXPECT_EQ(boolean_resource("AlternatesAppearanceWhenMaximized"), std::string(c.name) == "Windows Vista Aero");
    EXPECT_EQ(boolean_resource("UseFloatingStartButton"), c.floating);
    EXPECT_FALSE(boolean_resource("UseLargeIcons"));
    EXPECT_EQ(boolean_resource("InvertSystemNotifyIcons"), c.dark_glyphs);
    EXPECT_GE(thickness(Edge::Bottom), 28);
    EXPECT_GE(number_resource("TaskbarRowHeight"), 24);
    EXPECT_GE(thickness(Edge::Left), 60);

    // The bar's face at mid-height.
    const Bar bottom = look.build_bar(Edge::Bottom);
    for (const xaml::Diagnostic& d : bottom.diagnostics) ADD_FAILURE() << d.display();
    const render::RenderedPixels p = draw_bar(bottom, Edge::Bottom, thickness(Edge::Bottom));
    ASSERT_EQ(p.height, static_cast<std::uint32_t>(thickness(Edge::Bottom)));
    const Color face = c.face ? rgb(c.face, c.face_alpha) : system_face(c.name);
    EXPECT_TRUE(close_to(straight(p, 150, 14), face, 4)) << "mid-height";
    LookFixture::keep_picture(p, std::string("bottom-") + c.name);

    // While a window is maximised (the taskbar's poll sets the property
    // only where the theme asks for it) Aero's glass turns into Basic's
    // opaque black; every other face stays as it is.
    Element::set_property_by_name(bottom.root, "HasMaximizedWindow", Value::boolean(true));
    const render::RenderedPixels maximised = draw_bar(bottom, Edge::Bottom, thickness(Edge::Bottom));
    const bool alternates = std::string(c.name) == "Windows Vista Aero";
    EXPECT_TRUE(close_to(straight(maximised, 150, 14), alternates ? rgb(0x262626) : face, 4)) << "maximised";
    Element::set_property_by_name(bottom.root, "HasMaximizedWindow", Value::boolean(false));

    // On a side bar a gradient face is turned so that its lit edge faces
    // the desktop: at each share of the thickness from the desktop's side
    // it has the colour the bottom bar has at that share from its top.
    if (c.turned) {
        const auto index = [](double share, std::uint32_t length) {
            return static_cast<std::uint32_t>(std::lround(share * length - 0.5));
        };
        for (const Edge edge : {Edge::Left, Edge::Right}) {
            SCOPED_TRACE(edge == Edge::Left ? "left" : "right");
            const Bar side = look.build_bar(edge);
            const render::RenderedPixels s = draw_bar(side, edge, thickness(edge));
            for (const double share : {0.15, 0.35, 0.65, 0.9}) {
                const std::uint32_t i = index(share, s.width);
                const std::uint32_t x = edge == Edge::Left ? s.width - 1 - i : i;
                EXPECT_TRUE(close_to(straight(s, x, s.height / 2), straight(p, 150, index(share, p.height)), 10))
                    << share << " of the thickness from the desktop";
            }
            LookFixture::keep_picture(s, std::string(edge == Edge::Left ? "left-" : "right-") + c.name);
        }
    }
    // Styles and templates are built as they are first looked up and
    // applied: nothing in them was left out.
    for (const xaml::Diagnostic& d : apply::take_diagnostics()) ADD_FAILURE() << d.display();
    for (const xaml::DictionaryPtr& file : files)
        for (const xaml::Diagnostic& d : xaml::ResourceDictionary::collect_diagnostics(file))
            ADD_FAILURE() << d.display();
}

INSTANTIATE_TEST_SUITE_P(Themes, EveryTheme, testing::ValuesIn(themes),
                         [](const testing::TestParamInfo<ThemeCase>& info) {
                             std::string name;
                             for (const char ch : std::string_view(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// ---- the embedded files ----

TEST(ThemeFiles, TheExecutableCarriesNineteenThemesAndThirtyFiveResources) {
    const std::string exe = assets::ensure_installed();
    using Names = std::vector<std::string>;
    EXPECT_EQ(assets::list_folder(paths::join(exe, "Themes")),
              (Names{"System Vista.xaml", "System XP.xaml", "System.xaml", "Watercolor.xaml", "Windows 2000.xaml",
                     "Windows 95-98.xaml", "Windows Longhorn Aero.xaml", "Windows Me.xaml",
                     "Windows Vista Aero.xaml", "Windows Vista Basic.xaml", "Windows Vista Classic.xaml",
                     "Windows XP Blue.xaml", "Windows XP Classic.xaml", "Windows XP Embedded Style.xaml",
                     "Windows XP Olive Green.xaml", "Windows XP Royale Noir.xaml", "Windows XP Royale.xaml",
                     "Windows XP Silver.xaml", "Windows XP Zune Style.xaml"}));
    EXPECT_EQ(assets::list_folder(paths::join(exe, "Resources")),
              (Names{"desktop95-lg.png",
                     "desktop95-sm.png",
                     "desktopMe2k-lg.png",
                     "desktopMe2k-sm.png",
                     "desktopxp-lg.png",
                     "desktopxp-sm.png",
                     "help.png",
                     "nullIcon.png",
                     "shader_invert.ps",
                     "start9x.png",
                     "startlhaerobutton.png",
                     "startnoir.png",
                     "startnoirscaled.png",
                     "startvistabuttonbot.png",
                     "startvistabuttonbotscaled.png",
                     "startvistabuttonlg.png",
                     "startvistabuttonlgscaled.png",
                     "startvistabuttontop.png",
                     "startvistabuttontopscaled.png",
                     "startvistaclassic.png",
                     "startxpblue.png",
                     "startxpbluebutton.png",
                     "startxpbluebuttonscaled.png",
                     "startxpclassic.png",
                     "startxpembeddedbutton.png",
                     "startxpembeddedbuttonscaled.png",
                     "startxpgreenbutton.png",
                     "startxpgreenbuttonscaled.png",
                     "startxproyalebutton.png",
                     "startxproyalebuttonscaled.png",
                     "startxpsilverbutton.png",
                     "startxpsilverbuttonscaled.png",
                     "startxpzunebutton.png",
                     "startxpzunebuttonscaled.png",
                     "tallowin.ico"}));
}

// ---- the families ----

class ThemeLooks : public testing::Test {
protected:
    // Swaps the fixture's theme through the settings, as the user does.
    static void choose(const char* theme) {
        tests::change_settings([&](zq_settings::SettingsEdit& e) { e.set_theme(theme); });
    }
};

TEST_F(ThemeLooks, MembersOfAFamilyRestyleAnOpenBarInTheirOwnColours) {
    // One bar, its theme changed under it: each member of the XP family
    // paints the shared styles in its colours, and going back gives the
    // first colours again (no member's built brushes outlive a change).
    LookFixture look("Windows XP Blue");
    const Bar bar = look.build_bar(Edge::Bottom);
    const auto face = [&] { return straight(draw_bar(bar, Edge::Bottom, 30), 150, 14); };
    const Color blue = face();
    EXPECT_TRUE(close_to(blue, rgb(0x2157D6), 4));
    choose("Windows XP Olive Green");
    EXPECT_EQ(look.dictionary()->applied_theme(), "Windows XP Olive Green");
    const Color olive = face();
    EXPECT_TRUE(close_to(olive, rgb(0xA1B076), 4));
    choose("Windows XP Royale Noir");
    EXPECT_TRUE(close_to(face(), rgb(0x2A2A2A), 4));
    choose("Windows XP Blue");
    EXPECT_EQ(face(), blue);
    choose("Windows XP Olive Green");
    EXPECT_EQ(face(), olive);
}

struct ScaledCase {
    const char* theme;
    // The colours of the two lines along the bar's inner edge, from the
    // desktop inward, at the bar's own scale (1 px each); none for a theme
    // whose edge is its face's gradient.
    std::uint32_t outer, inner;
};

TEST_F(ThemeLooks, ScaledTwoRowSideBarsKeepEveryBorderInside) {
    // A left bar at TaskbarScale 1.5 with two rows (RowCount is a setting
    // of top and bottom bars; a side bar keeps its width): the lines along
    // its edge run its whole length, and the tray lies inside the bar with
    // its leading line drawn across it.
    const ScaledCase cases[] = {
        {"Windows 95-98", 0x000000, 0x808080},
        {"Windows Vista Basic", 0x000000, 0x5A5A5A},
        {"Windows XP Olive Green", 0, 0},
    };
    for (const ScaledCase& c : cases) {
        SCOPED_TRACE(c.theme);
        LookFixture look(c.theme);
        tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_taskbar_scale(1.5); });
        const Bar bar = look.build_bar(Edge::Left, true, 2);
        const double across = thickness(Edge::Left, 1.5);
        const render::RenderedPixels p = draw_bar(bar, Edge::Left, across, 1, 400);
        ASSERT_EQ(p.width, static_cast<std::uint32_t>(across));
        if (c.outer || c.inner) {
            for (const std::uint32_t y : {1u, p.height / 2, p.height - 2}) {
                EXPECT_TRUE(close_to(straight(p, p.width - 1, y), rgb(c.outer), 2)) << "outer line at " << y;
                EXPECT_TRUE(close_to(straight(p, p.width - 2, y), rgb(c.inner), 2)) << "inner line at " << y;
            }
        }
        const ElementPtr tray = tests::named(bar.root, "TrayGroup");
        ASSERT_TRUE(tray);
        const auto [top_left, bottom_right] = tests::box_in_root(tray);
        tests::expect_within({top_left, bottom_right}, p);
        EXPECT_GT(bottom_right.y, top_left.y);
        if (std::string(c.theme) == "Windows XP Olive Green") {
            // The tray's leading line (dark, then bright) across its top.
            const auto y = static_cast<std::uint32_t>(std::lround(top_left.y));
            const auto x = static_cast<std::uint32_t>((top_left.x + bottom_right.x) / 2);
            EXPECT_TRUE(close_to(straight(p, x, y), rgb(0x56643A), 2)) << "dark line";
            EXPECT_TRUE(close_to(straight(p, x, y + 1), rgb(0xC9D3A4), 2) ||
                        close_to(straight(p, x, y + 2), rgb(0xC9D3A4), 2))
                << "bright line";
        }
        LookFixture::keep_picture(p, std::string("scaled-left-") + c.theme);
    }
}

// A start button as the start button's view holds it: a toggle with the
// StartButton style around the flag and the label, on a bar.
constexpr const char* start_button_bar = R"(
<t:Taskbar xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
           xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:t="clr-namespace:Tallowin"
           Style="{DynamicResource TaskbarWindow}" AppBarEdge="%edge%" Orientation="%orientation%" Rows="%rows%">
  <DockPanel LastChildFill="False">
    <ToggleButton x:Name="Start" Style="{DynamicResource StartButton}" DockPanel.Dock="%dock%">
      <Grid>
        <Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition Width="*"/></Grid.ColumnDefinitions>
        <Image Style="{DynamicResource StartIcon}"/>
        <TextBlock Grid.Column="1" Style="{DynamicResource StartLabel}"/>
      </Grid>
    </ToggleButton>
  </DockPanel>
</t:Taskbar>)";

std::string start_bar(Edge edge, int rows = 1) {
    std::string out = start_button_bar;
    const auto put = [&](std::string_view what, std::string_view with) {
        for (std::size_t at; (at = out.find(what)) != std::string::npos;) out.replace(at, what.size(), with);
    };
    static constexpr const char* names[] = {"Left", "Top", "Right", "Bottom"};
    put("%edge%", names[static_cast<int>(edge)]);
    put("%orientation%", vertical(edge) ? "Vertical" : "Horizontal");
    put("%dock%", vertical(edge) ? "Top" : "Left");
    put("%rows%", std::to_string(rows));
    return out;
}

TEST_F(ThemeLooks, StartButtonPicturesShowTheFrameOfTheButtonsState) {
    // XP's picture holds three frames (at rest, under the pointer,
    // pressed): the right end of the button is lighter under the pointer
    // and darker while the start menu is open than at rest.
    LookFixture look("Windows XP Blue");
    const ElementPtr root = look.build(start_bar(Edge::Bottom));
    ASSERT_TRUE(root);
    const ElementPtr start = tests::named(root, "Start");
    const auto at_end = [&] {
        const auto p = LookFixture::draw(root, 300, 30, 1);
        EXPECT_TRUE(p);
        return p ? straight(*p, 86, 15) : Color{};
    };
    const auto sum = [](Color c) { return c.r + c.g + c.b; };
    const Color rest = at_end();
    EXPECT_GT(rest.g, rest.r + 40) << "green";
    tests::set_current(start, "IsMouseOver", Value::boolean(true));
    const Color hover = at_end();
    tests::set_current(start, "IsMouseOver", Value::boolean(false));
    tests::set_current(start, "IsChecked", Value::boolean(true));
    const Color open = at_end();
    EXPECT_GT(sum(hover), sum(rest) + 20);
    EXPECT_LT(sum(open), sum(rest) - 20);
    EXPECT_GT(open.g, open.r + 20) << "still green";
}

// ---- the floating orb on the program's bar ----

std::optional<tlx::PixelRect> orb_bar_work_area;
std::optional<tlx::PixelRect> read_orb_bar_work_area(HMONITOR) { return orb_bar_work_area; }
tlx::Result<void> write_orb_bar_work_area(const tlx::PixelRect& rect) {
    orb_bar_work_area = rect;
    return {};
}

// The program's own bar in the look's theme, opened as the run opens it at
// the bottom of a primary screen that lies beside the display (so that its
// windows, the floating orb's among them, cover nothing there).
class OrbBar {
public:
    explicit OrbBar(LookFixture& look) {
        start_controls::register_all();
        app::set_running_as_shell(true);
        appbar::set_work_area_functions_for_thread(&read_orb_bar_work_area, &write_orb_bar_work_area);
        appbar::reset_work_area_state_for_tests();
        taskbar::Environment environment;
        environment.view = [] { return app_types::load_view("Taskbar.xaml"); };
        taskbar::set_environment_for_thread(std::move(environment));
        services_->dictionaries = look.dictionary();
        services_->appbars = AppBarManager::create(nullptr);
        services_->tasks = TasksService::create();
        services_->full_screen = FullScreenHelper::create(services_->tasks);
        services_->tray = NotificationArea::create({});
        services_->start_menu = std::make_shared<StartMenuMonitor>();
        bar_ = taskbar::Taskbar::create(services_, {}, screen(), taskbar::Edge::Bottom, false);
        for (int pass = 0; pass < 2 && bar_; ++pass) {
            host::HostWindow::update(bar_->host());
            tests::pump_pending();
        }
    }
    ~OrbBar() {
        if (bar_) bar_->close();
        services_->full_screen->stop();
        taskbar::set_environment_for_thread({});
        appbar::set_work_area_functions_for_thread(nullptr, nullptr);
        appbar::reset_work_area_state_for_tests();
        app::set_running_as_shell(false);
        tests::pump_pending();
    }
    OrbBar(const OrbBar&) = delete;
    OrbBar& operator=(const OrbBar&) = delete;

    static screens::Screen screen() {
        screens::Screen s;
        s.device_name = "\\\\.\\DISPLAY8";
        s.bounds = s.work_area = {6000, 0, 7280, 800};
        s.monitor = screens::primary_screen().monitor;
        s.is_primary = true;
        return s;
    }
    const std::shared_ptr<taskbar::Taskbar>& bar() const { return bar_; }

private:
    std::shared_ptr<AppServices> services_ = std::make_shared<AppServices>();
    std::shared_ptr<taskbar::Taskbar> bar_;
};

RECT window_rect_of(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The premultiplied pixel of a picture, as one number.
std::uint32_t bgra_at(const render::RenderedPixels& p, LONG x, LONG y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return static_cast<std::uint32_t>(p.bytes[at]) | static_cast<std::uint32_t>(p.bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(p.bytes[at + 2]) << 16 | static_cast<std::uint32_t>(p.bytes[at + 3]) << 24;
}

struct OrbCase {
    Edge edge;
    int rows;
    bool scaled;
    const char* picture;
    xaml::Thickness margin;
};

TEST_F(ThemeLooks, TheOrbTakesThePictureAndPlaceOfItsBar) {
    // A one-row bar at the bottom shows the orb low in its frame, which
    // rises 12 px above the bar; at the top the other way round; side bars
    // and taller bars the large orb inside the bar; scaled bars the
    // pictures drawn for them.
    const OrbCase cases[] = {
        {Edge::Bottom, 1, false, "startvistabuttonbot.png", {0, -12, 0, -4}},
        {Edge::Bottom, 1, true, "startvistabuttonbotscaled.png", {0, -12, 0, -4}},
        {Edge::Top, 1, false, "startvistabuttontop.png", {0, -4, 0, -12}},
        {Edge::Top, 1, true, "startvistabuttontopscaled.png", {0, -4, 0, -12}},
        {Edge::Bottom, 2, false, "startvistabuttonlg.png", {0, 0, 0, 0}},
        {Edge::Left, 1, false, "startvistabuttonlg.png", {0, 0, 0, 0}},
        {Edge::Right, 1, true, "startvistabuttonlgscaled.png", {0, 0, 0, 0}},
    };
    LookFixture look("Windows Vista Aero");
    const std::string resources = paths::join(assets::ensure_installed(), "Resources");
    for (const OrbCase& c : cases) {
        SCOPED_TRACE(c.picture);
        const ElementPtr root = look.build(start_bar(c.edge, c.rows));
        ASSERT_TRUE(root);
        Element::set_property_by_name(root, "IsScaled", Value::boolean(c.scaled));
        (void)LookFixture::draw(root, vertical(c.edge) ? 62 : 300, vertical(c.edge) ? 300 : 30, 1);
        const ElementPtr start = tests::named(root, "Start");
        const ElementPtr orb = Element::lookup_name(start, "Orb");
        ASSERT_TRUE(orb) << "the template names its picture Orb";
        const Value source = value_of(orb, "Source");
        const auto image = source.shared_image_source();
        ASSERT_TRUE(image && image->path());
        EXPECT_EQ(assets::normalize_path(*image->path()), assets::normalize_path(paths::join(resources, c.picture)));
        const auto margin = value_of(start, "Margin").as_thickness();
        ASSERT_TRUE(margin);
        EXPECT_EQ(*margin, c.margin);
    }

    // On the program's bar at the bottom, at each of the bar's scales, the
    // floating window stands over the orb within the screen and shows the
    // orb where, and as large as, the bar draws it: one orb, whose top
    // rises above the bar.
    for (const double scale : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(testing::Message() << "TaskbarScale " << scale);
        tests::change_settings([&](zq_settings::SettingsEdit& e) {
            e.set_edge(zq_settings::AppBarEdge::Bottom);
            e.set_row_count(1);
            e.set_taskbar_scale(scale);
        });
        const OrbBar real(look);
        ASSERT_TRUE(real.bar());
        const ElementPtr button = tests::named(real.bar()->root(), "StartButton");
        const auto floating = start_button::floating_of(button);
        ASSERT_TRUE(floating) << "the theme floats its orb";
        ASSERT_TRUE(IsWindowVisible(floating->host->hwnd()));
        const RECT w = window_rect_of(floating->host->hwnd()), b = window_rect_of(real.bar()->window());
        const tlx::PixelRect screen = OrbBar::screen().bounds;
        EXPECT_TRUE(w.left >= screen.left && w.top >= screen.top && w.right <= screen.right &&
                    w.bottom <= screen.bottom)
            << "the window (" << w.left << "," << w.top << ")-(" << w.right << "," << w.bottom << ") on the screen";
        const auto toggle = start_button::floating_rect(button);
        ASSERT_TRUE(toggle);
        EXPECT_EQ(w.top, toggle->top);
        EXPECT_EQ(w.left, toggle->left);
        EXPECT_EQ(w.right, toggle->right);
        EXPECT_EQ(w.bottom, std::min(toggle->bottom, screen.bottom));
        EXPECT_LT(w.top, b.top) << "the orb rises above the bar";

        const auto window_picture = LookFixture::draw(floating->root, w.right - w.left, w.bottom - w.top, 1);
        const auto bar_picture = LookFixture::draw(real.bar()->root(), b.right - b.left, b.bottom - b.top, 1);
        ASSERT_TRUE(window_picture && bar_picture);
        // Where the window's picture is opaque in the rows it shares with the
        // bar, the bar shows the same pixel; above the bar the orb's top.
        std::size_t shared = 0, same = 0, above = 0;
        for (LONG y = w.top; y < w.bottom; ++y)
            for (LONG x = std::max(w.left, b.left); x < std::min(w.right, b.right); ++x) {
                const std::uint32_t mine = bgra_at(*window_picture, x - w.left, y - w.top);
                if (mine >> 24 != 0xFF) continue;
                if (y < b.top) {
                    ++above;
                } else if (y < b.bottom) {
                    ++shared;
                    same += mine == bgra_at(*bar_picture, x - b.left, y - b.top);
                }
            }
        EXPECT_GT(above, 0u) << "the orb's top shows above the bar";
        EXPECT_GT(shared, 100u) << "the orb's body is in the bar's rows";
        EXPECT_EQ(same, shared) << "the window's orb lies on the bar's";
        LookFixture::keep_picture(*window_picture, "orb-window-" + std::to_string(scale));
        LookFixture::keep_picture(*bar_picture, "orb-bar-" + std::to_string(scale));
    }
}

struct FollowCase {
    const char* theme;
    // The static name through which the bar's face takes the active
    // caption colour, and whether it names the brush or the colour.
    const char* name;
    bool brush;
};

TEST_F(ThemeLooks, SystemXpAndVistaFollowAChangedSystemColourWhenAppliedAgain) {
    // The System themes read the system's colours as they are applied; the
    // taskbar applies them again when the colours change. A colour given
    // here stands for the user's new scheme.
    const FollowCase cases[] = {{"System XP", "SystemColors.ActiveCaptionColor", false},
                                {"System Vista", "SystemColors.ActiveCaptionBrush", true}};
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.theme);
        LookFixture look(c.theme);
        const Bar bar = look.build_bar(Edge::Bottom);
        const auto face = [&] { return straight(draw_bar(bar, Edge::Bottom, 30), 150, 14); };
        const Color before = face();
        // The provider stays registered on the thread: once reset it gives
        // the system's own colour, as the name does without it.
        const auto changed = std::make_shared<std::optional<Color>>(Color{255, 200, 40, 40});
        statics::register_static(c.name, [changed, brush = c.brush] {
            const Color colour = changed->value_or(*statics::system_color_index("ActiveCaption"));
            return brush ? Value::brush(xaml::Brush::solid(colour)) : Value::color(colour);
        });
        EXPECT_EQ(face(), before) << "until the theme is applied again";
        look.dictionary()->apply_theme();
        const Color after = face();
        EXPECT_NE(after, before);
        EXPECT_GT(after.r, after.g + 20) << "red now";
        changed->reset();
        look.dictionary()->apply_theme();
        EXPECT_EQ(face(), before);
    }
}

}  // namespace
