// The calendar pop-up opened from a clock in a window of the test's own:
// its month, navigation, keys, closing paths, and that every close takes
// its hooks and elements along.

#include "clock_fixture.h"

#include "support/desktop_lock.h"
#include "support/screen_input.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/graphics.h"

namespace clock_tests {

namespace {

class CalendarTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // 5 March 2024, a Tuesday.
        fake.now = at(2024, 3, 5, 14, 7, 9);
    }

    // The pop-up's content, shown in its window.
    static ElementPtr content() {
        const ElementPtr popup = calendar::popup();
        if (!popup) return nullptr;
        const host::HostWindowPtr window = popup::window_of_popup(popup);
        return window ? window->root() : nullptr;
    }
    static ElementPtr dock() {
        const ElementPtr c = content();
        if (!c) return nullptr;
        return Element::find_descendant(c, [](const ElementPtr& e) { return types::type_name(e->type_id()) == "DockPanel"; });
    }
    static ElementPtr grid() {
        const ElementPtr c = content();
        if (!c) return nullptr;
        return Element::find_descendant(c, [](const ElementPtr& e) {
            return types::type_name(e->type_id()) == "UniformGrid";
        });
    }
    static std::string text_of(const ElementPtr& element) {
        const ElementPtr text =
            types::type_name(element->type_id()) == "TextBlock"
                ? element
                : Element::find_descendant(element, [](const ElementPtr& e) {
                      return types::type_name(e->type_id()) == "TextBlock";
                  });
        if (!text) return "(no text)";
        const Value v = Element::get_value(text, xaml::PropertyIds::get().text_block_text);
        return v.as_string() ? *v.as_string() : "(" + v.display() + ")";
    }
    // The texts of the grid's cells, headers first.
    static std::vector<std::string> cells() {
        std::vector<std::string> out;
        if (const ElementPtr g = grid())
            for (const ElementPtr& cell : Element::children(g)) out.push_back(text_of(cell));
        return out;
    }
    static std::string title() {
        if (!calendar::is_open()) return "(closed)";
        const ElementPtr d = dock();
        return d ? text_of(Element::children(d).back()) : "(no title)";
    }
    // The clock's rectangle on the screen.
    RECT clock_rect() const {
        const xaml::Size size = Element::layout(clock)->render_size;
        const xaml::Point top_left = host::HostWindow::to_screen(window, clock, {0, 0});
        const xaml::Point bottom_right = host::HostWindow::to_screen(window, clock, {size.width, size.height});
        return {static_cast<LONG>(top_left.x), static_cast<LONG>(top_left.y), static_cast<LONG>(bottom_right.x),
                static_cast<LONG>(bottom_right.y)};
    }
    // The days whose background is the highlight colour.
    static std::vector<std::string> highlighted() {
        std::vector<std::string> out;
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        const xaml::Color wanted{255, GetRValue(highlight), GetGValue(highlight), GetBValue(highlight)};
        if (const ElementPtr g = grid())
            for (const ElementPtr& cell : Element::children(g)) {
                if (types::type_name(cell->type_id()) != "Border") continue;
                const Value background =
                    Element::get_value(cell, types::find_member(cell->type_id(), "Background")->property);
                const xaml::Brush* brush = background.as_brush();
                const auto* solid = brush ? std::get_if<xaml::SolidBrush>(&brush->data) : nullptr;
                if (solid && solid->color == wanted) out.push_back(text_of(cell));
            }
        return out;
    }
    static HWND popup_window() {
        const ElementPtr popup = calendar::popup();
        if (!popup) return nullptr;
        const host::HostWindowPtr window = popup::window_of_popup(popup);
        return window ? window->hwnd() : nullptr;
    }
    // A left press on the element, bubbled as the window bubbles it.
    static xaml::EventArgs press(const ElementPtr& element) {
        xaml::EventArgs args;
        args.name = xaml::make_text("MouseLeftButtonDown");
        args.source = element;
        args.button = 0;
        args.click_count = 1;
        host::bubble(args);
        return args;
    }
    void open_by_click() { press(clock_text()); }
    void key(WPARAM key) {
        SendMessageW(window->hwnd(), WM_KEYDOWN, key, 0);
        tests::pump_pending();
    }
};

