/*
 * Builds the numbered desktop buttons in a bar's panel and wires them to a VirtualDesktops record.
 * attach_desktop_switcher gives the panel a context menu and a rebuild step that runs at once and
 * again on desktop changes and on the listed settings. build_desktop_buttons recreates the buttons
 * from per-thread parsed markup when the desktop count changes and restyles them on every call.
 * Button events reach run_button_handler through a connector that holds only weak links; the
 * handler turns the button's Tag into a desktop index, or steps through the desktops on the wheel.
 */
#include "app/desktops/switcher_buttons.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/desktops/virtual_desktops.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace virtual_desktops {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

struct ThreadMarkup {
    xaml::NodePtr button;
};

ThreadMarkup& thread_markup() {
    static tlx::PerThread<ThreadMarkup> records;
    return records.get_or_leaked();
}

// The buttons' code-behind: each handler holds weak links to the desktops
// and to its button.
class ButtonConnector final : public xaml::EventConnector {
public:
    explicit ButtonConnector(std::weak_ptr<VirtualDesktops> desktops) : desktops_(std::move(desktops)) {}

    void connect(const ElementPtr& element, std::string_view event, std::string_view handler) override {
        Element::add_handler(element, event,
                             [desktops = desktops_, button = xaml::ElementWeak(element), name = std::string(handler)](
                                 const ElementPtr&, xaml::EventArgs& args) {
                                 // Both links are checked on each event, so the handler never
                                 // keeps the desktops record or the button alive, and once either
                                 // is gone the event does nothing.
                                 const auto live = desktops.lock();
                                 const ElementPtr target = button.lock();
                                 if (live && target) run_button_handler(live, name, target, args);
                             });
    }

private:
    std::weak_ptr<VirtualDesktops> desktops_;
};

xaml::NodePtr button_markup() {
    ThreadMarkup& markup = thread_markup();
    // A parse failure is logged and not cached, so the next call parses again.
    if (markup.button) return markup.button;
    auto parsed = node::parse_xaml(switcher_button_markup);
    if (!parsed) {
        logging::log(logging::error, fmt::format("desktop switcher: {}", parsed.error().message));
        return nullptr;
    }
    markup.button = parsed->root;
    return markup.button;
}

Value style_named(const ElementPtr& button, std::string_view name) {
    return Element::find_resource(button, xaml::ResourceKey::from_name(name)).value_or(Value::null());
}

}  // namespace

std::size_t tag_index(const Value& tag) {
    if (const auto number = tag.as_double()) {
        // NaN and values up to 0 read as desktop 0, and a fraction is cut toward zero, so 2.7
        // gives 2.
        if (std::isnan(*number) || *number <= 0) return 0;
        // Values at or above the largest size_t are clamped before the cast, which could not
        // represent them.
        if (*number >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
            return std::numeric_limits<std::size_t>::max();
        return static_cast<std::size_t>(*number);
    }
    if (tag.kind() == xaml::ValueKind::Int32)
        if (const auto number = tag.as_int()) return *number < 0 ? 0 : static_cast<std::size_t>(*number);
    return 0;
}

void build_desktop_buttons(const std::weak_ptr<VirtualDesktops>& weak_desktops, const xaml::ElementWeak& weak_panel) {
    const auto desktops = weak_desktops.lock();
    const ElementPtr panel = weak_panel.lock();
    if (!desktops || !panel) return;
    const auto& ids = xaml::PropertyIds::get();
    // Visibility follows the enabled flag on every call, even when the buttons cannot be built
    // below.
    Element::set_value(panel, ids.ui_element_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::Visibility, desktops->enabled() ? 0 : 2));
    const std::size_t count = desktop_count();
    const xaml::NodePtr markup = button_markup();
    if (!markup) return;

    // Buttons are recreated only when their number differs from the desktop count. Then all are
    // removed and one is built per desktop, with its Tag set to its zero-based index, which the
    // click handler reads back.
    if (Element::child_count(panel) != count) {
        for (const ElementPtr& child : Element::children(panel)) Element::remove_child(panel, child);
        Element::invalidate_measure(panel);
        xaml::ApplyContext context;
        // A fresh connector per rebuild, holding only a weak link to the desktops.
        context.connector = std::make_shared<ButtonConnector>(weak_desktops);
        for (std::size_t i = 0; i < count; ++i) {
            const ElementPtr button = apply::build_element(markup, panel, context);
            Element::set_value(button, ids.framework_element_tag, xaml::layer::local,
                               Value::int32(static_cast<std::int64_t>(i)));
        }
    }

    const std::vector<std::size_t> counts = desktops->window_counts();
    const std::string tip = resources::find_string("desktop_tip").value_or(std::string(default_desktop_tip));
    // The panel's rendered height makes each button square, at least 20 wide. Before the first
    // layout the height is 0, so only a minimum width of 22 is set.
    const double height = Element::layout(panel)->render_size.height;
    const auto children = Element::children(panel);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ElementPtr& button = children[i];
        // The style is looked up from the button's resources on every call, so the button of the
        // current desktop gets TaskButtonActive. A style that cannot be found sets null.
        Element::set_value(button, ids.framework_element_style, xaml::layer::local,
                           style_named(button, i == desktops->current() ? "TaskButtonActive" : "TaskButton"));
        if (height > 0)
            Element::set_value(button, ids.framework_element_width, xaml::layer::local,
                               Value::number(std::max(height, 20.0)));
        else
            Element::set_value(button, ids.framework_element_min_width, xaml::layer::local, Value::number(22));
        if (const ElementPtr label = Element::get_value(button, ids.content_control_content).as_element())
            Element::set_value(label, ids.text_block_text, xaml::layer::local, Value::string(std::to_string(i + 1)));
        // A desktop the counts do not reach reads as 0 windows.
        const std::size_t windows = i < counts.size() ? counts[i] : 0;
        // {0} is the desktop number and {1} its window count: the default gives "Desktop 2 (3
        // windows)" for index 1 holding three windows.
        xaml::ValueList arguments{Value::string(std::to_string(i + 1)), Value::string(std::to_string(windows))};
        Element::set_value(button, ids.framework_element_tool_tip, xaml::layer::local,
                           Value::string(binding::format_composite(tip, arguments)));
    }
}

