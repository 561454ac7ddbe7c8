/*
 * Implements the Japanese IME indicator that sync_with_layout adds to the input-language panel
 * while the foreground layout is Japanese. All talk with another program's IME runs on the
 * indicator's ImeWorker: each job carries a copy of the thread's System and the target window, and
 * answers are posted back to the UI thread keyed by the indicator's number, found through a
 * per-thread map of weak references so a stopped indicator ignores them. A timer drives
 * update_status, which keeps one reading in flight; apply_reading turns it into text, tip and menu
 * checks.
 */
#include "app/language/japanese_ime.h"

#include <windows.h>
#include <imm.h>

#include <unordered_map>
#include <utility>

#include "app/controls/control.h"
#include "app/language/ime_worker.h"
#include "app/language/input_language.h"
#include "app/presentation/culture.h"
#include "base/fatal.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/keyboard.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace japanese_ime {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::ElementWeak;
using xaml::Value;

constexpr char disabled_mark[] = "\xE2\x9C\x96";  // U+2716

System& thread_system() {
    static tlx::PerThread<System> systems;
    return systems.get_or_leaked();
}

// Gives nullptr for no foreground window, for one whose thread cannot be found, or for this
// program's own windows; track_target then keeps its previous target.
HWND real_foreign_foreground() {
    const HWND window = GetForegroundWindow();
    if (!window) return nullptr;
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if (thread == 0 || process == GetCurrentProcessId()) return nullptr;
    return window;
}

// True only when kanaMd exists as a DWORD equal to 1; a missing key, a missing value or another
// type counts as romaji input in read_ime.
bool real_kana_input() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\AppDataLow\\Software\\Microsoft\\IME\\15.0\\IMEJP\\MSIME", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const bool read = RegQueryValueExW(key, L"kanaMd", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return read && type == REG_DWORD && value == 1;
}

