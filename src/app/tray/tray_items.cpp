/*
 * Bridges a tray service's icons to XAML. Each thread keeps a cache of `NotifyIconItem` wrappers
 * keyed by icon address, plus behaviour and order-place answers stamped with the revisions they
 * were worked out from. `NotifyIconItems` filters and ranks an area's icons. On an area change,
 * `apply_one` tries to apply a single add or remove incrementally with the answers kept from the
 * last `refresh`. It falls back to a full `refresh` when the change is of another kind, when it
 * does not match the known icons, or when another icon's program-dependent answer changed.
 * `refresh` also prunes the thread's cache and memos of gone icons. `bound_keys` and
 * `bound_behaviors` drop duplicate keys and trim stored lists to `max_stored_keys`.
 */
#include "app/tray/tray_items.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/presentation/converters.h"
#include "base/paths.h"
#include "settings/revision.h"
#include "settings/store.h"
#include "xaml/styling/asset_store.h"
#include "xaml/types/graphics.h"

namespace tray_bridge {

namespace {

// The item and its `Value` are kept together, so `item_value` returns the same value each time and
// `icon_of_value` can check that an item is the cached one.
struct CacheEntry {
    std::shared_ptr<NotifyIconItem> item;
    xaml::Value value;
};

// What an answer worked out for an icon was made of: the settings, the
// icon's own facts, and, only when a stored key's program-level match
// looked at them, its program's icons and their seen-together lines. The
// revisions are never reused, so an entry left by an icon that went never
// fits a later icon at its address. An answer that never looked at the
// program holds while other icons of the program come and go: an add then
// works out only the new icon's answer, however many icons its program has.
struct Stamp {
    std::uint64_t settings = 0;
    std::uint64_t icon = 0;
    // Only with `program_dependent`.
    std::uint64_t program = 0;
    tray::SeenRevision seen;
    bool program_dependent = false;

    // Every field must match. Example: a memo stamped at settings revision 5 stops holding once a
    // settings edit moves the revision on. A program-independent answer ignores the program's
    // revisions.
    bool holds_for(const NotifyIcon& now) const {
        if (settings != zq_settings::revision() || icon != now.own_revision()) return false;
        if (!program_dependent) return true;
        return program == now.match_revision().program &&
               seen == tray::seen_together_revision(now.lower_program_path());
    }

