// The "System" theme, loaded as the program loads every theme's base: it
// loads without a problem, gives the bar its sizes and flags with the kinds
// the code reads, names the embedded images, draws the bar in the system's
// colours with the raised edge toward the desktop on every edge and at any
// TaskbarScale without clipping a border, follows changed system colours
// when applied again, shows grips only while unlocked, and draws the start
// and task buttons by their state.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/presentation/clock_format.h"
#include "app/presentation/converters.h"
#include "app/presentation/datetime_info.h"
#include "base/paths.h"
#include "look_fixture.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/binding_source.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace {

using tests::Bar;
using tests::Edge;
using tests::LookFixture;
using tests::pixel;
using tests::system_color;
using tests::value_of;
using xaml::Color;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Records a failure when the key is missing or is not a Double, but still returns a number. It
// returns 0 when the key is missing, so callers keep going and fail on their own checks.
double number_resource(std::string_view key) {
    const std::optional<Value> value = LookFixture::application_resource(key);
    EXPECT_TRUE(value && value->is(xaml::ValueKind::Double)) << key << " is a Double";
    return value ? value->as_number().value_or(0) : 0;
}

// Left and Right bars are vertical, so their thickness runs along x. Top and Bottom bars are
// horizontal.
bool vertical(Edge edge) { return edge == Edge::Left || edge == Edge::Right; }

// The bar's thickness for the edge at the scale, from the theme.
double thickness(Edge edge, double scale) {
    // Vertical bars use TaskbarWidth and horizontal bars use TaskbarHeight. With the theme's
    // values, Left at scale 1.5 gives 60 × 1.5 = 90, and Bottom gives 28 × 1.5 = 42.
    return number_resource(vertical(edge) ? "TaskbarWidth" : "TaskbarHeight") * scale;
}

// Draws a bar as the taskbar sizes it: its thickness across, a length along.
render::RenderedPixels draw_bar(const Bar& bar, Edge edge, double across, double along = 300) {
    // The thickness becomes the image's width for a vertical bar and its height otherwise. A Left
    // bar of thickness 60 is drawn 60×300, and a Bottom bar of thickness 28 is drawn 300×28.
    const auto pixels =
        LookFixture::draw(bar.root, vertical(edge) ? across : along, vertical(edge) ? along : across, 1);
    EXPECT_TRUE(pixels);
    // When drawing fails, an empty picture is returned after the expectation fails, so later size
    // checks fail instead of reading pixels.
    return pixels.value_or(render::RenderedPixels{});
}

// Each test gets its own LookFixture, so a bar or setting built in one test does not carry over to
// the next.
class SystemTheme : public testing::Test {
protected:
    LookFixture look;
};

TEST_F(SystemTheme, LoadsWithoutAProblemAsTheOnlyThemeOfSystem) {
    // Every line the dictionary loader logged is searched for the phrases it writes on a problem.
    // Any match fails and prints the line.
    for (const std::string& line : look.dictionary_log()) {
        EXPECT_EQ(line.find("Dictionary "), std::string::npos) << line;
        EXPECT_EQ(line.find("Error loading dictionaries"), std::string::npos) << line;
        EXPECT_EQ(line.find("could not be loaded"), std::string::npos) << line;
    }
    const auto themes = look.dictionary()->theme_files();
    // Exactly one theme file may be loaded. Its source is compared with the installed
    // Themes\System.xaml after both paths go through normalize_path.
    ASSERT_EQ(themes.size(), 1u);
    ASSERT_TRUE(themes[0]->source());
    EXPECT_EQ(assets::normalize_path(*themes[0]->source()),
              assets::normalize_path(paths::join(assets::ensure_installed(), "Themes\\System.xaml")));
    // Its controls' font is the system's caption font.
    const std::optional<Value> font = LookFixture::application_resource("GlobalFontFamily");
    const auto caption = statics::system_font("Caption");
    ASSERT_TRUE(font && caption);
    // The font is compared with Value::equals against a FontFamily value built from the caption
    // font's family.
    EXPECT_TRUE(Value::equals(*font, Value::font_family(caption->family)));
}

struct Resource {
    const char* key;
    Value value;
};

