// The list of a group's windows.

#include "app/tasks/group_menu.h"

#include <windows.h>

#include <fmt/format.h>

#include "app/tasks/program_identity.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "xaml/markup/node.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/placement.h"
#include "xaml/popup/popup_window.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace group_menu {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The menu's root. Its Opened and Closed handler names reach run_group_menu_handler through the
// connector made for each menu, and that function passes them on to the button's own handlers.
constexpr std::string_view menu_markup =
    R"(<ContextMenu xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation")"
    R"( xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml")"
    R"( xmlns:utilities="clr-namespace:Tallowin.Utilities")"
    R"( Opened="ContextMenu_OpenedOrClosed" Closed="GroupMenu_Closed")"
    R"( TextOptions.TextRenderingMode="{Binding Source={x:Static utilities:Settings.Instance}, Path=AllowFontSmoothingMenu, Converter={StaticResource menuTextRenderingModeConverter}}"/>)";

// One entry of the list: its header and icon bind to Title and Icon of the data context that
// build_context_menu sets to the window's item; its Click name is the one run_group_menu_handler
// acts on itself.
constexpr std::string_view entry_markup =
    R"(<MenuItem xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" Click="GroupWindowMenuItem_OnClick">)"
    R"(<MenuItem.Header><TextBlock Text="{Binding Title}" TextTrimming="CharacterEllipsis" MaxWidth="350"/></MenuItem.Header>)"
    R"(<MenuItem.Icon><Image Source="{Binding Icon, Mode=OneWay}" Width="16" Height="16"/></MenuItem.Icon>)"
    R"(</MenuItem>)";

// The parsed nodes of the calling thread; parsed_markup sets both together, so they are either
// both null or both set.
struct ThreadMarkup {
    xaml::NodePtr menu;
    xaml::NodePtr entry;
};

// Each thread gets its own record, so nodes parsed on one UI thread are never used on another.
ThreadMarkup& thread_markup() {
    static tlx::PerThread<ThreadMarkup> records;
    return records.get_or_leaked();
}

// Both nodes, parsed on first use; nothing is kept when either fails, so
// the next click tries again.
bool parsed_markup(ThreadMarkup& markup) {
    if (markup.menu && markup.entry) return true;
    auto menu = node::parse_xaml(menu_markup);
    auto entry = node::parse_xaml(entry_markup);
    if (!menu || !entry) {
        // When both parses fail, only the menu's error is logged.
        logging::log(logging::error, fmt::format("group menu: {}", !menu ? menu.error().message : entry.error().message));
        return false;
    }
    markup.menu = menu->root;
    markup.entry = entry->root;
    return true;
}

// The menu's handlers: an entry brings its window forward; the menu's own
// events go to the button.
void run_group_menu_handler(const ElementPtr& button, std::string_view handler, const ElementPtr& target,
                            xaml::EventArgs& args) {
    if (handler == "GroupWindowMenuItem_OnClick") {
        // The entry's data context is the window item set in build_context_menu. The window is
        // activated only when it still resolves and is still the same window, so a closed or
        // reused handle is not brought forward.
        const Value context = Element::get_value(target, xaml::PropertyIds::get().framework_element_data_context);
        const ApplicationWindowPtr window = shell_bridge::window_handle_of(context);
        if (window && shell_bridge::still_same_window(*window)) task_env::bring_forward(*window);
        return;
    }
    // Any other name, such as the menu's Opened or Closed, is run as a handler of the button.
    TaskButton::run_handler(button, handler, args);
}

// Lowers the taskbar's popup count once, when the menu closes.
void release_on_close(const ElementPtr& menu, const std::shared_ptr<TaskHost>& host) {
    // Raised at once; the Closed handler below pairs it with a single popup_closed.
    host->popup_opened();
    // Shared by every call of the handler, so a second Closed event lowers nothing.
    auto fired = std::make_shared<bool>(false);
    // The host is held weakly: a menu that outlives the bar neither keeps it alive nor reports to
    // one that is gone.
    Element::add_handler(menu, "Closed", [weak = std::weak_ptr<TaskHost>(host), fired](const ElementPtr&, xaml::EventArgs&) {
        if (std::exchange(*fired, true)) return;
        if (const auto live = weak.lock(); live && live->alive()) live->popup_closed();
    });
}

}  // namespace