TEST_F(CalendarTest, OpensTheCurrentMonthBesideTheClock) {
    build();
    open_by_click();
    ASSERT_TRUE(calendar::is_open());
    const HWND popup = popup_window();
    ASSERT_TRUE(popup);
    wchar_t name[64] = {};
    GetClassNameW(popup, name, 64);
    EXPECT_EQ(std::wstring(name), L"Tallowin_Popup");
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_EQ(title(), "March 2024");  // the locale's year-month pattern
    const std::vector<std::string> texts = cells();
    ASSERT_EQ(texts.size(), 49u);
    // The prefix's locale begins the week on Sunday: 1 March 2024 is a Friday.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 13),
              (std::vector<std::string>{"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa", "25", "26", "27", "28", "29", "1"}));
    EXPECT_EQ(highlighted(), std::vector<std::string>{"5"});
    EXPECT_TRUE(calendar::hooked());
    EXPECT_NE(mouse_hook::installed_hook(), nullptr);
    // The bar is at the bottom: the calendar opens above the clock.
    RECT popup_rect{};
    GetWindowRect(popup, &popup_rect);
    EXPECT_LE(popup_rect.bottom, clock_rect().top + 1);
}

TEST_F(CalendarTest, TheBarsEdgeDecidesWhereItOpens) {
    set([](auto& e) { e.set_edge(zq_settings::AppBarEdge::Top); });
    build();
    open_by_click();
    RECT popup_rect{};
    GetWindowRect(popup_window(), &popup_rect);
    EXPECT_GE(popup_rect.top, clock_rect().bottom - 1);
    calendar::close(false);
    set([](auto& e) { e.set_edge(zq_settings::AppBarEdge::Left); });
    open_by_click();
    GetWindowRect(popup_window(), &popup_rect);
    EXPECT_GE(popup_rect.left, clock_rect().right - 1);
}

TEST_F(CalendarTest, NavigationByButtonsAndKeys) {
    build();
    open_by_click();
    // The "Next" button: the handler marks the press handled and posts.
    ASSERT_TRUE(dock());
    const ElementPtr next = Element::children(dock())[1];
    EXPECT_TRUE(press(next).handled);
    EXPECT_EQ(calendar::month_offset(), 0);  // not inside the handler
    tests::pump_pending();
    EXPECT_EQ(calendar::month_offset(), 1);
    EXPECT_EQ(title(), "April 2024");
    EXPECT_TRUE(highlighted().empty());

    struct Step {
        WPARAM key;
        std::int32_t offset;
        std::string title;
    };
    const Step steps[] = {
        {VK_RIGHT, 2, "May 2024"},    {VK_NEXT, 3, "June 2024"},   {VK_HOME, 0, "March 2024"},
        {VK_LEFT, -1, "February 2024"}, {VK_PRIOR, -2, "January 2024"}, {VK_PRIOR, -3, "December 2023"},
        {'A', -3, "December 2023"},
    };
    for (const Step& step : steps) {
        key(step.key);
        EXPECT_EQ(calendar::month_offset(), step.offset) << step.title;
        EXPECT_EQ(title(), step.title);
    }
    // February of a leap year leads into 29 days.
    key(VK_HOME);
    const std::vector<std::string> march = cells();
    EXPECT_EQ(march[11], "29");
    EXPECT_EQ(highlighted(), std::vector<std::string>{"5"});
    key(VK_ESCAPE);
    EXPECT_FALSE(calendar::is_open());
    EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
}

TEST_F(CalendarTest, ThirteenMonthsBackFromJanuary) {
    fake.now = at(2024, 1, 15, 9, 0, 0);
    build();
    open_by_click();
    for (int i = 0; i < 13; ++i) key(VK_LEFT);
    EXPECT_EQ(title(), "December 2022");
    // A press on a day goes nowhere: the calendar stays open.
    press(Element::children(grid())[20]);
    tests::pump_pending();
    EXPECT_TRUE(calendar::is_open());
    EXPECT_EQ(calendar::month_offset(), -13);
}

