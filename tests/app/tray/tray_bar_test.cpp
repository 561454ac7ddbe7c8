// The notification area on the program's own bar, as a new user meets it:
// another program's icon comes on the bar and goes, its tip shows under
// the pointer, real clicks reach the owner in the form of its version,
// the program's own menu, hiding by middle click, reordering by drag,
// balloons one at a time, and owners that hang.

#include "tray_bar_fixture.h"
#include "tray_messages.h"

#include "app/core/window_manager.h"
#include "app/tray/notify_balloon.h"
#include "base/files.h"
#include "base/paths.h"
#include "xaml/layout/layout.h"
#include "shell/runtime/dispatcher.h"
#include "support/log_capture.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/asset_store.h"
#include "xaml/popup/tooltip.h"

namespace {

using tray_bar_tests::TrayOnTheBar;
using tray_screen::Capture;
using tray_screen::capture;
using tray_screen::capture_of;
using tray_screen::inside;

using namespace tray_messages;

std::string text_of(const xaml::ElementPtr& element, std::string_view property) {
    const auto member = types::find_member(element->type_id(), property);
    return member && member->is_property() ? xaml::Element::get_value(element, member->property).to_text()
                                           : std::string();
}

TEST_F(TrayOnTheBar, AProgramsIconComesOnTheBarShowsItsTipAndGoes) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    RECT bar_rect{};
    GetWindowRect(bar->window(), &bar_rect);
    // What a frame presented reaches the display once the X server has drawn
    // it, which a busy machine delays: the bar as the display shows it once
    // it is there and steady.
    Capture empty;
    ASSERT_TRUE(tests::pump_until(
        [&] {
            const Capture now = capture(bar_rect);
            const bool steady = shows_anything(now) && now == empty;
            empty = now;
            return steady;
        },
        30000))
        << "the bar never settled on the display";

    // The icon is on the bar as soon as the tray service answered and the
    // bar drew its next frame: no timer stands between.
    const auto icon = add_icon(owner, 1, u"Hello", 0, 0x00FF00);
    ASSERT_TRUE(icon);
    const auto controls = icon_controls(bar);
    ASSERT_EQ(controls.size(), 1u);
    const RECT image = rect_of(xaml::Element::lookup_name(controls[0], "NotifyIconImage"));
    EXPECT_EQ(image.right - image.left, 16);
    EXPECT_EQ(image.bottom - image.top, 16);
    EXPECT_TRUE(inside(image, rect_of(xaml::Element::lookup_name(bar->root(), "TrayGroup"))));
    EXPECT_TRUE(inside(image, bar_rect));
    // Wine cannot read another process's icon: the null icon stands in.
    EXPECT_TRUE(tests::pump_until([&] { return capture(image) != capture_of(empty, image); }, 30000))
        << "the icon is drawn on the screen";

    // The tip under the pointer.
    move_to(centre_of(controls[0]));
    ASSERT_TRUE(tests::pump_until([] { return tooltip::open_tooltip() != nullptr; }, 20000));
    EXPECT_EQ(text_of(tooltip::open_tooltip(), "Content"), "Hello");
    owner.settle();
    const auto codes = owner.codes(1, false);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], mousehover);
    move_to({bar_rect.left + 5, bar_rect.top - 100});
    ASSERT_TRUE(tests::pump_until([] { return tooltip::open_tooltip() == nullptr; }, 20000));

    remove_icon(owner, 1);
    EXPECT_TRUE(icon_controls(bar).empty());
    tests::pump_until([&] { return capture(image) == capture_of(empty, image); }, 30000);
    EXPECT_EQ(capture(image), capture_of(empty, image)) << "the bar is as it was before the icon came";
}

}  // namespace