// Each KeyInput becomes one keyboard INPUT with its key-up and extended flags, and all go in a
// single SendInput call in list order.
void real_send_keys(const std::vector<KeyInput>& keys) {
    std::vector<INPUT> inputs;
    for (const KeyInput& k : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = k.key;
        input.ki.dwFlags = (k.up ? KEYEVENTF_KEYUP : 0) | (k.extended ? KEYEVENTF_EXTENDEDKEY : 0);
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// focus does nothing when the target already has the foreground or is gone or hidden; otherwise it
// waits 200 ms after SetForegroundWindow, on the worker thread that calls it.
System real_system() {
    System s;
    s.foreign_foreground = &real_foreign_foreground;
    s.window_layout = [](HWND window) {
        return reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(GetWindowThreadProcessId(window, nullptr)));
    };
    s.ime_window = [](HWND window) { return ImmGetDefaultIMEWnd(window); };
    s.send_control = &winhelpers::send_ime_control;
    s.kana_input = &real_kana_input;
    s.focus = [](HWND target) {
        if (target == GetForegroundWindow() || !IsWindow(target) || !IsWindowVisible(target)) return;
        SetForegroundWindow(target);
        Sleep(200);
    };
    s.send_keys = &real_send_keys;
    s.shell_execute = [](const std::string& file, const std::string& arguments) {
        return ShellHelper::shell_execute(file, arguments);
    };
    return s;
}

std::shared_ptr<JapaneseImeState> state_of(const ElementPtr& ime) {
    return controls::state_of<JapaneseImeState>(ime);
}

// The UI thread's live indicators by number: the worker's answers carry
// the number only.
struct Live {
    // Weak references, so the map keeps no indicator alive; numbers start at 1 because an id of 0
    // marks an indicator without an entry.
    std::unordered_map<std::uint64_t, ElementWeak> indicators;
    std::uint64_t next = 1;
};
Live& live() {
    static tlx::PerThread<Live> slots;
    return slots.get_or_leaked();
}

ElementPtr indicator_by_id(std::uint64_t id) {
    const auto found = live().indicators.find(id);
    return found == live().indicators.end() ? nullptr : found->second.lock();
}

std::string text(const ElementPtr& ime, std::string_view key) {
    const auto found = Element::find_resource(ime, xaml::ResourceKey::from_name(key));
    if (found)
        if (const std::string* s = found->as_string()) return *s;
    return {};
}

// Writes only when the value differs and then sets changed, which apply_reading uses to decide
// whether menu checks are rewritten.
void set_if_changed(const ElementPtr& ime, std::string_view name, const Value& value, bool& changed) {
    const xaml::PropertyId property = controls::property(ime, name);
    if (Value::equals(Element::get_value(ime, property), value)) return;
    Element::set_value(ime, property, xaml::layer::local, value);
    changed = true;
}

void set_menu_check(const ElementPtr& ime, std::string_view name, bool checked) {
    if (const ElementPtr item = Element::lookup_name(ime, name))
        Element::set_value(item, xaml::PropertyIds::get().menu_item_is_checked, xaml::layer::local,
                           Value::boolean(checked));
}

// Target and the Japanese flag change only while a foreign window has the foreground, so clicking
// the indicator, which brings this program forward, still acts on the previous window.
void track_target(const ElementPtr& ime) {
    const auto state = state_of(ime);
    if (const HWND window = system().foreign_foreground()) {
        state->japanese = (system().window_layout(window) & 0xFFFF) == japanese_language;
        state->target = window;
    }
}

// ---- the worker's side: only data that may move between threads ----

using SystemCopy = std::shared_ptr<const System>;

// For a toggle, an unanswered or zero open-status reply counts as closed, so the IME gets opened.
// Focus comes first and may wait 200 ms; with no IME window nothing is sent and nullptr returns.
HWND open_status(const System& s, HWND target, int how /* 1 open, 0 close, -1 toggle */) {
    s.focus(target);
    const HWND ime = s.ime_window(target);
    if (!ime) return nullptr;
    const winhelpers::ImeControlReply open = s.send_control(ime, get_open_status, 0);
    std::intptr_t value = how;
    if (how < 0) value = open.sent && open.result != 0 ? 0 : 1;
    s.send_control(ime, set_open_status, value);
    return ime;
}

// Opens the IME; its window when it then reports open.
HWND ensure_open(const System& s, HWND target) {
    const HWND ime = open_status(s, target, 1);
    if (!ime) return nullptr;
    const winhelpers::ImeControlReply open = s.send_control(ime, get_open_status, 0);
    return open.sent && open.result != 0 ? ime : nullptr;
}

// Stops early: with no IME window or a non-Japanese target only has_ime_window is set, and with a
// closed IME the modes are not read. A conversion or sentence query that was not sent reads as 0.
ImeReading read_ime(const System& s, HWND target, bool japanese) {
    ImeReading reading;
    const HWND ime = target ? s.ime_window(target) : nullptr;
    reading.has_ime_window = ime != nullptr;
    if (!ime || !japanese) return reading;
    const winhelpers::ImeControlReply open = s.send_control(ime, get_open_status, 0);
    reading.open = open.sent && open.result != 0;
    if (!reading.open) return reading;
    const auto conversion = s.send_control(ime, get_conversion_mode, 0);
    reading.conversion = conversion.sent ? static_cast<std::uint32_t>(conversion.result) : 0;
    const auto sentence = s.send_control(ime, get_sentence_mode, 0);
    reading.sentence = sentence.sent ? static_cast<std::uint32_t>(sentence.result) : 0;
    reading.romaji = !s.kana_input();
    return reading;
}

// Runs `job` on the indicator's worker with the target and a copy of the
// system; nothing when the indicator has no worker.
void on_worker(const ElementPtr& ime, std::function<void(const System&, HWND)> job) {
    const auto state = state_of(ime);
    if (!state->worker) return;
    // The target is refreshed first so the job acts on the window most recently in front, and the
    // job works on its own System copy rather than this thread's.
    track_target(ime);
    SystemCopy copy = std::make_shared<const System>(system());
    state->worker->submit([copy = std::move(copy), target = state->target, job = std::move(job)] { job(*copy, target); });
}

// A missing tool path ends the command before any job is queued; the worker only focuses the
// target and then posts the start back, where system() is the UI thread's System.
void run_tool_after_focus(const ElementPtr& ime, std::string_view file, std::string arguments) {
    const std::optional<std::string> path = tool_path(file);
    if (!path) return;
    on_worker(ime, [path = *path, arguments = std::move(arguments)](const System& s, HWND target) {
        s.focus(target);
        // The shell is asked from the UI thread.
        dispatcher::post_from_any_thread([path, arguments] { system().shell_execute(path, arguments); });
    });
}

// The IME is opened first and nothing is sent if it does not report open. Only the three mode bits
// change: current 0x19 with bits 0x3 gives 0x13; an unanswered read sends bits alone.
void set_conversion(const ElementPtr& ime, std::uint32_t bits) {
    on_worker(ime, [bits](const System& s, HWND target) {
        const HWND window = ensure_open(s, target);
        if (!window) return;
        const winhelpers::ImeControlReply current = s.send_control(window, get_conversion_mode, 0);
        const std::uint32_t mode = current.sent ? with_mode_bits(static_cast<std::uint32_t>(current.result), bits) : bits;
        s.send_control(window, set_conversion_mode, static_cast<std::intptr_t>(mode));
    });
}

void when_open(const ElementPtr& ime, std::function<void(const System&, HWND ime_window)> action) {
    on_worker(ime, [action = std::move(action)](const System& s, HWND target) {
        if (const HWND window = ensure_open(s, target)) action(s, window);
    });
}

void construct(const ElementPtr& ime) {
    controls::load_view_onto(ime, "Controls/JapaneseIme.xaml", &run_handler);
    Element::set_value(ime, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_element(ime));
    controls::on_disconnect(ime, &stop);
}

}  // namespace

