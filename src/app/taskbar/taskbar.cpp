// A taskbar's record: its making, its callbacks, its settings reactions and
// its teardown; the thread's taskbar list and the lookups through it.

#include "app/taskbar/taskbar.h"

#include <windows.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/start/start_menu_monitor.h"
#include "app/core/window_manager.h"
#include "app/presentation/app_types.h"
#include "app/presentation/dictionary.h"
#include "app/taskbar/later_controls.h"
#include "base/fatal.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "xaml/popup/placement.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/drop_target.h"

namespace taskbar {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using zq_settings::SettingId;

// Values of the Visibility enumeration, shared by set_element_visible and set_hidden_for_arrange.
constexpr std::uint8_t visibility_visible = 0;
constexpr std::uint8_t visibility_collapsed = 2;

// Per-thread state: the live bars, keyed by their root element and held weakly, and the
// environment, which is built on first use.
struct ThreadRecord {
    std::vector<std::pair<ElementPtr, std::weak_ptr<Taskbar>>> taskbars;
    Environment environment;
    bool environment_filled = false;
};

// Each thread has its own record, so bars and environments made on one thread are not seen from
// another.
ThreadRecord& thread_record() {
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

// The real implementations: the view from Taskbar.xaml, the steady clock, the Shift key, starting
// processes and shell execution.
Environment system_environment() {
    Environment e;
    e.view = [] { return app_types::load_view("Taskbar.xaml"); };
    e.now = [] { return std::chrono::steady_clock::now(); };
    // GetAsyncKeyState sets the high bit while the key is down, which makes the value negative.
    e.shift_down = [] { return GetAsyncKeyState(VK_SHIFT) < 0; };
    // Returns 0 on success or a Windows error code on failure, and a zero from GetLastError
    // becomes ERROR_GEN_FAILURE so that a failure never reads as success. The command line is
    // copied because CreateProcessW may write into that buffer. Both handles are closed at once,
    // so the caller keeps no handle to the child.
    e.start_process = [](const std::string& application, const std::wstring& command_line) -> std::uint32_t {
        std::wstring line = command_line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(tlx::to_wide(application).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process)) {
            const DWORD error = GetLastError();
            return error != 0 ? error : ERROR_GEN_FAILURE;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    };
    e.shell_execute = [](std::string_view file, std::string_view arguments) {
        return ShellHelper::shell_execute(file, arguments);
    };
    e.date_time_text = &current_date_time_text;
    return e;
}

// The bar's theme reload, as the appbar's messages ask for it.
class ThemeReloader final : public appbar::Dictionary {
public:
    // The dictionary is held weakly: once it is gone, apply_theme does nothing.
    explicit ThemeReloader(std::weak_ptr<dictionary::Dictionary> dictionary) : dictionary_(std::move(dictionary)) {}
    void apply_theme() override {
        if (const auto live = dictionary_.lock()) live->apply_theme();
    }

private:
    std::weak_ptr<dictionary::Dictionary> dictionary_;
};

// Every event attribute of the view runs the bar's handler of that name.
void run_view_handler(const std::shared_ptr<Taskbar>& taskbar, std::string_view handler, const ElementPtr&,
                      xaml::EventArgs& args) {
    taskbar->run_handler(handler, args);
}

// Returns nothing both when the element's type has no member of that name and when the member is
// not a property.
std::optional<xaml::PropertyId> property_of(const ElementPtr& element, std::string_view name) {
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property()) return std::nullopt;
    return member->property;
}

// Removes every entry whose root matches.
void remove_from_list(const ElementPtr& root) {
    auto& list = thread_record().taskbars;
    std::erase_if(list, [&](const auto& entry) { return entry.first == root; });
}

}  // namespace

// ---- environment ----

const Environment& environment() {
    // The environment is filled lazily on the first call on each thread, unless
    // set_environment_for_thread filled it already.
    ThreadRecord& record = thread_record();
    if (!record.environment_filled) {
        record.environment = system_environment();
        record.environment_filled = true;
    }
    return record.environment;
}

void set_environment_for_thread(Environment replacement) {
    // Fields left empty keep the system defaults, and only the fields given replace them. The
    // result counts for every later call on this thread.
    Environment e = system_environment();
    if (replacement.view) e.view = std::move(replacement.view);
    if (replacement.now) e.now = std::move(replacement.now);
    if (replacement.shift_down) e.shift_down = std::move(replacement.shift_down);
    if (replacement.start_process) e.start_process = std::move(replacement.start_process);
    if (replacement.shell_execute) e.shell_execute = std::move(replacement.shell_execute);
    if (replacement.date_time_text) e.date_time_text = std::move(replacement.date_time_text);
    ThreadRecord& record = thread_record();
    record.environment = std::move(e);
    record.environment_filled = true;
}

