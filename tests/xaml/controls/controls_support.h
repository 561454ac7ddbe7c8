#pragma once
// What the controls tests share: a fixture that shows XAML views in real
// host windows with every part the controls need installed (applying
// markup, styles and templates, bindings, the layout rules of grids,
// tracks and scroll viewers, and the controls themselves) and puts the
// former parts back afterwards; short ways to find named elements, read
// and write properties by name, press the mouse at a point and keep a
// log of events.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../engine_support.h"
#include "../styling/apply_support.h"
#include "../window/window_support.h"
#include "xaml/controls/controls.h"
#include "xaml/layout/dump.h"
#include "xaml/layout/grid.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/layout/track.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/property_bag.h"

namespace controls_test {

using namespace xaml;
using namespace xaml::test;

// Which modifiers the thread's key state holds down.
struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};
inline constexpr Modifiers ctrl{true, false};
inline constexpr Modifiers shift{false, true};
inline constexpr Modifiers ctrl_shift{true, true};
// AltGr, as Windows reports it: Ctrl and Alt down.
inline constexpr Modifiers alt_gr{true, false, true};

class ControlsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        saved_hooks_.emplace();
        apply::set_styling({});
        reactions::set_hooks({});
        reactions::install();
        binding::install_hooks();
        use_rules({&layout::install_grid_rules, &layout::install_track_rules, &layout::install_scroll_rules});
        controls::install();
        reset_resources();
    }
    void TearDown() override {
        hold({});
        WindowTest::TearDown();
        reset_resources();
        saved_hooks_.reset();
    }

    // The view of the markup (parsed without diagnostics, applied at the
    // local layer).
    static ElementPtr view(std::string_view text) {
        const NodePtr node = parse_view(text);
        if (!node) return nullptr;
        const ElementPtr root = Element::create(node->type);
        Element::apply_markup(root, node, nullptr);
        EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
        return root;
    }

    // A window over the root at the screen's top left corner, laid out.
    HostWindowPtr show(const ElementPtr& root, int width = 300, int height = 200) {
        const HostWindowPtr window = open(root);
        if (!window) return nullptr;
        place_window(window, 0, 0, width, height);
        settle(window);
        return window;
    }

    // A left click (press and release) at a point of the window.
    static void click_at(const HostWindowPtr& window, double x, double y) {
        mouse(window, WM_LBUTTONDOWN, x, y);
        mouse(window, WM_LBUTTONUP, x, y);
    }

    // A key pressed in the window with the modifiers held: what WM_KEYDOWN
    // returned (0 for a handled key); then the key goes up.
    static LRESULT press(const HostWindowPtr& window, UINT key, Modifiers held = Modifiers{}) {
        hold(held);
        const LRESULT down = send(window, WM_KEYDOWN, key, 1);
        send(window, WM_KEYUP, key, 0xC0000001);
        hold({});
        return down;
    }
    // The modifiers as the thread's key state.
    static void hold(Modifiers held) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = held.ctrl ? 0x80 : 0;
        keys[VK_SHIFT] = held.shift ? 0x80 : 0;
        keys[VK_MENU] = held.alt ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // Real clicks may have activated the window: it goes while the caller
    // holds the input lock, so that no other test sees the foreground
    // change.
    static void destroy_after_real_clicks(const HostWindowPtr& window) {
        HostWindow::destroy(window);
        tests::pump_pending();
    }
    // Types the text, one WM_CHAR per UTF-16 unit.
    static void type(const HostWindowPtr& window, std::wstring_view text) {
        for (const wchar_t unit : text) send(window, WM_CHAR, unit, 1);
    }

private:
    static void reset_resources() {
        apply::take_diagnostics();
        tree::set_application_resources(ResourceDictionary::create());
        resources::set_theme_resources(nullptr);
    }

    std::optional<SavedEngineHooks> saved_hooks_;
};