TEST_F(SystemTheme, GivesTheBarItsSizesAndFlagsInTheKindsTheCodeReads) {
    // Each expected value carries its kind as well as its number. Value::equals compares the two,
    // so a Double where an Int32 is expected also fails, and the message prints the kind that was
    // found.
    const Resource resources[] = {
        {"TaskbarHeight", Value::number(28)},
        {"TaskbarRowHeight", Value::number(24)},
        {"TaskbarWidth", Value::number(60)},
        {"TaskbarUnlockedSize", Value::number(0)},
        {"ConstantScale", Value::number(1)},
        // Anything but a Boolean counts as false: these must be Booleans.
        {"AllowsTransparency", Value::boolean(false)},
        {"AlternatesAppearanceWhenMaximized", Value::boolean(false)},
        {"UseLargeIcons", Value::boolean(false)},
        {"UseFloatingStartButton", Value::boolean(false)},
        // The light classic face shows the white system glyphs inverted.
        {"InvertSystemNotifyIcons", Value::boolean(true)},
        {"SetTimeMenuItemWeight", Value::font_weight(700)},
    };
    // A missing key stops the test at that key, because ASSERT_TRUE returns from the test body.
    for (const Resource& r : resources) {
        const std::optional<Value> found = LookFixture::application_resource(r.key);
        ASSERT_TRUE(found) << r.key;
        EXPECT_TRUE(Value::equals(*found, r.value)) << r.key << " is a " << xaml::kind_name(found->kind());
    }
}

struct Image {
    const char* key;
    const char* file;
    std::uint32_t size;
};

