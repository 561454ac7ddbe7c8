#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tasks/task_items.h"
#include "shell/settings_scope.h"
#include "shell/ui_thread.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "task_test_support.h"
#include "xaml/styling/property_bag.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"

namespace {

using Grouping = zq_settings::TaskButtonGroupingOption;

// Four programs of their own names: alpha with three windows, beta and
// delta with two, gamma with one. Started once for the suite; every test
// lists the windows it needs in the order it needs.
class TaskItems : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        programs_ = new tests::HelperPrograms;
        alpha_ = new tests::Program(tests::start_program(programs_->copy("alpha"), 3));
        beta_ = new tests::Program(tests::start_program(programs_->copy("beta"), 2));
        gamma_ = new tests::Program(tests::start_program(programs_->copy("gamma"), 1));
        delta_ = new tests::Program(tests::start_program(programs_->copy("delta"), 2));
        names_ = new std::map<HWND, std::string>;
        for (const auto& [program, letter] : {std::pair{alpha_, "A"}, {beta_, "B"}, {gamma_, "C"}, {delta_, "D"}})
            for (std::size_t i = 0; i < program->windows.size(); ++i)
                (*names_)[program->windows[i]] = letter + std::to_string(i + 1);
    }
    static void TearDownTestSuite() {
        for (tests::Program* program : {alpha_, beta_, gamma_, delta_}) delete program;
        delete programs_;
        delete names_;
    }
    void SetUp() override {
        for (const tests::Program* program : {alpha_, beta_, gamma_, delta_})
            ASSERT_TRUE(program->helper && !program->windows.empty()) << "a helper did not start";
    }

    static HWND A(int n) { return (*alpha_)[n - 1]; }
    static HWND B(int n) { return (*beta_)[n - 1]; }
    static HWND C(int n) { return (*gamma_)[n - 1]; }
    static HWND D(int n) { return (*delta_)[n - 1]; }
    static const std::string& alpha_path() { return alpha_->path; }

    // "A1" for a window, "A(A1,A2)" for a group of them.
    static std::vector<std::string> describe(const TaskListItems& list) {
        std::vector<std::string> out;
        for (const TaskListEntry& entry : list.entries()) {
            if (!entry.is_group()) {
                out.push_back((*names_)[entry.window->handle()]);
                continue;
            }
            std::string text;
            for (const ApplicationWindowPtr& member : entry.group->windows())
                text += (text.empty() ? "" : ",") + (*names_)[member->handle()];
            out.push_back(text.substr(0, 1) + "(" + text + ")");
        }
        return out;
    }

    // A list over a service that lists the windows in this order, updated once.
    static std::shared_ptr<TaskListItems> list_of(const std::vector<HWND>& order) {
        auto list = TaskListItems::create(tests::service_listing(order));
        shell_bridge::update_task_items(*list);
        return list;
    }

    // A room that holds exactly `buttons` buttons, whatever they show.
    static ButtonRoom room_for(double buttons) { return ButtonRoom{buttons, 1, 1, true}; }

private:
    static inline tests::HelperPrograms* programs_ = nullptr;
    static inline tests::Program* alpha_ = nullptr;
    static inline tests::Program* beta_ = nullptr;
    static inline tests::Program* gamma_ = nullptr;
    static inline tests::Program* delta_ = nullptr;
    static inline std::map<HWND, std::string>* names_ = nullptr;
};

using Strings = std::vector<std::string>;

// Records what a binding source raises.
struct Raised {
    std::shared_ptr<Strings> names = std::make_shared<Strings>();
    xaml::SourceCallback callback() const {
        return [names = names](std::string_view name) { names->emplace_back(name); };
    }
    Strings take() const { return std::exchange(*names, {}); }
};

TEST_F(TaskItems, AlwaysGroupingPlacesEachGroupAtItsFirstWindow) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({A(1), B(1), A(2), C(1), B(2), A(3)});
        EXPECT_EQ(describe(*list), (Strings{"A(A1,A2,A3)", "B(B1,B2)", "C1"}));
        const std::vector<TaskListEntry> entries = list->entries();
        EXPECT_EQ(entries[0].group->get("Title")->to_text(), "3 alpha");
        EXPECT_EQ(entries[1].group->get("Title")->to_text(), "2 beta");
        EXPECT_EQ(entries[0].group->get("WindowCount")->as_int(), 3);
        // A program with one window never gets a group button.
        EXPECT_EQ(describe(*list_of({C(1), D(1)})), (Strings{"C1", "D1"}));
    });
}

