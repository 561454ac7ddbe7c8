#include "xaml/accessibility/accessibility.h"

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "base/system_module.h"
#include "xaml/accessibility/accessibility_internal.h"
#include "xaml/accessibility/accessible_object.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"
#include "xaml/window/mouse_input.h"
#include "xaml/window/text_positions.h"

namespace accessibility {

using xaml::Element;
using xaml::ElementList;
using xaml::ElementPtr;
using xaml::PropertyIds;

namespace {

// In `detail::Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(detail::Kind::Count)> kind_type_names{
    "CheckBox", "RadioButton", "ComboBox",     "TextBox",   "Slider",     "TabItem",
    "MenuItem", "ListBoxItem", "ButtonBase",   "ToggleButton", "TextBlock", "AccessText",
    "GridViewHeaderRowPresenter", "Hyperlink",
};

constexpr std::uint32_t last_child_id = 0x7FFFFFFF;

// The thread's child ids. The element map is keyed by the element's
// address; its weak link keeps that address from being reused while the
// entry exists, and an entry counts only while the link leads to a live
// element.
struct ChildIds {
    struct Entry {
        xaml::ElementWeak element;
        std::uint32_t id = 0;
    };
    std::uint32_t counter = 1;
    std::unordered_map<const Element*, Entry> by_element;
    std::unordered_map<std::uint32_t, xaml::ElementWeak> by_id;
    // Entries of gone elements are dropped once the maps have grown to
    // this many, so that dropping them costs O(1) per id handed out.
    std::size_t purge_at = 64;
};

thread_local detail::Counters thread_counters;

ChildIds& child_ids() {
    thread_local ChildIds ids;
    return ids;
}

// The windows a client asked for, with the child ids last reported.
using WindowRegistry = std::unordered_map<HWND, std::vector<std::uint32_t>>;
WindowRegistry& windows() {
    thread_local WindowRegistry registry;
    return registry;
}

// Gives out the counter's id and moves the counter on; ids a live element
// still holds (after the counter went round) are passed over.
std::uint32_t take_free_id(ChildIds& ids) {
    // Every entry of the id map is live here, so at most that many ids are
    // taken and one more try always finds a free one.
    for (std::size_t tries = 0; tries <= ids.by_id.size(); ++tries) {
        const std::uint32_t id = ids.counter;
        ids.counter = id >= last_child_id ? 1 : id + 1;
        const auto held = ids.by_id.find(id);
        if (held == ids.by_id.end() || held->second.expired()) return id;
    }
    fatal::fatal_error("no free accessible child id");
}

std::optional<std::intptr_t> answer_client_object(HWND window, std::uintptr_t wparam) {
    using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
    const auto lresult_from_object =
        winhelpers::system_function<LresultFromObjectFn>("oleacc.dll", "LresultFromObject");
    if (!lresult_from_object) return std::nullopt;
    register_window(window);
    IAccessible* object = create_accessible_object(window);
    const LRESULT result = lresult_from_object(__uuidof(IAccessible), wparam, object);
    object->Release();
    return result;
}

// Windows that no client asked for are not walked.
void children_laid_out(HWND window, const ElementPtr& root) {
    (void)root;
    if (!is_registered(window)) return;
    std::vector<std::uint32_t> now = window_child_ids(window);
    WindowRegistry& registry = windows();
    const auto it = registry.find(window);
    if (it == registry.end()) return;
    const bool changed = it->second != now;
    it->second = std::move(now);
    if (changed) NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
}

void forget_window(HWND window) { windows().erase(window); }

// What the collection does with an element: none when it is not rendered
// (nothing under it is listed either); otherwise whether it is listed and
// whether what it holds is looked at.
struct Rule {
    bool listed = false;
    bool look_inside = true;
};

std::optional<Rule> rule_of(const ElementPtr& e) {
    ++thread_counters.elements_visited;
    if (!Element::is_rendered(e)) return std::nullopt;
    const std::uint32_t kinds = detail::kinds_of(e);
    if (control_role(e)) return Rule{true, detail::has(kinds, detail::Kind::ListBoxItem)};
    if (detail::has(kinds, detail::Kind::TextBlock) &&
        !detail::is_blank(Element::get_value(e, PropertyIds::get().text_block_text).to_text()))
        return Rule{true, false};
    return Rule{};
}

bool shows_text(std::uint32_t kinds) {
    return detail::has(kinds, detail::Kind::TextBlock) || detail::has(kinds, detail::Kind::AccessText);
}

// The innermost element at or above the element (itself, then its parent,
// else its logical parent) that the collection of the root's tree lists;
// none when there is none. It looks at the element's ancestors only; the
// collection follows children, and below a logical link only the
// Hyperlinks of a text's inlines.
ElementPtr innermost_listed(const ElementPtr& element, const ElementPtr& root) {
    struct Link {
        ElementPtr element;
        bool child = true;  // a child of the next one up (not held through a logical link)
    };
    std::vector<Link> chain;
    for (ElementPtr e = element; e;) {
        ElementPtr parent = Element::parent(e);
        const bool child = parent != nullptr;
        if (!parent) parent = Element::logical_parent(e);
        chain.push_back({std::move(e), child});
        e = std::move(parent);
    }
    if (chain.back().element != root) return nullptr;
    ElementPtr found;
    for (std::size_t i = chain.size(); i-- > 0;) {
        const ElementPtr& e = chain[i].element;
        const std::optional<Rule> rule = rule_of(e);
        if (!rule) break;
        if (rule->listed) found = e;
        if (i == 0) break;
        if (!chain[i - 1].child) {
            // Held by this element's inlines: the innermost of its listed
            // links on the way down, if any.
            if (shows_text(detail::kinds_of(e))) {
                const std::vector<detail::TextLink> links = detail::text_links(e);
                for (std::size_t j = 0; j < i; ++j)
                    if (std::any_of(links.begin(), links.end(),
                                    [&](const detail::TextLink& l) { return l.link == chain[j].element; }))
                        return chain[j].element;
            }
            break;
        }
        if (!rule->look_inside) break;
    }
    return found;
}

std::optional<ElementList> accessible_elements(HWND window, const ElementPtr& root) {
    if (!is_registered(window)) return std::nullopt;
    ElementList list;
    collect_accessible(root, list);
    return list;
}

}  // namespace

