/*
 * Keeps at most one "Customize notifications" window per thread, in a thread-local slot that
 * `open`, `current`, `post_snapshot` and the view's handlers all read. `open` builds the view, an
 * item list that leaves out hidden icons, a settings subscription and a closed callback, then
 * positions and shows the window. Handlers reach the record through `run_handler` and act on the
 * icon bound as the sender's data context: the check box edits the `InvertNotifyIcons` key list
 * and the combo box sets the icon's behaviour. A change of either setting posts one refresh that
 * rebinds the rows. Closing clears the slot, unsubscribes and disposes the items. The callbacks
 * hold weak pointers, so they do not keep a record alive on their own.
 */
#include "app/sysicons/notification_properties_window.h"

#include <windows.h>

#include <cmath>
#include <limits>

#include "app/controls/control.h"
#include "app/taskbar/snapshot.h"
#include "app/tray/tray_items.h"
#include "base/fatal.h"
#include "base/pixel_rect.h"
#include "base/logging.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tray/tray.h"
#include "xaml/controls/selection.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace notification_properties {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using zq_settings::NotifyIconBehavior;
using zq_settings::SettingId;

// The class name handed to `TopLevelWindow::create` for every window this file opens.
constexpr char window_class[] = "Tallowin_NotificationPropertiesWindow";
// The view's size, for centring before the window exists.
constexpr double view_width = 364, view_height = 406;

// One record per thread. `open` stores it here before any handler can run, and `on_closed` clears
// it only if it still holds the same record.
std::shared_ptr<NotificationPropertiesWindow>& slot() {
    thread_local std::shared_ptr<NotificationPropertiesWindow> open_window;
    return open_window;
}

// The open record whose root is the element, if any.
std::shared_ptr<NotificationPropertiesWindow> record_of(const ElementPtr& root) {
    // The root is compared as well, so a handler from a view whose record has since been replaced
    // does nothing.
    const auto& record = slot();
    return record && record->root == root ? record : nullptr;
}

// True both before the window exists and once its host has begun closing. Handlers and posted work
// check it before they touch the window.
bool closing(const NotificationPropertiesWindow& record) {
    return !record.window || record.window->closing();
}

void set_data_context(NotificationPropertiesWindow& record) {
    Element::set_value(record.root, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_binding_source(std::make_shared<NotificationPropertiesSource>(record.items)));
}

// The flag is cleared first, so a settings change that comes after this point can post a refresh
// of its own.
void refresh(const std::weak_ptr<NotificationPropertiesWindow>& weak) {
    const auto record = weak.lock();
    if (!record) return;
    record->refresh_pending = false;
    if (closing(*record)) return;
    // The context goes to null and then to a fresh source over the same items, so the rows are
    // rebuilt from the settings as they stand now.
    Element::set_value(record->root, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::null());
    set_data_context(*record);
}

// Only the two settings this window shows matter here. Three changes in one burst post one
// refresh, because `refresh_pending` stays set until that refresh runs.
void on_settings_changed(const std::weak_ptr<NotificationPropertiesWindow>& weak, SettingId code) {
    if (code != SettingId::InvertNotifyIcons && code != SettingId::NotifyIconBehaviors) return;
    const auto record = weak.lock();
    if (!record || record->refresh_pending) return;
    record->refresh_pending = true;
    dispatcher::post([weak] { refresh(weak); });
}

// This can run twice for one record: once from `open` for a window that is gone, and once from the
// closed callback. The token is reset, so the second call does not unsubscribe again.
void on_closed(const std::weak_ptr<NotificationPropertiesWindow>& weak) {
    const auto record = weak.lock();
    if (!record) return;
    if (slot() == record) slot().reset();
    if (record->settings_token) zq_settings::unsubscribe(*record->settings_token);
    record->settings_token.reset();
    if (record->items) record->items->dispose();
}

// Every element of a row has that row's icon as its data context. A null sender, or a context that
// is not an icon, gives null.
tray_bridge::IconPtr icon_behind(const ElementPtr& sender) {
    if (!sender) return nullptr;
    return tray_bridge::icon_of_value(Element::get_value(sender, xaml::PropertyIds::get().framework_element_data_context));
}