namespace {

// Each button reaches the owner in the form of the icon's version: the left
// button only when it is released (down and up together), the right one at
// each end, a double click as WM_LBUTTONDBLCLK.
TEST_F(TrayOnTheBar, RealClicksReachTheOwnerInTheFormOfItsVersion) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    struct Case {
        std::uint32_t uid, version, down, up;
        std::vector<std::uint32_t> at_press, at_release;
    };
    const Case cases[] = {
        {1, 0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, {}, {lbuttondown, lbuttonup}},
        {2, 4, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, {}, {lbuttondown, lbuttonup, nin_select}},
        {3, 3, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, {rbuttondown}, {rbuttondown, rbuttonup, contextmenu}},
        {4, 4, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, {rbuttondown}, {rbuttondown, rbuttonup, contextmenu}},
    };
    for (const Case& c : cases) ASSERT_TRUE(add_icon(c.uid, u"Icon " + std::u16string(1, u'0' + c.uid), c.version));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const auto icon = icon_of(owner, c.uid);
        const POINT at = centre_of(control_of(bar, icon));
        press(icon, at, c.down);
        owner.settle();
        EXPECT_EQ(owner.clicks(c.uid, c.version >= 4), c.at_press);
        release(at, c.up);
        ASSERT_TRUE(tests::pump_until([&] { return owner.clicks(c.uid, c.version >= 4).size() >= c.at_release.size(); },
                                      20000));
        owner.settle();
        EXPECT_EQ(owner.clicks(c.uid, c.version >= 4), c.at_release);
        for (const tray_bar_tests::Noted& n : owner.noted()) {
            if (n.message != tray_client::first_callback + c.uid) continue;
            if (c.version >= 4) {
                EXPECT_EQ(n.lparam >> 16 & 0xFFFF, c.uid) << "the uID in the high word";
                EXPECT_EQ(n.wparam, static_cast<std::uint64_t>(at.x | at.y << 16)) << "the point";
            } else {
                EXPECT_EQ(n.wparam, c.uid);
            }
        }
    }

    // Two quick clicks: the second press is a double click.
    const auto fifth = add_icon(5, u"Icon 5");
    ASSERT_TRUE(fifth);
    const POINT at = centre_of(control_of(bar, fifth));
    SetCursorPos(at.x, at.y);
    INPUT inputs[4]{};
    for (INPUT& input : inputs) input.type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = inputs[3].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(4, inputs, sizeof(INPUT));
    ASSERT_TRUE(tests::pump_until([&] { return owner.clicks(5, false).size() >= 4; }, 20000));
    owner.settle();
    EXPECT_EQ(owner.clicks(5, false), (std::vector<std::uint32_t>{lbuttondown, lbuttonup, lbuttondblclk, lbuttonup}));
}

}  // namespace