    static Stamp of(const NotifyIcon& icon, bool program_dependent) {
        // The program revisions are read only for dependent answers and are otherwise left at
        // zero.
        Stamp stamp{zq_settings::revision(), icon.own_revision(), 0, {}, program_dependent};
        if (program_dependent) {
            stamp.program = icon.match_revision().program;
            stamp.seen = tray::seen_together_revision(icon.lower_program_path());
        }
        return stamp;
    }
};

template <class T>
struct Memo {
    Stamp stamp;
    T value{};
};

// The thread's item cache, by the address of the icon record, and the
// answers worked out for the icons of the list.
struct ThreadItems {
    // Shared by every `NotifyIconItems` of the thread, so any collection's refresh prunes entries
    // for all of them.
    std::unordered_map<const NotifyIcon*, CacheEntry> cache;
    // Built on first use by `null_icon`.
    std::optional<xaml::Value> null_icon;
    std::unordered_map<const NotifyIcon*, Memo<zq_settings::NotifyIconBehavior>> behaviors;
    std::unordered_map<const NotifyIcon*, Memo<std::optional<std::size_t>>> order_places;
    // The icons with an answer that looked at their program's icons.
    std::unordered_map<const NotifyIcon*, std::weak_ptr<const NotifyIcon>> program_dependent;
};

// The memo's answer for the icon while it holds, else `work`'s, kept.
template <class T, class Work>
T remembered(std::unordered_map<const NotifyIcon*, Memo<T>>& memos, const NotifyIcon& icon, Work&& work) {
    // A stored answer is reused only while its stamp holds. Otherwise `work` runs and the new
    // answer replaces it.
    if (const auto found = memos.find(&icon); found != memos.end() && found->second.stamp.holds_for(icon))
        return found->second.value;
    // If the work raised the program-match counter (for example from 7 to 8), it looked at the
    // program's icons and the memo is stamped as program-dependent.
    const auto program_matches = tray::counters().program_matches;
    T value = work();
    // Taken after the work, which may have taught the seen-together lines.
    memos[&icon] = Memo<T>{Stamp::of(icon, tray::counters().program_matches != program_matches), value};
    return value;
}

ThreadItems& thread_items() {
    thread_local ThreadItems items;
    return items;
}

// Example: path "prog.exe" with uid 3 gives "prog.exe:3".
std::string program_key(const NotifyIcon& icon) {
    return icon.program_path() + ":" + std::to_string(icon.uid());
}

// A key names an icon by either identifier matching or pin-key matching.
bool names_present_icon(std::string_view key, const std::vector<IconPtr>& present) {
    return std::any_of(present.begin(), present.end(), [&](const IconPtr& icon) {
        return icon->matches_identifier(key) || icon->matches_pin_key(key);
    });
}

// Which entries to keep, given each entry's key (none: an entry without key,
// always kept).
std::vector<bool> entries_to_keep(const std::vector<std::optional<std::string>>& keys,
                                  const std::vector<IconPtr>& present) {
    // The first pass drops every repeat of a key after its first occurrence.
    std::vector<bool> keep(keys.size(), true);
    std::set<std::string> seen;
    std::size_t kept = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i]) continue;
        if (!seen.insert(*keys[i]).second) {
            keep[i] = false;
            --kept;
        }
    }
    // The second pass runs only while more than `max_stored_keys` entries remain. It drops, from
    // the front, kept entries that name no present icon until the count reaches the limit. Keys of
    // present icons are never dropped here, so the result can stay above the limit.
    for (std::size_t i = 0; i < keys.size() && kept > max_stored_keys; ++i) {
        if (!keep[i] || (keys[i] && names_present_icon(*keys[i], present))) continue;
        keep[i] = false;
        --kept;
    }
    return keep;
}

// Takes the gone icon out of the thread's cache and memos.
void forget_icon(const NotifyIcon* icon) {
    // Called when `apply_one` takes in a removal.
    auto& items = thread_items();
    CacheEntry released;  // dropped after the map is consistent
    if (const auto found = items.cache.find(icon); found != items.cache.end()) {
        released = std::move(found->second);
        items.cache.erase(found);
    }
    items.behaviors.erase(icon);
    items.order_places.erase(icon);
    items.program_dependent.erase(icon);
}

// Whether an answer worked out for the icon looked at its program's icons.
bool answers_depend_on_program(const NotifyIcon* icon) {
    // Looks at both memo kinds, because either answer may have matched at program level.
    const auto& items = thread_items();
    const auto behavior = items.behaviors.find(icon);
    const auto place = items.order_places.find(icon);
    return (behavior != items.behaviors.end() && behavior->second.stamp.program_dependent) ||
           (place != items.order_places.end() && place->second.stamp.program_dependent);
}

// Keeps the icon among the program-dependent ones while an answer of it is.
void note_dependence(const NotifyIcon& icon) {
    // Called after every lookup, so the map follows the stamps of the latest answers.
    auto& items = thread_items();
    if (answers_depend_on_program(&icon))
        items.program_dependent.insert_or_assign(&icon, icon.weak_from_this());
    else
        items.program_dependent.erase(&icon);
}

// The other icons of the icon's program with an answer that looked at the
// program's icons: only theirs may change when the icon comes or goes.
std::vector<IconPtr> program_dependents(const NotifyIcon& icon) {
    // Scans only the program-dependent map, not all icons of the area, and compares lower-cased
    // program paths.
    std::vector<IconPtr> out;
    for (const auto& [address, weak] : thread_items().program_dependent) {
        const auto other = std::const_pointer_cast<NotifyIcon>(weak.lock());
        if (other && other.get() != &icon && other->lower_program_path() == icon.lower_program_path())
            out.push_back(other);
    }
    return out;
}

}  // namespace

std::vector<IconPtr> icon_snapshot(const NotifyIconItems& items) {
    return items.snapshot();
}

void refresh_items(NotifyIconItems& items) {
    items.refresh();
}

