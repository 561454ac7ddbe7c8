/*
 * Gives a bar its notification-area list. `construct` loads the view and waits for the
 * `NotificationArea` property, and `on_loaded` then builds two `NotifyIconItems` collections over
 * that area. The hideable collection holds the icons the toggle button could hide, and only its
 * count drives the toggle button. The shown collection is filtered and ranked and becomes the
 * items source of "NotifyIcons". Balloons of hidden `HideWhenInactive` icons pin and hold those
 * icons for a while. Drops on "NotifyIcons" move the icon in the area and rewrite
 * `NotifyIconOrder`. `on_unloaded` undoes all of this, and the `loaded` flag makes both calls
 * idempotent.
 */
#include "app/tray/notify_icon_list.h"

#include <algorithm>

#include "app/tray/view_connector.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"

namespace notify_icon_list {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::ElementWeak;
using xaml::Value;
using zq_settings::NotifyIconBehavior;
using IconPtr = std::shared_ptr<NotifyIcon>;

// Raw values handed to `Value::enumeration` for `EnumType::Visibility`.
constexpr std::uint8_t visibility_visible = 0, visibility_collapsed = 2;

// Creates the attachment when the element has none. `on_unloaded` and `refresh` use `attachment`
// instead, so they never create state on a list that was never loaded.
std::shared_ptr<NotifyIconListState> state_of(const ElementPtr& list) {
    return Element::attachment_or_default<NotifyIconListState>(list);
}

// Null when the view's "NotificationArea" property is unset or holds no `NotificationArea`.
std::shared_ptr<NotificationArea> area_of(const ElementPtr& list) {
    return Element::get_value(list, tray_view::property(list, "NotificationArea")).downcast_object<NotificationArea>();
}

bool collapse_on() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.collapse_notify_icons; });
}

std::vector<std::string> stored_order() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.notify_icon_order; });
}

bool is_held(const NotifyIconListState& state, const IconPtr& icon) {
    return std::find(state.held.begin(), state.held.end(), icon) != state.held.end();
}

void set_toggle(const ElementPtr& toggle, std::optional<bool> checked, std::uint8_t visibility) {
    const auto& ids = xaml::PropertyIds::get();
    if (checked) Element::set_value(toggle, ids.toggle_button_is_checked, xaml::layer::local, Value::boolean(*checked));
    Element::set_value(toggle, ids.ui_element_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::Visibility, visibility));
}

// The hideable collection's filter: icons that are neither pinned nor hidden and not set to
// `Remove`.
bool unpinned_filter(const IconPtr& icon) {
    return !icon->is_pinned() && !icon->is_hidden() && tray_bridge::icon_behavior(*icon) != NotifyIconBehavior::Remove;
}

// Whether the list is collapsed, read once per snapshot of the shown icons.
void note_collapsed(const ElementWeak& weak) {
    // Run as the shown collection's snapshot start, so that every filter and rank call of one pass
    // sees the same collapsed value instead of reading the toggle button once per icon.
    if (const ElementPtr list = weak.lock()) state_of(list)->collapsed_now = is_collapsed(list);
}

// While collapsed, only pinned icons pass. Held icons pass because `on_balloon` pins them. Hidden
// and `Remove` icons never pass. Once the list is gone, the collapse check is skipped.
bool shown_filter(const ElementWeak& weak, const IconPtr& icon) {
    if (const ElementPtr list = weak.lock(); list && state_of(list)->collapsed_now && !icon->is_pinned()) return false;
    if (icon->is_hidden()) return false;
    return tray_bridge::icon_behavior(*icon) != NotifyIconBehavior::Remove;
}

// Held icons first while collapsed, then icons no `NotifyIconOrder` entry
// names, then the others by the first entry that names them.
std::uint64_t order_rank(const ElementWeak& weak, const IconPtr& icon) {
    // Example: while collapsed, a held icon whose entry is at place 3 ranks 4. A non-held icon
    // with no entry ranks 2^40, and one at place 0 ranks 2^40 + 1. Clamping the place keeps place
    // + 1 below 2^40, so the collapse bit always wins.
    std::uint64_t rank = 0;
    if (const ElementPtr list = weak.lock()) {
        const auto state = state_of(list);
        if (state->collapsed_now && !is_held(*state, icon)) rank = std::uint64_t{1} << 40;
    }
    const auto place = tray_bridge::order_place(*icon);
    // Icons that no entry names add 0, so they come before any icon with an entry. Ties keep the
    // area's order, because the collections sort stably.
    return rank + (place ? std::min<std::uint64_t>(*place, 0xFFFFFFFE) + 1 : 0);
}