namespace {

// The open menu's items: (header, checked) of each item, "-" for a separator.
std::vector<std::pair<std::string, bool>> menu_rows(const xaml::ElementPtr& menu) {
    std::vector<std::pair<std::string, bool>> rows;
    for (const xaml::Value& item : xaml::Element::items(menu)) {
        const xaml::ElementPtr element = item.as_element();
        if (!element || types::type_name(element->type_id()) == "Separator") {
            rows.emplace_back("-", false);
            continue;
        }
        rows.emplace_back(text_of(element, "Header"),
                          xaml::Element::get_value(element, xaml::PropertyIds::get().menu_item_is_checked).is_true());
    }
    return rows;
}

xaml::ElementPtr open_menu() {
    const auto menus = popup::open_context_menus();
    return menus.empty() ? nullptr : menus[0]->content();
}

// Shift with a right click opens the program's own menu for the icon and
// sends the owner nothing; its check mark follows each choice made in it.
TEST_F(TrayOnTheBar, ShiftRightClickOpensTheOwnMenuWhoseCheckMarkFollowsTheChoice) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    const auto icon = add_icon(1, u"Mail", 4);
    ASSERT_TRUE(icon);
    const auto open_own_menu = [&] {
        const POINT at = centre_of(control_of(bar, icon));
        // The keys go to the bar once it is in front, as a click puts it.
        SetForegroundWindow(bar->window());
        wchar_t front[64] = {};
        const bool in_front = tests::pump_until([&] { return GetForegroundWindow() == bar->window(); }, 60000);
        GetClassNameW(GetForegroundWindow(), front, 64);
        EXPECT_TRUE(in_front) << "a \"" << tlx::to_utf8(front) << "\" window stayed in front of the bar";
        ShiftHeld shift(at);
        EXPECT_TRUE(shift.seen) << "the bar's thread never saw Shift go down";
        press(icon, at, MOUSEEVENTF_RIGHTDOWN);
        release(at, MOUSEEVENTF_RIGHTUP);
        tests::pump_until([] { return open_menu() != nullptr; }, 60000);
        settle();
        return open_menu();
    };
    const auto choose = [&](const xaml::ElementPtr& menu, std::size_t index) {
        const xaml::ElementPtr item = xaml::Element::items(menu)[index].as_element();
        const RECT r = rect_of(item);
        click_at({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        EXPECT_TRUE(tests::pump_until([] { return open_menu() == nullptr; }, 20000)) << "the menu closes";
        settle();
    };
    using Rows = std::vector<std::pair<std::string, bool>>;
    const auto rows_checking = [](std::size_t checked) {
        Rows rows{{"Always show", false}, {"Hide when inactive", false}, {"Always hide", false}, {"-", false},
                  {"_Customize Notifications...", false}};
        rows[checked].second = true;
        return rows;
    };

    xaml::ElementPtr menu = open_own_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(bar->open_popups, 1) << "the bar stays while its menu is open";
    EXPECT_EQ(menu_rows(menu), rows_checking(1));
    choose(menu, 0);
    EXPECT_EQ(tray_bridge::icon_behavior(*icon), zq_settings::NotifyIconBehavior::AlwaysShow);
    EXPECT_TRUE(icon->is_pinned());
    EXPECT_EQ(bar->open_popups, 0);

    menu = open_own_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu_rows(menu), rows_checking(0));
    choose(menu, 2);
    EXPECT_FALSE(icon->is_pinned());
    std::vector<std::int32_t> stored;
    for (const auto& entry : zq_settings::get().notify_icon_behaviors)
        if (entry.identifier == icon->key()) stored.push_back(entry.behavior);
    EXPECT_EQ(stored, std::vector<std::int32_t>{1});

    menu = open_own_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu_rows(menu), rows_checking(2));
    popup::close_context_menus();
    owner.settle();
    EXPECT_TRUE(owner.clicks(1, true).empty()) << "the owner hears of none of it";
}

}  // namespace