// Icons whose GUID is zero are keyed by path and uid, and all others by their GUID text.
std::string icon_key(const NotifyIcon& icon) {
    if (icon.guid().is_zero()) return program_key(icon);
    return icon.guid_text();
}

// The key must appear exactly in `InvertNotifyIcons`.
bool is_icon_inverted(const NotifyIcon& icon) {
    const std::string key = icon_key(icon);
    return zq_settings::with([&](const zq_settings::Settings& settings) {
        const auto& listed = settings.invert_notify_icons;
        return std::find(listed.begin(), listed.end(), key) != listed.end();
    });
}

Counters& counters() {
    thread_local Counters c;
    return c;
}

namespace {

// The entries are searched in three passes: exact key, then identifier match, then pin-key match,
// each taking the first hit. Example: entries [{pin-key match, 2}, {exact key, 0}] give 0 even
// though that entry comes second.
zq_settings::NotifyIconBehavior work_out_behavior(const NotifyIcon& icon) {
    ++counters().behaviors;
    // Only icons without a GUID that share their program with other icons record seen-together
    // keys.
    if (icon.guid().is_zero()) {
        const auto others = icon.programs_icons();
        if (!others.empty()) {
            // The icon beside its program's others; the one other too when
            // it is the first (it was alone when its own behaviour was
            // worked out). Every icon records itself, so the work does not
            // grow with the program's icons. The file is written only when
            // a key is new to it.
            std::vector<std::string> keys{program_key(icon)};
            if (others.size() == 1) keys.push_back(program_key(*others.front()));
            tray::record_icons_seen_together(keys);
        }
    }
    const std::string key = icon.key();
    const auto entries = zq_settings::with(
        [](const zq_settings::Settings& settings) { return settings.notify_icon_behaviors; });
    const zq_settings::NotifyIconBehaviorSetting* found = nullptr;
    for (const auto& entry : entries)
        if (entry.identifier && *entry.identifier == key) {
            found = &entry;
            break;
        }
    if (!found)
        for (const auto& entry : entries)
            if (entry.identifier && icon.matches_identifier(*entry.identifier)) {
                found = &entry;
                break;
            }
    if (!found)
        for (const auto& entry : entries)
            if (entry.identifier && icon.matches_pin_key(*entry.identifier)) {
                found = &entry;
                break;
            }
    // No match, or a stored value outside 0..3, gives the default `HideWhenInactive`.
    if (!found || found->behavior < 0 || found->behavior > 3) return zq_settings::NotifyIconBehavior::HideWhenInactive;
    return static_cast<zq_settings::NotifyIconBehavior>(found->behavior);
}

// The index of the first `NotifyIconOrder` entry whose pin key the icon matches, or none.
std::optional<std::size_t> work_out_order_place(const NotifyIcon& icon) {
    ++counters().order_positions;
    return zq_settings::with([&](const zq_settings::Settings& settings) -> std::optional<std::size_t> {
        const auto& order = settings.notify_icon_order;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (icon.matches_pin_key(order[i])) return i;
        return std::nullopt;
    });
}

}  // namespace

zq_settings::NotifyIconBehavior icon_behavior(const NotifyIcon& icon) {
    const auto behavior = remembered(thread_items().behaviors, icon, [&] { return work_out_behavior(icon); });
    note_dependence(icon);
    return behavior;
}

std::optional<std::size_t> order_place(const NotifyIcon& icon) {
    const auto place = remembered(thread_items().order_places, icon, [&] { return work_out_order_place(icon); });
    note_dependence(icon);
    return place;
}