std::vector<KeyInput> ime_pad_keys() {
    return {{VK_CONTROL, false, true}, {VK_F10, false, false}, {VK_F10, true, false},
            {VK_CONTROL, true, true},  {0x50, false, false},   {0x50, true, false}};
}

// Both input-key menu items send this same sequence; which one sends it depends on the current
// romaji state.
std::vector<KeyInput> input_method_keys() {
    return {{VK_CONTROL, false, true}, {VK_SHIFT, false, false}, {0xF2, false, true},
            {0xF2, true, true},        {VK_SHIFT, true, false},  {VK_CONTROL, true, true}};
}

const System& system() {
    System& s = thread_system();
    if (!s.foreign_foreground) s = real_system();
    return s;
}

void set_system_for_thread(System replacement) {
    System real = real_system();
    if (replacement.foreign_foreground) real.foreign_foreground = std::move(replacement.foreign_foreground);
    if (replacement.window_layout) real.window_layout = std::move(replacement.window_layout);
    if (replacement.ime_window) real.ime_window = std::move(replacement.ime_window);
    if (replacement.send_control) real.send_control = std::move(replacement.send_control);
    if (replacement.kana_input) real.kana_input = std::move(replacement.kana_input);
    if (replacement.focus) real.focus = std::move(replacement.focus);
    if (replacement.send_keys) real.send_keys = std::move(replacement.send_keys);
    if (replacement.shell_execute) real.shell_execute = std::move(replacement.shell_execute);
    thread_system() = std::move(real);
}

void register_type() {
    controls::register_factory("Tallowin.Controls.JapaneseIme", &construct);
}

// Recognizes an indicator by its JapaneseImeState attachment, which sync_with_layout and
// input_language::stop use to find it among the panel's children.
bool is_indicator(const ElementPtr& element) {
    return element && Element::attachment<JapaneseImeState>(element) != nullptr;
}