namespace {

std::vector<std::int32_t> stored_behaviors(const std::shared_ptr<NotifyIcon>& icon) {
    std::vector<std::int32_t> stored;
    for (const auto& entry : zq_settings::get().notify_icon_behaviors)
        if (entry.identifier == icon->key()) stored.push_back(entry.behavior);
    return stored;
}

// A middle click hides the icon behind the toggle button (the list
// collapses) and tells the owner nothing; the toggle shows the hidden
// icons; a second middle click keeps the icon shown.
TEST_F(TrayOnTheBar, MiddleClickHidesTheIconBehindTheToggleButtonAndAgainShowsIt) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    const auto one = add_icon(1, u"One", 4);
    const auto two = add_icon(2, u"Two", 4);
    ASSERT_TRUE(one && two);
    const xaml::ElementPtr toggle = xaml::Element::lookup_name(list_of(bar), "NotifyIconToggleButton");
    ASSERT_TRUE(toggle);
    const auto shown = [&] {
        std::vector<std::shared_ptr<NotifyIcon>> icons;
        for (const auto& control : icon_controls(bar)) icons.push_back(notify_icon::icon_of(control));
        return icons;
    };
    const auto middle_click = [&](const std::shared_ptr<NotifyIcon>& icon) {
        const POINT at = centre_of(control_of(bar, icon));
        press(icon, at, MOUSEEVENTF_MIDDLEDOWN);
        release(at, MOUSEEVENTF_MIDDLEUP);
    };
    const auto click_toggle = [&] {
        const RECT r = rect_of(toggle);
        click_at({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    };
    const auto toggle_visible = [&] {
        return xaml::Element::get_value(toggle, xaml::PropertyIds::get().ui_element_visibility).to_text() == "Visible";
    };
    EXPECT_FALSE(toggle_visible());

    middle_click(one);
    ASSERT_TRUE(tests::pump_until([] { return zq_settings::get().collapse_notify_icons; }, 20000));
    settle();
    EXPECT_EQ(stored_behaviors(one), std::vector<std::int32_t>{1});
    EXPECT_TRUE(shown().empty()) << "collapsed: only pinned icons show";
    EXPECT_TRUE(toggle_visible());
    // Away from the button: a chevron in the button text's colour, nothing
    // else but the face.
    const RECT toggle_rect = rect_of(toggle);
    move_to({toggle_rect.left - 100, toggle_rect.top - 100});
    const Capture chevron = capture(toggle_rect);
    const auto text_pixels = std::count(chevron.pixels.begin(), chevron.pixels.end(), GetSysColor(COLOR_BTNTEXT));
    const auto face_pixels = std::count(chevron.pixels.begin(), chevron.pixels.end(), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(text_pixels, 14) << "two chevrons of seven whole pixels";
    EXPECT_EQ(text_pixels + face_pixels, static_cast<std::ptrdiff_t>(chevron.pixels.size()));

    click_toggle();
    EXPECT_TRUE(tests::pump_until([&] { return shown().size() == 2; }, 20000)) << "the toggle shows them all";

    middle_click(one);
    EXPECT_EQ(stored_behaviors(one), std::vector<std::int32_t>{2});
    EXPECT_TRUE(one->is_pinned());
    click_toggle();
    EXPECT_TRUE(tests::pump_until([&] { return shown() == std::vector<std::shared_ptr<NotifyIcon>>{one}; }, 20000));
    EXPECT_TRUE(zq_settings::get().collapse_notify_icons);
    owner.settle();
    EXPECT_TRUE(owner.clicks(1, true).empty()) << "a middle click never reaches the owner";
}

// Dragging the first icon onto the right half of the second: nothing
// happens below the threshold, the drop reorders the icons without a click
// reaching the owner and writes every shown key into NotifyIconOrder, which
// the next start of the tray reads.
TEST_F(TrayOnTheBar, DraggingTheFirstIconAfterTheSecondStoresTheOrderForTheNextStart) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    const auto one = add_icon(1, u"One");
    const auto two = add_icon(2, u"Two");
    const auto three = add_icon(3, u"Three");
    ASSERT_TRUE(one && two && three);
    const auto shown = [&] {
        std::vector<std::uint32_t> uids;
        for (const auto& control : icon_controls(bar)) uids.push_back(notify_icon::icon_of(control)->uid());
        return uids;
    };
    ASSERT_EQ(shown(), (std::vector<std::uint32_t>{1, 2, 3}));
    const xaml::ElementPtr icons = xaml::Element::lookup_name(list_of(bar), "NotifyIcons");
    const auto dragging = [&] {
        const auto state = xaml::Element::attachment<drag_drop::DragDropState>(icons);
        return state && state->dragging;
    };

    const POINT from = centre_of(control_of(bar, one));
    const RECT second = rect_of(control_of(bar, two));
    press(one, from, MOUSEEVENTF_LEFTDOWN);
    move_to({from.x + 2, from.y});
    EXPECT_FALSE(dragging()) << "below the threshold";
    const POINT to{second.right - 3, from.y};
    move_to(to);
    EXPECT_TRUE(tests::pump_until(dragging, 20000));
    release(to, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(tests::pump_until([] { return !zq_settings::get().notify_icon_order.empty(); }, 20000));
    settle();
    EXPECT_EQ(zq_settings::get().notify_icon_order, (std::vector<std::string>{two->key(), one->key(), three->key()}));
    EXPECT_EQ(shown(), (std::vector<std::uint32_t>{2, 1, 3}));
    owner.settle();
    EXPECT_TRUE(owner.clicks(1, false).empty()) << "a drag is no click";

    // The next start: the settings file read again, a new tray, the owner
    // adding its icons in its own order.
    close_bars();
    area->stop_tray_service();
    zq_settings::init(zq_settings::settings_path());
    area = services->tray = NotificationArea::create({});
    area->start_tray_service();
    const auto again = open_bar();
    ASSERT_TRUE(again);
    for (std::uint32_t uid : {1u, 2u, 3u}) ASSERT_TRUE(add_icon(uid, uid == 1 ? u"One" : uid == 2 ? u"Two" : u"Three"));
    std::vector<std::uint32_t> order;
    for (const auto& control : icon_controls(again)) order.push_back(notify_icon::icon_of(control)->uid());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 3}));
}

}  // namespace