TEST_F(SystemTheme, NamesItsImagesAmongTheEmbeddedResources) {
    const Image images[] = {
        {"StartIconImage", "start9x.png", 16},
        {"ShowDesktopIconImageSmall", "desktop95-sm.png", 16},
        {"ShowDesktopIconImageLarge", "desktop95-lg.png", 32},
        {"HelpIconImage", "help.png", 16},
    };
    // The expected image paths and the folder listing both come from the Resources folder under
    // the installed assets.
    const std::string resources = paths::join(assets::ensure_installed(), "Resources");
    for (const Image& image : images) {
        SCOPED_TRACE(image.key);
        const std::optional<Value> found = LookFixture::application_resource(image.key);
        ASSERT_TRUE(found);
        const auto source = found->shared_image_source();
        ASSERT_TRUE(source);
        // The image source must hold a path string. A source that holds anything else fails here.
        const auto* path = std::get_if<std::string>(&source->data);
        ASSERT_TRUE(path);
        EXPECT_EQ(assets::normalize_path(*path), assets::normalize_path(paths::join(resources, image.file)));
        const auto bytes = assets::get(*path);
        ASSERT_TRUE(bytes) << "the file is embedded";
        // Reading the two 4-byte fields at offsets 16 and 20 needs at least 24 bytes.
        ASSERT_GT(bytes->size(), 24u);
        // Reads four bytes most-significant first. For example, bytes 00 00 00 20 give 32. In a
        // PNG file, offsets 16 and 20 hold the IHDR width and height, so each image must be square
        // at its listed size.
        const auto big_endian = [&](std::size_t at) {
            return (std::uint32_t{(*bytes)[at]} << 24) | ((*bytes)[at + 1] << 16) | ((*bytes)[at + 2] << 8) |
                   (*bytes)[at + 3];
        };
        EXPECT_EQ(big_endian(16), image.size);
        EXPECT_EQ(big_endian(20), image.size);
    }
    // The Resources folder lists the theme's images, the tray placeholder,
    // the icon and the shader.
    const std::vector<std::string> listed = assets::list_folder(resources);
    // Each name must appear exactly as written in the folder listing. Extra files in the folder
    // are not checked.
    for (const char* name : {"desktop95-lg.png", "desktop95-sm.png", "help.png", "nullIcon.png", "shader_invert.ps",
                             "start9x.png", "tallowin.ico"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
}

// One case per edge: which two system colours line the side of the bar that faces the desktop.
struct EdgeColours {
    Edge edge;
    // The system colours of the outermost and the next line on the side
    // that faces the desktop.
    int outer, inner;
};

// A line of the bar across its thickness, from the desktop's side inward.
std::vector<Color> across(const render::RenderedPixels& p, Edge edge) {
    std::vector<Color> line;
    // n is the bar's thickness in pixels: the image width for a vertical bar and its height for a
    // horizontal one.
    const std::uint32_t n = vertical(edge) ? p.width : p.height;
    for (std::uint32_t i = 0; i < n; ++i) {
        // For Bottom and Right bars the desktop lies above or to the left, so index i reads from
        // row or column 0. For Top and Left bars it reads from the far end. For a Top bar 28 tall,
        // line[0] is row 27.
        const std::uint32_t at = edge == Edge::Bottom || edge == Edge::Right ? i : n - 1 - i;
        // A vertical bar is sampled along its middle row, and a horizontal bar along the column
        // one third of the way across.
        line.push_back(vertical(edge) ? pixel(p, at, p.height / 2) : pixel(p, p.width / 3, at));
    }
    return line;
}

TEST_F(SystemTheme, DrawsTheBarInTheSystemColoursRaisedTowardTheDesktop) {
    // Bottom and Right bars show their light lines toward the desktop, and Top and Left bars show
    // their dark ones. In both cases the bar looks raised as seen from the desktop.
    const EdgeColours cases[] = {
        {Edge::Bottom, COLOR_3DLIGHT, COLOR_3DHILIGHT},
        {Edge::Right, COLOR_3DLIGHT, COLOR_3DHILIGHT},
        {Edge::Top, COLOR_3DDKSHADOW, COLOR_3DSHADOW},
        {Edge::Left, COLOR_3DDKSHADOW, COLOR_3DSHADOW},
    };
    const Color face = system_color(COLOR_3DFACE);
    for (const EdgeColours& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        const Bar bar = look.build_bar(c.edge);
        const render::RenderedPixels p = draw_bar(bar, c.edge, thickness(c.edge, 1));
        // At scale 1 the drawn thickness is the theme's size: 60 pixels across for a vertical bar,
        // 28 for a horizontal one.
        EXPECT_EQ(vertical(c.edge) ? p.width : p.height, vertical(c.edge) ? 60u : 28u);
        const std::vector<Color> line = across(p, c.edge);
        // The first two entries are the edge lines, and everything from index 2 to the far side
        // must be the face colour.
        ASSERT_GE(line.size(), 4u);
        EXPECT_EQ(line[0], system_color(c.outer));
        EXPECT_EQ(line[1], system_color(c.inner));
        // Face from there to the far side, which has no edge of its own.
        for (std::size_t i = 2; i < line.size(); ++i) EXPECT_EQ(line[i], face) << "at " << i;
    }
}

// Whether a pixel within one pixel of (x, y) has the colour.
bool has_colour_near(const render::RenderedPixels& p, double x, double y, Color colour) {
    // Checks the 3×3 block around (floor(x), floor(y)) and skips positions outside the picture.
    // For x = 10.7 and y = 0.2, it tests columns 9 to 11 and rows 0 to 1.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const double px = std::floor(x) + dx, py = std::floor(y) + dy;
            if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
            if (pixel(p, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py)) == colour) return true;
        }
    return false;
}