// ---- the data context ----

std::optional<Value> TaskbarContext::get(std::string_view name) {
    // Bindings can reach the notification area and, under either name, the tasks service. Any
    // other name is unknown.
    if (name == "NotificationArea") return Value::from_object(area_);
    if (name == "TasksService" || name == "Tasks") return Value::from_object(tasks_);
    return std::nullopt;
}

// ---- the thread's taskbars ----

std::vector<std::pair<ElementPtr, std::weak_ptr<Taskbar>>> taskbar_list() {
    // A copy is returned, so callers can iterate while bars are added or removed.
    return thread_record().taskbars;
}

// A bar is found through the element's Host property. That property must exist on the element's
// type, its value must be a root in this thread's list, and the bar must still be alive. Any miss
// gives nullptr.
std::shared_ptr<Taskbar> taskbar_host(const ElementPtr& element) {
    if (!element) return nullptr;
    const auto host = property_of(element, "Host");
    if (!host) return nullptr;
    const ElementPtr root = Element::get_value(element, *host).as_element();
    if (!root) return nullptr;
    for (const auto& [candidate, taskbar] : thread_record().taskbars)
        if (candidate == root) return taskbar.lock();
    return nullptr;
}

// A name that is not found is ignored.
void set_element_visible(const ElementPtr& root, std::string_view name, bool visible) {
    const ElementPtr element = Element::lookup_name(root, name);
    if (!element) return;
    Element::set_value(element, xaml::PropertyIds::get().ui_element_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::Visibility, visible ? visibility_visible
                                                                               : visibility_collapsed));
}

// ---- making a bar ----

std::shared_ptr<::Taskbar> open(const std::shared_ptr<AppServices>& services,
                                const std::shared_ptr<WindowManager>& window_manager, const screens::Screen& screen,
                                Edge edge, bool auto_hide) {
    // Gives nullptr when the bar's window could not be made.
    return Taskbar::create(services, window_manager, screen, edge, auto_hide);
}

// Only the root element is made here, and the program stops with a fatal error when its type is
// not registered. The Private tag keeps construction inside create.
Taskbar::Taskbar(Private, std::shared_ptr<AppServices> services, std::weak_ptr<WindowManager> window_manager,
                 std::shared_ptr<AppBarWindow> appbar)
    : appbar_(std::move(appbar)),
      services_(std::move(services)),
      window_manager_(std::move(window_manager)),
      theme_reloader_(std::make_shared<ThemeReloader>(services_->dictionaries)) {
    constexpr std::string_view type_name = "Tallowin.Taskbar";
    const auto type = types::find_type(type_name);
    if (!type) fatal::fatal_error(fmt::format("unknown type {}", type_name));
    root_ = Element::create(*type);
}

Taskbar::~Taskbar() = default;

std::shared_ptr<Taskbar> Taskbar::create(std::shared_ptr<AppServices> services,
                                         std::weak_ptr<WindowManager> window_manager, const screens::Screen& screen,
                                         Edge edge, bool auto_hide) {
    // build runs after make_shared because it needs weak_from_this, which works only once a
    // shared_ptr owns the object.
    std::weak_ptr<AppBarManager> manager = services->appbars;
    auto bar = AppBarWindow::create(manager, screen, edge, auto_hide ? AppBarMode::AutoHide : AppBarMode::Normal);
    auto taskbar = std::make_shared<Taskbar>(Private{}, std::move(services), std::move(window_manager), bar);
    taskbar->build(auto_hide);
    // A bar without a window is closed, which ends its subscriptions and removes it from the
    // thread's list, before nullptr is returned.
    if (!taskbar->host_if_any()) {
        taskbar->close();
        return nullptr;
    }
    return taskbar;
}