void set_inverted(const ElementPtr& sender, bool inverted) {
    const auto icon = icon_behind(sender);
    if (!icon) return;
    const std::string key = tray_bridge::icon_key(*icon);
    // The list is read fresh from the store, not from the row, so edits made elsewhere are kept.
    std::vector<std::string> keys = zq_settings::with([](const zq_settings::Settings& s) { return s.invert_notify_icons; });
    std::vector<std::string> next = toggled_keys(keys, key, inverted);
    // A Checked or Unchecked that matches the stored list writes nothing, so it sets off no
    // settings update and no refresh.
    if (next == keys) return;
    zq_settings::SettingsEdit edit;
    edit.set_invert_notify_icons(std::move(next));
    zq_settings::update(std::move(edit));
}

// The Invert effect or no effect, from the icon's state at the moment it loads. A later change
// reaches the image through the rebuilt rows.
void show_icon_inverted(const ElementPtr& image) {
    const auto icon = icon_behind(image);
    if (!icon) return;
    const xaml::PropertyId effect = xaml::PropertyIds::get().ui_element_effect;
    if (tray_bridge::is_icon_inverted(*icon)) {
        auto inverted = std::make_shared<xaml::Effect>();
        inverted->data = xaml::NamedEffect{"Invert"};
        Element::set_value(image, effect, xaml::layer::local, Value::effect(std::move(inverted)));
    } else {
        Element::set_value(image, effect, xaml::layer::local, Value::null());
    }
}

ElementPtr combo_box_item_of(const ElementPtr& element) {
    // Resolved once per process. `required_type` is the lookup this file depends on for the item
    // type.
    static const xaml::TypeId item_type = types::required_type("ComboBoxItem");
    return element && types::is_subtype(element->type_id(), item_type) ? element : nullptr;
}

void choose_behavior(const ElementPtr& sender, const xaml::EventArgs& args) {
    const auto icon = icon_behind(sender);
    if (!icon) return;
    const auto change = args.payload.downcast_object<controls::SelectionChangedItems>();
    // Only the first added item counts. A change that only removes items leaves the behaviour as
    // it is.
    if (!change || change->added.empty()) return;
    const ElementPtr item = combo_box_item_of(change->added.front().as_element());
    if (!item) return;
    const auto behavior =
        behavior_of_tag(Element::get_value(item, xaml::PropertyIds::get().framework_element_tag));
    // A selection equal to the icon's current behaviour, as when the box is first filled, does not
    // set it again.
    if (!behavior || *behavior == tray_bridge::icon_behavior(*icon)) return;
    tray_bridge::set_icon_behavior(icon, *behavior);
}

// The window's Left and Top in device-independent units.
std::optional<std::pair<double, double>> position_for(const Placement& placement) {
    HDC screen = GetDC(nullptr);
    // The screen's horizontal DPI over 96: 144 DPI gives 1.5. Without a screen DC the scale is 1.
    const double scale = screen ? GetDeviceCaps(screen, LOGPIXELSX) / 96.0 : 1.0;
    if (screen) ReleaseDC(nullptr, screen);
    if (placement.over) {
        RECT rect{};
        if (!GetWindowRect(placement.over, &rect)) return std::nullopt;
        // Pixels become units before the offset is added. A window at left 300, top 150 and scale
        // 1.5 gives Left 210, Top 110.
        return std::pair{rect.left / scale + 10, rect.top / scale + 10};
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The monitor of the bar, or the primary one when there is no bar.
    const HMONITOR handle = MonitorFromWindow(placement.bar, MONITOR_DEFAULTTOPRIMARY);
    if (!GetMonitorInfoW(handle, &monitor)) return std::nullopt;
    const RECT& work = monitor.rcWork;
    // Work area 0..1920 by 0..1040 at scale 1 gives left 960 − 182 = 778 and top 520 − 203 = 317,
    // each floored.
    const double left = (work.left + work.right) / 2.0 / scale - view_width / 2;
    const double top = (work.top + work.bottom) / 2.0 / scale - view_height / 2;
    return std::pair{std::floor(left), std::floor(top)};
}

}  // namespace

// Takes the list by value and returns the changed copy, so the caller can compare it with the list
// as read.
std::vector<std::string> toggled_keys(std::vector<std::string> keys, const std::string& key, bool present) {
    if (present) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    } else {
        std::erase(keys, key);
    }
    return keys;
}