// The side the list opens on, from the bar's edge: a bar at the left edge opens it to the right, a
// top bar below, a right bar to the left, and Bottom or any other edge above.
std::uint8_t placement_for(zq_settings::AppBarEdge edge) {
    switch (edge) {
        case zq_settings::AppBarEdge::Left: return popup::mode::right;
        case zq_settings::AppBarEdge::Top: return popup::mode::bottom;
        case zq_settings::AppBarEdge::Right: return popup::mode::left;
        default: return popup::mode::top;
    }
}

// Returns without opening anything when the button has no AppButton, there is no group, the markup
// cannot be parsed or the menu cannot be built.
void build_context_menu(const ElementPtr& element, const std::shared_ptr<TaskButtonItem>& group, bool from_keyboard) {
    const ElementPtr app_button = Element::lookup_name(element, "AppButton");
    if (!app_button || !group) return;
    ThreadMarkup& markup = thread_markup();
    if (!parsed_markup(markup)) return;

    xaml::ApplyContext context;
    context.connector =
        std::make_shared<xaml::CodeBehindConnector<xaml::ElementWeak>>(element, run_group_menu_handler);
    const ElementPtr menu = apply::build_owned_element(markup.menu, app_button, context);
    if (!menu) return;
    const auto& ids = xaml::PropertyIds::get();
    const auto button = Element::attachment_or_default<TaskButton>(element);
    // The window that was active when the button was pressed is the bold
    // one: the press itself may have given the bar the activation.
    const std::optional<std::weak_ptr<ApplicationWindow>> pressed =
        from_keyboard ? std::nullopt : std::exchange(button->active_at_press, std::nullopt);
    // A click consumes the press record, so a later opening does not reuse it; the keyboard leaves
    // it alone. When that window has gone since, the lock gives null and no entry is bold.
    const ApplicationWindowPtr active_at_press = pressed ? pressed->lock() : nullptr;
    xaml::ValueList entries;
    for (const ApplicationWindowPtr& window : group->windows()) {
        const ElementPtr entry = apply::build_owned_element(markup.entry, menu, context);
        // An entry that cannot be built is left out, so the list can be shorter than the group.
        if (!entry) continue;
        Element::set_value(entry, ids.framework_element_data_context, xaml::layer::local,
                           shell_bridge::window_item(window));
        // With a press record, the bold entry is the window that was active at the press. Without
        // one (the keyboard), it is the window whose state is Active now.
        if (pressed ? window == active_at_press : window->state() == ApplicationWindowState::Active)
            Element::set_value(entry, ids.text_element_font_weight, xaml::layer::local, Value::font_weight(700));
        entries.push_back(Value::from_element(entry));
    }
    Element::set_value(menu, ids.items_control_items, xaml::layer::local,
                       Value::array(std::make_shared<const xaml::ValueList>(std::move(entries))));

    const std::shared_ptr<TaskHost> host = task_host::find(task_host::host_element(element));
    // The edge of the live host, else the stored setting, so placement works without a host.
    const zq_settings::AppBarEdge edge = host && host->alive() ? host->edge() : zq_settings::read_edge();
    Element::set_value(menu, ids.context_menu_placement, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::PlacementMode, placement_for(edge)));

    // A menu built earlier for this button is disconnected as the new one takes its place.
    if (const ElementPtr previous = std::exchange(button->group_menu, menu)) Element::disconnect_subtree(previous);
    // The popup count is raised only for a live host; without one, closing lowers nothing.
    if (host && host->alive()) release_on_close(menu, host);

    if (!from_keyboard) {
        popup::open_context_menu(app_button, menu);
        return;
    }
    // The keyboard-opening flag is on only for this one open call and is cleared right after it.
    popup::set_keyboard_opening(true);
    popup::open_context_menu(app_button, menu);
    popup::set_keyboard_opening(false);
    // Only after the menu opened is the bar's host window made foreground; without a host window,
    // the foreground stays as it was.
    if (const auto window = host::host_window_of(app_button)) SetForegroundWindow((*window)->hwnd());
}

}  // namespace group_menu