// Runs on the balloon timer. It does nothing when the list is gone or the icon is no longer held,
// which is the case after `on_unloaded` has cleared `held`.
void release_held_icon(const ElementWeak& weak, const IconPtr& icon) {
    const ElementPtr list = weak.lock();
    if (!list) return;
    const auto state = state_of(list);
    if (!is_held(*state, icon)) return;
    // An icon whose behaviour became `AlwaysShow` meanwhile stays pinned.
    if (tray_bridge::icon_behavior(*icon) != NotifyIconBehavior::AlwaysShow && icon->is_pinned()) icon->unpin();
    std::erase(state->held, icon);
    // A held icon goes first while collapsed: its place changed.
    refresh(list);
}

// Every path returns false. Only an icon that is not already visible and whose behaviour is
// `HideWhenInactive` is held, and an icon already held is left as it is.
bool on_balloon(const ElementWeak& weak, const std::shared_ptr<NotificationBalloon>& balloon) {
    const ElementPtr list = weak.lock();
    const IconPtr icon = balloon ? balloon->icon.lock() : nullptr;
    if (!list || !icon) return false;
    if (icon->is_pinned() && !icon->is_hidden()) return false;
    if (tray_bridge::icon_behavior(*icon) != NotifyIconBehavior::HideWhenInactive) return false;
    const auto state = state_of(list);
    if (is_held(*state, icon)) return false;
    // A pinned but hidden icon is held without being pinned again. Otherwise the area's current
    // pinned-key count is passed to `pin`.
    if (!icon->is_pinned()) {
        const auto area = icon->area();
        icon->pin(area ? static_cast<std::int32_t>(area->pinned_keys().size()) : 0);
    }
    state->held.push_back(icon);
    // The icon is released after the balloon's timeout plus 500 ms.
    dispatcher::set_timer(balloon->timeout_ms + 500, false, [weak, icon] { release_held_icon(weak, icon); });
    return false;
}

// Every handled setting ends in `refresh`, so the filters and ranks run again against the new
// settings revision.
void on_setting_changed(const ElementWeak& weak, zq_settings::SettingId code) {
    using zq_settings::SettingId;
    const ElementPtr list = weak.lock();
    if (!list) return;
    switch (code) {
        case SettingId::CollapseNotifyIcons:
            // Turning collapse off unchecks and hides the toggle button. Turning it on sets the
            // button's visibility from the hideable count.
            if (collapse_on()) {
                update_toggle_button(list);
            } else if (const ElementPtr toggle = Element::lookup_name(list, "NotifyIconToggleButton")) {
                set_toggle(toggle, false, visibility_collapsed);
            }
            refresh(list);
            break;
        case SettingId::NotifyIconOrder: refresh(list); break;
        case SettingId::InvertNotifyIcons:
        case SettingId::NotifyIconBehaviors:
        case SettingId::InvertIconsMode: refresh(list); break;
        default: break;
    }
}

// Unknown handler names are ignored. A toggle click refreshes, because `is_collapsed` reads the
// toggle's `IsChecked`.
void run_handler(const ElementPtr& list, std::string_view handler, const ElementPtr&, xaml::EventArgs&) {
    if (handler == "NotifyIconList_Loaded") return on_loaded(list);
    if (handler == "NotifyIconList_OnUnloaded") return on_unloaded(list);
    if (handler == "NotifyIconToggleButton_OnClick") return refresh(list);
}

// The closures hold the element weakly, so the closures stored on it do not keep it alive.
void construct(const ElementPtr& list) {
    tray_view::load_view_onto(list, "Controls/NotifyIconList.xaml", &run_handler);
    const ElementWeak weak = list;
    const xaml::PropertyId area_property = tray_view::property(list, "NotificationArea");
    Element::subscribe(list, xaml::SubscriptionFilter::every(), [weak, area_property](const ElementPtr&,
                                                                                     xaml::PropertyId changed) {
        // Any other property change is ignored. `on_loaded` itself returns early until the area is
        // set and after it has loaded once.
        if (changed != xaml::any_property && changed != area_property) return;
        if (const ElementPtr live = weak.lock()) on_loaded(live);
    });
    Element::add_disconnect_action(list, [weak] {
        if (const ElementPtr live = weak.lock()) on_unloaded(live);
    });
}

}  // namespace

void register_type() {
    apply::register_type_initializer("Tallowin.Controls.NotifyIconList", &construct);
}