// Entries that name the icon directly (by exact key or identifier) are removed. Pin-key matches
// are removed only when no direct entry exists. The new entry takes the place of the first removed
// one. Example: [X (pin-key match), Y, Z (direct)] becomes [X, Y, new].
void set_icon_behavior(const IconPtr& icon, zq_settings::NotifyIconBehavior behavior) {
    if (!icon) return;
    const std::string key = icon->key();
    auto entries = zq_settings::with(
        [](const zq_settings::Settings& settings) { return settings.notify_icon_behaviors; });
    auto direct_match = [&](const zq_settings::NotifyIconBehaviorSetting& entry) {
        return entry.identifier && (*entry.identifier == key || icon->matches_identifier(*entry.identifier));
    };
    const bool direct = std::any_of(entries.begin(), entries.end(), direct_match);
    auto matches = [&](const zq_settings::NotifyIconBehaviorSetting& entry) {
        if (direct_match(entry)) return true;
        return !direct && entry.identifier && icon->matches_pin_key(*entry.identifier);
    };
    std::optional<std::size_t> first;
    std::vector<zq_settings::NotifyIconBehaviorSetting> kept;
    for (const auto& entry : entries) {
        if (matches(entry)) {
            if (!first) first = kept.size();
            continue;
        }
        kept.push_back(entry);
    }
    // `HideWhenInactive` is the default, so choosing it writes no entry and only removes the
    // matching ones.
    if (behavior != zq_settings::NotifyIconBehavior::HideWhenInactive) {
        zq_settings::NotifyIconBehaviorSetting entry{key, static_cast<std::int32_t>(behavior)};
        if (first) {
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(*first), std::move(entry));
        } else {
            kept.push_back(std::move(entry));
        }
    }
    const auto area = icon->area();
    // Trimmed against the icons of the icon's area, or against none when it has no area.
    kept = bound_behaviors(std::move(kept), area ? area->snapshot_icons() : std::vector<IconPtr>{});

    const bool was_pinned = icon->is_pinned();
    zq_settings::SettingsEdit edit;
    edit.set_notify_icon_behaviors(std::move(kept));
    zq_settings::update(std::move(edit));

    const bool always_show = behavior == zq_settings::NotifyIconBehavior::AlwaysShow;
    // When the pin state already fits, only an `IsPinned` change is raised so that bindings read
    // the icon again. Otherwise the icon is pinned with the pinned-key count or unpinned.
    if (always_show == was_pinned) {
        icon->raise_property_changed("IsPinned");
    } else if (always_show) {
        const auto owner = icon->area();
        icon->pin(owner ? static_cast<std::int32_t>(owner->pinned_keys().size()) : 0);
    } else {
        icon->unpin();
    }
}

// A value whose item is not the cached item for its icon names no icon, and the converters then
// get `nullopt`.
IconPtr icon_of_value(const xaml::Value& value) {
    const auto item = value.downcast_object<NotifyIconItem>();
    if (!item || !item->icon()) return nullptr;
    // Only an item of the cache: one whose icon has gone names none.
    const auto& cache = thread_items().cache;
    const auto found = cache.find(item->icon().get());
    return found != cache.end() && found->second.item == item ? item->icon() : nullptr;
}

// One item per icon per thread: repeated calls return the same value until the icon's entry is
// pruned.
xaml::Value item_value(const IconPtr& icon) {
    auto& cache = thread_items().cache;
    if (const auto found = cache.find(icon.get()); found != cache.end()) return found->second.value;
    auto item = std::make_shared<NotifyIconItem>(icon);
    xaml::Value value = xaml::Value::from_object(item);
    cache.emplace(icon.get(), CacheEntry{std::move(item), value});
    return value;
}

// Built once per thread from the installed assets' "Resources" folder.
xaml::Value null_icon() {
    auto& slot = thread_items().null_icon;
    if (!slot) {
        const std::string path = paths::join(paths::join(assets::ensure_installed(), "Resources"), "nullIcon.png");
        slot = xaml::Value::image_source(xaml::ImageSource::from_path(path));
    }
    return *slot;
}

std::size_t cached_items() {
    return thread_items().cache.size();
}

// Every key is present, so no entry is keyless.
std::vector<std::string> bound_keys(std::vector<std::string> keys, const std::vector<IconPtr>& present) {
    std::vector<std::optional<std::string>> named(keys.begin(), keys.end());
    const auto keep = entries_to_keep(named, present);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keep[i]) out.push_back(std::move(keys[i]));
    return out;
}