void Taskbar::build(bool auto_hide) {
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    // The bar is listed before the markup is applied, so taskbar_host can find it from the
    // controls that the markup and on_bar_control set up.
    thread_record().taskbars.emplace_back(root_, weak);
    // The notification area's controls find their bar as every control does.
    tray_host::set_finder([](const ElementPtr& element) -> std::shared_ptr<tray_host::Host> {
        return taskbar_host(element);
    });

    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    // The data context is set before the markup so that bindings to NotificationArea and Tasks
    // resolve.
    Element::set_value(root_, ids.framework_element_data_context, xaml::layer::local,
                       Value::from_binding_source(std::make_shared<TaskbarContext>(services_->tasks, services_->tray)));
    update_appbar_properties();

    // The handlers hold a weak pointer, so the view does not keep the bar alive.
    Element::apply_markup(root_, environment().view(),
                          std::make_shared<xaml::CodeBehindConnector<std::weak_ptr<Taskbar>>>(weak, &run_view_handler));

    // The controls that need their taskbar at once.
    Element::visit_subtree(root_, [this](const ElementPtr& element) { later::on_bar_control(element, *this); });
    if (const ElementPtr panel = Element::lookup_name(root_, "DesktopSwitcherPanel"))
        later::attach_desktop_switcher(panel, services_);

    update_maximized_appearance();
    update_row_height(false);
    // An auto-hide bar always allows transparency. Otherwise the theme decides.
    transparency_allowed_ = auto_hide || theme_allows_transparency();
    apply_flow_direction();
    const auto [quick_launch, desktop_button] = zq_settings::with(
        [](const zq_settings::Settings& s) { return std::pair(s.show_quick_launch, s.show_desktop_button); });
    set_element_visible(root_, "QuickLaunchToolbar", quick_launch);
    set_element_visible(root_, "ShowDesktopButtonTray", desktop_button);
    update_start_button_visibility();
    // The auto-hide slide moves the whole bar: the face the window draws
    // behind its content (the theme's Background and frame) goes with the
    // content, so that a hidden bar leaves only its strip on the screen.
    Element::set_value(root_, ids.ui_element_render_transform, xaml::layer::local,
                       Value::transform(std::make_shared<const xaml::Transform>(
                           xaml::Transform{xaml::TranslateTransform{0, 0}})));
    set_root_property("AutoHideElement", Value::from_element(root_));

    // When the window cannot be made, build stops here: handlers, blur and subscriptions are never
    // set, and create then closes the bar.
    if (!make_window()) return;
    wire_root_handlers();
    set_root_layout_rounding();
    update_blur_behind();
    update_appbar_properties();
    host::HostWindow::show_no_activate(host());

    // The flag starts at false, and the update after it computes the value from the current state.
    allow_auto_hide_ = false;
    update_allow_auto_hide();
    subscribe_all();
}

// The bar's items show their tooltips beside the bar, on the desktop's
// side, never over the bar itself.
void Taskbar::keep_tooltips_off_the_bar() {
    // The attachment is fetched or created, and its callback is computed again for each tooltip
    // from the live window rectangle.
    const auto band = Element::attachment_or_default<popup::ToolTipBand>(root_);
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    band->callback.set(std::make_shared<const popup::ScreenBandCallback>([weak]() -> std::optional<popup::ScreenBand> {
        const auto live = weak.lock();
        // No band is given for a closed bar or an unreadable rectangle.
        if (!live || live->closed()) return std::nullopt;
        RECT r{};
        if (!GetWindowRect(live->appbar_->window(), &r)) return std::nullopt;
        // The edge's value, masked to 0-3, picks from this table the side tooltips keep to. The
        // band is the bar's window rectangle in screen coordinates.
        static constexpr std::uint8_t away_from[] = {popup::mode::right, popup::mode::bottom, popup::mode::left,
                                                     popup::mode::top};
        return popup::ScreenBand{{r.left, r.top, r.right, r.bottom}, away_from[static_cast<int>(live->appbar_->edge()) & 3]};
    }), "a tooltip band");
}