TEST_F(TaskItems, WhenFullGroupsTheLargestProgramsUntilTheButtonsFit) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::WhenFull);
        auto list = list_of({A(1), B(1), A(2), C(1), B(2), A(3)});
        // Before the layout measured the room nothing is grouped.
        EXPECT_EQ(describe(*list), (Strings{"A1", "B1", "A2", "C1", "B2", "A3"}));
        list->set_room(room_for(4));
        EXPECT_EQ(describe(*list), (Strings{"A(A1,A2,A3)", "B1", "C1", "B2"}));
        list->set_room(room_for(3));
        EXPECT_EQ(describe(*list), (Strings{"A(A1,A2,A3)", "B(B1,B2)", "C1"}));
        list->set_room(room_for(1));  // nothing more to group
        EXPECT_EQ(describe(*list), (Strings{"A(A1,A2,A3)", "B(B1,B2)", "C1"}));
        list->set_room(ButtonRoom::unlimited());
        EXPECT_EQ(describe(*list), (Strings{"A1", "B1", "A2", "C1", "B2", "A3"}));

        // Equal counts: the program whose window comes first is grouped.
        auto tie = list_of({D(1), B(1), D(2), B(2), C(1)});
        tie->set_room(room_for(4));
        EXPECT_EQ(describe(*tie), (Strings{"D(D1,D2)", "B1", "B2", "C1"}));

        // The same room again runs no update.
        const std::uint64_t updates = tie->update_count();
        tie->set_room(room_for(4));
        EXPECT_EQ(tie->update_count(), updates);
    });
}

// The room counts icon-only buttons at their own width. Grouping an
// icon-only program changes how many of them there are, and so the number of
// buttons that fit; what the layout measures next must not undo the
// grouping it caused.
TEST_F(TaskItems, WhenFullWithIconOnlyProgramsSettlesAtOnce) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::WhenFull);
        tests::set_icon_only_programs({tests::key_of(alpha_path())});
        auto list = list_of({A(1), B(1), A(2), C(1), B(2), A(3), D(1), D(2)});
        EXPECT_EQ(list->icon_only_count(), 3u);
        // Icon-only buttons 40 wide, text buttons at least 20, in 200: with
        // three icon-only buttons 7 fit, with one 9.
        const ButtonRoom room{200, 40, 20, false};
        EXPECT_EQ(room.capacity(3), 7u);
        EXPECT_EQ(room.capacity(1), 9u);
        int notified = 0;
        list->subscribe([&] { ++notified; });
        // Layout passes as they follow one another: each one after the
        // change the previous one caused.
        for (int pass = 0; pass < 4; ++pass) list->set_room(room);
        // Updates for other reasons (a title, an activation) find the same.
        for (int update = 0; update < 3; ++update) shell_bridge::update_task_items(*list);
        EXPECT_EQ(describe(*list), (Strings{"A(A1,A2,A3)", "B1", "C1", "B2", "D1", "D2"}));
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(list->icon_only_count(), 1u);
        EXPECT_LE(list->entry_count(), list->capacity());
    });
}

TEST_F(TaskItems, GroupsKeepTheirIdWhileMembersComeAndGo) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({A(1), C(1), A(2), A(3)});
        const std::shared_ptr<TaskButtonItem> group = list->entries()[0].group;
        ASSERT_TRUE(group);
        Raised raised;
        group->subscribe(raised.callback());
        int notified = 0;
        list->subscribe([&] { ++notified; });

        // The last member closes: the buttons stay where they were.
        list->service()->remove_window(A(3));
        EXPECT_EQ(describe(*list), (Strings{"A(A1,A2)", "C1"}));
        EXPECT_EQ(notified, 0);
        EXPECT_EQ(raised.take(), (Strings{"Title", "Icon", "State", "Handle"}));
        EXPECT_EQ(group->get("Title")->to_text(), "2 alpha");

        // One window is no group: the group goes.
        list->service()->remove_window(A(1));
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(describe(*list), (Strings{"C1", "A2"}));
        EXPECT_TRUE(group->detached());
    });
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({A(1), C(1), A(2), A(3)});
        const std::shared_ptr<TaskButtonItem> group = list->entries()[0].group;
        const GroupId id = group->group_id();
        int notified = 0;
        list->subscribe([&] { ++notified; });
        // The first member closes: the group moves to its next window, behind C1.
        list->service()->remove_window(A(1));
        EXPECT_EQ(describe(*list), (Strings{"C1", "A(A2,A3)"}));
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(list->entries()[1].group, group);
        EXPECT_EQ(group->group_id(), id);
    });
}