// The hideable collection is built and refreshed before the toggle update at the end, because
// `update_toggle_button` reads its `last_shown`. `loaded` is set last.
void on_loaded(const ElementPtr& list) {
    const auto state = state_of(list);
    if (state->loaded) return;
    const auto area = area_of(list);
    if (!area) return;
    const ElementWeak weak = list;

    state->hideable = NotifyIconItems::subscribe_to(area);
    state->hideable->set_filter(&unpinned_filter);
    // `hideable` calls its subscribers whenever its set of shown icons changes, so the toggle
    // button follows the number of hideable icons.
    state->hideable_token = state->hideable->subscribe([weak] {
        if (const ElementPtr live = weak.lock()) update_toggle_button(live);
    });
    // Without this first refresh `last_shown` would stay empty and the toggle would count no
    // icons.
    state->hideable->refresh();

    auto shown = NotifyIconItems::subscribe_to(area);
    // Stored as the collection's prepare step. It runs before the filter in `snapshot`, `refresh`
    // and `apply_one`.
    shown->set_snapshot_start([weak] { note_collapsed(weak); });
    shown->set_filter([weak](const IconPtr& icon) { return shown_filter(weak, icon); });
    shown->set_order([weak](const IconPtr& icon) { return order_rank(weak, icon); });
    if (const ElementPtr icons = Element::lookup_name(list, "NotifyIcons")) {
        Element::set_value(icons, xaml::PropertyIds::get().items_control_items_source, xaml::layer::local,
                           Value::from_object(std::static_pointer_cast<xaml::CollectionSource>(shown)));
        drag_drop::attach_handlers(icons);
        // `drop_icon` gets this owner back as `request.owner` and finds the list through its weak
        // handle.
        auto owner = std::make_shared<DropOwner>(DropOwner{weak, area});
        drag_drop::wire_reorder(icons, owner, &drop_icon);
    }
    state->shown = shown;
    // Kept so that `on_unloaded` unsubscribes the balloon token from the same area it was taken
    // from.
    state->area = area;
    state->balloon_token = area->subscribe_balloons(
        [weak](const std::shared_ptr<NotificationBalloon>& balloon) { return on_balloon(weak, balloon); });
    state->settings_token = zq_settings::subscribe([weak](zq_settings::SettingId code) { on_setting_changed(weak, code); });
    if (collapse_on()) update_toggle_button(list);
    state->loaded = true;
}

// Unloading a list that never loaded does nothing, because no attachment is created here.
void on_unloaded(const ElementPtr& list) {
    const auto state = Element::attachment<NotifyIconListState>(list);
    if (!state || !state->loaded) return;
    state->loaded = false;
    const auto area = std::exchange(state->area, nullptr);
    if (const auto token = std::exchange(state->balloon_token, std::nullopt); token && area) area->unsubscribe(*token);
    // Clearing `held` makes pending release timers do nothing. The icons are unpinned by the same
    // rule as in `release_held_icon`.
    for (const IconPtr& icon : std::exchange(state->held, {}))
        if (tray_bridge::icon_behavior(*icon) != NotifyIconBehavior::AlwaysShow && icon->is_pinned()) icon->unpin();
    if (const auto shown = std::exchange(state->shown, nullptr)) shown->dispose();
    // `dispose` drops the area subscription and the subscribers. The toggle's subscription is
    // removed before that.
    if (const auto hideable = std::exchange(state->hideable, nullptr)) {
        if (const auto token = std::exchange(state->hideable_token, std::nullopt)) hideable->unsubscribe(*token);
        hideable->dispose();
    }
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
}

// With the setting off the list is never collapsed. A missing toggle button counts as collapsed,
// and otherwise the list is collapsed unless the button is checked.
bool is_collapsed(const ElementPtr& list) {
    if (!collapse_on()) return false;
    const ElementPtr toggle = Element::lookup_name(list, "NotifyIconToggleButton");
    return !toggle || !Element::get_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked).is_true();
}

// With no hideable icons the button is hidden and, if it was checked, unchecked. When it was
// unchecked, `nullopt` leaves `IsChecked` untouched. With some hideable icons the button is only
// made visible.
void update_toggle_button(const ElementPtr& list) {
    if (!collapse_on()) return;
    const ElementPtr toggle = Element::lookup_name(list, "NotifyIconToggleButton");
    if (!toggle) return;
    const auto state = state_of(list);
    const std::size_t hideable = state->hideable ? state->hideable->last_shown().size() : 0;
    if (hideable == 0) {
        const bool checked = Element::get_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked).is_true();
        set_toggle(toggle, checked ? std::optional<bool>(false) : std::nullopt, visibility_collapsed);
    } else {
        set_toggle(toggle, std::nullopt, visibility_visible);
    }
}