bool Taskbar::make_window() {
    host::WindowParams params;
    params.title = "Tallowin Taskbar";
    params.class_name = "Tallowin_Taskbar";
    params.style = WS_POPUP;
    // A topmost popup tool window.
    params.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    auto made = host::HostWindow::create(root_, params, true);
    if (!made) {
        logging::log(logging::error, fmt::format("Taskbar: Unable to create the taskbar window: {}",
                                                 made.error().message));
        return false;
    }
    const host::HostWindowPtr window = *made;
    host_.set(window, "the taskbar's host");

    const std::weak_ptr<Taskbar> weak = weak_from_this();
    // Every message goes to the appbar hook, whose answer is returned. WM_MOVE first raises
    // LocationChanged on the root.
    const appbar::MessageHook appbar_hook = appbar::message_hook(std::weak_ptr<appbar::Taskbar>(weak));
    host::HostWindow::add_message_hook(
        window, [appbar_hook, weak](const host::HostWindowPtr& w, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam) -> std::optional<std::intptr_t> {
            // A host window that is no top-level window tells its root of moves itself.
            if (message == WM_MOVE) {
                if (const auto live = weak.lock(); live && !live->closed())
                    Element::raise_event(live->root(), "LocationChanged");
            }
            return appbar_hook(w->hwnd(), message, wparam, lparam);
        });
    // The owner is held weakly.
    appbar_->set_owner(std::weak_ptr<AppBarOwner>(weak));

    appbar_->set_window(window->hwnd());
    appbar_->set_scale(window->state()->scale);
    keep_tooltips_off_the_bar();
    appbar_->set_position(appbar_->desired_rect());

    if (const auto manager = services_->appbars) {
        // Registration follows the mode: unreserved and auto-hide bars go to the manager's lists,
        // and a normal bar registers itself. Without an appbar manager none of this happens.
        switch (appbar_->mode()) {
            case AppBarMode::None: manager->add_unreserved_bar(appbar_); break;
            case AppBarMode::AutoHide: manager->add_auto_hide_bar(appbar_); break;
            case AppBarMode::Normal: appbar_->register_bar(); break;
        }
    }
    const HWND hwnd = window->hwnd();
    const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // Clearing WS_EX_APPWINDOW and setting WS_EX_TOOLWINDOW keep the bar's window off the shell's
    // own task list.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (ex_style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);
    winhelpers::disallow_peek(hwnd);
    // The setting-up flag is cleared only after registration and the style changes.
    appbar_->set_setting_up(false);
    return true;
}

void Taskbar::wire_root_handlers() {
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    // Each event sets one flag, then the auto-hide allowance is computed again. Events after close
    // are ignored.
    const auto on = [&](std::string_view event, void (*change)(Taskbar&)) {
        Element::add_handler(root_, event, [weak, change](const ElementPtr&, xaml::EventArgs&) {
            const auto live = weak.lock();
            if (!live || live->closed()) return;
            change(*live);
            live->update_allow_auto_hide();
        });
    };
    on("MouseEnter", [](Taskbar& t) { t.mouse_over = true; });
    on("ContextMenuOpening", [](Taskbar& t) { t.context_menu_open = true; });
    on("ContextMenuClosing", [](Taskbar& t) { t.context_menu_open = false; });
    // A drop target is registered only when the root's type has AllowDrop and it is true.
    if (const auto allow_drop = property_of(root_, "AllowDrop"); allow_drop && Element::get_bool(root_, *allow_drop))
        drop_ = std::make_unique<dragdrop::DropRegistration>(dragdrop::register_drop_target(host()));
    on("PreviewDragEnter", [](Taskbar& t) { t.drag_over = true; });
    on("PreviewDragLeave", [](Taskbar& t) { t.drag_over = false; });
    // A drop ends the drag just as leaving does.
    on("PreviewDrop", [](Taskbar& t) { t.drag_over = false; });
    on("MouseLeave", [](Taskbar& t) { t.mouse_over = false; });
}

// Each subscription holds a weak pointer, and its token or key is kept so that close can end it.
void Taskbar::subscribe_all() {
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    if (services_->tasks) {
        const std::uint64_t token = services_->tasks->subscribe(
            TasksEvent::WindowActivated, std::function<void(const ApplicationWindowPtr&)>(
                                             [weak](const ApplicationWindowPtr& window) {
                                                 const auto live = weak.lock();
                                                 if (live && !live->closed() && window)
                                                     live->on_window_activated(window->handle());
                                             }));
        tasks_tokens_.borrow_mut("the taskbar's tasks subscriptions")->push_back(token);
    }
    if (services_->full_screen) {
        full_screen_token_ = services_->full_screen->subscribe([weak] {
            if (const auto live = weak.lock(); live && !live->closed()) live->update_fullscreen_state();
        });
        // Called once right away so the state is correct before the first change arrives.
        update_fullscreen_state();
    }
    if (services_->start_menu) {
        start_menu_key_ = services_->start_menu->add_listener([weak](const StartMenuEvent& event) {
            if (const auto live = weak.lock(); live && !live->closed()) live->on_start_menu_changed(event.open);
        });
    }
    settings_token_ = zq_settings::subscribe([weak](SettingId code) {
        // This callback does not check closed(); on_setting_changed checks closed_ itself.
        if (const auto live = weak.lock()) live->on_setting_changed(code);
    });
}

// ---- the record ----

