/*
 * Reads a menu's entries and headers from its element tree, then checks how those entries are laid
 * out once the menu is open in a window. menu_entries takes the ItemsControl.Items array in order.
 * menu_headers maps each entry to its header string, using a "<separator>" marker for separators.
 * expect_entries_shown uses those strings twice: as trace labels, and as the exact text it looks
 * for among the drawn text elements of each entry. Every check relies on
 * host::element_screen_rect, so the entries must already be shown in a window before it is called.
 */
#include "shown_menu.h"

#include <gtest/gtest.h>

#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/presentation.h"

namespace tests {

namespace {

using xaml::Element;
using xaml::ElementPtr;

// Converts the type name to std::string so it can be compared directly with string literals.
std::string type_of(const ElementPtr& e) { return std::string(types::type_name(e->type_id())); }

}  // namespace

std::vector<ElementPtr> menu_entries(const ElementPtr& menu) {
    std::vector<ElementPtr> out;
    // When Items holds no array, for example when no items are set, the list is skipped and the
    // result is empty.
    const xaml::Value items = Element::get_value(menu, xaml::PropertyIds::get().items_control_items);
    if (const auto* list = items.as_array())
        for (const xaml::Value& v : *list) out.push_back(v.as_element());
    return out;
}

std::vector<std::string> menu_headers(const std::vector<ElementPtr>& entries) {
    std::vector<std::string> out;
    for (const ElementPtr& entry : entries) {
        // The type name must match exactly. An element of a type derived from Separator is read
        // for a header like any other entry.
        if (type_of(entry) == "Separator") {
            out.emplace_back("<separator>");
            continue;
        }
        const xaml::Value v = Element::get_value(entry, xaml::PropertyIds::get().headered_items_control_header);
        out.push_back(v.as_string() ? *v.as_string() : std::string("<none>"));
    }
    return out;
}

void expect_entries_shown(const std::vector<ElementPtr>& entries, const RECT& window) {
    const auto& ids = xaml::PropertyIds::get();
    const std::vector<std::string> headers = menu_headers(entries);
    // The running lower bound starts at the window's top, so the first entry only has to lie
    // inside the window. After an entry whose bottom is 40, the next entry's top must be 40 or
    // more.
    LONG below_previous = window.top;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Every failure from this iteration is labelled with the entry's header, which makes it
        // clear which row broke.
        SCOPED_TRACE(headers[i]);
        const auto rect = host::element_screen_rect(entries[i]);
        // ASSERT_TRUE returns from the whole function, so the entries after one that is not shown
        // go unchecked.
        ASSERT_TRUE(rect) << "not shown in a window";
        EXPECT_GE(rect->left, window.left);
        EXPECT_LE(rect->right, window.right);
        // Entries may touch but must not overlap or go upward: top to bottom, in Items order.
        EXPECT_GE(rect->top, below_previous);
        EXPECT_LE(rect->bottom, window.bottom);
        below_previous = rect->bottom;
        // A separator only has to be taller than zero. The 16-pixel minimum and the drawn-text
        // check apply only to text rows.
        if (headers[i] == "<separator>") {
            EXPECT_GT(rect->bottom, rect->top);
            continue;
        }
        // A text row is at least 16 pixels tall: for example, top 100 and bottom 116 passes, but
        // bottom 115 fails.
        EXPECT_GE(rect->bottom - rect->top, 16);
        bool drawn = false;
        // Any AccessText or TextBlock anywhere under the entry counts. Its text must equal the
        // header exactly, access-key underscores included, and it must have a screen rect with
        // positive width.
        Element::visit_subtree(entries[i], [&](const ElementPtr& e) {
            const std::string type = type_of(e);
            if (type != "AccessText" && type != "TextBlock") return;
            const xaml::Value text =
                Element::get_value(e, type == "AccessText" ? ids.access_text_text : ids.text_block_text);
            const auto shown = host::element_screen_rect(e);
            if (text.as_string() && *text.as_string() == headers[i] && shown && shown->right > shown->left)
                drawn = true;
        });
        EXPECT_TRUE(drawn) << "no drawn text shows the header";
    }
}

}  // namespace tests
