// Partial redraw: a change draws and presents only the parts of a window it
// dirtied, and the window then holds and shows the same pixels as the whole
// window drawn anew; what cannot be bounded draws the whole window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../engine_support.h"
#include "../styling/apply_support.h"
#include "support/desktop_lock.h"
#include "window_support.h"
#include "xaml/engine.h"
#include "xaml/layout/layout.h"
#include "xaml/render/animation.h"
#include "xaml/styling/resources.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// A bar of 400 x 40 with something of each kind a change can reach: a clock
// text, swatches, a turned border, one with a drop shadow, a hidden border, a themed button, and a Popup held open over the button.
const char* const bar_scene = R"(<Border %ns% Background="#FFC0C0C0">
  <Canvas x:Name="canvas">
    <TextBlock x:Name="clock" Canvas.Left="350" Canvas.Top="12" Text="12:00:00"/>
    <Border x:Name="colour" Canvas.Left="4" Canvas.Top="5" Width="30" Height="30" Background="Red"/>
    <Border x:Name="mover" Canvas.Left="40" Canvas.Top="5" Width="16" Height="16" Background="Blue"/>
    <Border x:Name="shrinker" Canvas.Left="80" Canvas.Top="5" Width="60" Height="30" Background="Green"/>
    <Border x:Name="turned" Canvas.Left="150" Canvas.Top="12" Width="30" Height="12" Background="Navy">
      <Border.RenderTransform><RotateTransform Angle="30"/></Border.RenderTransform>
    </Border>
    <Border x:Name="shadowed" Canvas.Left="190" Canvas.Top="6" Width="24" Height="20" Background="Yellow">
      <Border.Effect><DropShadowEffect ShadowDepth="4" BlurRadius="4"/></Border.Effect>
    </Border>
    <Border x:Name="hidden" Canvas.Left="222" Canvas.Top="22" Width="10" Height="10" Background="Red"
            Visibility="Collapsed"/>
    <Button x:Name="button" Canvas.Left="260" Canvas.Top="6" Width="60" Height="28" Content="Go"/>
    <Popup x:Name="popup" PlacementTarget="{Binding ElementName=button}">
      <Border x:Name="face" Width="40" Height="20" Background="Red"><TextBlock x:Name="inside" Text="a"/></Border>
    </Popup>
  </Canvas>
</Border>)";

// The bar's place and size on the screen, in pixels. box_of subtracts bar_x and bar_y to turn an
// element's screen rectangle into the bar's own pixels, so these must match where place_window
// puts the bar.
constexpr int bar_x = 20, bar_y = 200, bar_width = 400, bar_height = 40;

// The window's target as it is now: the pixels the window was last given.
render::RenderedPixels target_pixels(const HostWindowPtr& window) {
    // A window that has not been drawn has no target, and a failed read also gives empty pixels of
    // width 0. check's ASSERT_GT on the width stops on either.
    const auto target = window->state()->target;
    if (!target) return {};
    return render::read_pixels(render::Renderer::current()->context.get(), target.get())
        .value_or(render::RenderedPixels{});
}

// "n of m pixels differ, the first at (x, y): a instead of b", or "".
std::string pixel_differences(const render::RenderedPixels& seen, const render::RenderedPixels& wanted) {
    // Sizes are compared first so that the loop below only reads coordinates that both images
    // hold.
    if (seen.width != wanted.width || seen.height != wanted.height)
        return "sizes differ: " + std::to_string(seen.width) + " x " + std::to_string(seen.height) + " and " +
               std::to_string(wanted.width) + " x " + std::to_string(wanted.height);
    // Every differing pixel is counted, but only the first is described. For example, three
    // differences in the 400 x 40 bar, the first at (5, 2), give "3 of 16000 pixels differ, the
    // first at (5, 2): ...".
    std::size_t count = 0;
    std::string first;
    for (std::uint32_t y = 0; y < seen.height; ++y)
        for (std::uint32_t x = 0; x < seen.width; ++x) {
            const Bgra a = pixel(seen, x, y), b = pixel(wanted, x, y);
            if (a == b) continue;
            if (++count == 1) {
                std::ostringstream text;
                text << " the first at (" << x << ", " << y << "): ";
                PrintTo(a, &text);
                text << " instead of ";
                PrintTo(b, &text);
                first = text.str();
            }
        }
    // The empty string means the images are equal. The tests compare against "" so that the full
    // text shows when they fail.
    if (count == 0) return "";
    return std::to_string(count) + " of " + std::to_string(seen.width * seen.height) + " pixels differ," + first;
}

