#pragma once
// What the toolbar tests share: the taskbar tests' bar with the program's
// Toolbar control in the Quick Launch place, a folder of shortcuts, and the
// shell menu of an item replaced by a recorder unless a test wants the
// shell's own.

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "../taskbar/taskbar_test_support.h"
#include "app/toolbars/quick_launch.h"
#include "app/toolbars/shortcuts.h"
#include "app/toolbars/toolbar.h"
#include "app/toolbars/toolbar_controls.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace toolbar_tests {

// The fixture view with the program's toolbar in place of its stand-in.
inline std::string view_with_toolbar() {
    return taskbar_tests::fixture_with({
        // Buttons need a size to be dragged.
        {"<Window.Resources>",
         R"(<Window.Resources>
        <Style x:Key="ToolbarIcon" TargetType="Image"><Setter Property="Width" Value="16"/><Setter Property="Height" Value="16"/></Style>)"},
        {R"(<StackPanel x:Name="QuickLaunchToolbar" DockPanel.Dock="Left" Visibility="Collapsed"/>)",
         R"(<controls:Toolbar x:Name="QuickLaunchToolbar" DockPanel.Dock="Left" Visibility="Collapsed"
                              Path="{Binding Source={x:Static utilities:Settings.Instance}, Path=QuickLaunchPath, UpdateSourceTrigger=PropertyChanged}"
                              Host="{Binding RelativeSource={RelativeSource FindAncestor, AncestorType=Window}}"/>)"},
    });
}

// A shortcut to a program, with arguments and a working folder when given.
inline std::string write_link(const std::string& folder, const std::string& stem, const std::string& target,
                              const std::string& arguments = {}, const std::string& directory = {}) {
    const auto made = shortcuts::create(folder, stem, 1, [&](IShellLinkW* link) -> long {
        HRESULT hr = link->SetPath(tlx::to_wide(target).c_str());
        if (SUCCEEDED(hr) && !arguments.empty()) hr = link->SetArguments(tlx::to_wide(arguments).c_str());
        if (SUCCEEDED(hr) && !directory.empty()) hr = link->SetWorkingDirectory(tlx::to_wide(directory).c_str());
        return hr;
    });
    EXPECT_TRUE(made) << shortcuts::describe(made.code);
    return made.path;
}

inline bool exists(const std::string& path) {
    return GetFileAttributesW(tlx::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What the recorder saw of one item invocation.
struct Invocation {
    std::string item;
    bool show_menu = false;
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    std::function<bool(const std::string&)> handler;
};

class ToolbarTest : public taskbar_tests::BarTest {
protected:
    void SetUp() override {
        // As start-up does: OLE on the UI thread before any control.
        ole_ = SUCCEEDED(OleInitialize(nullptr));
        BarTest::SetUp();
        toolbar_controls::register_all();
        toolbar::System system;
        system.open_folder = [this](const std::string& folder) {
            opened.push_back(folder);
            return true;
        };
        system.show_item_menu = [this](const std::shared_ptr<ShellFolder>&, const std::shared_ptr<ShellItem>& item,
                                       bool show_menu, const std::vector<std::pair<std::string, std::uint32_t>>& entries,
                                       const std::function<bool(const std::string&)>& handler) {
            invocations.push_back({item->path(), show_menu, entries, handler});
        };
        toolbar::set_system_for_thread(std::move(system));
    }

    void TearDown() override {
        BarTest::TearDown();
        toolbar::set_system_for_thread({});
        toolbar::prune_item_cache();
        if (ole_) OleUninitialize();
    }

    std::string view_text() override { return view_with_toolbar(); }

    // Quick Launch shown from `folder`.
    std::shared_ptr<taskbar::Taskbar> open_with(const std::string& folder) {
        edit([&](auto& e) {
            e.set_quick_launch_path(folder);
            e.set_show_quick_launch(true);
        });
        auto bar = open();
        if (bar) {
            settle(bar);
            EXPECT_TRUE(wait_for_listing(bar)) << "the toolbar's folder listed";
        }
        return bar;
    }

    // Waits (pumping) until the toolbar's folder has been listed, then lays
    // the bar out. The guard is ten minutes: Wine reads a shortcut's names
    // in about 6 ms, so a folder of thousands takes half a minute on a quiet
    // machine, and several times that on a busy one.
    static bool wait_for_listing(const std::shared_ptr<taskbar::Taskbar>& bar) {
        const bool listed = tests::pump_until(
            [&] {
                const auto state = xaml::Element::attachment<toolbar::ToolbarState>(toolbar_of(bar));
                return !state || !state->folder || !state->folder->listing();
            },
            600'000);
        settle(bar);
        return listed;
    }

    static xaml::ElementPtr toolbar_of(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return xaml::Element::lookup_name(bar->root(), "QuickLaunchToolbar");
    }
    static xaml::ElementPtr items_control(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return xaml::Element::lookup_name(toolbar_of(bar), "ToolbarItems");
    }
    // The ToolbarButton elements shown, in order.
    static std::vector<xaml::ElementPtr> buttons(const std::shared_ptr<taskbar::Taskbar>& bar) {
        std::vector<xaml::ElementPtr> out;
        const auto control = items_control(bar);
        if (!control) return out;
        xaml::Element::visit_subtree(control, [&](const xaml::ElementPtr& e) {
            if (types::type_name(e->type_id()) == "Tallowin.Controls.ToolbarButton") out.push_back(e);
        });
        return out;
    }
    // The paths of the buttons' items, in order.
    static std::vector<std::string> shown_paths(const std::shared_ptr<taskbar::Taskbar>& bar) {
        std::vector<std::string> out;
        for (const auto& button : buttons(bar)) {
            const auto item = toolbar::shell_item_of_value(
                xaml::Element::get_value(button, xaml::PropertyIds::get().framework_element_data_context));
            out.push_back(item ? item->path() : std::string("?"));
        }
        return out;
    }
    // Waits (pumping) until the bar shows `count` buttons.
    static bool wait_for_buttons(const std::shared_ptr<taskbar::Taskbar>& bar, std::size_t count) {
        return tests::wait_until(
            [&] {
                settle(bar);
                return buttons(bar).size() == count;
            },
            20000);
    }

    static std::vector<std::string> order() {
        return zq_settings::with([](const zq_settings::Settings& s) { return s.quick_launch_order; });
    }

    // A folder of shortcuts a.lnk, b.lnk, c.lnk (to the args probe).
    std::vector<std::string> three_shortcuts() {
        std::vector<std::string> links;
        for (const char* stem : {"a", "b", "c"}) links.push_back(write_link(dir.path(), stem, probe()));
        return links;
    }
    static std::string probe() { return paths::join(tests::test_program_folder(), "args_probe.exe"); }

    tests::TempDir dir;
    std::vector<std::string> opened;
    std::vector<Invocation> invocations;

private:
    bool ole_ = false;
};

// OLE on the test's thread while it lives.
class OleScope {
public:
    OleScope() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleScope() {
        if (ok_) OleUninitialize();
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

private:
    bool ok_;
};

}  // namespace toolbar_tests
