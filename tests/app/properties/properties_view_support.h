#pragma once
// The properties window's view built on a test's thread the way the window
// builds it: a window of the program's type "Tallowin.PropertiesWindow",
// IsLocked from the settings, the view applied with a recording connector.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/presentation/look_fixture.h"

namespace tests {

struct PropertiesViewBuild {
    xaml::ElementPtr root;
    xaml::ElementPtr tabs;
    std::vector<xaml::Diagnostic> diagnostics;
    std::shared_ptr<RecordingConnector> connector;
};

PropertiesViewBuild build_properties_view(LookFixture& look);

std::vector<xaml::ElementPtr> tab_pages(const xaml::ElementPtr& tabs);
void select_tab(const xaml::ElementPtr& tabs, int index);

// Every text under the element that is shown (TextBlock and AccessText
// texts, string contents and headers), access-key underscores removed.
std::vector<std::string> texts_under(const xaml::ElementPtr& element);

// Writes the user's own dictionary "<name>.xaml" into the data folder's
// "Themes" or "Languages" (made when missing): a ResourceDictionary holding
// the entries (markup with the x: and s: prefixes). Its path; empty when it
// could not be written.
std::string write_user_dictionary(std::string_view folder, std::string_view name, std::string_view entries);

// A value's text, or "<not text>" when it holds no string.
inline std::string text_of(const xaml::Value& value) {
    const std::string* text = value.as_string();
    return text ? *text : std::string("<not text>");
}

// Whether the element and all its ancestors are Visible.
bool is_visible(const xaml::ElementPtr& element);

}  // namespace tests