namespace {

// An owner that stops taking messages (a hung program) holds nothing up:
// the bar hovers, clicks and invokes its icon and ends its balloon, and
// another program's icon is clicked and answered while it still hangs;
// what was sent to it waits in its queue, in order, until it wakes.
TEST_F(TrayOnTheBar, AnOwnerThatHangsNeverHoldsUpTheBar) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    tray_bar_tests::Owner live;
    ASSERT_TRUE(live.start(dir, "live"));
    const auto hung_icon = add_icon(owner, 1, u"Hung", 4);
    const auto live_icon = add_icon(live, 2, u"Live");
    ASSERT_TRUE(hung_icon && live_icon);
    ASSERT_EQ(owner.balloon(1, u"Before it hung", 60000), 1);
    settle();
    ASSERT_TRUE(owner.hang());
    const auto woke = [&] {
        const auto lines = owner.log_lines();
        return std::find(lines.begin(), lines.end(), "woke") != lines.end();
    };

    const xaml::ElementPtr hung_control = control_of(bar, hung_icon);
    const POINT at = centre_of(hung_control);
    move_to(at);
    press(hung_icon, at, MOUSEEVENTF_LEFTDOWN);
    release(at, MOUSEEVENTF_LEFTUP);
    press(hung_icon, at, MOUSEEVENTF_RIGHTDOWN);
    release(at, MOUSEEVENTF_RIGHTUP);
    notify_icon::invoke_from_keyboard(hung_control, false, false);
    const xaml::ElementPtr balloon = xaml::Element::lookup_name(hung_control, "BalloonControl");
    ASSERT_TRUE(balloon);
    const xaml::ElementPtr popup = xaml::Element::lookup_name(balloon, "BalloonPopup");
    ASSERT_TRUE(popup && xaml::Element::get_bool(popup, xaml::PropertyIds::get().popup_is_open));
    const xaml::ElementPtr content = xaml::Element::get_value(popup, xaml::PropertyIds::get().popup_child).as_element();
    const RECT balloon_rect = rect_of(content);
    click_at({balloon_rect.left + 20, balloon_rect.top + 10}, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_FALSE(xaml::Element::get_bool(popup, xaml::PropertyIds::get().popup_is_open)) << "the click closed it";

    const POINT live_at = centre_of(control_of(bar, live_icon));
    press(live_icon, live_at, MOUSEEVENTF_LEFTDOWN);
    release(live_at, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(tests::pump_until([&] { return live.clicks(2, false).size() >= 2; }, 20000));
    EXPECT_FALSE(woke()) << "the other program was answered while the owner still hung";
    EXPECT_EQ(owner.clicks(1, true), std::vector<std::uint32_t>{0x402}) << "only what came before it hung";

    owner.wake_up();
    ASSERT_TRUE(tests::pump_until(woke, 20000));
    owner.settle();
    EXPECT_EQ(owner.clicks(1, true), (std::vector<std::uint32_t>{0x402, lbuttondown, lbuttonup, nin_select, rbuttondown,
                                                                 rbuttonup, contextmenu, 0x401, 0x405}))
        << "queued while it hung, in order";
    const auto codes = owner.codes(1, true);
    EXPECT_NE(std::find(codes.begin(), codes.end(), mousehover), codes.end());
}

}  // namespace

namespace {

constexpr std::uint32_t balloon_show = 0x402, balloon_hide = 0x403, balloon_timeout = 0x404, balloon_click = 0x405;

// The dispatcher's clock, moved by hand.
std::chrono::steady_clock::time_point balloon_now{};
std::chrono::steady_clock::time_point balloon_clock() {
    return balloon_now;
}

class TrayBalloons : public TrayOnTheBar {
protected:
    void SetUp() override {
        TrayOnTheBar::SetUp();
        balloon_now = std::chrono::steady_clock::now();
        dispatcher::set_clock(&balloon_clock);
        ASSERT_TRUE(second.start(dir, "second"));
    }
    void TearDown() override {
        if (const auto current = notify_balloon::current_control()) notify_balloon::close(current);
        if (manager) manager->close_taskbars();
        manager.reset();
        TrayOnTheBar::TearDown();
        dispatcher::set_clock(nullptr);
    }

