/*
 * Builds the properties window's view for tests and reads it back: tab pages and tab selection go
 * through properties_window, texts_under gathers shown strings, write_user_dictionary puts a
 * dictionary file into the data folder, and is_visible checks ancestors. build_properties_view
 * comes first; its root and tabs feed the other helpers.
 */
#include "app/properties/properties_view_support.h"

#include <gtest/gtest.h>

#include "app/presentation/app_types.h"
#include "app/properties/properties_view.h"
#include "base/files.h"
#include "base/paths.h"
#include "settings/store.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace tests {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

PropertiesViewBuild build_properties_view(LookFixture& look) {
    PropertiesViewBuild build;
    build.root = look.adopt(Element::create(*types::find_type("Tallowin.PropertiesWindow")));
    const bool locked = zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; });
    Element::set_property_by_name(build.root, "IsLocked", Value::boolean(locked));
    // Clears diagnostics left by earlier work, so the ones taken after applying the markup belong
    // only to this view.
    apply::take_diagnostics();
    build.connector = std::make_shared<RecordingConnector>();
    Element::apply_markup(build.root, app_types::load_view("PropertiesWindow.xaml"), build.connector);
    build.diagnostics = apply::take_diagnostics();
    build.tabs = properties_window::tab_control(build.root);
    return build;
}

std::vector<ElementPtr> tab_pages(const ElementPtr& tabs) { return properties_window::tab_pages(tabs); }

void select_tab(const ElementPtr& tabs, int index) { properties_window::select_tab(tabs, index); }

namespace {

// A single underscore is dropped and a doubled one becomes one underscore: "_Lock __x" gives "Lock
// _x".
std::string without_access_marks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            if (i + 1 < text.size() && text[i + 1] == '_') out += '_', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> texts_under(const ElementPtr& element) {
    std::vector<std::string> out;
    Element::visit_subtree(element, [&](const ElementPtr& e) {
        // A name counts only where the element's type has it as a property; values that hold no
        // string are skipped.
        for (const std::string_view property : {"Text", "Content", "Header"}) {
            const std::optional<xaml::Member> member = types::find_member(e->type_id(), property);
            if (!member || !member->is_property()) continue;
            const Value v = Element::get_value(e, member->property);
            if (v.as_string()) out.push_back(without_access_marks(std::string(*v.as_string())));
        }
    });
    return out;
}

std::string write_user_dictionary(std::string_view folder, std::string_view name, std::string_view entries) {
    const std::string place = paths::join(paths::data_folder(), folder);
    // An empty path tells the caller that the folder or the file could not be made.
    if (!files::create_folders(place).ok()) return {};
    const std::string file = paths::join(place, std::string(name) + ".xaml");
    const std::string text =
        "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
        "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" xmlns:s=\"clr-namespace:System;assembly=mscorlib\">" +
        std::string(entries) + "</ResourceDictionary>";
    return files::write_all_flushed(file, text).ok() ? file : std::string();
}

bool is_visible(const ElementPtr& element) {
    // Climbs by the visual parent, or by the logical parent where there is none; any element whose
    // Visibility member is not 0 (Visible) makes the answer false.
    for (ElementPtr e = element; e; e = Element::parent(e) ? Element::parent(e) : Element::logical_parent(e))
        if (value_of(e, "Visibility").enum_member(xaml::EnumType::Visibility) != 0) return false;
    return true;
}

}  // namespace tests