// An entry without identifier passes on as a null key.
std::vector<zq_settings::NotifyIconBehaviorSetting> bound_behaviors(
    std::vector<zq_settings::NotifyIconBehaviorSetting> entries, const std::vector<IconPtr>& present) {
    std::vector<std::optional<std::string>> named;
    for (const auto& entry : entries) named.push_back(entry.identifier);
    const auto keep = entries_to_keep(named, present);
    std::vector<zq_settings::NotifyIconBehaviorSetting> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (keep[i]) out.push_back(std::move(entries[i]));
    return out;
}

void install_converter_reader() {
    converters::set_tray_icon_reader([](const xaml::Value& value) -> std::optional<converters::TrayIconFacts> {
        const IconPtr icon = icon_of_value(value);
        if (!icon) return std::nullopt;
        return converters::TrayIconFacts{static_cast<std::int32_t>(icon_behavior(*icon)), is_icon_inverted(*icon)};
    });
}

}  // namespace tray_bridge

// ---- NotifyIconItem ----

xaml::Value NotifyIconItem::icon_value() {
    // The image source is rebuilt only when the pixel buffer's address changes or none was built
    // yet. Otherwise the kept value is returned.
    const auto& image = icon_->image();
    if (image && image->pixels && image->width > 0 && image->height > 0) {
        const void* identity = image->pixels.get();
        if (identity != image_identity_ || image_.is_unset()) {
            xaml::PixelImage pixels{image->width, image->height, 96, image->pixels};
            image_ = xaml::Value::image_source(xaml::ImageSource::from_pixels(std::move(pixels)));
            image_identity_ = identity;
        }
        return image_;
    }
    // Without usable pixels: the placeholder image when the icon reports a missing image, else a
    // null value.
    return icon_->missing_image() ? tray_bridge::null_icon() : xaml::Value::null();
}

std::optional<xaml::Value> NotifyIconItem::get(std::string_view name) {
    using xaml::Value;
    const NotifyIcon& icon = *icon_;
    if (name == "UID") return Value::int32(icon.uid());
    if (name == "HWnd")
        return Value::int32(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(icon.owner_window())));
    if (name == "Icon") return icon_value();
    if (name == "Path") return Value::string(icon.program_path());
    if (name == "GUID") return Value::string(icon.guid_text());
    if (name == "Title") return Value::string(icon.tip());
    // Icons of version below 4 always show a non-empty tip. From version 4 on, the tip is shown
    // only when the icon asks for it.
    if (name == "ToolTip") {
        const std::string tip = icon.tip();
        if (!tip.empty() && (icon.version() < 4 || icon.show_tip())) return Value::string(tip);
        return Value::null();
    }
    if (name == "IsPinned") return Value::boolean(icon.is_pinned());
    if (name == "IsHidden") return Value::boolean(icon.is_hidden());
    if (name == "PinOrder") return Value::int32(icon.pin_order());
    if (name == "Identifier") return Value::string(icon.key());
    // Unknown names give `nullopt`.
    return std::nullopt;
}

std::uint64_t NotifyIconItem::subscribe(xaml::SourceCallback callback) {
    // Forwards each changed property name from the icon to the XAML callback.
    return icon_->subscribe([callback = std::move(callback)](const std::string& name) { callback(name); });
}

void NotifyIconItem::unsubscribe(std::uint64_t token) {
    icon_->unsubscribe(token);
}

// ---- NotifyIconItems ----

std::shared_ptr<NotifyIconItems> NotifyIconItems::subscribe_to(const std::shared_ptr<NotificationArea>& area) {
    // The default filter accepts every icon. The area subscription holds the collection weakly,
    // and without an area no subscription is made.
    auto items = std::make_shared<NotifyIconItems>();
    items->area_ = area;
    items->set_filter([](const tray_bridge::IconPtr&) { return true; });
    if (area) {
        std::weak_ptr<NotifyIconItems> weak = items;
        items->area_token_ = area->subscribe([weak] {
            if (const auto live = weak.lock()) live->on_area_changed();
        });
    }
    return items;
}

