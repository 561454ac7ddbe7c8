#pragma once
// Templates and presenters. A control gets its visual tree from its
// control template; data and items-panel templates are instantiated under
// a host; the presenters of a template fill its holes: a ContentPresenter
// shows its templated parent's content (an element as it is, other values
// through a content template or as text), an ItemsPresenter or a panel
// marked IsItemsHost takes an items control's item containers
// (item_containers.h). Elements a template builds are written at layer 4
// and have the control (or host) as templated parent, so that
// TemplateBinding and the template's own name scope work.
//
// Instantiating a template is one level of building markup
// (`budget::Level`): a template that contains, through its styles, a
// control of its own type stops at the depth limit with a diagnostic.
// Everything here belongs to the UI thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "xaml/markup/node.h"
#include "xaml/styling/style.h"
#include "xaml/tree/tree.h"
#include "xaml/types/convert.h"

namespace xaml {

// What a ContentPresenter shows now.
struct ContentPresenterState {
    enum class How : std::uint8_t {
        Hosted = 0,   // a content element, placed as the child but owned elsewhere
        Built = 1,    // an element the presenter built (a template root or a text)
        Nothing = 2,  // nothing shown
    };
    BorrowCell<ElementPtr> shown;
    How how = How::Nothing;
    // Content last refused because it holds the presenter (reported once).
    ElementWeak refused;
};

// The text view that a TextBox's template gives it, and what keeps it in
// step with the TextBox. The controls' keys and the host window's mouse
// selection keep the caret and the selection.
struct TextBoxState {
    ElementWeak view_host;     // the TextBoxView inside PART_ContentHost
    ElementWeak text_element;  // the TextBlock inside it
    std::uint64_t view_subscription = 0;  // on the TextBox; 0: none
    // Indices of Unicode scalar values of TextBox.Text: the fixed end of
    // the selection (none when nothing is selected) and the caret, its
    // moving end.
    std::optional<std::size_t> selection_anchor;
    std::size_t caret = 0;
    bool caret_visible = false;  // the blink phase: the caret is drawn while set
};

}  // namespace xaml

namespace style {

// A template built from its markup: kind, TargetType or DataType, the
// visual tree kept as markup, its named parts, triggers and resources.
std::shared_ptr<const xaml::FrameworkTemplate> template_from_node(const xaml::NodePtr& node,
                                                                  const xaml::MarkupResolver& resolver,
                                                                  std::vector<xaml::Diagnostic>& diagnostics);

}  // namespace style

namespace apply {

using xaml::ElementPtr;

// Builds a data or items-panel template's visual tree as the host's last
// child, with the data context (Unset for none) on its root; returns the
// root, or none for a template without visual tree.
ElementPtr instantiate_template(const std::shared_ptr<const xaml::FrameworkTemplate>& templ, const ElementPtr& host,
                                const xaml::Value& data_context);
// Undoes the triggers of the data or items-panel template instantiated
// under the host last: its values on the host go with it.
void undo_instance_triggers(const ElementPtr& host);
// Shows the presenter's content: unchanged content element, nothing, the
// content template's instance, or a text element.
void apply_content_presenter(const ElementPtr& presenter);

}  // namespace apply

namespace styling {

// The control-template and presenter steps of applying, which the styling
// hooks install as `apply::apply_template` and `apply::apply_presenter`.
void apply_template(const xaml::ElementPtr& element);
void apply_presenter(const xaml::ElementPtr& element);

}  // namespace styling