    static xaml::ElementPtr popup_of(const xaml::ElementPtr& icon_control) {
        const xaml::ElementPtr balloon = xaml::Element::lookup_name(icon_control, "BalloonControl");
        return balloon ? xaml::Element::lookup_name(balloon, "BalloonPopup") : nullptr;
    }
    static bool showing(const xaml::ElementPtr& icon_control) {
        const xaml::ElementPtr popup = popup_of(icon_control);
        return popup && xaml::Element::get_bool(popup, xaml::PropertyIds::get().popup_is_open);
    }
    static xaml::ElementPtr content_of(const xaml::ElementPtr& icon_control) {
        return xaml::Element::get_value(popup_of(icon_control), xaml::PropertyIds::get().popup_child).as_element();
    }
    // The close timer of the balloon the control shows.
    static std::optional<dispatcher::TimerId> close_timer(const xaml::ElementPtr& icon_control) {
        const auto state = xaml::Element::attachment<notify_balloon::NotifyBalloonState>(
            xaml::Element::lookup_name(icon_control, "BalloonControl"));
        return state ? state->close_timer : std::nullopt;
    }
    // A tick of the timer as the system delivers it, at the clock's time.
    static void system_tick(dispatcher::TimerId id) {
        SendMessageW(dispatcher::window(), WM_TIMER, static_cast<WPARAM>(id), 0);
        tests::pump_pending();
    }
    static void advance(std::uint32_t ms) { balloon_now += std::chrono::milliseconds(ms); }

    tray_bar_tests::Owner second;
    std::shared_ptr<WindowManager> manager;
};

// One balloon at a time: the first owner hears of its balloon at once and
// of its time-out 2 s later, the second owner's balloon waits for that, a
// real-time balloon meanwhile is dropped, and a click on a balloon tells
// its owner.
TEST_F(TrayBalloons, ShowOneAtATimeAndTellTheirOwnersWhatBecameOfThem) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    const auto first = add_icon(owner, 1, u"First");
    const auto queued = add_icon(second, 2, u"Second");
    const auto realtime = add_icon(second, 3, u"Third");
    ASSERT_TRUE(first && queued && realtime);

    ASSERT_EQ(owner.balloon(1, u"Mail", 2000), 1);
    settle();
    const xaml::ElementPtr first_control = control_of(bar, first);
    ASSERT_TRUE(showing(first_control));
    owner.settle();
    EXPECT_EQ(owner.balloon_codes(1), std::vector<std::uint32_t>{balloon_show});
    // Beside the icon, above the bar.
    const RECT balloon = rect_of(content_of(first_control));
    const RECT image = rect_of(xaml::Element::lookup_name(first_control, "NotifyIconImage"));
    EXPECT_LE(balloon.bottom, image.top);
    EXPECT_EQ(balloon.right, image.right);
    // The tooltip colours in a frame of the tooltip text's colour.
    const Capture look = capture(balloon);
    EXPECT_EQ(look.at(balloon.left, balloon.top + 5), GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(look.at(balloon.right - 1, balloon.top + 5), GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(look.at(balloon.left + 2, balloon.top + 2), GetSysColor(COLOR_INFOBK));

    ASSERT_EQ(second.balloon(2, u"News", 3000), 1);
    {
        tests::LogCapture log;
        ASSERT_EQ(second.balloon(3, u"Live score", 3000, true), 1);
        const auto texts = log.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "NotifyIcon: Dropped real-time notification \"Live score\": another one is showing"),
                  texts.end());
    }
    settle();
    EXPECT_EQ(notify_balloon::queued(), 1u) << "the real-time one is not queued";
    second.settle();
    EXPECT_TRUE(second.balloon_codes(2).empty()) << "it waits";

    const auto timer = close_timer(first_control);
    ASSERT_TRUE(timer);
    advance(1900);
    system_tick(*timer);
    owner.settle();
    EXPECT_EQ(owner.balloon_codes(1), std::vector<std::uint32_t>{balloon_show}) << "not yet";
    advance(100);
    system_tick(*timer);
    settle();
    owner.settle();
    EXPECT_EQ(owner.balloon_codes(1), (std::vector<std::uint32_t>{balloon_show, balloon_timeout}));
    const xaml::ElementPtr queued_control = control_of(bar, queued);
    ASSERT_TRUE(tests::pump_until([&] { return showing(queued_control); }, 20000)) << "the next one shows";
    second.settle();
    EXPECT_EQ(second.balloon_codes(2), std::vector<std::uint32_t>{balloon_show});
    EXPECT_TRUE(second.codes(3, false).empty());

