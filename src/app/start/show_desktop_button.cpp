/*
 * Implements the show-desktop control. `construct` loads the view with `run_handler` as its
 * code-behind, and that handler routes the view's named events to `on_loaded`, `on_unloaded`,
 * `show_desktop`, `peek`, the drag hover and the context menu. `on_loaded` connects the control
 * once both Loaded and the TasksService binding are present. It sets the icon, makes a drag hover
 * that shows the desktop and presses the toggle, and subscribes to window activation (which
 * releases the toggle) and to TaskbarScale changes (which swap the icon). `on_unloaded` undoes
 * those registrations, guarded by the `connected` flag. System calls go through a per-thread
 * `System` table that tests may partly replace.
 */
#include "app/start/show_desktop_button.h"

#include <windows.h>
#include <dwmapi.h>

#include <utility>

#include "app/controls/control.h"
#include "app/drag/drag_hover.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace show_desktop {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Each thread has its own table, so a replacement made on one thread never reaches another.
System& thread_system() {
    static tlx::PerThread<System> systems;
    return systems.get_or_leaked();
}

// Builds the table of real system calls. The peek export is looked up by ordinal in the dwmapi
// module at each call rather than cached. A missing module or export gives null, which `peek`
// treats as no peek.
System real_system() {
    System s;
    s.composition_enabled = &winhelpers::is_composition_enabled;
    s.peek_export = []() -> PeekFunction {
        const HMODULE dwmapi = winhelpers::system_module("dwmapi.dll");
        if (!dwmapi) return nullptr;
        return reinterpret_cast<PeekFunction>(reinterpret_cast<void*>(GetProcAddress(dwmapi, MAKEINTRESOURCEA(113))));
    };
    s.version = [] { return winhelpers::windows_version(); };
    s.shell_execute = [](const std::string& file) { return ShellHelper::shell_execute(file, ""); };
    return s;
}

std::shared_ptr<ShowDesktopState> state_of(const ElementPtr& button) {
    return controls::state_of<ShowDesktopState>(button);
}

std::shared_ptr<TasksService> tasks_of(const ElementPtr& button) {
    return Element::get_value(button, controls::property(button, "TasksService")).downcast_object<TasksService>();
}

ElementPtr toggle_of(const ElementPtr& button) {
    return controls::part(button, "ShowDesktop");
}

bool toggle_checked(const ElementPtr& toggle) {
    return toggle && Element::get_bool(toggle, xaml::PropertyIds::get().toggle_button_is_checked);
}

void set_checked(const ElementPtr& toggle, bool checked) {
    Element::set_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked, xaml::layer::local,
                       Value::boolean(checked));
}

// Every property change is watched. A change of TasksService, or one reported as any property,
// retries `on_loaded`, which does nothing until the service is present and nothing once connected.
// Disconnection runs `on_unloaded`.
void construct(const ElementPtr& button) {
    controls::load_view_onto(button, "Controls/ShowDesktopButton.xaml", &run_handler);
    const xaml::PropertyId tasks = controls::property(button, "TasksService");
    // The binding may deliver the service after Loaded.
    Element::subscribe(button, xaml::SubscriptionFilter::every(),
                       controls::weakly(button, [tasks](const ElementPtr& live, const ElementPtr&, xaml::PropertyId changed) {
                           if (changed == tasks || changed == xaml::any_property) on_loaded(live);
                       }));
    controls::on_disconnect(button, &on_unloaded);
}

}  // namespace

// Fills the thread's table with the real calls the first time it is read. An empty
// `composition_enabled` is taken as the sign that the table was never filled.
const System& system() {
    System& s = thread_system();
    if (!s.composition_enabled) s = real_system();
    return s;
}

// Starts from the real table and overrides only the members the replacement sets. A test that
// replaces only `version`, for example, still gets the real composition, peek and shell calls.
void set_system_for_thread(System replacement) {
    System real = real_system();
    if (replacement.composition_enabled) real.composition_enabled = std::move(replacement.composition_enabled);
    if (replacement.peek_export) real.peek_export = std::move(replacement.peek_export);
    if (replacement.version) real.version = std::move(replacement.version);
    if (replacement.shell_execute) real.shell_execute = std::move(replacement.shell_execute);
    thread_system() = std::move(real);
}

void register_type() {
    controls::register_factory("Tallowin.Controls.ShowDesktopButton", &construct);
}

// Dispatches by handler name; names not listed fall through and do nothing. The peek menu item is
// enabled at each opening of the context menu from the composition state at that moment.
void run_handler(const ElementPtr& button, std::string_view handler, const ElementPtr&, xaml::EventArgs& args) {
    if (handler == "UserControl_Loaded") return on_loaded(button);
    if (handler == "UserControl_Unloaded") return on_unloaded(button);
    if (handler == "ShowDesktop_OnClick") return show_desktop();
    if (handler == "ShowDesktop_OnMouseEnter") return peek(button, true);
    if (handler == "ShowDesktop_OnMouseLeave") return peek(button, false);
    if (handler == "ShowDesktop_DragEnter") return drag_drop::arm_hover_timer(state_of(button)->drag_hover, args.payload);
    if (handler == "ShowDesktop_DragLeave") return drag_drop::cancel_hover(state_of(button)->drag_hover);
    if (handler == "ContextMenu_Opened") {
        if (const ElementPtr item = controls::part(button, "PeekAtDesktopItem"))
            Element::set_value(item, xaml::PropertyIds::get().ui_element_is_enabled, xaml::layer::local,
                               Value::boolean(system().composition_enabled()));
        return;
    }
    // Opens the display control panel through the shell; a failure is left to `shell_execute` to
    // report.
    if (handler == "PropertiesItem_OnClick") system().shell_execute(display_control_panel());
}