// With no area the snapshot is empty. The prepare step runs before any filter or rank call of the
// pass.
std::vector<tray_bridge::IconPtr> NotifyIconItems::snapshot() const {
    const auto area = area_.lock();
    if (!area) return {};
    const auto filter = filter_;
    const auto order = order_;
    if (const auto prepare = prepare_; prepare && *prepare) (*prepare)();
    std::vector<tray_bridge::IconPtr> kept;
    for (auto& icon : area->snapshot_icons()) {
        ++tray_bridge::counters().icons_checked;
        if (!filter || (*filter)(icon)) kept.push_back(std::move(icon));
    }
    if (!order || !*order) return kept;
    // Each icon's rank is worked out once, then the ranks are sorted.
    std::vector<std::pair<std::uint64_t, std::size_t>> ranks;
    ranks.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) ranks.emplace_back((*order)(kept[i]), i);
    // Stable sort: icons of equal rank keep the area's order.
    std::stable_sort(ranks.begin(), ranks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<tray_bridge::IconPtr> sorted;
    sorted.reserve(kept.size());
    for (const auto& [rank, i] : ranks) sorted.push_back(std::move(kept[i]));
    return sorted;
}

// First prunes the thread's cache and memos of icons the area no longer has, then recomputes every
// icon's answer and the shown list with its ranks and values.
void NotifyIconItems::refresh() {
    const auto area = area_.lock();
    auto& cache = tray_bridge::thread_items().cache;
    const std::vector<tray_bridge::IconPtr> icons = area ? area->snapshot_icons() : std::vector<tray_bridge::IconPtr>{};
    {
        std::unordered_set<const NotifyIcon*> present;
        present.reserve(icons.size());
        for (const auto& icon : icons) present.insert(icon.get());
        tray_bridge::counters().icons_checked += cache.size();
        std::vector<tray_bridge::CacheEntry> released;  // dropped after the map is consistent
        for (auto it = cache.begin(); it != cache.end();) {
            if (present.contains(it->first)) {
                ++it;
                continue;
            }
            released.push_back(std::move(it->second));
            it = cache.erase(it);
        }
        auto& memos = tray_bridge::thread_items();
        std::erase_if(memos.behaviors, [&](const auto& entry) { return !present.contains(entry.first); });
        std::erase_if(memos.order_places, [&](const auto& entry) { return !present.contains(entry.first); });
        std::erase_if(memos.program_dependent, [&](const auto& entry) { return !present.contains(entry.first); });
    }
    // The snapshot's rule: the accepted icons sorted stably by their ranks.
    if (const auto prepare = prepare_; prepare && *prepare) (*prepare)();
    // Holds the answer of every icon, accepted or not. `apply_one` uses it to tell known icons
    // from unknown ones and to compare dependents' answers.
    answered_.clear();
    std::vector<std::pair<std::uint64_t, std::size_t>> ranks;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const auto answer = answers(icons[i]);
        answered_[icons[i].get()] = answer;
        if (answer.first) ranks.emplace_back(answer.second, i);
    }
    std::stable_sort(ranks.begin(), ranks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const NotifyIcon*> shown;
    shown_ranks_.clear();
    shown_values_.clear();
    for (const auto& [rank, i] : ranks) {
        shown.push_back(icons[i].get());
        shown_ranks_.push_back(rank);
        shown_values_.push_back(tray_bridge::item_value(icons[i]));
    }
    // Incremental changes are allowed only after a refresh that had an area.
    in_step_ = area != nullptr;
    // Subscribers are told, with an empty change, only when the shown icons differ.
    if (shown == last_shown_) return;
    last_shown_ = std::move(shown);
    tell({});
}

std::pair<bool, std::uint64_t> NotifyIconItems::answers(const tray_bridge::IconPtr& icon) const {
    ++tray_bridge::counters().icons_checked;
    const auto filter = filter_;
    const auto order = order_;
    const bool accepted = !filter || !*filter || (*filter)(icon);
    // A rejected icon ranks 0.
    return {accepted, accepted && order && *order ? (*order)(icon) : 0};
}

// `change_` holds the change only while subscribers run. It is reset afterwards.
void NotifyIconItems::tell(xaml::CollectionChange change) {
    change_ = std::move(change);
    subscribers_.call();
    change_ = {};
}

void NotifyIconItems::on_area_changed() {
    const auto area = area_.lock();
    if (area && apply_one(area->current_change())) return;
    refresh();
}