TEST_F(SystemTheme, KeepsEveryBorderInsideAScaledBarOnEachEdge) {
    // The scale is changed before any bar is built, so every bar in this test is laid out at 1.5.
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_taskbar_scale(1.5); });
    const EdgeColours cases[] = {
        {Edge::Bottom, COLOR_3DLIGHT, COLOR_3DHILIGHT},
        {Edge::Right, COLOR_3DLIGHT, COLOR_3DHILIGHT},
        {Edge::Top, COLOR_3DDKSHADOW, COLOR_3DSHADOW},
        {Edge::Left, COLOR_3DDKSHADOW, COLOR_3DSHADOW},
    };
    for (const EdgeColours& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        const Bar bar = look.build_bar(c.edge);
        const double size = thickness(c.edge, 1.5);
        // 1.5 × 60 = 90 for vertical bars and 1.5 × 28 = 42 for horizontal ones.
        EXPECT_EQ(size, vertical(c.edge) ? 90 : 42);
        const render::RenderedPixels p = draw_bar(bar, c.edge, size);
        // The bar's own edge, unscaled.
        const std::vector<Color> line = across(p, c.edge);
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line[0], system_color(c.outer));
        EXPECT_EQ(line[1], system_color(c.inner));

        // The notification area's sunken box, scaled, lies inside the bar
        // with each of its four lines drawn.
        const ElementPtr tray = tests::named(bar.root, "TrayGroup");
        ASSERT_TRUE(tray);
        // The tray's box corners, in the root's coordinates. expect_within fails if either corner
        // lies outside the drawn picture.
        const auto [top_left, bottom_right] = tests::box_in_root(tray);
        tests::expect_within({top_left, bottom_right}, p);
        const double mid_x = (top_left.x + bottom_right.x) / 2, mid_y = (top_left.y + bottom_right.y) / 2;
        const Color shadow = system_color(COLOR_3DSHADOW), light = system_color(COLOR_3DHILIGHT);
        // The left and top lines are shadow and the right and bottom lines are highlight, which is
        // the sunken look. The far lines are sampled one pixel in from bottom_right, and a match
        // one pixel off in either direction still counts.
        EXPECT_TRUE(has_colour_near(p, top_left.x, mid_y, shadow)) << "left line";
        EXPECT_TRUE(has_colour_near(p, mid_x, top_left.y, shadow)) << "top line";
        EXPECT_TRUE(has_colour_near(p, bottom_right.x - 1, mid_y, light)) << "right line";
        EXPECT_TRUE(has_colour_near(p, mid_x, bottom_right.y - 1, light)) << "bottom line";
        // Keeps each scaled picture under a name that includes the edge's number, so each edge's
        // picture is kept separately.
        LookFixture::keep_picture(p, "scaled-" + std::to_string(static_cast<int>(c.edge)));
    }
}

TEST_F(SystemTheme, FollowsChangedSystemColoursWhenAppliedAgain) {
    const Bar bar = look.build_bar(Edge::Bottom);
    // Draws the Bottom bar again on each call and reads the face at a third of the width, on row
    // 14, the middle of the 28-pixel bar.
    const auto face_of = [&] {
        const render::RenderedPixels p = draw_bar(bar, Edge::Bottom, 28);
        return p.width ? pixel(p, p.width / 3, 14) : Color{};
    };
    EXPECT_EQ(face_of(), system_color(COLOR_3DFACE));

    // The application dictionary answers before the system does: a value
    // there stands for the user's new scheme.
    const xaml::DictionaryPtr application = resources::application_resources();
    const auto face_key = xaml::ResourceKey::from_static("SystemColors.ControlBrush");
    const Color changed{255, 10, 120, 30};
    // The changed colour only reaches the bar after apply_theme runs again.
    xaml::ResourceDictionary::insert(application, face_key, Value::brush(xaml::Brush::solid(changed)));
    look.dictionary()->apply_theme();
    EXPECT_EQ(face_of(), changed);

    // Removing the key and applying again must bring back the real system colour. This also leaves
    // the application dictionary as the test found it.
    xaml::ResourceDictionary::remove_value(application, face_key);
    look.dictionary()->apply_theme();
    EXPECT_EQ(face_of(), system_color(COLOR_3DFACE));
}

TEST_F(SystemTheme, ShowsGripsOnlyWhileTheBarIsUnlocked) {
    // A bare Taskbar holding one grip, not the full view, so the grip's drawing can be checked by
    // pixel.
    const ElementPtr root = look.build(R"(
<t:Taskbar xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
           xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:t="clr-namespace:Tallowin"
           Style="{DynamicResource TaskbarWindow}" IsLocked="False">
  <DockPanel LastChildFill="False"><Thumb x:Name="Grip" Style="{DynamicResource ToolbarThumb}"/></DockPanel>
</t:Taskbar>)");
    ASSERT_TRUE(root);
    const ElementPtr grip = tests::named(root, "Grip");
    ASSERT_TRUE(grip);
    // Drawn 40×28. Row 14 is the middle row, and columns 2 to 4 are the grip's three lines.
    const auto pixels = LookFixture::draw(root, 40, 28, 1);
    ASSERT_TRUE(pixels);
    // A 3-px raised bar 2 px in: highlight, face, shadow.
    EXPECT_EQ(pixel(*pixels, 2, 14), system_color(COLOR_3DHILIGHT));
    EXPECT_EQ(pixel(*pixels, 3, 14), system_color(COLOR_3DFACE));
    EXPECT_EQ(pixel(*pixels, 4, 14), system_color(COLOR_3DSHADOW));
    EXPECT_EQ(pixel(*pixels, 5, 14), system_color(COLOR_3DFACE));

    // Orientation member 1 makes the bar vertical. The grip must then lie across it, 3 pixels
    // tall.
    Element::set_property_by_name(root, "Orientation", Value::enumeration(xaml::EnumType::Orientation, 1));
    EXPECT_EQ(value_of(grip, "Height").as_number(), 3) << "across a vertical bar";
    Element::set_property_by_name(root, "IsLocked", Value::boolean(true));
    // Visibility member 2 is the collapsed member. Locking the bar must collapse the grip, and no
    // redraw is needed to see that.
    EXPECT_EQ(value_of(grip, "Visibility").enum_member(xaml::EnumType::Visibility), 2) << "collapsed when locked";
}