// Rebuilding for another month leaves no element of the old month behind.
TEST_F(CalendarTest, NavigationLeavesNoElementsBehind) {
    build();
    open_by_click();
    const auto month_elements = [] {
        std::vector<xaml::ElementWeak> weak{calendar::popup()};
        Element::visit_subtree(content(), [&](const ElementPtr& e) { weak.emplace_back(e); });
        return weak;
    };
    const std::vector<xaml::ElementWeak> first = month_elements();
    EXPECT_GT(first.size(), 100u);
    for (int i = 0; i < 5; ++i) key(i % 2 ? VK_RIGHT : VK_LEFT);
    const std::vector<xaml::ElementWeak> later = month_elements();
    calendar::close(false);
    for (const auto* month : {&first, &later})
        for (const xaml::ElementWeak& weak : *month) EXPECT_FALSE(weak.lock()) << "an element of a closed month lives";
}

// Texts from the locale are shown as they are, whatever they hold.
TEST_F(CalendarTest, LocaleTextsAreShownAsTyped) {
    fake.year_month = "'{Binding Title} & <b> \"quoted\"' yyyy";
    build();
    open_by_click();
    ASSERT_TRUE(calendar::is_open());
    EXPECT_EQ(title(), "{Binding Title} & <b> \"quoted\" 2024");
}

// Every way of closing removes the mouse hook, the key hook and the window.
TEST_F(CalendarTest, EveryCloseTakesItsHooksAlong) {
    build();
    const std::size_t window_hooks = window->state()->hooks.size();
    // The clock's own hook goes when the clock unloads.
    HWND shown = nullptr;
    const auto open = [&] {
        open_by_click();
        shown = popup_window();
        EXPECT_TRUE(IsWindow(shown));
    };
    const auto check_closed = [&](const char* how, bool clock_loaded = true) {
        EXPECT_FALSE(calendar::is_open()) << how;
        EXPECT_EQ(mouse_hook::installed_hook(), nullptr) << how;
        EXPECT_EQ(window->state()->hooks.size(), window_hooks - (clock_loaded ? 0 : 1)) << how;
        EXPECT_FALSE(IsWindow(shown)) << how;
    };
    open();
    EXPECT_EQ(window->state()->hooks.size(), window_hooks + 1);
    open_by_click();
    check_closed("a second click");

    open();
    key(VK_RETURN);
    check_closed("Enter");

    open();
    set([](auto& e) { e.set_theme("Another Theme"); });
    tests::pump_pending();
    check_closed("a theme change");

    open();
    Element::remove_child(root, clock);
    tests::pump_pending();
    check_closed("the clock unloading", false);
    Element::add_child(root, clock);
    tests::pump_pending();

    open();
    Element::disconnect_subtree(clock);
    check_closed("the clock torn down", false);
}

// While it lives, notes each button release the thread's low-level mouse
// hook sees (after the subscribers before it, the calendar's among them).
class CalendarReleaseWatch {
public:
    CalendarReleaseWatch()
        : token_(mouse_hook::add_subscriber([this](const mouse_hook::MouseEvent& event) {
              if (event.message == WM_LBUTTONUP || event.message == WM_RBUTTONUP) ++releases_;
              return false;
          })) {}
    ~CalendarReleaseWatch() {
        if (token_) mouse_hook::remove_subscriber(*token_);
    }
    CalendarReleaseWatch(const CalendarReleaseWatch&) = delete;
    CalendarReleaseWatch& operator=(const CalendarReleaseWatch&) = delete;

    // Waits until the click sent has passed the hook, then lets run what
    // its press and release brought (posted work comes before the release's
    // message to its window).
    testing::AssertionResult click_handled() {
        if (!token_) return testing::AssertionFailure() << "no mouse hook";
        if (!tests::pump_until([this] { return releases_ > 0; }, 30000))
            return testing::AssertionFailure() << "the hook saw no release in 30 s";
        tests::pump_pending();
        return testing::AssertionSuccess();
    }

private:
    int releases_ = 0;
    std::optional<mouse_hook::Token> token_;
};