    const RECT next = rect_of(content_of(queued_control));
    click_at({(next.left + next.right) / 2, next.top + 10}, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::pump_until([&] { return !showing(queued_control); }, 20000));
    second.settle();
    EXPECT_EQ(second.balloon_codes(2), (std::vector<std::uint32_t>{balloon_show, balloon_click}));
    for (const tray_bar_tests::Noted& n : second.noted()) {
        if (n.message != tray_client::first_callback + 2) continue;
        EXPECT_EQ(n.wparam, 2u) << "version 0: wParam is the uID";
    }
}

// A theme that makes the bar open again while a balloon shows: its owner
// learns that it was hidden, and the queued balloon shows on the new bar.
TEST_F(TrayBalloons, ABarOpeningAgainOnAThemeChangeHandsOverToTheQueuedBalloon) {
    ASSERT_TRUE(files::create_folders(dir.file("Themes")));
    ASSERT_TRUE(files::write_all_flushed(dir.file("Themes\\Glass.xaml"),
                                         "<ResourceDictionary "
                                         "xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
                                         "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" "
                                         "xmlns:s=\"clr-namespace:System;assembly=mscorlib\">"
                                         "<s:Boolean x:Key=\"AllowsTransparency\">True</s:Boolean>"
                                         "</ResourceDictionary>"));
    services->dictionaries->set_folders({assets::ensure_installed(), dir.path()});
    WindowManager::Environment screens;
    screens.all_screens = [] { return std::vector<screens::Screen>{screens::primary_screen()}; };
    manager = WindowManager::create(services, screens);
    manager->open_taskbars();
    const auto bar_now = [&] {
        const auto all = manager->taskbars();
        return all.empty() ? nullptr : std::dynamic_pointer_cast<taskbar::Taskbar>(all[0]);
    };
    const auto before = bar_now();
    ASSERT_TRUE(before);
    bars.push_back(before);
    const auto first = add_icon(owner, 1, u"First");
    const auto queued = add_icon(second, 2, u"Second");
    ASSERT_TRUE(first && queued);
    ASSERT_EQ(owner.balloon(1, u"Mail", 60000), 1);
    ASSERT_EQ(second.balloon(2, u"News", 60000), 1);
    settle();
    ASSERT_TRUE(showing(control_of(before, first)));
    ASSERT_EQ(notify_balloon::queued(), 1u);

    zq_settings::SettingsEdit theme;
    theme.set_theme("Glass");
    zq_settings::update(std::move(theme));
    ASSERT_TRUE(tests::pump_until([&] { return bar_now() && bar_now() != before; }, 20000)) << "the bar opens again";
    bars = {bar_now()};
    settle();
    owner.settle();
    EXPECT_EQ(owner.balloon_codes(1), (std::vector<std::uint32_t>{balloon_show, balloon_hide}));
    const xaml::ElementPtr next = control_of(bar_now(), queued);
    ASSERT_TRUE(next);
    EXPECT_TRUE(tests::pump_until([&] { return showing(next); }, 20000)) << "on the new bar";
    second.settle();
    EXPECT_EQ(second.balloon_codes(2), std::vector<std::uint32_t>{balloon_show});
}

}  // namespace