// The screen's pixels under the window's client area, as opaque BGRA.
render::RenderedPixels screen_under(const HostWindowPtr& window) {
    // MapWindowPoints turns the client rectangle's two corners into screen coordinates. For
    // example, a 400 x 40 client area with its corner at (20, 200) gives {20, 200, 420, 240}.
    RECT r{};
    GetClientRect(window->hwnd(), &r);
    MapWindowPoints(window->hwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    render::RenderedPixels out;
    out.width = static_cast<std::uint32_t>(r.right - r.left);
    out.height = static_cast<std::uint32_t>(r.bottom - r.top);
    out.bytes.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(out.width);
    // A negative height makes a top-down DIB, so the first row in memory is the top row, as in the
    // target's pixels it is compared with.
    info.bmiHeader.biHeight = -static_cast<LONG>(out.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // If the DIB cannot be made, out keeps its zero bytes. These count as unshown, so the wait
    // goes on rather than passing.
    if (dib && bits) {
        const HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, static_cast<int>(out.width), static_cast<int>(out.height), screen, r.left, r.top,
               SRCCOPY);
        // The old bitmap is selected back before the DIB is deleted, because GDI does not delete a
        // bitmap that is still selected into a DC.
        SelectObject(memory, old);
        std::memcpy(out.bytes.data(), bits, out.bytes.size());
        // The copy leaves the fourth byte of each pixel without meaning. Setting it to 255 lets
        // the screen compare equal with the target's opaque pixels.
        for (std::size_t i = 3; i < out.bytes.size(); i += 4) out.bytes[i] = 255;
    }
    if (dib) DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

// The opaque pixels of the target that the screen does not show as they are
// (the display shows a layered window's partly transparent pixels its own
// way under Wine); "" when all of them are shown.
std::string unshown_pixels(const render::RenderedPixels& target, const render::RenderedPixels& screen) {
    // A size mismatch gives a nonempty text, so wait_until_screen_shows keeps pumping until the
    // window has its new size on screen.
    if (target.width != screen.width || target.height != screen.height) return "the window's size differs";
    std::size_t count = 0;
    std::string first;
    for (std::uint32_t y = 0; y < target.height; ++y)
        for (std::uint32_t x = 0; x < target.width; ++x) {
            const Bgra a = pixel(target, x, y);
            // Only opaque target pixels are checked. Partly transparent ones, such as the soft
            // edge of a drop shadow, are skipped because the screen may blend them.
            if (a.a != 255 || a == pixel(screen, x, y)) continue;
            if (++count == 1) first = " the first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return count == 0 ? "" : std::to_string(count) + " opaque pixels not shown on the screen," + first;
}

// Waits until the screen shows the window's opaque pixels as they are;
// what it still did not show after a generous wait, or "".
std::string wait_until_screen_shows(const HostWindowPtr& window, const render::RenderedPixels& pixels) {
    // Kept outside the predicate so that, when the wait times out, the text from the last look at
    // the screen is returned.
    std::string unshown;
    tests::pump_until(
        [&] {
            unshown = unshown_pixels(pixels, screen_under(window));
            return unshown.empty();
        },
        10000);
    return unshown;
}

// The width is widened to 64 bits before multiplying, so a large rectangle's area does not
// overflow int.
std::int64_t pixel_area(const tlx::PixelRect& r) { return std::int64_t{r.width()} * r.height(); }

// Edges may coincide: a rectangle counts as within itself. check_within and overlapping treat
// right and bottom the same way, as exclusive ends.
bool within(const tlx::PixelRect& inner, const tlx::PixelRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Each test gets a fresh bar through open_bar. The fixture restores the engine hooks, theme,
// animation clock and desktop lock it changed.
class PartialRedraw : public WindowTest {
public:
    // The lock is taken before WindowTest::SetUp so that every window is made while the tests hold
    // the desktop. TearDown releases it last, mirroring this order.
    void SetUp() override {
        // Topmost windows, the pointer's messages and pictures of the screen.
        lock_.emplace(tests::DesktopLock::foreground_and_input);
        WindowTest::SetUp();
        // The saved hooks are taken before engine::install, so resetting saved_engine_ in TearDown
        // undoes what install changed.
        saved_engine_.emplace();
        engine::install();
        // Drains diagnostics left by earlier work, so that open_bar's empty-diagnostics check sees
        // only the bar's own markup.
        apply::take_diagnostics();
    }
    void TearDown() override {
        // The popup is closed and its messages pumped before the base fixture tears windows down,
        // so its window goes before the bar it is placed on.
        if (root) Element::set_value(root_named("popup"), popup_is_open(), layer::local, Value::boolean(false));
        tests::pump_pending();
        WindowTest::TearDown();
        resources::set_theme_resources(nullptr);
        apply::take_diagnostics();
        saved_engine_.reset();
        // The animation case replaces the thread's clock; this puts the default back for later
        // tests.
        animation::set_clock_for_thread(nullptr);
        lock_.reset();
    }

    // The bar shown and drawn, with its counters zeroed (in place of the
    // one shown before).
    void open_bar() {
        // A bar from an earlier change is closed first. Its popup is shut and pending messages are
        // pumped, so destruction ends before the new bar opens at the same place.
        if (bar) {
            Element::set_value(root_named("popup"), popup_is_open(), layer::local, Value::boolean(false));
            HostWindow::destroy(bar);
            tests::pump_pending();
        }
        const NodePtr node = parse_view(bar_scene);
        ASSERT_TRUE(node);
        root = Element::create(node->type);
        Element::apply_markup(root, node, nullptr);
        EXPECT_EQ(displays(apply::take_diagnostics()), std::vector<std::string>{});
        bar = open(root);
        place_window(bar, bar_x, bar_y, bar_width, bar_height);
        HostWindow::show_no_activate(bar);
        settle(bar);
        // The counters are zeroed after settle, so the new bar's first frames are not counted;
        // each test then sees only the frames its own change causes.
        host::counters() = {};
        render::counters() = {};
    }

    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value. A missing name yields null.
    ElementPtr root_named(std::string_view name) const {
        const ElementPtr e = Element::lookup_name(root, name);
        EXPECT_TRUE(e) << name;
        return e;
    }

    static PropertyId popup_is_open() { return prop("Popup", "IsOpen"); }

    // The window that shows the open popup's content, drawn.
    HostWindowPtr open_popup() {
        // Opening is asynchronous. The loop pumps until the face has a host window that is
        // visible, has no layout pending and reports itself framed.
        Element::set_value(root_named("popup"), popup_is_open(), layer::local, Value::boolean(true));
        std::optional<HostWindowPtr> shown;
        const bool opened = tests::pump_until([&] {
            shown = host::host_window_of(root_named("face"));
            return shown && IsWindowVisible((*shown)->hwnd()) && !(*shown)->state()->layout_pending &&
                   (*shown)->state()->framed;
        });
        EXPECT_TRUE(opened) << "waited for the Popup's window to be shown and drawn";
        // On timeout this returns the last window found, which may be null. check's ASSERT_TRUE
        // then stops that change.
        return shown.value_or(nullptr);
    }

    // The element's rectangle in the bar's device pixels.
    tlx::PixelRect box_of(const ElementPtr& e) const {
        // For example, the clock at Canvas.Left 350 in a bar at screen x 20 has screen left 370,
        // which becomes 350 here. For an element in the popup, the result is still relative to the
        // bar, not to the popup's window.
        const auto screen = host::element_screen_rect(e);
        EXPECT_TRUE(screen);
        if (!screen) return {};
        return {screen->left - bar_x, screen->top - bar_y, screen->right - bar_x, screen->bottom - bar_y};
    }

    // Public so that the change lambdas, which receive only a PartialRedraw&, can reach the scene
    // and its window.
    ElementPtr root;
    HostWindowPtr bar;

private:
    std::optional<tests::DesktopLock> lock_;
    std::optional<SavedEngineHooks> saved_engine_;
};

// Always sets the local layer, which overrides style and theme values, so the change takes effect
// at once.
void set_in_scene(const ElementPtr& e, const char* owner, const char* name, Value value) {
    Element::set_value(e, prop(owner, name), layer::local, std::move(value));
}

// One change of the table: what it does, and the window it shows in.
struct SceneChange {
    // Shown by SCOPED_TRACE, so a failure names the change.
    const char* name;
    // Must call bar_before or popup_before before changing anything, so that before_ and the
    // counters describe the moment just before the change.
    std::function<HostWindowPtr(PartialRedraw& test)> make;
};

class PartialRedrawChanges : public PartialRedraw {
public:
    // Makes the change, lets it draw in part, then draws the whole window
    // anew: the window's pixels, and the screen's under it, must not differ.
    void check(const SceneChange& change) {
        SCOPED_TRACE(change.name);
        // Each change starts from a new bar, so no change sees the damage or pixels of the one
        // before.
        open_bar();
        // The popup's own window, or the bar.
        const HostWindowPtr window = change.make(*this);
        ASSERT_TRUE(window);
        settle(window);
        // ASSERT rather than EXPECT, since comparing against a whole frame drawn anew proves
        // nothing if the change itself was drawn whole.
        ASSERT_EQ(host::counters().whole_frames, 0u) << "the change was drawn in part";
        ASSERT_GE(host::counters().frames, 1u) << "the change was drawn";
        const render::RenderedPixels partial = target_pixels(window);
        ASSERT_GT(partial.width, 0u);
        // Comparing with before_ shows the change reached the pixels; an unchanged target would
        // make the partial and whole comparison trivially pass.
        EXPECT_NE(partial.bytes, before_.bytes) << "the change shows";

        EXPECT_EQ(wait_until_screen_shows(window, partial), "")
            << "waited for the screen to show the window's pixels after the partial frame";

        // request_pass asks for the whole window. Since make zeroed the counters and the change
        // drew none whole, exactly one whole frame is expected.
        HostWindow::request_pass(window);
        settle(window);
        EXPECT_EQ(host::counters().whole_frames, 1u);
        const render::RenderedPixels whole = target_pixels(window);
        EXPECT_EQ(pixel_differences(partial, whole), "") << "the partial frame against the whole one";
    }

    // Before a change of the bar: its pixels.
    HostWindowPtr bar_before() {
        // The counters are zeroed here rather than in check, because open_popup's own frames
        // happen inside popup_before and must not count.
        before_ = target_pixels(bar);
        host::counters() = {};
        return bar;
    }
    // Before a change in the popup: its window's pixels.
    HostWindowPtr popup_before() {
        const HostWindowPtr window = open_popup();
        if (window) {
            // Both windows are settled before reading, so the popup's opening frames, and any they
            // cause in the bar, are finished first.
            settle(bar);
            settle(window);
            before_ = target_pixels(window);
        }
        host::counters() = {};
        return window;
    }

private:
    render::RenderedPixels before_;
};

TEST_F(PartialRedrawChanges, EachChangeDrawnInPartLeavesTheSamePixelsAsTheWholeWindowDrawnAnew) {
    // Captured by reference in the cases that use it; it lives for the whole loop.
    const auto number = [](double v) { return Value::number(v); };
    const std::vector<SceneChange> changes{
        {"a text changes",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             set_in_scene(t.root_named("clock"), "TextBlock", "Text", Value::string("12:00:01"));
             return w;
         }},
        {"a colour changes",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             set_in_scene(t.root_named("colour"), "Border", "Background", solid(blue_colour));
             return w;
         }},
        {"an element moves",
         [&](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // Moves the 16-wide mover from x 40 to 58. The old span 40..56 and the new span
             // 58..74 do not touch, so both rectangles must be drawn, and the old one must be
             // cleared to the background.
             set_in_scene(t.root_named("mover"), "Canvas", "Left", number(58));
             return w;
         }},
        {"an element shrinks and uncovers the background",
         [&](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // Shrinks from 60 to 12 wide, uncovering x 92..140 of the background, which lies
             // outside the element's new box.
             set_in_scene(t.root_named("shrinker"), "FrameworkElement", "Width", number(12));
             return w;
         }},
        {"an element is removed",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // The removed swatch leaves its old rectangle to be drawn over with the background.
             Element::remove_child(t.root_named("canvas"), t.root_named("colour"));
             return w;
         }},
        {"an element is added",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // Placed at (60, 24), 10 x 10, in empty background below the mover, so only the new
             // element's rectangle changes.
             swatch(t.root_named("canvas"), 60, 24, 10, 10, red_colour);
             return w;
         }},
        {"a turned element turns further",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             set_in_scene(t.root_named("turned"), "UIElement", "RenderTransform",
                       Value::transform(transform_of(RotateTransform{75, 15, 6})));
             return w;
         }},
        {"an element with a drop shadow changes colour",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // The shadow reaches past the border's 24 x 20 box by its depth and blur, so the
             // dirtied area must include it.
             set_in_scene(t.root_named("shadowed"), "Border", "Background", solid(red_colour));
             return w;
         }},
        {"a hidden element is shown",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // The collapsed border had no drawn rectangle; showing it must dirty the area it now
             // takes at (222, 22).
             set_in_scene(t.root_named("hidden"), "UIElement", "Visibility",
                       Value::enumeration(EnumType::Visibility, 0));
             return w;
         }},
        {"an animation frame",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).bar_before();
             // Static so that the capture-less clock lambda can read it; moving it forward is how
             // the test advances time.
             static animation::TimePoint now{};
             animation::set_clock_for_thread([] { return now; });
             const ElementPtr mover = t.root_named("mover");
             const PropertyId width = prop("FrameworkElement", "Width");
             // Linear from 16 to 36 over 1000: at 500, halfway, the width is 16 + 20 × 0.5 = 26,
             // an exact value, so == can be used.
             animation::start(mover, width, 16, 36, 1000, animation::Easing::Linear, false);
             now += std::chrono::milliseconds(500);
             EXPECT_TRUE(tests::pump_until([&] { return Element::get_f64(mover, width) == 26; }))
                 << "waited for the animation's tick half way";
             return w;
         }},
        {"the content of a popup changes",
         [](PartialRedraw& t) {
             auto w = static_cast<PartialRedrawChanges&>(t).popup_before();
             set_in_scene(t.root_named("inside"), "TextBlock", "Text", Value::string("b"));
             return w;
         }},
    };
    for (const SceneChange& change : changes) {
        check(change);
        // check stops only itself on an ASSERT failure; this also ends the table so later changes
        // do not run on a broken bar.
        if (HasFatalFailure()) return;
    }
}