// A press outside closes the calendar; a click on the clock while it is
// open closes it and does not open it again. Real input, seen by the
// low-level mouse hook.
TEST_F(CalendarTest, PressesOutsideAndOnTheClockClose) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    build();
    tray_clock::set_thread_system(fake.make());
    open_by_click();
    ASSERT_TRUE(calendar::is_open());
    RECT popup_rect{};
    GetWindowRect(popup_window(), &popup_rect);
    // A press inside changes nothing.
    {
        CalendarReleaseWatch watch;
        SetCursorPos(popup_rect.left + 30, popup_rect.bottom - 12);
        tests::send_click(popup_rect.left + 30, popup_rect.bottom - 12, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        ASSERT_TRUE(watch.click_handled());
        EXPECT_TRUE(calendar::is_open());
    }

    SetCursorPos(700, 100);
    tests::send_click(700, 100, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    EXPECT_TRUE(tests::pump_until([] { return !calendar::is_open(); }, 10000));
    EXPECT_EQ(mouse_hook::installed_hook(), nullptr);

    // Open again after the 400 ms (the clock's time is the test's), then
    // click the clock itself.
    fake.ticks += 450;
    open_by_click();
    ASSERT_TRUE(calendar::is_open());
    const RECT on_clock = clock_rect();
    const int x = (on_clock.left + on_clock.right) / 2, y = (on_clock.top + on_clock.bottom) / 2;
    {
        CalendarReleaseWatch watch;
        SetCursorPos(x, y);
        tests::send_click(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        ASSERT_TRUE(watch.click_handled());
        // The release reached the clock after the press had closed the calendar.
        EXPECT_TRUE(tests::pump_until([] { return !calendar::is_open(); }, 10000));
        tests::pump_pending();
        EXPECT_FALSE(calendar::is_open());
    }
}

// The 400 ms after a press outside: a click then is that press itself and
// opens nothing; a click later opens again.
TEST_F(CalendarTest, AClickRightAfterAnOutsidePressDoesNotReopen) {
    build();
    open_by_click();
    const auto press_at = [](LONG x, LONG y) {
        MSLLHOOKSTRUCT info{};
        info.pt = {x, y};
        return mouse_hook::hook_proc(HC_ACTION, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&info));
    };
    RECT popup_rect{};
    GetWindowRect(popup_window(), &popup_rect);
    // The right and bottom edges lie outside.
    for (const POINT inside : {POINT{popup_rect.left, popup_rect.top}, POINT{popup_rect.right - 1, popup_rect.bottom - 1}})
        EXPECT_EQ(press_at(inside.x, inside.y), 0);  // never swallowed
    tests::pump_pending();
    EXPECT_TRUE(calendar::is_open());
    EXPECT_EQ(press_at(popup_rect.right, popup_rect.top), 0);
    EXPECT_TRUE(calendar::is_open());  // the closing is posted
    tests::pump_pending();
    EXPECT_FALSE(calendar::is_open());

    fake.ticks += 399;
    open_by_click();
    EXPECT_FALSE(calendar::is_open());
    fake.ticks += 1;
    open_by_click();
    EXPECT_TRUE(calendar::is_open());
    // Only presses count.
    MSLLHOOKSTRUCT info{};
    info.pt = {popup_rect.right + 50, popup_rect.bottom + 50};
    for (const WPARAM message : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_MOUSEWHEEL})
        mouse_hook::hook_proc(HC_ACTION, message, reinterpret_cast<LPARAM>(&info));
    tests::pump_pending();
    EXPECT_TRUE(calendar::is_open());
}

// The keyboard's click opens the calendar and hands the bar's window the
// foreground; the second closes it and gives the foreground back.
TEST_F(CalendarTest, KeyboardClickGivesTheForegroundBack) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    build();
    const HWND other = CreateWindowExW(0, L"STATIC", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    SetForegroundWindow(other);
    tests::pump_until([&] { return GetForegroundWindow() == other; }, 5000);
    ASSERT_EQ(GetForegroundWindow(), other);
    tray_clock::perform_click(clock);
    EXPECT_TRUE(calendar::is_open());
    EXPECT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == window->hwnd(); }, 5000));
    key(VK_RIGHT);
    EXPECT_EQ(calendar::month_offset(), 1);
    tray_clock::perform_click(clock);
    EXPECT_FALSE(calendar::is_open());
    EXPECT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == other; }, 5000));

    // Opened by the mouse, closing leaves the foreground where it is.
    open_by_click();
    SetForegroundWindow(window->hwnd());
    tests::pump_until([&] { return GetForegroundWindow() == window->hwnd(); }, 5000);
    key(VK_ESCAPE);
    EXPECT_FALSE(calendar::is_open());
    tests::pump_until([] { return false; }, 200);
    EXPECT_EQ(GetForegroundWindow(), window->hwnd());
    DestroyWindow(other);
}

}  // namespace

}  // namespace clock_tests