// Returning false makes `on_area_changed` do a full refresh.
bool NotifyIconItems::apply_one(const IconListChange& change) {
    using Kind = IconListChange::Kind;
    const auto area = area_.lock();
    if (!area || !in_step_ || change.kind == Kind::Other || !change.icon) return false;
    const tray_bridge::IconPtr& icon = change.icon;
    const bool added = change.kind == Kind::Added;
    // Known already (a refresh during the change took it in), or unknown.
    if (answered_.contains(icon.get()) == added) return false;
    if (!added) tray_bridge::forget_icon(icon.get());
    if (const auto prepare = prepare_; prepare && *prepare) (*prepare)();
    const auto answer = added ? answers(icon) : std::pair<bool, std::uint64_t>{};
    // An answer that looked at the program's icons may differ now that one
    // came or went (the new icon's was worked out first: it may have taught
    // the program's seen-together lines). Only those icons are looked at,
    // however many icons the program has.
    for (const auto& other : tray_bridge::program_dependents(*icon)) {
        ++tray_bridge::counters().icons_checked;
        const auto known = answered_.find(other.get());
        // One changed or unknown dependent answer ends incremental mode until the next refresh.
        if (known == answered_.end() || answers(other) != known->second) {
            in_step_ = false;
            return false;
        }
    }
    if (added) {
        answered_[icon.get()] = answer;
        if (!answer.first) return true;
        // `upper_bound` places the icon after every shown icon of the same rank. Example: ranks
        // [0, 3, 3, 5] and a new rank 3 give index 3.
        const auto at = std::upper_bound(shown_ranks_.begin(), shown_ranks_.end(), answer.second);
        const auto index = static_cast<std::size_t>(at - shown_ranks_.begin());
        const auto offset = static_cast<std::ptrdiff_t>(index);
        shown_ranks_.insert(at, answer.second);
        last_shown_.insert(last_shown_.begin() + offset, icon.get());
        xaml::Value value = tray_bridge::item_value(icon);
        shown_values_.insert(shown_values_.begin() + offset, value);
        tell({xaml::CollectionChange::Kind::Insert, index, std::move(value)});
        return true;
    }
    answered_.erase(icon.get());
    const auto found = std::find(last_shown_.begin(), last_shown_.end(), icon.get());
    // Removing an icon that was not shown changes the answers but tells nobody.
    if (found == last_shown_.end()) return true;
    const auto offset = found - last_shown_.begin();
    xaml::Value value = std::move(shown_values_[static_cast<std::size_t>(offset)]);
    last_shown_.erase(found);
    shown_ranks_.erase(shown_ranks_.begin() + offset);
    shown_values_.erase(shown_values_.begin() + offset);
    tell({xaml::CollectionChange::Kind::Remove, static_cast<std::size_t>(offset), std::move(value)});
    return true;
}

// Built from a fresh snapshot, independent of `last_shown_`.
xaml::ValueList NotifyIconItems::items() {
    xaml::ValueList out;
    for (const auto& icon : snapshot()) out.push_back(tray_bridge::item_value(icon));
    return out;
}

std::uint64_t NotifyIconItems::subscribe(std::function<void()> callback) {
    return subscribers_.add(std::move(callback));
}

void NotifyIconItems::unsubscribe(std::uint64_t token) {
    subscribers_.remove(token);
}

std::size_t NotifyIconItems::subscriber_count() const {
    return subscribers_.snapshot().size();
}

// Stops incremental changes and drops every subscriber. Further area changes no longer reach the
// collection.
void NotifyIconItems::dispose() {
    if (const auto area = area_.lock(); area && area_token_) area->unsubscribe(area_token_);
    area_token_ = 0;
    subscribers_ = {};
    in_step_ = false;
}

// ---- NotificationPropertiesSource ----

std::optional<xaml::Value> NotificationPropertiesSource::get(std::string_view name) {
    // Only "AllIcons" is answered: the whole icon collection as a collection source.
    if (name != "AllIcons") return std::nullopt;
    return xaml::Value::from_object(std::static_pointer_cast<xaml::CollectionSource>(icons_));
}