const screens::Screen& Taskbar::screen() const {
    return appbar_->screen();
}

// A missing window is a fatal error here; host_if_any and window() are the forms that allow for
// its absence.
host::HostWindowPtr Taskbar::host() const {
    auto window = host_.get("the taskbar's host");
    if (!window) fatal::fatal_error("taskbar host");
    return *window;
}

HWND Taskbar::window() const {
    const auto window = host_if_any();
    return window ? (*window)->hwnd() : nullptr;
}

std::shared_ptr<appbar::Dictionary> Taskbar::dictionary() const {
    return theme_reloader_;
}

std::shared_ptr<appbar::WindowManager> Taskbar::window_manager() const {
    return window_manager_.lock();
}

// A missing property is fatal, so every name passed here must exist on the root's type.
void Taskbar::set_root_property(std::string_view name, Value value) {
    const auto property = property_of(root_, name);
    if (!property)
        fatal::fatal_error(fmt::format("no property {} on {}", name, types::type_name(root_->type_id())));
    Element::set_value(root_, *property, xaml::layer::local, std::move(value));
}

// Layout rounding is on only for whole-number scales: 1.0 and 2.0 turn it on, and 1.25 turns it
// off.
void Taskbar::set_root_layout_rounding() {
    const double scale = appbar_->scale();
    Element::set_value(root_, xaml::PropertyIds::get().framework_element_use_layout_rounding, xaml::layer::local,
                       Value::boolean(scale == static_cast<double>(static_cast<std::int64_t>(scale))));
}

// The direction is applied only when the resource exists and is a FlowDirection value. Otherwise
// the root keeps its current value.
void Taskbar::apply_flow_direction() {
    const auto direction = resources::find_application_resource(xaml::ResourceKey::from_name("flow_direction"));
    if (!direction || !direction->enum_member(xaml::EnumType::FlowDirection)) return;
    Element::set_value(root_, xaml::PropertyIds::get().framework_element_flow_direction, xaml::layer::local,
                       *direction);
}

// ---- the bar's owner ----

void Taskbar::screen_changed(const std::shared_ptr<AppBarWindow>&, ScreenChange kind) {
    if (closed_) return;
    // A DPI change only repositions the bar and recomputes rounding. Other changes are handled by
    // the bar itself when multi-monitor bars are off, and by the window manager when they are on.
    if (kind == ScreenChange::Dpi) {
        appbar_->update_position();
        set_root_layout_rounding();
        return;
    }
    if (!zq_settings::with([](const zq_settings::Settings& s) { return s.show_multi_mon; })) {
        appbar_->update_screen(kind);
        // Which monitors there are still counts for the maximized-window look.
        if (const auto manager = window_manager_.lock()) manager->record_screens();
    } else if (const auto manager = window_manager_.lock()) {
        manager->display_changed();
    }
}

void Taskbar::place_again() {
    if (!closed_) appbar_->update_screen(ScreenChange::Display);
}

void Taskbar::set_hidden_for_arrange(bool hidden) {
    Element::set_value(root_, xaml::PropertyIds::get().ui_element_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::Visibility, hidden ? visibility_collapsed
                                                                              : visibility_visible));
}

void Taskbar::request_layout() {
    if (const auto window = host_if_any()) host::HostWindow::request_pass(*window);
}

void Taskbar::update_appbar_properties(const std::shared_ptr<AppBarWindow>&) {
    update_appbar_properties();
}

// ---- the notification area's controls ----

void Taskbar::popup_opened() {
    // The count must be matched by popup_closed, since the auto-hide allowance reads it.
    ++open_popups;
    update_allow_auto_hide();
}

void Taskbar::popup_closed() {
    --open_popups;
    update_allow_auto_hide();
}

// Runs the same handler as the menu item.
void Taskbar::open_notification_properties() {
    run_handler("CustomizeNotificationsMenuItem_OnClick");
}

// ---- settings ----