void run_handler(const ElementPtr& ime, std::string_view handler, const ElementPtr&, xaml::EventArgs&) {
    if (handler == "UserControl_Loaded") return start(ime);
    if (handler == "UserControl_Unloaded") return stop(ime);
    if (handler == "JapaneseIme_OnClick")
        return on_worker(ime, [](const System& s, HWND target) { open_status(s, target, -1); });
    // Full hiragana sends native and full-shape, full katakana adds katakana, full alphanumeric
    // sends full-shape alone, half kana native and katakana, half alphanumeric 0; other bits of
    // the current mode are kept.
    if (handler == "JapaneseIme_full_shape_hiragana_OnClick") return set_conversion(ime, mode_native | mode_full_shape);
    if (handler == "JapaneseIme_full_shape_katakana_OnClick")
        return set_conversion(ime, mode_native | mode_katakana | mode_full_shape);
    if (handler == "JapaneseIme_full_shape_alphanumeric_OnClick") return set_conversion(ime, mode_full_shape);
    if (handler == "JapaneseIme_kana_OnClick") return set_conversion(ime, mode_native | mode_katakana);
    if (handler == "JapaneseIme_alphanumeric_OnClick") return set_conversion(ime, 0);
    if (handler == "JapaneseIme_direct_OnClick")
        return on_worker(ime, [](const System& s, HWND target) { open_status(s, target, 0); });
    if (handler == "JapaneseIme_open_imepad_OnClick")
        return when_open(ime, [](const System& s, HWND) { s.send_keys(ime_pad_keys()); });
    if (handler == "JapaneseIme_open_add_word_dictionary_OnClick") return run_tool_after_focus(ime, "imjpdct.exe", "-w");
    if (handler == "JapaneseIme_open_dictionary_tool_OnClick") return run_tool_after_focus(ime, "imjpdct.exe", "-t");
    if (handler == "JapaneseIme_open_properties_OnClick") return run_tool_after_focus(ime, "imjpset.exe", "");
    // romaji is the last applied reading, so each input-key item sends the switching keys only
    // when the IME is not already in that input method.
    const bool romaji = state_of(ime)->romaji;
    if (handler == "JapaneseIme_input_key_roma_OnClick") {
        if (!romaji) when_open(ime, [](const System& s, HWND) { s.send_keys(input_method_keys()); });
        return;
    }
    if (handler == "JapaneseIme_input_key_kana_OnClick") {
        if (romaji) when_open(ime, [](const System& s, HWND) { s.send_keys(input_method_keys()); });
        return;
    }
    if (handler == "JapaneseIme_conversion_general_OnClick")
        return when_open(ime, [](const System& s, HWND window) {
            s.send_control(window, set_sentence_mode, sentence_phrase_predict);
        });
    if (handler == "JapaneseIme_conversion_none_OnClick")
        return when_open(ime, [](const System& s, HWND window) { s.send_control(window, set_sentence_mode, 0); });
}

// Runs on each input-language tick: records the foreign foreground window for the layout menu,
// refreshes the language text, then adds an indicator when the language is Japanese and none
// exists, or removes it otherwise. The language text is hidden only when Japanese is the sole
// installed layout.
void sync_with_layout(const ElementPtr& input_language) {
    if (const HWND window = system().foreign_foreground()) keyboard::set_last_foreign_window(window);
    input_language::refresh(input_language);
    const std::uintptr_t layout = input_language::system().foreground_layout();
    const std::optional<culture::CultureInfo> culture = culture::culture_from_lcid(layout & 0xFFFF);
    const bool japanese = culture && (culture->TwoLetterIsoLanguageName == "ja" || culture->TwoLetterIsoLanguageName == "JA");
    const ElementPtr panel = controls::part(input_language, "InputLanguageDockPanel");
    if (!panel) return;
    ElementPtr indicator;
    for (const ElementPtr& child : Element::children(panel))
        if (is_indicator(child)) {
            indicator = child;
            break;
        }
    bool text_shown = true;
    if (japanese) {
        if (!indicator) {
            const auto type = types::find_type("Tallowin.Controls.JapaneseIme");
            if (!type) fatal::fatal_error("JapaneseIme type");
            indicator = tree::create_element(*type);
            // Called for its effect, so the new child carries the attachment that is_indicator
            // looks for on the next tick.
            state_of(indicator);
            Element::add_child(panel, indicator);
            start(indicator);
        }
        text_shown = input_language::system().layouts().size() != 1;
    } else if (indicator) {
        remove(indicator);
    }
    if (const ElementPtr label = controls::part(input_language, "InputLanguageText")) {
        const xaml::PropertyId visibility = xaml::PropertyIds::get().ui_element_visibility;
        const Value wanted = Value::enumeration(xaml::EnumType::Visibility, text_shown ? 0 : 2);
        if (!Value::equals(Element::get_value(label, visibility), wanted))
            Element::set_value(label, visibility, xaml::layer::local, wanted);
    }
}