std::optional<NotifyIconBehavior> behavior_of_tag(const Value& tag) {
    if (!tag.is(xaml::ValueKind::Int32) && !tag.is(xaml::ValueKind::Double)) return std::nullopt;
    const std::int32_t number = tlx::truncate_to_pixel(*tag.as_number());
    // Any number outside 0..3 after conversion, such as −1 or 4, gives none rather than an
    // out-of-range enum.
    if (number < 0 || number > 3) return std::nullopt;
    return static_cast<NotifyIconBehavior>(number);
}

std::shared_ptr<NotificationPropertiesWindow> current() {
    return slot();
}

void post_snapshot(const std::string& name, std::shared_ptr<const void> hold) {
    // The record is looked up when the work runs, not when it is posted. `hold` lives in the
    // closure until then.
    dispatcher::post([name, hold = std::move(hold)] {
        const auto record = slot();
        if (!record || closing(*record)) return;
        ui_test::save_window_snapshot(record->root, record->window->host(), name + "-notify");
    });
}

void run_handler(const ElementPtr& root, std::string_view handler, const ElementPtr& sender, xaml::EventArgs& args) {
    // A handler from a root that is not the open record's does nothing.
    const auto record = record_of(root);
    if (!record) return;
    if (handler == "OK_OnClick") {
        // Only while the window is not already closing. The message is sent, not posted.
        if (!closing(*record)) SendMessageW(record->window->host()->hwnd(), WM_CLOSE, 0, 0);
    } else if (handler == "Icon_Loaded") {
        show_icon_inverted(sender);
    } else if (handler == "InvertCheckBox_Checked") {
        set_inverted(sender, true);
    } else if (handler == "InvertCheckBox_Unchecked") {
        set_inverted(sender, false);
    } else if (handler == "BehaviorComboBox_SelectionChanged") {
        choose_behavior(sender, args);
    }
}

bool open(const std::shared_ptr<NotificationArea>& area, const Placement& placement) {
    const auto position = position_for(placement);
    // A live window is only brought forward. The position computed above is not applied to it.
    if (const auto open_window = slot()) {
        const HWND handle = open_window->window ? open_window->window->host()->hwnd() : nullptr;
        if (handle && IsWindow(handle)) {
            SetForegroundWindow(handle);
            return true;
        }
        // Its window went without closing: what it held goes, and a new one opens.
        on_closed(open_window);
    }
    if (!area) return false;
    const auto type = types::find_type("Tallowin.NotificationPropertiesWindow");
    // A missing view type ends the process instead of returning false.
    if (!type) fatal::fatal_error("the notification properties window's type");
    auto record = std::make_shared<NotificationPropertiesWindow>();
    record->root = tree::create_element(*type);
    record->items = NotifyIconItems::subscribe_to(area);
    // The filter hides icons whose owner hides them, so those get no row.
    record->items->set_filter([](const tray_bridge::IconPtr& icon) { return !icon->is_hidden(); });
    controls::load_view_onto(record->root, "NotificationPropertiesWindow.xaml", &run_handler);
    auto made = host::TopLevelWindow::create(record->root, window_class);
    // On failure the items are disposed and the slot is never set, so a later `open` starts from
    // nothing.
    if (!made.ok()) {
        logging::log(logging::error,
                     "NotificationPropertiesWindow: Unable to create the window: " + made.error().message);
        record->items->dispose();
        return false;
    }
    record->window = *made;
    slot() = record;  // the handlers find it from now on
    // Set after the slot is filled, so handlers that fire during binding find the record.
    set_data_context(*record);
    const std::weak_ptr<NotificationPropertiesWindow> weak = record;
    record->settings_token = zq_settings::subscribe([weak](SettingId code) { on_settings_changed(weak, code); });
    host::TopLevelWindow::add_closed_callback(record->window, [weak] { on_closed(weak); });
    // Without a position, as when the window to open over is gone, the host places the window
    // itself.
    if (position) {
        Element::set_value(record->root, controls::property(record->root, "Left"), xaml::layer::local,
                           Value::number(position->first));
        Element::set_value(record->root, controls::property(record->root, "Top"), xaml::layer::local,
                           Value::number(position->second));
    }
    host::TopLevelWindow::show(record->window);
    return true;
}

}  // namespace notification_properties