// At the debug level the list logs its buttons when their sequence or a
// group's size changed, and only then (a test of the real program waits for
// its groups by these lines).
TEST_F(TaskItems, TheLogTellsTheButtonsWhenTheirSequenceOrAGroupsSizeChanged) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        tests::LogCapture log;
        const auto logged = [&] {
            Strings lines;
            for (const std::string& text : log.texts())
                if (text.starts_with("TaskList: ")) lines.push_back(text);
            log.clear();
            return lines;
        };
        const auto window = [](HWND w) {
            char text[40];
            std::snprintf(text, sizeof text, "window %#llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)));
            return std::string(text);
        };
        auto list = list_of({A(1), C(1), A(2), A(3)});
        EXPECT_EQ(logged(), (Strings{"TaskList: 2 buttons: group of 3, " + window(C(1))}));
        shell_bridge::update_task_items(*list);
        EXPECT_EQ(logged(), Strings{});
        // The same sequence with a smaller group.
        list->service()->remove_window(A(3));
        EXPECT_EQ(logged(), (Strings{"TaskList: 2 buttons: group of 2, " + window(C(1))}));
        list->service()->remove_window(A(1));
        EXPECT_EQ(logged(), (Strings{"TaskList: 2 buttons: " + window(C(1)) + ", " + window(A(2))}));
        list->service()->remove_window(A(2));
        EXPECT_EQ(logged(), (Strings{"TaskList: 1 button: " + window(C(1))}));
    });
}

TEST_F(TaskItems, GroupingOffRetiresEveryGroupAndANewGroupGetsANewId) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({A(1), B(1), A(2), B(2)});
        const xaml::Value value = list->items()[0];
        const std::shared_ptr<TaskButtonItem> group = shell_bridge::task_group_of(value);
        ASSERT_TRUE(group);
        const GroupId id = group->group_id();
        Raised raised;
        group->subscribe(raised.callback());

        tests::set_grouping(Grouping::Never);
        shell_bridge::update_task_items(*list);
        EXPECT_EQ(describe(*list), (Strings{"A1", "B1", "A2", "B2"}));
        EXPECT_EQ(shell_bridge::task_group_of(value), nullptr);
        EXPECT_TRUE(group->detached());
        EXPECT_EQ(group->subscriber_count(), 0u);
        // A retired group hears nothing of its old members.
        list->service()->find_window(A(1))->raise_property_changed(window_property::title);
        EXPECT_TRUE(raised.take().empty());

        tests::set_grouping(Grouping::Always);
        shell_bridge::update_task_items(*list);
        EXPECT_GT(list->entries()[0].group->group_id(), id);
    });
}

TEST_F(TaskItems, OneItemAndOneValuePerWindowRecord) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({A(1), A(2), C(1), D(1)});
        const xaml::ValueList first = list->items();
        const xaml::ValueList second = list->items();
        ASSERT_EQ(first.size(), 3u);
        for (std::size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(xaml::Value::equals(first[i], second[i])) << i;

        // Another list of the thread shares the window's value.
        auto other = TaskListItems::create(list->service());
        shell_bridge::update_task_items(*other);
        EXPECT_TRUE(xaml::Value::equals(other->items()[1], first[1]));

        // A new record for the same handle gets a new item.
        const std::shared_ptr<TasksService> service = list->service();
        service->remove_window(C(1));
        EXPECT_EQ(shell_bridge::find_window_item(*ApplicationWindow::create({}, C(1))), nullptr);
        service->add_window(C(1), ApplicationWindowState::Inactive, false);
        const xaml::Value renewed = list->items()[1];
        EXPECT_FALSE(xaml::Value::equals(renewed, first[1]));
        EXPECT_EQ(shell_bridge::window_handle_of(renewed), service->find_window(C(1)));

        // A window that leaves the service leaves the thread's items at the
        // next update of any list.
        const std::size_t before = shell_bridge::window_item_count();
        service->remove_window(D(1));
        EXPECT_EQ(shell_bridge::window_item_count(), before - 1);
    });
}

TEST_F(TaskItems, AFirstUpdateWithoutWindowsTellsNobody) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        auto list = TaskListItems::create(TasksService::create());
        int notified = 0;
        list->subscribe([&] { ++notified; });
        shell_bridge::update_task_items(*list);
        EXPECT_EQ(notified, 0);
        EXPECT_EQ(list->update_count(), 1u);
        list->service()->add_window(C(1), ApplicationWindowState::Inactive, false);
        EXPECT_EQ(notified, 1);
        // A change that leaves the buttons as they are tells nobody.
        list->service()->raise_windows_changed();
        EXPECT_EQ(notified, 1);
    });
}