TEST_F(SystemTheme, DrawsTaskAndStartButtonsByTheirState) {
    // Five rows of 22 pixels, each row but the last followed by a 2-pixel margin. The rows start
    // at y = 0, 24, 48, 72 and 96, which is why the picture is 5 × 24 tall.
    const ElementPtr root = look.build(R"(
<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
            xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
            Background="{DynamicResource {x:Static SystemColors.ControlBrushKey}}">
  <Button x:Name="Inactive" Width="120" HorizontalAlignment="Left" Margin="0,0,0,2"><TextBlock Style="{DynamicResource TaskLabel}" Text="a"/></Button>
  <Button x:Name="Active" Width="120" HorizontalAlignment="Left" Margin="0,0,0,2"><TextBlock Style="{DynamicResource TaskLabel}" Text="a"/></Button>
  <Button x:Name="Flashing" Width="120" HorizontalAlignment="Left" Margin="0,0,0,2"><TextBlock Style="{DynamicResource TaskLabel}" Text="a"/></Button>
  <ToggleButton x:Name="Start" Style="{DynamicResource StartButton}" HorizontalAlignment="Left" Margin="0,0,0,2"/>
  <ToggleButton x:Name="Pressed" Style="{DynamicResource StartButton}" HorizontalAlignment="Left" IsChecked="True"/>
</StackPanel>)");
    ASSERT_TRUE(root);
    // The task button picks its style by the window's state, as the task
    // button's converter does: 1 inactive, 0 active, 3 flashing.
    const Value converter = converters::create("Tallowin.Converters.TaskButtonStyleConverter").value_or(Value());
    const auto pick = binding::as_multi_converter(converter);
    ASSERT_TRUE(pick);
    const std::pair<const char*, int> states[] = {{"Inactive", 1}, {"Active", 0}, {"Flashing", 3}};
    for (const auto& [name, state] : states) {
        const ElementPtr button = tests::named(root, name);
        // The converter gets the button and the state number, and must return a Style. The
        // button's own Style is then replaced with it.
        const Value style = pick->convert({Value::from_element(button), Value::int32(state)}, Value());
        ASSERT_TRUE(style.is(xaml::ValueKind::Style)) << name;
        Element::set_property_by_name(button, "Style", style);  // as the task button sets it
    }
    // The buttons are 120 wide in a 130-wide picture, so their right column is 119.
    const auto pixels = LookFixture::draw(root, 130, 5 * 24, 1);
    ASSERT_TRUE(pixels);
    const render::RenderedPixels& p = *pixels;
    const Color light = system_color(COLOR_3DHILIGHT), dark = system_color(COLOR_3DDKSHADOW),
                face = system_color(COLOR_3DFACE);
    // Raised means the left column and top row are highlight, and the right column and bottom row
    // (top + 21 in a 22-pixel button) are the dark shadow. Each line is sampled 5 pixels in from
    // the corner.
    const auto raised = [&](std::uint32_t top, std::uint32_t right) {
        EXPECT_EQ(pixel(p, 0, top + 5), light);
        EXPECT_EQ(pixel(p, 5, top), light);
        EXPECT_EQ(pixel(p, right, top + 5), dark);
        EXPECT_EQ(pixel(p, 5, top + 21), dark);
    };
    // The same four samples with the two colours swapped.
    const auto sunken = [&](std::uint32_t top, std::uint32_t right) {
        EXPECT_EQ(pixel(p, 0, top + 5), dark);
        EXPECT_EQ(pixel(p, 5, top), dark);
        EXPECT_EQ(pixel(p, right, top + 5), light);
        EXPECT_EQ(pixel(p, 5, top + 21), light);
    };
    {
        SCOPED_TRACE("inactive: raised on the face, regular label");
        raised(0, 119);
        EXPECT_EQ(pixel(p, 100, 11), face);
        EXPECT_EQ(value_of(tests::named(root, "Inactive"), "FontWeight").as_font_weight(), 400);
    }
    {
        SCOPED_TRACE("active: sunken on a checkerboard, bold label");
        sunken(24, 119);
        // A checkerboard alternates across a row and down a column, so diagonal neighbours match.
        // a and its diagonal (101, +12) are equal, and b equals c.
        const Color a = pixel(p, 100, 24 + 11), b = pixel(p, 101, 24 + 11), c = pixel(p, 100, 24 + 12);
        EXPECT_TRUE((a == light && b == face) || (a == face && b == light)) << "alternates along a row";
        EXPECT_EQ(a, pixel(p, 101, 24 + 12)) << "and down a column";
        EXPECT_EQ(b, c);
        EXPECT_EQ(value_of(tests::named(root, "Active"), "FontWeight").as_font_weight(), 700);
    }
    {
        SCOPED_TRACE("flashing: the selection colours");
        raised(48, 119);
        EXPECT_EQ(pixel(p, 100, 48 + 11), system_color(COLOR_HIGHLIGHT));
        const Value foreground = value_of(tests::named(root, "Flashing"), "Foreground");
        const xaml::Brush* brush = foreground.as_brush();
        const auto* solid = brush ? std::get_if<xaml::SolidBrush>(&brush->data) : nullptr;
        ASSERT_TRUE(solid);
        EXPECT_EQ(solid->color, system_color(COLOR_HIGHLIGHTTEXT));
    }
    const ElementPtr start = tests::named(root, "Start");
    // Measured from the start button's layout, because its width comes from its template and not
    // from the markup.
    const auto start_right = static_cast<std::uint32_t>(Element::layout(start)->render_size.width) - 1;
    EXPECT_GE(start_right + 1, 54u) << "the start button is at least 54 px wide";
    EXPECT_EQ(Element::layout(start)->render_size.height, 22);
    {
        SCOPED_TRACE("start: raised, sunken while its menu is open");
        raised(72, start_right);
        // Pressed uses its own width, which may differ from Start's.
        sunken(96, static_cast<std::uint32_t>(Element::layout(tests::named(root, "Pressed"))->render_size.width) - 1);
    }
}

