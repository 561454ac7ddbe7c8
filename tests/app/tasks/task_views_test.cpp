// The views of the task list and the task button: they load without a
// problem, every resource they name is defined by the look (English and the
// System theme) or by the view itself, and every handler they connect is
// one the code-behind answers.

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/presentation/app_types.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_list.h"
#include "base/files.h"
#include "base/paths.h"
#include "../presentation/look_fixture.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/types.h"

namespace {

using Connections = std::vector<tests::Connection>;

std::string view_text(const std::string& name) {
    const auto text = files::read_all(paths::join(TALLOWIX_SOURCE_DIR, "assets\\Views\\Controls\\" + name));
    EXPECT_TRUE(text) << name;
    return text ? *text : std::string();
}

// The keys a view names in DynamicResource and StaticResource references
// (not those given as {x:Static ...} or {x:Type ...}), and those it defines.
std::set<std::string> named_keys(const std::string& text) {
    std::set<std::string> keys;
    const std::regex reference(R"re(\{\s*(?:DynamicResource|StaticResource)\s+([^\s,{}]+)\s*\})re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1].str());
    return keys;
}
std::set<std::string> defined_keys(const std::string& text) {
    std::set<std::string> keys;
    const std::regex definition(R"re(x:Key="([^"]+)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), definition); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1].str());
    return keys;
}

struct ViewCase {
    const char* file;
    const char* type;
    Connections connections;
};

TEST(TaskViews, LoadCleanlyAndNameOnlyWhatExists) {
    tests::LookFixture look;
    const ViewCase cases[] = {
        {"TaskList.xaml",
         "Tallowin.Controls.TaskList",
         {{"", "Loaded", "TaskList_OnLoaded"},
          {"", "Unloaded", "TaskList_OnUnloaded"},
          {"", "SizeChanged", "TaskList_OnSizeChanged"},
          {"TasksScrollViewer", "PreviewMouseWheel", "TasksScrollViewer_PreviewMouseWheel"}}},
        {"TaskButton.xaml",
         "Tallowin.Controls.TaskButton",
         {{"", "Loaded", "TaskButton_OnLoaded"},
          {"", "Unloaded", "TaskButton_OnUnloaded"},
          {"AppButton", "Click", "AppButton_OnClick"},
          {"AppButton", "MouseUp", "AppButton_OnMouseUp"},
          {"AppButton", "MouseWheel", "AppButton_OnMouseWheel"},
          {"AppButton", "PreviewMouseDown", "AppButton_OnPreviewMouseDown"},
          {"AppButton", "ContextMenuOpening", "AppButton_OnContextMenuOpening"},
          {"AppButton", "DragEnter", "AppButton_OnDragEnter"},
          {"AppButton", "DragLeave", "AppButton_OnDragLeave"}}},
    };
    // Only the diagnostics of these views count, not those an earlier test
    // of the thread left (a floating start button's view, for one).
    (void)apply::take_diagnostics();
    for (const ViewCase& c : cases) {
        // The executable's copy, as the controls load it.
        const xaml::NodePtr view = app_types::load_view(std::string("Controls/") + c.file);
        ASSERT_TRUE(view) << c.file;
        const xaml::ElementPtr root = look.adopt(xaml::Element::create(types::required_type(c.type)));
        auto connector = std::make_shared<tests::RecordingConnector>();
        xaml::Element::apply_markup(root, view, connector);
        for (const xaml::Diagnostic& d : apply::take_diagnostics()) ADD_FAILURE() << c.file << ": " << d.display();
        EXPECT_EQ(connector->connections, c.connections) << c.file;

        const std::string text = view_text(c.file);
        const std::set<std::string> own = defined_keys(text);
        for (const std::string& key : named_keys(text))
            EXPECT_TRUE(own.count(key) || resources::find_resource(key)) << c.file << " names " << key;
    }
}

}  // namespace