void attach_desktop_switcher(const ElementPtr& panel, const std::shared_ptr<VirtualDesktops>& desktops) {
    if (!panel || !desktops) return;
    const std::weak_ptr<VirtualDesktops> weak = desktops;
    const xaml::ElementWeak weak_panel = panel;

    const ElementPtr menu = tree::create_element(types::required_type("ContextMenu"));
    const ElementPtr gather = tree::create_element(types::required_type("MenuItem"));
    Element::add_handler(gather, "Click", [weak](const ElementPtr&, xaml::EventArgs&) {
        if (const auto live = weak.lock()) live->gather_windows();
    });
    Element::set_value(menu, xaml::PropertyIds::get().items_control_items, xaml::layer::local,
                       Value::array(xaml::ValueList{Value::from_element(gather)}));
    Element::set_value(panel, xaml::PropertyIds::get().framework_element_context_menu, xaml::layer::local,
                       Value::from_element(menu));

    const xaml::ElementWeak weak_gather = gather;
    // The step sets the menu item's header again on every run, so a Language change relabels the
    // menu as well as the buttons. It captures only weak links.
    const auto rebuild = [weak, weak_panel, weak_gather] {
        if (const ElementPtr item = weak_gather.lock())
            Element::set_property_by_name(
                item, "Header",
                Value::string(resources::find_string("gather_windows").value_or(std::string(default_gather_text))));
        build_desktop_buttons(weak, weak_panel);
    };
    // Both subscriptions are dropped when the panel is disconnected; the desktops one is dropped
    // only while that record still lives.
    const std::uint64_t change = desktops->subscribe(rebuild);
    const std::uint64_t settings = zq_settings::subscribe([rebuild](zq_settings::SettingId code) {
        using zq_settings::SettingId;
        if (code == SettingId::Language || code == SettingId::Theme || code == SettingId::EnableVirtualDesktops ||
            code == SettingId::VirtualDesktopCount)
            rebuild();
    });
    Element::add_disconnect_action(panel, [weak, change, settings] {
        if (const auto live = weak.lock()) live->unsubscribe(change);
        zq_settings::unsubscribe(settings);
    });
    rebuild();
}

void run_button_handler(const std::shared_ptr<VirtualDesktops>& desktops, std::string_view handler,
                        const ElementPtr& button, xaml::EventArgs& args) {
    if (!desktops) return;
    if (handler == "DesktopButton_OnClick") {
        const Value tag = Element::get_value(button, xaml::PropertyIds::get().framework_element_tag);
        // A Tag that cannot be read as a number switches to desktop 0.
        desktops->switch_to(tag_index(tag), false, nullptr);
    } else if (handler == "DesktopButton_OnMouseWheel") {
        const std::size_t count = desktop_count();
        // A wheel delta of 0 or below steps to the next desktop; a positive delta steps back by
        // adding count − 1 modulo count. With 4 desktops, back from 0 lands on 3 and forward from
        // 3 on 0. With one desktop the target is the current one, so switch_to does nothing.
        const std::size_t step = args.wheel_delta <= 0 ? 1 : count - 1;
        desktops->switch_to((desktops->current() + step) % count, false, nullptr);
        // Marked handled so the wheel is not passed on further.
        args.handled = true;
    }
}

}  // namespace virtual_desktops