// Guarded by started. The reading state is reset, and a worker and live-map number are created
// only when missing, so a start after stop gets fresh ones. A first reading is queued at once and
// the timer added only if none runs.
void start(const ElementPtr& ime) {
    const auto state = state_of(ime);
    if (state->started) return;
    state->started = true;
    state->japanese = false;
    state->romaji = false;
    state->target = nullptr;
    state->mode.reset();
    state->sentence = 0;
    state->query_pending = false;
    if (!state->worker) state->worker = std::make_shared<ImeWorker>();
    if (state->id == 0) {
        state->id = live().next++;
        live().indicators[state->id] = ime;
    }
    Element::set_property_by_name(ime, "JapaneseImeTip", Value::string(text(ime, "ime_input_tip_disabled")));
    Element::set_property_by_name(ime, "JapaneseImeStatus", Value::string(""));
    update_status(ime);
    if (!state->timer)
        state->timer = dispatcher::set_timer(status_interval_ms, true,
                                             controls::weakly(ime, [](const ElementPtr& live) { update_status(live); }));
}

// Returns when the element has no state; a second call finds no timer and no number and changes
// nothing.
void stop(const ElementPtr& ime) {
    const auto state = Element::attachment<JapaneseImeState>(ime);
    if (!state) return;
    if (const auto timer = std::exchange(state->timer, std::nullopt)) dispatcher::kill_timer(*timer);
    state->started = false;
    // The worker finishes the message at hand and ends; its answers find no
    // indicator.
    state->worker.reset();
    if (state->id != 0) live().indicators.erase(std::exchange(state->id, 0));
    state->query_pending = false;
}

// Detaches from the parent before stopping, then clears the self data context set in construct and
// disconnects the subtree.
void remove(const ElementPtr& ime) {
    if (const ElementPtr parent = Element::parent(ime)) Element::remove_child(parent, ime);
    stop(ime);
    Element::set_value(ime, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local, Value::null());
    Element::disconnect_subtree(ime);
}

// The target is refreshed on every tick, but a reading is queued only when a worker exists and
// none is pending, so a slow IME leaves at most one query queued. The posted answer clears the
// pending flag and is applied only while the number still names a live indicator.
void update_status(const ElementPtr& ime) {
    const auto state = state_of(ime);
    track_target(ime);
    if (!state->worker || state->query_pending) return;
    state->query_pending = true;
    SystemCopy copy = std::make_shared<const System>(system());
    state->worker->submit([copy = std::move(copy), target = state->target, japanese = state->japanese, id = state->id] {
        const ImeReading reading = read_ime(*copy, target, japanese);
        dispatcher::post_from_any_thread([id, reading] {
            const ElementPtr live_ime = indicator_by_id(id);
            if (!live_ime) return;
            state_of(live_ime)->query_pending = false;
            apply_reading(live_ime, reading);
        });
    });
}

// Starts from the disabled mark and tip. With no IME window the indicator stops counting as
// Japanese until track_target next sees a foreign window. A closed IME shows closed_mode with
// romaji and sentence cleared. Menu checks are rewritten only when something changed and a mode is
// known.
void apply_reading(const ElementPtr& ime, const ImeReading& reading) {
    const auto state = state_of(ime);
    std::string status = disabled_mark;
    std::string tip = text(ime, "ime_input_tip_disabled");
    bool changed = false;
    if (!reading.has_ime_window) {
        state->japanese = false;
    } else if (state->japanese) {
        tip = text(ime, "ime_input_tip_enabled");
        ModeShown shown = reading.open ? mode_for_conversion(reading.conversion) : closed_mode();
        const bool romaji = reading.open && reading.romaji;
        const std::uint32_t sentence = reading.open ? reading.sentence : 0;
        status = shown.status;
        if (state->romaji != romaji || state->mode != shown.mode || state->sentence != sentence) changed = true;
        state->romaji = romaji;
        state->mode = shown.mode;
        state->sentence = sentence;
    }
    set_if_changed(ime, "JapaneseImeEnabled", Value::boolean(state->japanese), changed);
    set_if_changed(ime, "JapaneseImeTip", Value::string(tip), changed);
    set_if_changed(ime, "JapaneseImeStatus", Value::string(status), changed);
    if (!changed || !state->mode) return;
    for (const MenuCheck& check : menu_checks(*state->mode, state->romaji, state->sentence))
        set_menu_check(ime, check.name, check.checked);
}

// A WOW64 process uses the 32-bit system folder, others the system folder; nullopt when the
// process check fails or the folder does not fit MAX_PATH.
std::optional<std::string> tool_path(std::string_view file) {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) return std::nullopt;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = wow64 ? GetSystemWow64DirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return tlx::to_utf8(std::wstring(folder, length)) + "\\IME\\IMEJP\\" + std::string(file);
}

}  // namespace japanese_ime