// Hideable goes first. If its shown set changed, its subscriber may uncheck the toggle button, and
// the shown refresh that follows then reads the new collapsed state.
void refresh(const ElementPtr& list) {
    const auto state = Element::attachment<NotifyIconListState>(list);
    if (!state) return;
    if (state->hideable) state->hideable->refresh();
    if (state->shown) state->shown->refresh();
}

// Entries that name no icon of `order` keep their places. Each entry that names one is replaced,
// in turn, by the key of the next icon of `order`, and leftover icons are appended. Example:
// entries [A, x, B] with `order` [b, a], where A names a and B names b, give [key b, x, key a].
// With `order` [b, a, c] and c named by no entry, the result is [key b, x, key a, key c].
std::vector<std::string> reordered_keys(const std::vector<std::string>& entries, const std::vector<IconPtr>& order) {
    std::vector<std::string> out;
    std::size_t m = 0;
    for (const std::string& entry : entries) {
        const bool names_shown = std::any_of(order.begin(), order.end(),
                                             [&](const IconPtr& icon) { return icon->matches_pin_key(entry); });
        if (!names_shown) {
            out.push_back(entry);
            continue;
        }
        // Once `order` is used up, further entries that name shown icons are dropped.
        if (m < order.size()) out.push_back(order[m++]->key());
    }
    for (; m < order.size(); ++m) out.push_back(order[m]->key());
    return out;
}

void drop_icon(const drag_drop::ReorderRequest& request) {
    // `from` and `to` are indices into the shown list.
    const auto move = drag_drop::resolve_reorder(request);
    if (!move) return;
    std::size_t target = move->to;
    const std::size_t dragged_index = move->from;
    const auto owner = std::static_pointer_cast<DropOwner>(request.owner);
    const ElementPtr list = owner ? owner->list.lock() : nullptr;
    if (!list) return;
    const auto state = state_of(list);
    if (!state->shown) return;
    const std::vector<IconPtr> shown = state->shown->snapshot();
    if (dragged_index >= shown.size()) return;
    const IconPtr dragged = shown[dragged_index];

    if (const auto area = state->shown->area()) {
        const auto all = area->snapshot_icons();
        auto index_in_all = [&](const IconPtr& icon) -> std::optional<std::size_t> {
            const auto found = std::find(all.begin(), all.end(), icon);
            if (found == all.end()) return std::nullopt;
            return static_cast<std::size_t>(found - all.begin());
        };
        if (!all.empty()) {
            // A missing icon counts as index 0. A target past the shown icons maps to one past the
            // last shown icon's place in the full list. Moving forward lowers the destination by
            // one, because the source slot lies before it. Example: dragging index 1 onto the icon
            // at index 3 gives `move_icon(1, 2)`.
            const std::size_t source = index_in_all(dragged).value_or(0);
            std::size_t destination = target < shown.size() ? index_in_all(shown[target]).value_or(0)
                                                            : index_in_all(shown.back()).value_or(0) + 1;
            if (source < destination) --destination;
            area->move_icon(source, std::min(destination, all.size() - 1));
        }
    }

    // Taken again after the move, which can change the order of icons with equal ranks.
    std::vector<IconPtr> order = state->shown->snapshot();
    // While collapsed, held icons are left out, so an icon shown only for a balloon does not get a
    // place in the stored order.
    if (is_collapsed(list)) std::erase_if(order, [&](const IconPtr& icon) { return is_held(*state, icon); });
    if (const auto found = std::find(order.begin(), order.end(), dragged); found != order.end()) {
        // Removing the dragged icon from before the target shifts the target one slot to the left,
        // as for the full list above.
        if (static_cast<std::size_t>(found - order.begin()) < target) --target;
        order.erase(found);
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(target, order.size())), dragged);

    std::vector<IconPtr> present;
    // Passed to `bound_keys` so that keys of icons present now survive trimming.
    if (const auto area = state->shown->area()) present = area->snapshot_icons();
    zq_settings::SettingsEdit edit;
    edit.set_notify_icon_order(tray_bridge::bound_keys(reordered_keys(stored_order(), order), present));
    zq_settings::update(std::move(edit));
}

}  // namespace notify_icon_list