void Taskbar::on_setting_changed(SettingId code) {
    if (closed_) return;
    switch (code) {
        case SettingId::Language: apply_flow_direction(); break;
        case SettingId::Theme: {
            const bool allows = theme_allows_transparency();
            const AppBarMode mode = appbar_->mode();
            // For an auto-hide bar this counts as a change only when transparency was off before.
            // For other bars it is a change when the theme's answer differs from the stored one. A
            // change on the primary bar queues a reopen and skips the rest.
            const bool changed = mode == AppBarMode::AutoHide ? !transparency_allowed_ : allows != transparency_allowed_;
            if (changed && appbar_->screen().is_primary) {
                if (const auto manager = window_manager_.lock()) WindowManager::queue_reopen(manager);
                return;
            }
            update_blur_behind();
            hold_auto_hide();
            update_row_height(true);
            update_maximized_appearance();
            break;
        }
        case SettingId::ShowDesktopButton:
            set_element_visible(root_, "ShowDesktopButtonTray",
                                zq_settings::with([](const zq_settings::Settings& s) { return s.show_desktop_button; }));
            break;
        case SettingId::ShowQuickLaunch:
            set_element_visible(root_, "QuickLaunchToolbar",
                                zq_settings::with([](const zq_settings::Settings& s) { return s.show_quick_launch; }));
            break;
        case SettingId::Edge:
            hold_auto_hide();
            // The slide offset is reset before the edge moves.
            set_auto_hide_offset(0);
            appbar_->set_edge(zq_settings::read_edge());
            update_appbar_properties();
            appbar_->update_position();
            break;
        case SettingId::RowCount:
        case SettingId::TaskbarScale:
            hold_auto_hide();
            update_row_height(true);
            update_appbar_properties();
            break;
        case SettingId::TaskbarWidth:
            hold_auto_hide();
            update_row_height(true);
            break;
        case SettingId::AutoHide: {
            // Turning auto-hide on allows transparency. Turning it off sets the allowance from the
            // theme again before the slide runs.
            if (zq_settings::with([](const zq_settings::Settings& s) { return s.auto_hide; })) {
                appbar_->set_auto_hide(true);
                transparency_allowed_ = true;
            } else {
                appbar_->set_auto_hide(false);
                transparency_allowed_ = theme_allows_transparency();
                animate_auto_hide(false, true);
            }
            update_appbar_properties();
            update_row_height(true);
            update_allow_auto_hide();
            break;
        }
        case SettingId::LockTaskbar:
            update_appbar_properties();
            hold_auto_hide();
            update_row_height(true);
            break;
        case SettingId::ShowStartButtonMultiMon: update_start_button_visibility(); break;
        case SettingId::AutoHideTransparent: hold_auto_hide(); break;
        case SettingId::AllowBlurBehind: update_blur_behind(); break;
        case SettingId::AllowAlternateMaximizedAppearance: update_maximized_appearance(); break;
        // Any other setting is ignored.
        default: break;
    }
}

// ---- teardown ----

void Taskbar::close() {
    // A second call does nothing.
    if (closed_) return;
    closed_ = true;
    // All subscriptions and timers end first, so no callback runs into a half-torn bar.
    if (const auto token = std::exchange(settings_token_, std::nullopt)) zq_settings::unsubscribe(*token);
    if (const auto poll = std::exchange(maximized_poll_, std::nullopt)) dispatcher::kill_timer(*poll);
    const std::vector<std::uint64_t> tokens = tasks_tokens_.take("the taskbar's tasks subscriptions");
    if (services_->tasks)
        for (const std::uint64_t token : tokens) services_->tasks->unsubscribe(token);
    if (const auto token = std::exchange(full_screen_token_, std::nullopt); token && services_->full_screen)
        services_->full_screen->unsubscribe(*token);
    if (const auto key = std::exchange(start_menu_key_, std::nullopt); key && services_->start_menu)
        services_->start_menu->remove_listeners(*key);
    end_animation();
    if (const auto hold = std::exchange(hold_timer_, std::nullopt)) dispatcher::kill_timer(*hold);
    end_drag();

    // The bar is removed from both of the manager's lists, whichever mode it had.
    appbar_->set_closing(true);
    appbar_->unregister_bar();
    if (const auto manager = services_->appbars) {
        manager->remove_from_list(AppBarManager::List::AutoHide, appbar_.get());
        manager->remove_from_list(AppBarManager::List::Unreserved, appbar_.get());
    }
    drop_.reset();
    // The drop registration is released before the window is destroyed.
    if (const auto window = host_.take("the taskbar's host")) host::HostWindow::destroy(*window);
    // The bar's content is hosted by its content controls, which the root's
    // walk only removes: the desktop switcher is torn down by name, so that
    // its subscriptions end with the bar.
    if (const ElementPtr panel = Element::lookup_name(root_, "DesktopSwitcherPanel")) Element::disconnect_subtree(panel);
    Element::disconnect_subtree(root_);
    // The bar leaves the thread's list last, so taskbar_host still finds it during teardown.
    remove_from_list(root_);
}

}  // namespace taskbar