namespace {

// What the system tells of a file that changes when it is written again
// (the settings store writes a new file and moves it into place).
std::string file_stamp(const std::string& path) {
    const auto info = files::file_information(path);
    if (!info) return "none";
    return std::to_string(info->file_index) + "/" + std::to_string(info->last_write_time) + "/" +
           std::to_string(info->size) + "/" + tests::read_file(path);
}

// 50 icons of 10 programs, then a storm of 1,000 tip changes: each change
// reaches only its own icon (two property notices), the shown list is not
// rebuilt, the bar is neither laid out nor drawn again, the settings and
// the file of icons seen together are not written, and a click afterwards
// is answered.
TEST_F(TrayOnTheBar, AStormOfTipChangesDoesWorkOnlyForTheChangedIcon) {
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    constexpr std::uint32_t programs = 10, icons_each = 5, changes = 1000;
    const std::string built = paths::join(tests::test_program_folder(), "tray_client.exe");
    std::vector<std::unique_ptr<tray_bar_tests::Owner>> owners;
    for (std::uint32_t p = 0; p < programs; ++p) {
        const std::string copy = dir.file("program" + std::to_string(p) + ".exe");
        ASSERT_TRUE(files::copy_replacing(built, copy));
        owners.push_back(std::make_unique<tray_bar_tests::Owner>());
        ASSERT_TRUE(owners.back()->start(dir, "program" + std::to_string(p), copy));
        for (std::uint32_t uid = 1; uid <= icons_each; ++uid) send_add(*owners.back(), uid, u"Ready", uid % 2 ? 0 : 4);
    }
    settle();
    ASSERT_EQ(icon_controls(bar).size(), programs * icons_each);

    std::size_t announcements = 0, list_changes = 0, setting_changes = 0;
    const host::Counters drawn_before = host::counters();
    const layout::Counters laid_before = layout::counters();
    const auto area_token = area->subscribe([&] { ++announcements; });
    const auto state = xaml::Element::attachment<notify_icon_list::NotifyIconListState>(list_of(bar));
    ASSERT_TRUE(state && state->shown);
    const auto list_token = state->shown->subscribe([&] { ++list_changes; });
    const auto settings_token = zq_settings::subscribe([&](zq_settings::SettingId) { ++setting_changes; });
    const std::string settings_before = file_stamp(zq_settings::settings_path());
    const std::string seen_before = file_stamp(dir.file("tray-icons-seen-together"));
    std::vector<std::unique_ptr<tray_tests::PropertyLog>> notices;
    for (const auto& icon : area->snapshot_icons()) notices.push_back(std::make_unique<tray_tests::PropertyLog>(icon));

    for (std::uint32_t i = 0; i < changes; ++i) {
        const auto& by = *owners[i % programs];
        const std::uint32_t uid = 1 + (i / programs) % icons_each;
        tray_tests::Message tip = by.icon_message(tray::nim_modify, uid, u"Unread: " + std::u16string(1, u'a' + i % 26));
        tip.flags = tray::nif_tip;
        ASSERT_EQ(by.send(tip), 1);
    }
    settle();

    EXPECT_EQ(announcements, 0u) << "no change of the icon list";
    EXPECT_EQ(list_changes, 0u) << "the shown list is not rebuilt";
    const std::uint64_t frames = host::counters().frames - drawn_before.frames;
    const std::uint64_t measures = layout::counters().measures - laid_before.measures;
    EXPECT_LE(frames, 1u) << "only the frame the test asked for: a tip is not drawn";
    EXPECT_EQ(measures, 0u) << "nor laid out";
    std::size_t total_notices = 0;
    for (const auto& log : notices) {
        EXPECT_EQ(log->names.size() % 2, 0u);
        for (std::size_t i = 0; i < log->names.size(); i += 2) {
            EXPECT_EQ(log->names[i], "Title");
            EXPECT_EQ(log->names[i + 1], "ToolTip");
        }
        total_notices += log->names.size();
    }
    EXPECT_LE(total_notices, 2 * changes) << "two notices per change at most (an unchanged tip none)";
    EXPECT_EQ(setting_changes, 0u);
    EXPECT_EQ(file_stamp(zq_settings::settings_path()), settings_before) << "settings.json is not written";
    EXPECT_EQ(file_stamp(dir.file("tray-icons-seen-together")), seen_before);
    area->unsubscribe(area_token);
    state->shown->unsubscribe(list_token);
    zq_settings::unsubscribe(settings_token);
    notices.clear();

    // The bar still answers a click at once.
    const auto clicked = icon_of(*owners[3], 2);
    const POINT at = centre_of(control_of(bar, clicked));
    press(clicked, at, MOUSEEVENTF_LEFTDOWN);
    release(at, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::pump_until([&] { return owners[3]->clicks(2, true).size() >= 3; }, 20000));
    EXPECT_EQ(owners[3]->clicks(2, true), (std::vector<std::uint32_t>{lbuttondown, lbuttonup, nin_select}));
}

}  // namespace