// Changes announced while the list updates (the service announces the first
// evaluation of a window's task state; a subscriber closes a window) are
// taken after the update, so that no update publishes what an update inside
// it already changed.
TEST_F(TaskItems, ChangesDuringAnUpdateAreTakenAfterIt) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        auto service = tests::service_listing({A(1), B(1), C(1)});  // their task state not evaluated yet
        auto list = TaskListItems::create(service);
        int notified = 0;
        list->subscribe([&] {
            if (++notified == 1) service->remove_window(B(1));
        });
        shell_bridge::update_task_items(*list);
        EXPECT_EQ(describe(*list), (Strings{"A1", "C1"}));
        EXPECT_EQ(notified, 2);
    });
}

TEST_F(TaskItems, GroupPropertiesFollowTheirMembers) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({B(1), B(2)});
        const std::shared_ptr<TaskButtonItem> group = list->entries()[0].group;
        const ApplicationWindowPtr first = list->service()->find_window(B(1));
        const ApplicationWindowPtr second = list->service()->find_window(B(2));
        Raised raised;
        group->subscribe(raised.callback());
        const auto handle_of = [](HWND h) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(h)); };

        EXPECT_EQ(group->get("State")->as_int(), 1);
        EXPECT_EQ(group->get("Handle")->as_int(), handle_of(B(1)));
        second->set_state(ApplicationWindowState::Active);
        second->raise_property_changed(window_property::state);
        EXPECT_EQ(raised.take(), (Strings{"State", "Handle"}));
        EXPECT_EQ(group->get("State")->as_int(), 0);
        EXPECT_EQ(group->get("Handle")->as_int(), handle_of(B(2)));
        second->set_state(ApplicationWindowState::Inactive);
        first->set_state(ApplicationWindowState::Flashing);
        EXPECT_EQ(group->get("State")->as_int(), 3);
        EXPECT_EQ(group->get("Handle")->as_int(), handle_of(B(1)));

        // Progress, badges and monitors of members are no group's business.
        for (std::string_view name : {window_property::progress_value, window_property::progress_state,
                                      window_property::overlay_icon, window_property::monitor,
                                      window_property::show_in_taskbar})
            first->raise_property_changed(name);
        EXPECT_TRUE(raised.take().empty());
        first->raise_property_changed(window_property::title);
        first->raise_property_changed(window_property::icon);
        EXPECT_EQ(raised.take(), (Strings{"Title", "Icon"}));

        EXPECT_TRUE(group->get("IsGroup")->is_true());
        EXPECT_EQ(group->get("ProgressValue")->as_int(), 0);
        EXPECT_TRUE(group->get("OverlayIcon")->is_null());
        for (const char* missing : {"IsUWP", "HMonitor", "WinFileName", "AppUserModelID", "Nonsense"})
            EXPECT_FALSE(group->get(missing)) << missing;

        // The window item gives the window's own facts, and nothing of a group.
        const xaml::Value window_value = shell_bridge::window_item(first);
        const auto item = window_value.downcast_object_dyn<xaml::BindingSource>();
        EXPECT_EQ(item->get("Title")->to_text(), "w1");
        EXPECT_EQ(item->get("State")->as_int(), 3);
        EXPECT_EQ(item->get("Handle")->as_int(), handle_of(B(1)));
        EXPECT_FALSE(item->get("IsUWP")->is_true());
        EXPECT_TRUE(item->get("ShowInTaskbar")->is_true());
        EXPECT_EQ(item->get("WinFileName")->to_text(), first->process_path());
        EXPECT_NE(item->get("HMonitor")->as_int(), 0);
        for (const char* missing : {"IsGroup", "GroupId", "WindowCount"}) EXPECT_FALSE(item->get(missing)) << missing;
    });
}