namespace detail {

std::uint32_t kinds_of(const ElementPtr& element) {
    static const types::TypeKinds table(kind_type_names);
    return table.of(element->type_id());
}

bool is_notify_icon(const ElementPtr& element) {
    return types::type_name(element->type_id()).ends_with("NotifyIcon");
}

bool is_blank(std::string_view text) { return xaml::lex::trim(text).empty(); }

std::vector<TextLink> text_links(const ElementPtr& text) {
    std::vector<TextLink> links;
    for (host::HyperlinkRange& range : host::hyperlink_ranges(text)) {
        auto it = std::find_if(links.begin(), links.end(), [&](const TextLink& l) { return l.link == range.link; });
        if (it == links.end()) it = links.insert(links.end(), TextLink{std::move(range.link), {}, {}});
        it->text += range.text;
        it->pieces.emplace_back(range.start, range.length);
    }
    std::erase_if(links, [](const TextLink& l) { return is_blank(l.text); });
    return links;
}

ElementPtr text_of_link(const ElementPtr& link) {
    // Up through the spans around it: inlines have no parent, only the
    // owner of the list that holds them.
    if (!is(link, Kind::Hyperlink)) return nullptr;
    ElementPtr text;
    for (ElementPtr up = link; !text;) {
        if (Element::parent(up)) return nullptr;
        up = Element::logical_parent(up);
        if (!up) return nullptr;
        if (shows_text(kinds_of(up))) text = std::move(up);
    }
    const std::vector<TextLink> links = text_links(text);
    const bool listed = std::any_of(links.begin(), links.end(), [&](const TextLink& l) { return l.link == link; });
    return listed ? text : nullptr;
}

std::optional<LinkBoxes> link_boxes(const ElementPtr& link) {
    const ElementPtr text = text_of_link(link);
    if (!text) return std::nullopt;
    LinkBoxes out{text, {}};
    for (const TextLink& shown : text_links(text)) {
        if (shown.link != link) continue;
        for (const auto& [start, length] : shown.pieces)
            if (const auto boxes = host::text_range_boxes(text, start, length))
                out.boxes.insert(out.boxes.end(), boxes->begin(), boxes->end());
    }
    return out;
}

void set_next_child_id(std::uint32_t next) {
    child_ids().counter = next == 0 || next > last_child_id ? 1 : next;
}

Counters& counters() { return thread_counters; }

}  // namespace detail

using detail::Kind;