// The element of that name in the view.
inline ElementPtr find(const ElementPtr& root, std::string_view name) {
    ElementPtr found = Element::find_name(root, name);
    if (!found) found = Element::find_descendant(root, tree::name_equals(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// The named part of a control's applied template.
inline ElementPtr part(const ElementPtr& control, std::string_view name) {
    ElementPtr found = Element::lookup_name(control, name);
    EXPECT_TRUE(found) << name;
    return found;
}

// The property of that name on the element's type (or a base).
inline PropertyId property_of(const ElementPtr& e, std::string_view name) {
    const auto member = types::find_member(e->type_id(), name);
    EXPECT_TRUE(member && member->is_property()) << name;
    return member ? member->property : 0;
}

inline Value get(const ElementPtr& e, std::string_view name) { return Element::get_value(e, property_of(e, name)); }
inline double number(const ElementPtr& e, std::string_view name) { return Element::get_f64(e, property_of(e, name)); }
inline std::string shown(const ElementPtr& e, std::string_view name) { return get(e, name).to_text(); }

// A combo box's drop-down.
inline bool is_open(const ElementPtr& combo) { return get(combo, "IsDropDownOpen").is_true(); }
inline void set_open(const ElementPtr& combo, bool open) {
    Element::set_current_value(combo, property_of(combo, "IsDropDownOpen"), Value::boolean(open));
}

// The laid-out tree below the element, for failure messages.
inline std::string dump(const ElementPtr& e) {
    std::string out;
    layout::dump_tree(e, 0, out);
    return out;
}
inline void set_local(const ElementPtr& e, std::string_view name, Value value) {
    Element::set_value(e, property_of(e, name), layer::local, std::move(value));
}

// A Track named "PART_Track" (with those attributes) whose page buttons,
// drawn blue, have those names and commands, with a red thumb (with those
// attributes) between them.
inline std::string track_markup(std::string_view attributes, std::string_view decrease, std::string_view decrease_command,
                                std::string_view increase, std::string_view increase_command,
                                std::string_view thumb_attributes) {
    const auto button = [](std::string_view name, std::string_view command) {
        return fmt::format(R"(<RepeatButton x:Name="{}" Command="{}">
  <RepeatButton.Template><ControlTemplate><Border Background="Blue"/></ControlTemplate></RepeatButton.Template>
</RepeatButton>)",
                           name, command);
    };
    return fmt::format(R"(<Track x:Name="PART_Track" {}>
  <Track.DecreaseRepeatButton>{}</Track.DecreaseRepeatButton>
  <Track.IncreaseRepeatButton>{}</Track.IncreaseRepeatButton>
  <Track.Thumb>
    <Thumb {}><Thumb.Template><ControlTemplate><Border Background="Red"/></ControlTemplate></Thumb.Template></Thumb>
  </Track.Thumb>
</Track>)",
                       attributes, button(decrease, decrease_command), button(increase, increase_command),
                       thumb_attributes);
}

// The start of a Canvas on which every ListBoxItem is 20 high with a blue
// face.
constexpr const char* list_item_canvas = R"(
<Canvas %ns%>
  <Canvas.Resources>
    <Style TargetType="ListBoxItem">
      <Setter Property="Height" Value="20"/>
      <Setter Property="Template"><Setter.Value><ControlTemplate><Border Background="Blue"/></ControlTemplate></Setter.Value></Setter>
    </Style>
  </Canvas.Resources>
)";

// Canvas resources under which a ListViewItem shows a row of cells and a
// GridViewColumnHeader its content, with nothing drawn around them.
constexpr const char* grid_view_row_styles = R"(
    <Style TargetType="ListViewItem">
      <Setter Property="Template">
        <Setter.Value><ControlTemplate TargetType="ListViewItem"><GridViewRowPresenter/></ControlTemplate></Setter.Value>
      </Setter>
    </Style>
    <Style TargetType="GridViewColumnHeader">
      <Setter Property="Template">
        <Setter.Value><ControlTemplate TargetType="GridViewColumnHeader"><ContentPresenter/></ControlTemplate></Setter.Value>
      </Setter>
    </Style>
)";

inline std::shared_ptr<PropertyBag> bag_of(std::initializer_list<std::pair<const char*, Value>> values) {
    auto bag = PropertyBag::create();
    for (const auto& [name, value] : values) bag->set(name, value);
    return bag;
}

inline void set_data_context(const ElementPtr& e, const std::shared_ptr<BindingSource>& source) {
    Element::set_value(e, PropertyIds::get().framework_element_data_context, layer::local,
                       Value::from_binding_source(source));
}

}  // namespace controls_test