TEST_F(TaskItems, DataContextsLeadToTheirWindowOrGroup) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        tests::set_grouping(Grouping::Always);
        auto list = list_of({A(1), A(2), C(1)});
        const xaml::ValueList items = list->items();
        const std::shared_ptr<TaskButtonItem> group = list->entries()[0].group;
        const ApplicationWindowPtr window = list->service()->find_window(C(1));

        EXPECT_EQ(shell_bridge::task_group_of(items[0]), group);
        EXPECT_EQ(shell_bridge::window_handle_of(items[0]), nullptr);  // even though "Handle" answers
        EXPECT_EQ(shell_bridge::window_handle_of(items[1]), window);
        EXPECT_EQ(shell_bridge::task_group_of(items[1]), nullptr);

        // Any binding source is read by name: numbers as integers or doubles.
        const auto bag = [](const char* name, xaml::Value value) {
            auto source = xaml::PropertyBag::create();
            source->set(name, std::move(value));
            return xaml::Value::from_binding_source(source);
        };
        const double id = static_cast<double>(group->group_id());
        EXPECT_EQ(shell_bridge::task_group_of(bag("GroupId", xaml::Value::number(id + 0.75))), group);
        EXPECT_EQ(shell_bridge::task_group_of(bag("GroupId", xaml::Value::number(-1))), nullptr);
        EXPECT_EQ(shell_bridge::task_group_of(bag("GroupId", xaml::Value::number(std::nan("")))), nullptr);
        EXPECT_EQ(shell_bridge::task_group_of(bag("GroupId", xaml::Value::number(1e30))), nullptr);
        EXPECT_EQ(shell_bridge::task_group_of(bag("GroupId", xaml::Value::string("1"))), nullptr);
        const double handle = static_cast<double>(reinterpret_cast<std::intptr_t>(C(1)));
        EXPECT_EQ(shell_bridge::window_handle_of(bag("Handle", xaml::Value::number(handle))), window);
        EXPECT_EQ(shell_bridge::window_handle_of(bag("Handle", xaml::Value::number(1e300))), nullptr);
        EXPECT_EQ(shell_bridge::window_handle_of(bag("Other", xaml::Value::int32(1))), nullptr);
        EXPECT_EQ(shell_bridge::window_handle_of(xaml::Value::int32(1)), nullptr);
        EXPECT_EQ(shell_bridge::task_group_of(xaml::Value::null()), nullptr);
    });
}

TEST(TaskIcons, AnIconValueIsMadeOncePerIconRecord) {
    const auto bitmap = [](std::uint8_t shade) {
        icons::IconBitmap icon;
        icon.width = icon.height = 2;
        icon.length = 16;
        icon.pixels = std::make_shared<const std::vector<std::uint8_t>>(16, shade);
        return icon;
    };
    shell_bridge::IconCache cache;
    const icons::IconBitmap first = bitmap(10);
    const xaml::Value value = shell_bridge::icon_value(cache, first);
    ASSERT_TRUE(value.as_image_source());
    const auto* pixels = std::get_if<xaml::PixelImage>(&value.as_image_source()->data);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 2u);
    EXPECT_EQ(pixels->dpi, 96);
    EXPECT_EQ(pixels->bgra, first.pixels);
    EXPECT_EQ(shell_bridge::icon_value(cache, first).shared_image_source(), value.shared_image_source());
    // Equal pixels of another record make a new image.
    const xaml::Value second = shell_bridge::icon_value(cache, bitmap(10));
    EXPECT_NE(second.shared_image_source(), value.shared_image_source());
    EXPECT_TRUE(shell_bridge::icon_value(cache, std::nullopt).is_null());
    EXPECT_FALSE(cache.pixels);
}

TEST_F(TaskItems, IconSizeFollowsTheScaleAndTheTheme) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        auto service = TasksService::create();
        const auto set_scale = [](double scale) {
            zq_settings::SettingsEdit edit;
            edit.set_taskbar_scale(scale);
            zq_settings::update(std::move(edit));
        };
        set_scale(1.0);
        shell_bridge::apply_icon_size(*service);
        EXPECT_EQ(service->icon_size_index(), 1);
        set_scale(1.5);
        shell_bridge::apply_icon_size(*service);
        EXPECT_EQ(service->icon_size_index(), 0);
        set_scale(1.0);
        xaml::ResourceDictionary::insert(resources::application_resources(), xaml::ResourceKey::from_name("UseLargeIcons"),
                                         xaml::Value::boolean(true));
        shell_bridge::apply_icon_size(*service);
        EXPECT_EQ(service->icon_size_index(), 0);
        xaml::ResourceDictionary::insert(resources::application_resources(), xaml::ResourceKey::from_name("UseLargeIcons"),
                                         xaml::Value::string("True"));
        shell_bridge::apply_icon_size(*service);
        EXPECT_EQ(service->icon_size_index(), 1);
    });
}

}  // namespace