bool overlapping(const tlx::PixelRect& a, const tlx::PixelRect& b) {
    // Strict comparisons, so rectangles that only share an edge do not count as overlapping.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string rect_text(const tlx::PixelRect& r) { return tlx::to_string(r); }

// A TextBlock's inlines change (a Run's text with its language, a Run's
// colour inside a Span): the TextBlock is measured anew and the frame that
// follows shows the change, drawn in part as the whole window would be.
TEST_F(PartialRedraw, AnInlinesChangeMeasuresAndRedrawsItsTextBlock) {
    const NodePtr node = parse_view(R"(<Border %ns% Background="#FFC0C0C0">
  <Canvas>
    <TextBlock x:Name="text" Canvas.Left="10" Canvas.Top="10"><Run Text="{DynamicResource word}"/><Span><Run
      x:Name="inner" Text="ii"/></Span></TextBlock>
  </Canvas>
</Border>)");
    ASSERT_TRUE(node);
    const ElementPtr scene = Element::create(node->type);
    // The dictionary is set before apply_markup so that the DynamicResource finds "word" when the
    // Run is built.
    const DictionaryPtr words = ResourceDictionary::create();
    ResourceDictionary::insert(words, ResourceKey::from_name("word"), Value::string("ii"));
    Element::set_resources(scene, words);
    Element::apply_markup(scene, node, nullptr);
    EXPECT_EQ(displays(apply::take_diagnostics()), std::vector<std::string>{});
    const ElementPtr text = Element::lookup_name(scene, "text");
    const ElementPtr inner = Element::lookup_name(scene, "inner");
    ASSERT_TRUE(text && inner);
    const HostWindowPtr window = open(scene);
    ASSERT_TRUE(window);
    place_window(window, bar_x, bar_y, bar_width, bar_height);
    HostWindow::show_no_activate(window);
    settle(window);

    // Draws what changed alone, then the whole window anew: the two agree.
    const auto drawn_in_part_as_whole = [&] {
        const render::RenderedPixels partial = target_pixels(window);
        HostWindow::request_pass(window);
        settle(window);
        EXPECT_EQ(pixel_differences(partial, target_pixels(window)), "") << "the partial frame against the whole one";
        return partial;
    };
    // Width with "ii", the baseline for showing that the TextBlock was measured anew.
    const double narrow = Element::layout(text)->desired_size.width;
    const render::RenderedPixels before = target_pixels(window);
    host::counters() = {};

    // Changing the dictionary alone is not enough here; refresh_resource_references makes the
    // DynamicResource read the new value.
    ResourceDictionary::insert(words, ResourceKey::from_name("word"), Value::string("MMMMMM"));
    Element::refresh_resource_references(scene);
    settle(window);
    // Six capital Ms are far wider than "ii", so a margin of 20 pixels shows a new measure and not
    // rounding.
    EXPECT_GT(Element::layout(text)->desired_size.width, narrow + 20) << "the TextBlock was measured anew";
    EXPECT_GE(host::counters().frames, 1u) << "the change was drawn";
    EXPECT_EQ(host::counters().whole_frames, 0u) << "the change was drawn in part";
    const render::RenderedPixels wide = drawn_in_part_as_whole();
    EXPECT_NE(wide.bytes, before.bytes) << "the new text shows";

    host::counters() = {};
    Element::set_value(inner, prop("TextElement", "Foreground"), layer::local, solid(red_colour));
    settle(window);
    EXPECT_GE(host::counters().frames, 1u) << "the colour change was drawn";
    const render::RenderedPixels red_text = drawn_in_part_as_whole();
    bool reddish = false;
    // The thresholds are loose because antialiased glyphs blend with the grey background; the
    // search stops at the first reddish pixel.
    for (std::uint32_t y = 0; y < red_text.height && !reddish; ++y)
        for (std::uint32_t x = 0; x < red_text.width && !reddish; ++x) {
            const Bgra p = pixel(red_text, x, y);
            reddish = p.r > 150 && p.g < 100 && p.b < 100;
        }
    EXPECT_TRUE(reddish) << "the red run shows";
}

TEST_F(PartialRedraw, AClockTickDrawsAndPresentsOnlyTheClocksRectangle) {
    open_bar();
    const ElementPtr clock = root_named("clock");
    const tlx::PixelRect box = box_of(clock);
    HostWindow::request_pass(bar);
    settle(bar);
    // Taken from a whole pass, so the last check shows that a partial frame draws far fewer
    // elements.
    const std::uint64_t drawn_in_whole = render::counters().drawn;
    host::counters() = {};
    render::counters() = {};

    set_in_scene(clock, "TextBlock", "Text", Value::string("12:00:01"));
    settle(bar);
    const host::Counters& c = host::counters();
    EXPECT_EQ(c.frames, 1u);
    EXPECT_EQ(c.whole_frames, 0u);
    EXPECT_EQ(c.presents, 1u);
    // Glyphs may reach a line's height beyond the text's box.
    const int reach = box.height();
    const tlx::PixelRect around{box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
    ASSERT_EQ(c.last_drawn.size(), 1u);
    EXPECT_TRUE(within(c.last_drawn.front(), around)) << rect_text(c.last_drawn.front()) << " around "
                                                      << rect_text(box);
    // Presenting exactly the drawn rectangle shows that presenting is as narrow as drawing.
    EXPECT_EQ(c.last_presented, c.last_drawn.front());
    EXPECT_EQ(c.presented_pixels, static_cast<std::uint64_t>(pixel_area(c.last_presented)));
    // The button lies at x 260..320 and the clock at 350; a rectangle grown as far as the button
    // would be too wide.
    EXPECT_FALSE(overlapping(c.last_presented, box_of(root_named("button"))));
    // The bar's background, the canvas and the clock: nothing else.
    EXPECT_EQ(render::counters().drawn, 3u);
    EXPECT_GT(drawn_in_whole, 10u);
}

TEST_F(PartialRedraw, AButtonsHoverPressAndReleaseDrawOnlyTheButton) {
    open_bar();
    const ElementPtr button = root_named("button");
    const tlx::PixelRect box = box_of(button);
    const double x = (box.left + box.right) / 2.0, y = (box.top + box.bottom) / 2.0;
    // Hover, press and release each change the button's look, and each must stay within its box.
    for (const UINT message : {UINT(WM_MOUSEMOVE), UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP)}) {
        SCOPED_TRACE(message);
        host::counters() = {};
        render::counters() = {};
        mouse(bar, message, x, y);
        settle(bar);
        const host::Counters& c = host::counters();
        EXPECT_EQ(c.frames, 1u);
        EXPECT_EQ(c.whole_frames, 0u);
        EXPECT_EQ(c.presents, 1u);
        EXPECT_TRUE(within(c.last_presented, box)) << rect_text(c.last_presented) << " within " << rect_text(box);
        // Together with the within check, an area equal to the box's means exactly the button's
        // box was presented.
        EXPECT_EQ(c.presented_pixels, static_cast<std::uint64_t>(pixel_area(box)));
        // The bar's background, the canvas and the button's border; its text
        // and presenter lie inside.
        EXPECT_LE(render::counters().drawn, 6u);
    }
    EXPECT_TRUE(is_mouse_over(button));
}

TEST_F(PartialRedraw, AChangeThatDoesNotShowDrawsNothing) {
    open_bar();
    // Both elements are out of sight, one collapsed and one in the closed popup, so passes run but
    // draw and present nothing.
    set_in_scene(root_named("hidden"), "Border", "Background", solid(blue_colour));
    set_in_scene(root_named("face"), "Border", "Background", solid(blue_colour));  // in the closed popup
    settle(bar);
    EXPECT_GE(host::counters().passes, 1u);
    EXPECT_EQ(host::counters().frames, 0u);
    EXPECT_EQ(host::counters().presents, 0u);
}

TEST_F(PartialRedraw, WhatCannotBeBoundedDrawsAndPresentsTheWholeWindow) {
    struct WholeCause {
        const char* name;
        std::function<void(PartialRedraw& t)> make;
    };
    const std::vector<WholeCause> causes{
        {"the window is resized", [](PartialRedraw& t) { place_window(t.bar, bar_x, bar_y, bar_width + 20, bar_height); }},
        {"the device is reset (or an image arrived)", [](PartialRedraw&) { host::schedule_render_all(); }},
        {"the root's background changes",
         [](PartialRedraw& t) { set_in_scene(t.root, "Border", "Background", solid(blue_colour)); }},
        {"the DPI changes", [](PartialRedraw& t) { send(t.bar, WM_DPICHANGED, MAKEWPARAM(120, 120), 0); }},
        {"more elements change than are kept",
         [](PartialRedraw& t) {
             const ElementPtr canvas = t.root_named("canvas");
             // Changing the same canvas over and over may mark it only once; the max_repaint_marks
             // + 1 new swatches that follow are what overflow the kept marks.
             for (std::size_t i = 0; i < 10 * layout::max_repaint_marks; ++i)
                 set_in_scene(canvas, "Panel", "Background", solid(i % 2 ? red_colour : green_colour));
             ElementList added;
             for (std::size_t i = 0; i < layout::max_repaint_marks + 1; ++i)
                 added.push_back(swatch(canvas, static_cast<double>(i % 300), 36, 1, 1, red_colour));
             const auto damage = Element::attachment<RootHostInfo>(t.root)->damage.get();
             EXPECT_TRUE(damage.everything);
             // Once everything is marked, the kept marks still stay within the limit.
             EXPECT_LE(damage.elements.size() + damage.areas.size(), layout::max_repaint_marks);
         }},
        {"the whole window is asked for", [](PartialRedraw& t) { HostWindow::request_pass(t.bar); }},
    };
    for (const WholeCause& cause : causes) {
        SCOPED_TRACE(cause.name);
        open_bar();
        cause.make(*this);
        settle(bar);
        const host::Counters& c = host::counters();
        EXPECT_EQ(c.frames, 1u);
        EXPECT_EQ(c.whole_frames, 1u);
        RECT client{};
        GetClientRect(bar->hwnd(), &client);
        // The whole client area, taken after the change, since a resize changes it.
        const tlx::PixelRect all{0, 0, client.right, client.bottom};
        EXPECT_EQ(c.last_drawn, std::vector<tlx::PixelRect>{all});
        EXPECT_EQ(c.last_presented, all);
    }
}

TEST_F(PartialRedraw, AFramedWindowIsGivenOnlyTheChangedRectangles) {
    const ElementPtr scene = make("Canvas");
    set(scene, "Panel", "Background", solid(Color{255, 192, 192, 192}));
    const ElementPtr left = swatch(scene, 10, 10, 20, 20, red_colour);
    const ElementPtr right = swatch(scene, 150, 10, 20, 20, red_colour);
    const HostWindowPtr framed = open(scene, framed_params(), false);
    place_window(framed, bar_x, bar_y, 240, 120);
    HostWindow::show_no_activate(framed);
    settle(framed);
    host::counters() = {};

    set_in_scene(left, "Border", "Background", solid(blue_colour));
    set_in_scene(right, "Border", "Background", solid(green_colour));
    settle(framed);
    const host::Counters& c = host::counters();
    EXPECT_EQ(c.frames, 1u);
    EXPECT_EQ(c.whole_frames, 0u);
    // Exactly the two 20 x 20 swatches, in this order, and not one rectangle covering both.
    EXPECT_EQ(c.last_drawn, (std::vector<tlx::PixelRect>{{10, 10, 30, 30}, {150, 10, 170, 30}}));
    // Two areas of 20 × 20, which is 800 pixels, not the 160 × 20 span between them.
    EXPECT_EQ(c.presented_pixels, 2u * 20 * 20);

    const render::RenderedPixels pixels = target_pixels(framed);
    EXPECT_EQ(wait_until_screen_shows(framed, pixels), "")
        << "waited for the screen to show the framed window's pixels";
    // The swatches' centres show their new colours.
    EXPECT_EQ(pixel(pixels, 20, 20), blue);
    EXPECT_EQ(pixel(pixels, 160, 20), green);
}

}  // namespace