std::optional<std::int32_t> control_role(const ElementPtr& element) {
    const std::uint32_t kinds = detail::kinds_of(element);
    constexpr std::pair<Kind, std::int32_t> roles[] = {
        {Kind::CheckBox, role_check_button}, {Kind::RadioButton, role_radio_button},
        {Kind::ComboBox, role_combo_box},    {Kind::TextBox, role_text},
        {Kind::Slider, role_slider},         {Kind::TabItem, role_page_tab},
        {Kind::MenuItem, role_menu_item},    {Kind::ListBoxItem, role_list_item},
        {Kind::ButtonBase, role_push_button}, {Kind::Hyperlink, role_link},
    };
    for (const auto& [kind, role] : roles)
        if (detail::has(kinds, kind)) return role;
    if (detail::is_notify_icon(element)) return role_push_button;
    return std::nullopt;
}

void collect_accessible(const ElementPtr& element, ElementList& out) {
    // Depth first with a stack of its own, so that a deep tree cannot
    // exhaust the thread's stack.
    ElementList pending{element};
    while (!pending.empty()) {
        const ElementPtr e = std::move(pending.back());
        pending.pop_back();
        const std::optional<Rule> rule = rule_of(e);
        if (!rule) continue;
        if (rule->listed) out.push_back(e);
        if (shows_text(detail::kinds_of(e)))
            for (detail::TextLink& link : detail::text_links(e)) out.push_back(std::move(link.link));
        if (!rule->look_inside) continue;
        ElementList children = Element::children(e);
        // The stack takes the children last first, so that the first is
        // visited first; a header row's cells are visited last to first.
        if (!(detail::is(e, Kind::GridViewHeaderRowPresenter) && children.size() > 1))
            std::reverse(children.begin(), children.end());
        for (ElementPtr& child : children) pending.push_back(std::move(child));
    }
}

std::uint32_t child_id(const ElementPtr& element) {
    ChildIds& ids = child_ids();
    if (const auto it = ids.by_element.find(element.get()); it != ids.by_element.end()) {
        if (it->second.element.peek() == element.get()) return it->second.id;
    }
    if (ids.by_element.size() >= ids.purge_at) {
        thread_counters.entries_purged_or_kept += ids.by_element.size() + ids.by_id.size();
        std::erase_if(ids.by_element, [](const auto& entry) { return entry.second.element.expired(); });
        std::erase_if(ids.by_id, [](const auto& entry) { return entry.second.expired(); });
        ids.purge_at = std::max<std::size_t>(64, 2 * ids.by_element.size());
    }
    const std::uint32_t id = take_free_id(ids);
    ids.by_element[element.get()] = {xaml::ElementWeak(element), id};
    ids.by_id[id] = xaml::ElementWeak(element);
    return id;
}

std::vector<std::uint32_t> window_child_ids(HWND window) {
    std::vector<std::uint32_t> out;
    const auto host = host::host_window_by_hwnd(window);
    if (!host) return out;
    ElementList list;
    collect_accessible((*host)->root(), list);
    out.reserve(list.size());
    for (const ElementPtr& e : list) out.push_back(child_id(e));
    return out;
}

void register_window(HWND window) { windows().try_emplace(window); }

bool is_registered(HWND window) { return windows().contains(window); }

ChildTarget resolve_child(HWND window, std::int32_t id) {
    if (id == 0) return {ChildTarget::Kind::window, nullptr};
    const auto host = host::host_window_by_hwnd(window);
    if (!host) return {};
    const ChildIds& ids = child_ids();
    const auto it = ids.by_id.find(static_cast<std::uint32_t>(id));
    if (it == ids.by_id.end()) return {};
    ElementPtr element = it->second.lock();
    if (!element) return {};
    // Listed now: only the element's ancestors are looked at.
    if (innermost_listed(element, (*host)->root()) != element) return {};
    return {ChildTarget::Kind::element, std::move(element)};
}

ElementPtr listed_at_or_above(HWND window, const ElementPtr& element) {
    const auto host = host::host_window_by_hwnd(window);
    return host ? innermost_listed(element, (*host)->root()) : nullptr;
}

void install() {
    host::Hooks h = host::hooks();
    h.client_object = &answer_client_object;
    h.children_laid_out = &children_laid_out;
    h.forget_window = &forget_window;
    h.accessible_elements = &accessible_elements;
    h.child_id = &child_id;
    host::set_hooks(h);
}

}  // namespace accessibility