TEST_F(SystemTheme, TheClocksTemplateShowsTheShortTime) {
    const ElementPtr clock = look.build(R"(
<c:Clock xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
         xmlns:c="clr-namespace:Tallowin.Controls" Template="{DynamicResource ClockTemplateKey}"/>)");
    ASSERT_TRUE(clock);
    // A fixed time of 16:05, so the minutes are "05" whether the locale uses 12- or 24-hour time.
    datetime::DateTime at;
    at.year = 2024;
    at.month = 3;
    at.day = 9;
    at.hour = 16;
    at.minute = 5;
    Element::set_property_by_name(clock, "Now", clock_format::date_time_value(at));
    (void)LookFixture::draw(clock, 80, 22, 1);
    const ElementPtr text = Element::lookup_name(clock, "ClockText");
    ASSERT_TRUE(text) << "the template names its text ClockText";
    const Value shown = value_of(text, "Text");
    // The short time ("t") of the user's locale.
    const std::optional<std::string> expected = clock_format::date_time_format_hook(clock_format::date_time_value(at), "t");
    ASSERT_TRUE(expected);
    EXPECT_NE(expected->find("05"), std::string::npos);
    EXPECT_EQ(shown.as_string() ? *shown.as_string() : "", *expected);
    EXPECT_TRUE(Element::applied_style(text)) << "in the Clock style";
}

}  // namespace