// Returns at once when already connected. While no TasksService is bound it stays unconnected, and
// the property subscription retries it later.
void on_loaded(const ElementPtr& button) {
    const auto state = state_of(button);
    if (state->connected) return;
    const auto tasks = tasks_of(button);
    if (!tasks) return;
    update_icon(button);
    // The hover shows the desktop only while the toggle is up and then presses it, so a second
    // resting drag does not send the command again.
    auto hover = std::make_shared<drag_drop::DragHoverState>();
    hover->callback = std::make_shared<const std::function<void()>>(controls::weakly(button, [](const ElementPtr& live) {
        const ElementPtr toggle = toggle_of(live);
        if (!toggle || toggle_checked(toggle)) return;
        show_desktop();
        set_checked(toggle, true);
    }));
    // Any earlier hover state is dropped as the new one takes its place.
    drag_drop::drop_hover(std::exchange(state->drag_hover, std::move(hover)));
    // Any window activation lets a pressed toggle up; this is how the toggle learns that the
    // desktop is no longer shown.
    state->activation_token = tasks->subscribe(
        TasksEvent::WindowActivated,
        std::function<void(const ApplicationWindowPtr&)>(controls::weakly(button, [](const ElementPtr& live, const ApplicationWindowPtr&) {
            const ElementPtr toggle = toggle_of(live);
            if (toggle_checked(toggle)) set_checked(toggle, false);
        })));
    state->settings_token = zq_settings::subscribe(controls::weakly(button, [](const ElementPtr& live, zq_settings::SettingId code) {
        if (code == zq_settings::SettingId::TaskbarScale) update_icon(live);
    }));
    // Set last, so an early return above leaves the control unconnected and open to a retry.
    state->connected = true;
}

// Reads the attachment without creating one. The exchange on `connected` makes a second call
// (Unloaded and disconnection both lead here) do nothing.
void on_unloaded(const ElementPtr& button) {
    const auto state = Element::attachment<ShowDesktopState>(button);
    if (!state || !std::exchange(state->connected, false)) return;
    if (const auto tasks = tasks_of(button)) tasks->unsubscribe(state->activation_token);
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    drag_drop::drop_hover(std::exchange(state->drag_hover, nullptr));
}

// Picks the large icon when the screen's horizontal DPI is above 96 (120 / 96 = 1.25 > 1) or,
// failing that, when TaskbarScale is above 1. At 96 DPI and scale 1 the small icon is used. If
// GetDC fails, only the scale test remains.
void update_icon(const ElementPtr& button) {
    bool large = false;
    if (const HDC screen = GetDC(nullptr)) {
        large = GetDeviceCaps(screen, LOGPIXELSX) / 96.0 > 1;
        ReleaseDC(nullptr, screen);
    }
    if (!large) large = zq_settings::with([](const zq_settings::Settings& s) { return s.taskbar_scale; }) > 1;
    const auto found = Element::find_resource(
        button, xaml::ResourceKey::from_name(large ? "ShowDesktopIconImageLarge" : "ShowDesktopIconImageSmall"));
    const ElementPtr icon = controls::part(button, "ShowDesktopIcon");
    if (found && icon) Element::set_value(icon, xaml::PropertyIds::get().image_source, xaml::layer::local, *found);
}

// Asks the peek export to start (activate true) or end the desktop peek for this button's host
// window. A null host window is passed as null.
void peek(const ElementPtr& button, bool activate) {
    if (!zq_settings::with([](const zq_settings::Settings& s) { return s.peek_at_desktop; })) return;
    // The export may be a stub where there is no composition: it is looked
    // up, and called, only while composition is on.
    if (!system().composition_enabled()) return;
    const auto window = host::host_window_of(button);
    const HWND hwnd = window ? (*window)->hwnd() : nullptr;
    const PeekFunction function = system().peek_export();
    if (!function) return;
    const winhelpers::WindowsVersion v = system().version();
    // Counts 6.2 with a build above 9599 as 8.1: build 9600 passes, build 9200 does not. Any major
    // version above 6 passes.
    const bool windows81 = v.major > 6 || (v.major == 6 && v.minor >= 2 && v.build > 9599);
    // The fifth argument is passed from Windows 8.1 on; earlier versions
    // take four, and are called with exactly those.
    if (windows81) {
        function(activate ? TRUE : FALSE, hwnd, nullptr, 1, 0);
    } else {
        using FourArguments = long(__stdcall*)(int, HWND, HWND, unsigned);
        reinterpret_cast<FourArguments>(reinterpret_cast<void*>(function))(activate ? TRUE : FALSE, hwnd, nullptr, 1);
    }
}

// Nothing is posted when no such window exists.
void show_desktop() {
    // Any title: FindWindowW with an empty title finds only untitled windows.
    if (const HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr))
        winhelpers::post_message(tray, WM_COMMAND, show_desktop_command, 0);
}

// Falls back to the bare name "desk.cpl" when the system folder cannot be read, or when it would
// not fit: GetSystemDirectoryW then returns the size it needs, which is MAX_PATH or more.
std::string display_control_panel() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "desk.cpl";
    return tlx::to_utf8(std::wstring(folder, length)) + "\\desk.cpl";
}

}  // namespace show_desktop
