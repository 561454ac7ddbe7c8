// The properties window's handlers on a real window: profiles saved,
// loaded and deleted with their questions, reset with its restore point,
// the autostart and portable check boxes, the Quick Launch folder (from a
// stand-in picker, and from the system's folder dialog answered by another
// thread), the Win+number hotkey warning, links (https only) and the themes
// folder. Message boxes are answered by a stand-in that records what they
// showed; one test shows a real box and lets the bar's thread work while it
// is open.

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/presentation/look_fixture.h"
#include "app/presentation/message_box.h"
#include "app/core/portable.h"
#include "app/properties/autostart.h"
#include "app/properties/folder_picker.h"
#include "app/properties/handlers.h"
#include "app/properties/profiles.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "base/com_ptr.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "properties_view_support.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/controls/click.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

using xaml::ids;

using tests::text_of;

// Reads a selected index whether the value holds an integer or a double, truncating a double
// toward zero (2.9 gives 2). A value holding neither gives -100, which equals none of the indexes
// the tests expect (0 to 3), so such a value fails the comparison instead of passing by chance.
std::int32_t index_of(const Value& value) {
    if (const auto i = value.as_int()) return static_cast<std::int32_t>(*i);
    if (const auto d = value.as_double()) return static_cast<std::int32_t>(*d);
    return -100;
}

// A dialog box of this thread on screen (a message box, the folder dialog).
HWND shown_dialog() {
    // Stays null when no visible dialog of this thread is up; the callback writes through the
    // LPARAM only when it finds one.
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM out) {
            // Sixteen wide characters are enough: a longer class name is cut by GetClassNameW and
            // so can never equal the dialog class compared below.
            wchar_t name[16] = {};
            GetClassNameW(w, name, 16);
            // Hidden windows are skipped, so a box that exists but is not yet shown, or is being
            // taken down, is not reported. Returning FALSE on a match ends the enumeration at the
            // first one.
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(out) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Watches, on a thread of its own, for the folder dialog of this process
// that `owner` owns (class "#32770"), and answers it there: the test's
// thread is inside the dialog's modal loop meanwhile.
class DialogWatcher {
public:
    using Answer = std::function<void(HWND dialog, DialogWatcher& watcher)>;
    // The thread is started in the body, after every member, including the atomics and title_, has
    // been initialized, so watch() never reads a member that is not yet constructed.
    DialogWatcher(HWND owner, Answer answer) : owner_(owner), answer_(std::move(answer)) {
        thread_ = std::thread([this] { watch(); });
    }
    // Joining here ends the thread, which holds this, before the members it uses are destroyed,
    // even when a test leaves early through a failed ASSERT.
    ~DialogWatcher() { finish(); }
    // Copying is deleted because the running thread captured this; a copy would share that
    // thread's view of the original.
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    // Ends the watch; whether a dialog came up and was answered.
    bool finish() {
        // stop_ only cuts short the wait for a dialog. Once watch() has found one, it runs the
        // answer to the end, so join can wait as long as the answer takes, up to wait_gone's 20
        // seconds.
        stop_ = true;
        // The joinable check lets finish() run twice, once from a test and again from the
        // destructor.
        if (thread_.joinable()) thread_.join();
        // answered_ is set only after the answer returned. A stuck answer also counts as answered,
        // so callers check stuck() as well.
        return answered_;
    }
    // title_ is written by the watching thread without synchronisation, so it is read only after
    // finish() has joined that thread, as the tests do.
    const std::wstring& title() const { return title_; }
    bool stuck() const { return stuck_; }
    // Called from inside an answer, on the watching thread; stuck_ is atomic because the test
    // thread reads it.
    void note_stuck() { stuck_ = true; }

    // The dialog's visible edit box for a name; null when it has none.
    static HWND name_box(HWND dialog) {
        // Every descendant of the dialog is walked, and the first Edit (class compared without
        // case) that is both visible and enabled wins. Hidden or disabled edit boxes are passed
        // over.
        HWND found = nullptr;
        EnumChildWindows(
            dialog,
            [](HWND w, LPARAM out) {
                wchar_t name[16] = {};
                GetClassNameW(w, name, 16);
                if (_wcsicmp(name, L"Edit") != 0 || !IsWindowVisible(w) || !IsWindowEnabled(w)) return TRUE;
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    // Waits (generously) for the dialog to go.
    static bool wait_gone(HWND dialog) {
        // Polls every 50 ms for up to 20 seconds until the handle no longer names a window; false
        // if the dialog is still there.
        return tests::wait_until([&] { return !IsWindow(dialog); }, 20000, 50);
    }

private:
    // Runs on the watching thread while the test's thread sits in the dialog's modal loop.
    // Messages sent from here are handled by that loop, which is what lets the answer type into
    // the dialog.
    void watch() {
        // The dialog may take a while to come up on a busy machine.
        HWND dialog = nullptr;
        // Polls every 50 ms for up to 60 seconds. The lambda assigns dialog while it checks, so a
        // wait that ends on a found dialog leaves it in dialog. When stop_ is already true, the ||
        // skips find() and dialog stays null.
        tests::wait_until([&] { return stop_ || (dialog = find()) != nullptr; }, 60000, 50);
        // Nothing came up in time, or finish() was called first: answered_ stays false and
        // finish() reports it.
        if (!dialog) return;
        wchar_t text[128] = {};
        // Titles longer than 127 characters are cut; the tests compare only short titles.
        GetWindowTextW(dialog, text, 128);
        title_ = text;
        // The answer may block until the dialog is gone (see wait_gone), and finish() waits for
        // it.
        answer_(dialog, *this);
        answered_ = true;
    }
    // All top-level windows are searched, not one thread's, because the dialog belongs to the
    // test's thread while this runs on the watching thread. A match must belong to this process,
    // have the dialog class, be owned by owner_ and be visible.
    HWND find() const {
        // Carries the owner in and the result out through the single LPARAM, since a lambda passed
        // as a callback pointer cannot capture.
        struct Search {
            HWND owner;
            HWND found;
        } search{owner_, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t name[16] = {};
                GetClassNameW(w, name, 16);
                if (pid != GetCurrentProcessId() || std::wstring(name) != L"#32770" ||
                    GetWindow(w, GW_OWNER) != s->owner || !IsWindowVisible(w))
                    return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The window that must own the dialog; the watcher ignores dialogs owned by any other window.
    HWND owner_;
    Answer answer_;
    // The three flags are atomic because one thread writes them and the other reads them.
    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    std::atomic<bool> stuck_{false};
    std::wstring title_;
    // Declared last and assigned in the constructor's body, so it is started only after the other
    // members exist.
    std::thread thread_;
};

// Matches a whole captured log line exactly; a line with anything after the text does not count.
bool logged(const tests::LogCapture& log, std::string_view line) {
    const auto texts = log.texts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
}

// Prefix match, for log lines that end with a system error text the test cannot know in advance.
bool logged_start(const tests::LogCapture& log, std::string_view start) {
    const auto texts = log.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(start); });
}

// One record per message box. The same shape records folder picker calls, where text holds the
// dialog title, caption holds the start folder and flags stay 0.
struct ShownBox {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    std::uint32_t flags = 0;
};

// Each test gets its own data folder, run key and message box answers. Everything the window would
// hand to the system is recorded in the members below, so a test can check it afterwards.
class PropertiesHandlers : public testing::Test {
protected:
    // The environment holds this thread's hooks. Its lambdas capture this, so the destructor
    // clears them before the members they write to are destroyed.
    PropertiesHandlers() {
        properties_window::Environment env;
        env.data_folder = [this] { return data.path(); };
        env.exe_path = [this] { return exe; };
        env.run_key = key;
        env.is_portable = [this] { return portable; };
        // Each switch request is recorded. switch_error decides the outcome: nullopt means the
        // switch worked, and a string is the error the window must show.
        env.set_portable = [this](bool on) -> std::optional<std::string> {
            switches.push_back(on);
            return switch_error;
        };
        // Fixed targets for each direction, so the tests can find the exact folder in the
        // question's text.
        env.portable_target = [](bool on) { return std::string(on ? "D:\\Stick\\Tallowin Data" : "C:\\Local\\Tallowin"); };
        // Records the folder that the new instance would use; nothing is started.
        env.restart_and_quit = [this](const std::string& folder) { restarts.push_back(folder); };
        // Records every target and always reports success, so a link test sees exactly which
        // targets were handed on.
        env.shell_execute = [this](std::string_view target) {
            opened.emplace_back(target);
            return true;
        };
        // Returns picked. nullopt acts as a cancelled dialog, and the tests expect the setting to
        // stay as it was.
        env.pick_folder = [this](HWND owner, std::string_view title, std::string_view start) {
            picker_calls.push_back({owner, std::string(title), std::string(start), 0});
            return picked;
        };
        properties_window::set_environment_for_thread(std::move(env));
        // Answers boxes in order from the front of answers. Once the queue is empty, each further
        // box gets IDOK.
        message_box::set_presenter([this](HWND owner, const std::wstring& text, const std::wstring& caption,
                                          std::uint32_t flags) {
            boxes.push_back({owner, tlx::to_utf8(text), tlx::to_utf8(caption), flags});
            if (answers.empty()) return IDOK;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        // Gives the executable path an existing file, since autostart writes this path into the
        // run value.
        tests::write_file(exe, "MZ");
    }
    // Closes any window still open and pumps for up to 10 seconds until it is gone. This happens
    // before the presenter and the environment are reset, because their lambdas point into this
    // fixture.
    ~PropertiesHandlers() override {
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
        message_box::set_presenter(nullptr);
        properties_window::set_environment_for_thread({});
        // Removes the whole per-test key, including any run value a test wrote under it.
        RegDeleteTreeW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str());
    }

    // Opens the window on the primary screen at scale 1.0 and waits until its host is visible
    // before choosing tab 3. When opening fails, it returns null and the calling test's ASSERT
    // stops it.
    std::shared_ptr<PropertiesWindow> open() {
        EXPECT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
        const auto window = properties_window::open_window();
        if (window) {
            EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(window->window->host()->hwnd()) != FALSE; }));
            // The advanced page holds the profiles, autostart and portable.
            properties_window::select_tab(properties_window::tab_control(window->root), 3);
        }
        // Lets the tab change and anything it queued finish before the test looks at the tree.
        tests::pump_pending();
        return window;
    }
    HWND hwnd(const std::shared_ptr<PropertiesWindow>& window) const { return window->window->host()->hwnd(); }

    // The button that shows the label.
    static ElementPtr button(const std::shared_ptr<PropertiesWindow>& window, std::string_view label) {
        // The first Button in the tree whose first text equals the label wins; the check on found
        // skips every later match. A missing button is reported and null is returned.
        const auto type = types::find_type("Button");
        ElementPtr found;
        Element::visit_subtree(window->root, [&](const ElementPtr& e) {
            if (found || e->type_id() != type) return;
            const auto texts = tests::texts_under(e);
            if (!texts.empty() && texts[0] == label) found = e;
        });
        EXPECT_TRUE(found) << label;
        return found;
    }
    static void click(const std::shared_ptr<PropertiesWindow>& window, std::string_view label) {
        // Clicking nothing on null lets the test go on to its own failing expectations instead of
        // crashing.
        if (const ElementPtr b = button(window, label)) controls::click(b);
    }
    static std::vector<std::string> profile_items(const std::shared_ptr<PropertiesWindow>& window) {
        std::vector<std::string> out;
        // Only string items count; items of any other kind are left out of the list.
        for (const Value& item : Element::items(tests::named(window->root, "cboProfiles")))
            if (const std::string* text = item.as_string()) out.push_back(*text);
        return out;
    }
    static void select_profile(const std::shared_ptr<PropertiesWindow>& window, std::string_view name) {
        const auto items = profile_items(window);
        const auto at = std::find(items.begin(), items.end(), name);
        // A failed ASSERT here ends only this helper; the calling test goes on with the old
        // selection.
        ASSERT_NE(at, items.end()) << name;
        tests::set_current(tests::named(window->root, "cboProfiles"), "SelectedIndex",
                           Value::int32(static_cast<std::int32_t>(at - items.begin())));
    }
    static void type_profile_name(const std::shared_ptr<PropertiesWindow>& window, std::string_view name) {
        // Sets the Text property the way typing does, so the handlers read it as the user's entry.
        tests::set_current(tests::named(window->root, "txtProfileName"), "Text", Value::string(name));
    }
    // The raw bytes of the settings file, so a restore point can be compared with it byte for
    // byte.
    std::string settings_bytes() const { return tests::read_file(zq_settings::settings_path()); }
    static std::string clock_format() {
        return zq_settings::with([](const zq_settings::Settings& s) { return s.clock_format; });
    }
    static void set_clock_format(std::string format) {
        tests::change_settings([&](zq_settings::SettingsEdit& e) { e.set_clock_format(format); });
    }

    // Declared first, so it is built before, and destroyed after, every other member.
    tests::DesktopLock desktop{tests::DesktopLock::foreground_and_input};
    tests::LookFixture look;
    tests::TempDir data;
    // Built from data, which is declared above it; this order of declaration is what makes data
    // usable here.
    std::string exe = data.file("Tallowix.exe");
    // Unique for each run: the process id and the tick count, for example 4120 and 98765, give
    // "...Handlers 4120-98765". Parallel or repeated runs therefore never share a key.
    const std::string key = "Software\\Tallowix Tests\\Handlers " + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount64());
    // What is_portable reports. A test sets it to open the window as if the run were portable.
    bool portable = false;
    std::optional<std::string> switch_error;
    std::vector<bool> switches;
    // The data folders the restarts asked for.
    std::vector<std::string> restarts;
    std::vector<std::string> opened;
    // Records each picker call in a ShownBox: the title in text and the start folder in caption.
    std::vector<ShownBox> picker_calls;
    std::optional<std::string> picked;
    std::vector<ShownBox> boxes;
    // Answers for the coming boxes, used from the front; IDOK once it is empty.
    std::deque<int> answers;
};

TEST_F(PropertiesHandlers, SavingAProfileAsksBeforeReplacingAndListsItFirst) {
    const auto window = open();
    ASSERT_TRUE(window);
    set_clock_format("HH:mm");
    // The surrounding spaces are trimmed and the slash in the name is written as %2F in the file
    // name (a%2Fb.json), while the list shows "a/b".
    type_profile_name(window, "  a/b  ");
    click(window, "Save");
    const std::string file = data.file("Profiles\\a%2Fb.json");
    // Checks the exact start of the file, including both of its line endings.
    EXPECT_TRUE(tests::read_file(file).starts_with("{\n  \"TallowinProfile\": 1,\r\n"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(profile_items(window).empty());
    EXPECT_EQ(profile_items(window).front(), "a/b");
    // A successful save empties the name box.
    EXPECT_EQ(text_of(Element::get_value(tests::named(window->root, "txtProfileName"), ids().text_box_text)), "");

    // The same name again: asked, and No keeps the file and the typed name.
    set_clock_format("h:mm");
    type_profile_name(window, "a/b");
    answers = {IDNO};
    click(window, "Save");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "A profile named \"a/b\" exists. Replace it?");
    EXPECT_EQ(boxes[0].caption, "Tallowix Properties");
    EXPECT_EQ(boxes[0].owner, hwnd(window));
    // The mask keeps only the button and icon bits of the flags.
    EXPECT_EQ(boxes[0].flags & 0xFF, static_cast<std::uint32_t>(MB_ICONQUESTION | MB_YESNO));
    // After No, the file still holds the first save's format.
    EXPECT_NE(tests::read_file(file).find("\"HH:mm\""), std::string::npos);
    EXPECT_EQ(text_of(Element::get_value(tests::named(window->root, "txtProfileName"), ids().text_box_text)),
              "a/b");
    answers = {IDYES};
    click(window, "Save");
    EXPECT_NE(tests::read_file(file).find("\"h:mm\""), std::string::npos);

    // Blank names do nothing; a name too long for a path is reported.
    boxes.clear();
    // A name of spaces only trims to nothing: no box, no file.
    type_profile_name(window, "   ");
    click(window, "Save");
    EXPECT_TRUE(boxes.empty());
    // Capturing starts here, so only the long-name report is in the log.
    tests::LogCapture log;
    // A 300-character name, which the save reports as too long instead of creating a file.
    type_profile_name(window, std::string(300, 'x'));
    click(window, "Save");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The profile could not be saved:\nThe profile name is too long");
    EXPECT_EQ(boxes[0].flags & 0xFF, static_cast<std::uint32_t>(MB_ICONWARNING));
    EXPECT_TRUE(logged(log, "Profiles: Unable to save " + std::string(300, 'x') + ": The profile name is too long"));
}

TEST_F(PropertiesHandlers, LoadingAProfileKeepsTheSettingsBeforeItAndTheBarFollows) {
    set_clock_format("HH:mm");
    ASSERT_TRUE(profiles::save(data.path(), "Work").ok());
    set_clock_format("h:mm tt");
    const auto window = open();
    ASSERT_TRUE(window);
    // Taken after the window opened and before the load, so the restore point has to match the
    // settings as they were right before it.
    const std::string before = settings_bytes();
    std::vector<zq_settings::SettingId> told;
    // Records every setting the load announces. The profile and the settings differ only in the
    // clock format, so exactly that one change must be announced.
    const auto token = zq_settings::subscribe([&](zq_settings::SettingId id) { told.push_back(id); });
    select_profile(window, "Work");
    click(window, "Load");
    zq_settings::unsubscribe(token);
    EXPECT_EQ(tests::read_file(data.file("Profiles\\Automatic\\before_loading.json")), before);
    EXPECT_EQ(clock_format(), "HH:mm");
    EXPECT_EQ(told, std::vector<zq_settings::SettingId>{zq_settings::SettingId::ClockFormat});
    EXPECT_TRUE(boxes.empty());
    // The restore point is listed now.
    EXPECT_EQ(profile_items(window), (std::vector<std::string>{"Work", "Before loading a profile (automatic)"}));

    // A broken profile is reported and changes nothing.
    ASSERT_TRUE(tests::write_file(data.file("Profiles\\Broken.json"), "{ \"ClockFormat\": "));
    // Refills the list so the file written straight to disk appears in it.
    properties_window::fill_profiles(window);
    select_profile(window, "Broken");
    click(window, "Load");
    ASSERT_EQ(boxes.size(), 1u);
    // The rest of the text is the parse error, which the test does not pin down.
    EXPECT_TRUE(boxes[0].text.starts_with("The profile was not loaded:\n")) << boxes[0].text;
    EXPECT_EQ(clock_format(), "HH:mm");
}

TEST_F(PropertiesHandlers, AnOldRestorePointAsksHowToLoadItAndCancelChangesNothing) {
    // The old profile is the raw settings JSON written as a file of its own, not a saved profile;
    // the load treats it as coming from an older version and asks.
    tests::change_settings([](auto& e) { e.set_icon_only_programs({"old.exe"}); });
    set_clock_format("HH:mm");
    ASSERT_TRUE(files::create_folders(data.file("Profiles")).ok());
    ASSERT_TRUE(tests::write_file(data.file("Profiles\\Before reset.json"), zq_settings::get().to_json()));
    tests::change_settings([](auto& e) { e.set_icon_only_programs({"new.exe"}); });
    set_clock_format("h:mm");
    const auto window = open();
    ASSERT_TRUE(window);
    select_profile(window, "Before reset");
    // Cancel: nothing loads and no restore point is written.
    answers = {IDCANCEL};
    click(window, "Load");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags & 0xFF, static_cast<std::uint32_t>(MB_ICONQUESTION | MB_YESNOCANCEL));
    EXPECT_TRUE(boxes[0].text.starts_with("\"Before reset\" was saved by an older version")) << boxes[0].text;
    EXPECT_EQ(clock_format(), "h:mm");
    EXPECT_FALSE(tests::file_exists(data.file("Profiles\\Automatic\\before_loading.json")));

    // No: the taskbar setup only.
    answers = {IDNO};
    click(window, "Load");
    EXPECT_EQ(clock_format(), "HH:mm");
    EXPECT_EQ(zq_settings::get().icon_only_programs, std::vector<std::string>{"new.exe"});
    // Yes: every setting.
    set_clock_format("h:mm");
    select_profile(window, "Before reset");
    answers = {IDYES};
    click(window, "Load");
    EXPECT_EQ(clock_format(), "HH:mm");
    EXPECT_EQ(zq_settings::get().icon_only_programs, std::vector<std::string>{"old.exe"});
}

TEST_F(PropertiesHandlers, ResetKeepsTheSettingsFirstAndOnlyOnYes) {
    set_clock_format("HH:mm");
    const auto window = open();
    ASSERT_TRUE(window);
    const std::string before = settings_bytes();
    // No first: nothing may change and no restore point may be written.
    answers = {IDNO};
    click(window, "Reset to Defaults");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, *resources::find_string("reset_to_defaults_confirm"));
    EXPECT_EQ(boxes[0].owner, hwnd(window));
    // 0xFFF also keeps the default-button bits, so the check includes No being the default.
    EXPECT_EQ(boxes[0].flags & 0xFFF, static_cast<std::uint32_t>(MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2));
    EXPECT_EQ(clock_format(), "HH:mm");
    EXPECT_FALSE(tests::file_exists(data.file("Profiles\\Automatic\\before_reset.json")));

    tests::LogCapture log;
    answers = {IDYES};
    click(window, "Reset to Defaults");
    EXPECT_EQ(tests::read_file(data.file("Profiles\\Automatic\\before_reset.json")), before);
    // After Yes, the settings file is exactly the defaults' JSON.
    EXPECT_EQ(settings_bytes(), zq_settings::Settings::defaults().to_json());
    EXPECT_TRUE(logged(log, "Properties: All settings reset to their defaults"));
    EXPECT_EQ(profile_items(window), std::vector<std::string>{"Before reset (automatic)"});

    // A second reset changes nothing, so it keeps the way back to the
    // settings before the first.
    answers = {IDYES};
    click(window, "Reset to Defaults");
    EXPECT_EQ(tests::read_file(data.file("Profiles\\Automatic\\before_reset.json")), before);
    EXPECT_EQ(settings_bytes(), zq_settings::Settings::defaults().to_json());

    // When the settings cannot be kept first, nothing is reset.
    set_clock_format("HH:mm");
    // A folder takes the restore point's file name, so writing the restore point fails and the
    // reset must not go ahead.
    ASSERT_TRUE(DeleteFileW(tlx::to_wide(data.file("Profiles\\Automatic\\before_reset.json")).c_str()));
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data.file("Profiles\\Automatic\\before_reset.json")).c_str(), nullptr));
    boxes.clear();
    answers = {IDYES};
    click(window, "Reset to Defaults");
    // Two boxes: the question, answered Yes, and then the failure report.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.starts_with("Nothing was reset: the current settings could not be kept first:\n\"Before reset\": "))
        << boxes[1].text;
    EXPECT_EQ(clock_format(), "HH:mm");
    EXPECT_TRUE(logged_start(log, "Properties: Not resetting: \"Before reset\": "));
}

TEST_F(PropertiesHandlers, DeletingAsksFirstAndARestorePointSaysWhatGoes) {
    ASSERT_TRUE(profiles::save(data.path(), "Work").ok());
    // Listed under its display name, "Before reset (automatic)".
    ASSERT_TRUE(profiles::save_restore_point(data.path(), profiles::before_reset).ok());
    const auto window = open();
    ASSERT_TRUE(window);
    select_profile(window, "Work");
    answers = {IDNO};
    click(window, "Delete");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Delete the profile \"Work\"?");
    // No is the default button, so pressing Enter keeps the profile.
    EXPECT_EQ(boxes[0].flags & 0xFFF, static_cast<std::uint32_t>(MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2));
    EXPECT_TRUE(profiles::exists(data.path(), "Work"));

    select_profile(window, "Before reset (automatic)");
    answers = {IDNO};
    click(window, "Delete");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Delete the restore point \"Before reset (automatic)\"?\n\nWithout it, the last reset or "
                             "profile load cannot be undone.");
    EXPECT_TRUE(tests::file_exists(data.file("Profiles\\Automatic\\before_reset.json")));

    tests::LogCapture log;
    // Yes deletes the file, and the log names its full path.
    answers = {IDYES};
    click(window, "Delete");
    EXPECT_FALSE(tests::file_exists(data.file("Profiles\\Automatic\\before_reset.json")));
    EXPECT_TRUE(logged(log, "Profiles: Deleted " + data.file("Profiles\\Automatic\\before_reset.json")));
    EXPECT_EQ(profile_items(window), std::vector<std::string>{"Work"});
}

TEST_F(PropertiesHandlers, TheAutostartBoxFollowsTheRunValueAndLeavesAnotherProgramsAlone) {
    const std::string other = "C:\\Elsewhere\\Tallowix.exe";
    HKEY k = nullptr;
    // Writes a run value under the test's key that names another program, quoted as a command is.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = tlx::to_wide("\"" + other + "\"");
    // The size is in bytes and includes the terminating null: the quoted 25-character path is 27
    // characters, and 28 × 2 gives 56.
    RegSetValueExW(k, L"Tallowin", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(k);

    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr box = tests::named(window->root, "cbAutoStart");
    // The value names another program, so the box is unchecked and its tooltip names that program.
    EXPECT_EQ(Element::get_value(box, ids().toggle_button_is_checked).as_bool(), false);
    EXPECT_EQ(text_of(Element::get_value(box, ids().framework_element_tool_tip)),
              "Windows starts a different Tallowix now: " + other);
    // The tooltip speaks the language chosen while the window is open.
    tests::change_settings([](auto& e) { e.set_language("Deutsch"); });
    EXPECT_EQ(text_of(Element::get_value(box, ids().framework_element_tool_tip)),
              "Windows startet zurzeit ein anderes Tallowix: " + other);
    // English again, so the later text checks in this test read English.
    tests::change_settings([](auto& e) { e.set_language("English"); });

    // Checked by the user: this program; unchecked: deleted.
    controls::click(box);
    EXPECT_EQ(autostart::read_command(key).value_or(""), "\"" + exe + "\"");
    controls::click(box);
    EXPECT_FALSE(autostart::read_command(key));
}

TEST_F(PropertiesHandlers, ThePortableSwitchAsksSwitchesAndRestartsOrPutsTheBoxBack) {
    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr box = tests::named(window->root, "cbPortable");
    EXPECT_EQ(Element::get_value(box, ids().toggle_button_is_checked).as_bool(), false);
    const auto checked = [&] { return Element::get_value(box, ids().toggle_button_is_checked).as_bool(); };

    // No: nothing is switched and the box goes back to unchecked.
    answers = {IDNO};
    controls::click(box);
    ASSERT_EQ(boxes.size(), 1u);
    // The question names the target folder on a line of its own.
    EXPECT_NE(boxes[0].text.find("\nD:\\Stick\\Tallowin Data\n"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].flags & 0xFF, static_cast<std::uint32_t>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(checked(), false);
    EXPECT_TRUE(switches.empty());

    // A switch that fails is shown and undone on the box.
    switch_error = "Access is denied. (os error 5)";
    tests::LogCapture log;
    answers = {IDYES};
    controls::click(box);
    EXPECT_EQ(switches, std::vector<bool>{true});
    // Three boxes so far: the first question, this question, and the error.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[2].text.starts_with("Tallowix cannot keep its data next to Tallowix.exe:\nAccess is denied."))
        << boxes[2].text;
    EXPECT_EQ(checked(), false);
    EXPECT_TRUE(logged(log, "Portable: Access is denied. (os error 5)"));
    // Pumping shows that a failed switch posts no restart.
    tests::pump_pending();
    EXPECT_TRUE(restarts.empty());

    // Yes and a switch that works: the restart is posted, not run inside
    // the click.
    switch_error.reset();
    answers = {IDYES};
    controls::click(box);
    EXPECT_EQ(switches, (std::vector<bool>{true, true}));
    // Empty right after the click: the restart arrives only once the queue is pumped, up to 10
    // seconds.
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(tests::pump_until([&] { return restarts.size() == 1; }, 10000));
    EXPECT_EQ(restarts, std::vector<std::string>{"D:\\Stick\\Tallowin Data"}) << "the new instance uses the new folder";

    // Switching back from a portable run names the per-user folder.
    boxes.clear();
    // Opens the switch from a checked box in a portable run, so the click asks to switch off.
    portable = true;
    tests::set_current(box, "IsChecked", Value::boolean(true));
    answers = {IDYES};
    controls::click(box);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find("\nC:\\Local\\Tallowin\n"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(switches.back(), false);
}

TEST_F(PropertiesHandlers, TheQuickLaunchFolderComesFromThePicker) {
    const auto window = open();
    ASSERT_TRUE(window);
    // Tab 1 holds the Quick Launch folder button.
    properties_window::select_tab(properties_window::tab_control(window->root), 1);
    tests::pump_pending();
    const std::string before = zq_settings::get().quick_launch_path;
    // Without a picked folder the picker acts as cancelled, and the setting must stay.
    picked.reset();
    click(window, "Choose folder...");
    ASSERT_EQ(picker_calls.size(), 1u);
    EXPECT_EQ(picker_calls[0].owner, hwnd(window));
    EXPECT_EQ(picker_calls[0].text, "Quick Launch - Choose a folder");
    // The picker opens on the current Quick Launch folder.
    EXPECT_EQ(picker_calls[0].caption, before);
    EXPECT_EQ(zq_settings::get().quick_launch_path, before);

    picked = data.path();
    click(window, "Choose folder...");
    EXPECT_EQ(zq_settings::get().quick_launch_path, data.path());
}

// The system's folder dialog itself over the window, answered from another
// thread as a user would answer it: cancelled, it gives nothing and the
// setting stays; a folder typed into it and confirmed becomes the setting.

// Types the folder into the dialog's name box and confirms it. A dialog
// without a name box, or one that opens the typed folder instead of
// choosing it, is cancelled and noted as stuck.
DialogWatcher::Answer type_folder_and_confirm(std::wstring typed) {
    // The folder is captured by value, so the answer still holds it after this function has
    // returned.
    return [typed](HWND dialog, DialogWatcher& watcher) {
        if (const HWND edit = DialogWatcher::name_box(dialog)) {
            // Sent from the watching thread and handled by the dialog's own thread, which sits in
            // its modal loop.
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
            // Posts a click of OK, with the OK control's handle, and then waits for the dialog to
            // go.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            if (DialogWatcher::wait_gone(dialog)) return;
        }
        // No name box, or the dialog still open after 20 seconds: noted as stuck and cancelled, so
        // the test's thread gets out of the modal loop.
        watcher.note_stuck();
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
}

// Whether the system's own folder dialog, answered that way, gives the typed
// folder: asked with a dialog of the test's own, apart from the program
// (Wine's opens the typed folder instead).
bool system_folder_dialog_takes_a_typed_folder(const std::string& folder) {
    // A hidden popup window of the test's own owns the probe dialog; the watcher looks for dialogs
    // owned by it.
    const HWND owner = CreateWindowExW(0, L"STATIC", L"Folder dialog probe", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
    bool chosen = false;
    {
        // Created before Show, which blocks this thread until the dialog closes; only the watching
        // thread can answer it meanwhile.
        DialogWatcher confirm(owner, type_folder_and_confirm(tlx::to_wide(folder)));
        tlx::ComPtr<IFileOpenDialog> dialog;
        // The current options are read first, so the folder flags are added to them rather than
        // replacing them.
        FILEOPENDIALOGOPTIONS options = 0;
        if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                       dialog.put_void())) &&
            SUCCEEDED(dialog->GetOptions(&options)) &&
            SUCCEEDED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM)) &&
            SUCCEEDED(dialog->Show(owner))) {
            tlx::ComPtr<IShellItem> result;
            PWSTR name = nullptr;
            // Only a confirmed dialog has a result; a cancelled Show fails and leaves chosen
            // false.
            if (SUCCEEDED(dialog->GetResult(result.put())) && result &&
                SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
                // Both paths are normalized before comparing, so differences in how the two are
                // written do not decide the result.
                chosen = assets::normalize_path(tlx::to_utf8(name)) == assets::normalize_path(folder);
                // The name comes from GetDisplayName and is freed with the COM allocator.
                CoTaskMemFree(name);
            }
        }
        // A typed folder counts only when the dialog was answered, gave that folder, and the
        // answer never got stuck.
        chosen = confirm.finish() && chosen && !confirm.stuck();
    }
    DestroyWindow(owner);
    return chosen;
}

TEST_F(PropertiesHandlers, TheFolderDialogCancelledKeepsTheFolderAndATypedFolderIsTaken) {
    // The system's dialog needs COM on this thread, in a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // CoUninitialize runs only after a successful start, which includes S_FALSE when COM was
    // already started; a failed call is not balanced.
    struct ComEnd {
        HRESULT com;
        ~ComEnd() {
            if (SUCCEEDED(com)) CoUninitialize();
        }
    } com_end{com};
    // A copy of the fixture's environment with only the picker replaced by the system's own
    // dialog.
    properties_window::Environment env = properties_window::environment();
    env.pick_folder = [](HWND owner, std::string_view title, std::string_view start) {
        return folder_picker::pick_folder(owner, title, start);
    };
    properties_window::set_environment_for_thread(std::move(env));
    const auto window = open();
    ASSERT_TRUE(window);
    properties_window::select_tab(properties_window::tab_control(window->root), 1);
    tests::pump_pending();
    const std::string before = zq_settings::get().quick_launch_path;

    {
        // Created before the click, because the click blocks this thread in the dialog's loop
        // until the watcher answers.
        DialogWatcher cancel(hwnd(window), [](HWND dialog, DialogWatcher&) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        click(window, "Choose folder...");
        // finish() is true only if a dialog owned by the window came up and was answered.
        ASSERT_TRUE(cancel.finish()) << "no folder dialog owned by the window came up";
        EXPECT_EQ(cancel.title(), L"Quick Launch - Choose a folder");
    }
    EXPECT_EQ(zq_settings::get().quick_launch_path, before);

    // The folder exists before it is typed, since the dialog is asked for file system folders.
    const std::string chosen = data.file("Chosen Folder");
    ASSERT_TRUE(files::create_folders(chosen).ok());
    // The probe runs with a window of its own, so a dialog that cannot take a typed folder skips
    // the test instead of failing it.
    if (!system_folder_dialog_takes_a_typed_folder(chosen))
        GTEST_SKIP() << "this system's folder dialog has no name box that chooses a typed folder";
    DialogWatcher confirm(hwnd(window), type_folder_and_confirm(tlx::to_wide(chosen)));
    click(window, "Choose folder...");
    ASSERT_TRUE(confirm.finish()) << "no folder dialog owned by the window came up";
    EXPECT_FALSE(confirm.stuck()) << "the dialog did not take the typed folder";
    // Compared normalized, as in the probe.
    EXPECT_EQ(assets::normalize_path(zq_settings::get().quick_launch_path), assets::normalize_path(chosen));
}

TEST_F(PropertiesHandlers, OnlyHttpsLinksAreHandedToTheShell) {
    const auto window = open();
    ASSERT_TRUE(window);
    struct Case {
        const char* uri;
        bool opens;
    };
    const Case cases[] = {
        {"https://tallowix.org/", true},
        {"HTTPS://example.com/a?b=c", true},
        {"http://tallowix.org/", false},
        {"file:///C:/Windows/System32/cmd.exe", false},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"ms-settings:privacy", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://a b", false},
        {"https://a\"b", false},
    };
    for (const Case& c : cases) {
        opened.clear();
        xaml::EventArgs args;
        args.payload = Value::string(c.uri);
        // The handler gets the link in its payload. Every case must be handled, and only the https
        // ones reach the shell.
        PropertiesWindow::run_handler(window, "Hyperlink_RequestNavigate", window->root, args);
        EXPECT_TRUE(args.handled) << c.uri;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.uri;
    }
    xaml::EventArgs without;
    // A request without a link is still handled and opens nothing.
    PropertiesWindow::run_handler(window, "Hyperlink_RequestNavigate", window->root, without);
    EXPECT_TRUE(without.handled);

    opened.clear();
    xaml::EventArgs help;
    PropertiesWindow::run_handler(window, "ClockFormatHelpButton_Click", window->root, help);
    ASSERT_EQ(opened.size(), 1u);
    // The help button hands on exactly one target, and that target passes the window's own
    // web-link check.
    EXPECT_TRUE(properties_window::is_web_link(opened[0]));

    opened.clear();
    xaml::EventArgs themes;
    PropertiesWindow::run_handler(window, "OpenCustomThemesFolder_OnClick", window->root, themes);
    // The themes folder is handed on by its exact path and created if it was missing.
    EXPECT_EQ(opened, std::vector<std::string>{data.file("Themes")});
    EXPECT_TRUE(tests::file_exists(data.file("Themes")));
}

// A real question box: owned by the window, which it disables, while the
// bar's thread goes on with its timers and settings changes; the answer
// comes after a change from elsewhere, and the handler then works on what
// is current.
TEST_F(PropertiesHandlers, AQuestionLeftOpenLetsTheBarFollowSettingsChangedElsewhere) {
    // No presenter: the real message box comes up, with its own modal loop on this thread.
    message_box::set_presenter(nullptr);
    tests::change_settings([](auto& e) { e.set_lock_taskbar(false); });
    set_clock_format("HH:mm");
    const auto window = open();
    ASSERT_TRUE(window);
    const HWND owner = hwnd(window);
    struct Seen {
        HWND box = nullptr;
        HWND box_owner = nullptr;
        bool owner_enabled = true;
        std::optional<bool> locked_inside;
        int ticks = 0;
    } seen;
    // Declared before the lambda so the callback can stop its own timer through the reference.
    std::uint64_t timer = 0;
    // The callback runs on this thread while the box's modal loop is open, and counts ticks until
    // a box is up.
    timer = dispatcher::set_timer(50, true, [&] {
        ++seen.ticks;
        const HWND found = shown_dialog();
        if (!found) return;
        dispatcher::kill_timer(timer);
        seen.box = found;
        seen.box_owner = GetWindow(found, GW_OWNER);
        // The window is disabled while its box is open.
        seen.owner_enabled = IsWindowEnabled(owner) != FALSE;
        // The bar's menu locks the taskbar while the question is open.
        tests::change_settings([](auto& e) { e.set_lock_taskbar(true); });
        seen.locked_inside = tests::value_of(window->root, "IsLocked").as_bool();
        // Closes the box as if No had been clicked.
        PostMessageW(found, WM_COMMAND, IDNO, 0);
    });
    // Returns only after the box has been answered and the handler has finished.
    click(window, "Reset to Defaults");
    // Stops the timer in case the box never came up.
    dispatcher::kill_timer(timer);
    ASSERT_TRUE(seen.box) << "no box after " << seen.ticks << " ticks";
    EXPECT_EQ(seen.box_owner, owner);
    EXPECT_FALSE(seen.owner_enabled);
    EXPECT_EQ(seen.locked_inside, true);
    // The window is enabled again once the box has gone.
    EXPECT_TRUE(IsWindowEnabled(owner));
    // No was the answer: nothing reset, the lock from elsewhere kept.
    EXPECT_EQ(clock_format(), "HH:mm");
    EXPECT_TRUE(zq_settings::get().lock_taskbar);
    EXPECT_FALSE(tests::file_exists(data.file("Profiles\\Automatic\\before_reset.json")));
}

// The program quitting (the bar's Exit) while a question is open ends the
// box, and the handler takes that as No: nothing is deleted.
TEST_F(PropertiesHandlers, QuittingWhileAQuestionIsOpenEndsItAsNo) {
    message_box::set_presenter(nullptr);
    ASSERT_TRUE(profiles::save(data.path(), "Work").ok());
    const auto window = open();
    ASSERT_TRUE(window);
    select_profile(window, "Work");
    bool quit_posted = false;
    std::uint64_t timer = 0;
    // Posts a quit as soon as the box is up, as the bar's Exit would.
    timer = dispatcher::set_timer(50, true, [&] {
        const HWND found = shown_dialog();
        if (!found) return;
        dispatcher::kill_timer(timer);
        quit_posted = true;
        PostQuitMessage(0);
    });
    // Returns only after the box has ended and the handler has taken that as No.
    click(window, "Delete");
    dispatcher::kill_timer(timer);
    // The box hands the quit on; the test's loop takes it away again.
    MSG quit{};
    // Takes the quit out of the queue, so the fixture's later pumping does not stop on it; finding
    // it shows the box passed the quit on.
    const bool handed_on = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    ASSERT_TRUE(quit_posted);
    EXPECT_TRUE(handed_on);
    EXPECT_TRUE(profiles::exists(data.path(), "Work"));
}

// The switch from the window with the program's own copy, in a run given
// its data folder ("--data-dir", as scripts/run.sh and Restart run it): the
// profiles, themes and settings of that folder go beside the executable,
// and the new instance runs there; back again from a portable run.
TEST_F(PropertiesHandlers, SwitchingPortableCarriesProfilesThemesAndSettingsBothWays) {
    // The executable's folder, the per-user folder and the portable folder next to the executable,
    // all inside the test's data folder.
    const portable::Folders folders{data.file("app"), data.file("local\\Tallowin"), data.file("app\\Tallowin Data")};
    const std::string given = data.file("given");
    ASSERT_TRUE(files::create_folders(folders.exe_folder).ok());
    ASSERT_TRUE(files::create_folders(folders.per_user).ok());
    // The folder in use. The lambdas capture it by reference, so changing it below moves the
    // window to the next run's folder.
    std::string in_use = given;
    properties_window::Environment env = properties_window::environment();
    env.data_folder = [&] { return in_use; };
    // The real switch, told which folder is in use now; that folder decides what gets copied.
    env.set_portable = [&](bool on) {
        portable::Folders now = folders;
        now.in_use = in_use;
        return portable::set_portable_in(now, on);
    };
    env.portable_target = [&](bool on) { return portable::target_folder(folders, on); };
    properties_window::set_environment_for_thread(env);
    set_clock_format("HH:mm");
    ASSERT_TRUE(profiles::save(given, "Work").ok());
    ASSERT_TRUE(files::create_folders(paths::join(given, "Themes")).ok());
    ASSERT_TRUE(tests::write_file(paths::join(given, "Themes\\Mine.xaml"), "<ResourceDictionary/>"));
    // A profile in the per-user folder, which this run does not use; it must not be copied.
    ASSERT_TRUE(profiles::save(folders.per_user, "Unused").ok());

    const auto window = open();
    ASSERT_TRUE(window);
    answers = {IDYES};
    controls::click(tests::named(window->root, "cbPortable"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(folders.portable), std::string::npos);
    EXPECT_TRUE(tests::pump_until([&] { return restarts.size() == 1; }, 10000));
    EXPECT_EQ(restarts, std::vector<std::string>{folders.portable}) << "the new instance runs on the new folder";
    // The executable's folder is now marked as portable.
    EXPECT_TRUE(paths::portable_in(folders.exe_folder));
    EXPECT_EQ(tests::read_file(paths::join(folders.portable, "Profiles\\Work.json")),
              tests::read_file(paths::join(given, "Profiles\\Work.json")))
        << "the folder in use was copied";
    EXPECT_FALSE(tests::file_exists(paths::join(folders.portable, "Profiles\\Unused.json")))
        << "not the per-user folder the run did not use";
    EXPECT_EQ(tests::read_file(paths::join(folders.portable, "Themes\\Mine.xaml")), "<ResourceDictionary/>");
    EXPECT_NE(tests::read_file(paths::join(folders.portable, "settings.json")).find("\"HH:mm\""), std::string::npos);

    // The next run is portable; a profile saved there goes back with the
    // switch off, and the run after that uses the per-user folder.
    portable = true;
    in_use = folders.portable;
    ASSERT_TRUE(profiles::save(folders.portable, "Away").ok());
    // Closed and opened again, so the box reads the portable state.
    SendMessageW(hwnd(window), WM_CLOSE, 0, 0);
    ASSERT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    const auto again = open();
    ASSERT_TRUE(again);
    const ElementPtr box = tests::named(again->root, "cbPortable");
    EXPECT_EQ(Element::get_value(box, ids().toggle_button_is_checked).as_bool(), true);
    answers = {IDYES};
    controls::click(box);
    EXPECT_TRUE(tests::pump_until([&] { return restarts.size() == 2; }, 10000));
    // Switching off names the per-user folder for the next run.
    EXPECT_EQ(restarts.back(), folders.per_user);
    EXPECT_FALSE(paths::portable_in(folders.exe_folder));
    EXPECT_TRUE(tests::file_exists(paths::join(folders.per_user, "Profiles\\Away.json")));
    EXPECT_TRUE(tests::file_exists(paths::join(folders.per_user, "Themes\\Mine.xaml")));
}

// The enumeration combo boxes take their items from the language: after a
// change of language each shows the current setting again, in the new
// language, and no setting changes.
TEST_F(PropertiesHandlers, ComboBoxesShowTheirSettingAgainAfterALanguageChange) {
    tests::change_settings([](auto& e) {
        e.set_edge(zq_settings::AppBarEdge::Top);
        e.set_task_button_grouping(zq_settings::TaskButtonGroupingOption::Always);
        e.set_task_middle_click_action(zq_settings::TaskMiddleClickOption::CloseTask);
        e.set_multi_mon_mode(zq_settings::MultiMonOption::SameAsWindow);
    });
    const auto window = open();
    ASSERT_TRUE(window);
    const zq_settings::Settings before = zq_settings::get();
    // The index each combo box must show for the settings chosen above, checked again after the
    // language change.
    const std::vector<std::pair<const char*, int>> combos = {
        {"cboEdgeSelect", 1}, {"cboTaskGrouping", 2}, {"cboMiddleMouseAction", 2}, {"cboMultiMonMode", 1}};
    const auto first_item = [&](const char* name) {
        const auto items = Element::items(tests::named(window->root, name));
        // An empty string when the box has no items, so the comparison below fails instead of
        // indexing past the end.
        return items.empty() ? std::string() : text_of(items[0]);
    };
    const std::string english_edge = first_item("cboEdgeSelect");
    tests::change_settings([](auto& e) { e.set_language("Deutsch"); });
    tests::pump_pending();
    // The first item now differs from the English one, so the items really were rebuilt.
    EXPECT_NE(first_item("cboEdgeSelect"), english_edge) << "the items come from the new language";
    for (const auto& [name, index] : combos) {
        const ElementPtr combo = tests::named(window->root, name);
        EXPECT_EQ(index_of(Element::get_value(combo, ids().selector_selected_index)), index) << name;
        const Value selected = Element::get_value(combo, ids().selector_selected_item);
        const auto items = Element::items(combo);
        ASSERT_LT(static_cast<std::size_t>(index), items.size()) << name;
        // The selected item is the new language's item at the kept index, not the old text.
        EXPECT_EQ(text_of(selected), text_of(items[static_cast<std::size_t>(index)])) << name;
    }
    // The language is left out of the comparison; every other setting must be unchanged.
    zq_settings::Settings after = zq_settings::get();
    after.language = before.language;
    EXPECT_EQ(after, before);

    // The rule alone: only a combo box without a selected item changes.
    const ElementPtr edge = tests::named(window->root, "cboEdgeSelect");
    // With index 3 already selected, select_item_if_none must leave it alone.
    tests::set_current(edge, "SelectedIndex", Value::int32(3));
    properties_window::select_item_if_none(edge, 0);
    EXPECT_EQ(index_of(Element::get_value(edge, ids().selector_selected_index)), 3);
}

// Leaving "Windows default" for one of the program's own Win+number actions
// tells the user, once, that Windows' hotkeys are taken over; moving between
// the program's actions, going back, or opening the window on an action of
// its own says nothing.
TEST_F(PropertiesHandlers, LeavingWindowsDefaultWinNumberKeysWarnsOnce) {
    const auto window = open();
    ASSERT_TRUE(window);
    properties_window::select_tab(properties_window::tab_control(window->root), 1);
    tests::pump_pending();
    const ElementPtr combo = tests::named(window->root, "cboWinNumHotkeysAction");
    // Three actions, and the window opens on index 0, Windows default.
    ASSERT_EQ(Element::items(combo).size(), 3u);
    ASSERT_EQ(index_of(Element::get_value(combo, ids().selector_selected_index)), 0);
    ASSERT_TRUE(boxes.empty());
    // Selecting, then pumping, lets the change handler run and the setting be stored.
    const auto choose = [&](std::int32_t index) {
        tests::set_current(combo, "SelectedIndex", Value::int32(index));
        tests::pump_pending();
    };
    const auto action = [] { return static_cast<int>(zq_settings::get().win_num_hotkeys_action); };

    // Leaving Windows default warns once and stores the action.
    choose(1);
    EXPECT_EQ(action(), 1) << "the choice is the setting";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, hwnd(window));
    EXPECT_EQ(boxes[0].caption, "Tallowix Hotkeys");
    EXPECT_EQ(boxes[0].text,
              "Tallowix will override Windows taskbar hotkeys. Even if Tallowix is closed, they will not be restored "
              "to Windows until you log out and back in.");
    // Masks the flags down to the icon and button type.
    EXPECT_EQ(boxes[0].flags & (MB_ICONMASK | MB_TYPEMASK), static_cast<std::uint32_t>(MB_ICONINFORMATION | MB_OK));

    // Moving from 1 to 2 and then back to 0 warns no more.
    choose(2);
    choose(0);
    EXPECT_EQ(action(), 0);
    EXPECT_EQ(boxes.size(), 1u) << "only leaving Windows default warns";
    // Leaving Windows default a second time warns again.
    choose(2);
    EXPECT_EQ(action(), 2);
    EXPECT_EQ(boxes.size(), 2u);

    // A window opened on the program's own action says nothing; nor does a
    // language change that replaces the items under "Windows default". The
    // new language's list warns as the old one did.
    SendMessageW(hwnd(window), WM_CLOSE, 0, 0);
    ASSERT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    boxes.clear();
    const auto again = open();
    ASSERT_TRUE(again);
    const ElementPtr reopened = tests::named(again->root, "cboWinNumHotkeysAction");
    // The window opens on the stored action 2 and shows no warning.
    EXPECT_EQ(index_of(Element::get_value(reopened, ids().selector_selected_index)), 2);
    EXPECT_TRUE(boxes.empty());
    // Back to Windows default, then the language change rebuilds the items underneath it.
    tests::set_current(reopened, "SelectedIndex", Value::int32(0));
    tests::change_settings([](auto& e) { e.set_language("Deutsch"); });
    tests::pump_pending();
    const auto items = Element::items(reopened);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(text_of(items[0]), "Windows-Standard");
    EXPECT_EQ(index_of(Element::get_value(reopened, ids().selector_selected_index)), 0);
    EXPECT_EQ(action(), 0);
    EXPECT_TRUE(boxes.empty());
    // In the new language's list, leaving Windows default warns as before.
    tests::set_current(reopened, "SelectedIndex", Value::int32(1));
    tests::pump_pending();
    EXPECT_EQ(action(), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

// The bar's New Toolbar command takes the folder the dialog gives.
TEST_F(PropertiesHandlers, NewToolbarTakesTheChosenFolder) {
    tests::change_settings([&](auto& e) { e.set_folder_toolbar_path(data.path()); });
    picked.reset();
    // No owner window: the command comes from the bar, not from this window.
    properties_window::choose_folder_toolbar(nullptr);
    ASSERT_EQ(picker_calls.size(), 1u);
    EXPECT_EQ(picker_calls[0].text, "New Toolbar - Choose a folder");
    // The picker starts at the current toolbar folder, and a cancel leaves it unchanged.
    EXPECT_EQ(picker_calls[0].caption, data.path());
    EXPECT_EQ(zq_settings::get().folder_toolbar_path, data.path());
    picked = data.file("Links");
    properties_window::choose_folder_toolbar(nullptr);
    EXPECT_EQ(zq_settings::get().folder_toolbar_path, data.file("Links"));
}

// "Customize..." hands this window to the notification area's window.
TEST_F(PropertiesHandlers, CustomizeOpensTheNotificationAreaWindowForThisOne) {
    std::vector<std::shared_ptr<PropertiesWindow>> asked;
    properties_window::Environment env = properties_window::environment();
    // Records the window that asked, and reports that the other window opened.
    env.open_notification_properties = [&](const std::shared_ptr<PropertiesWindow>& from) {
        asked.push_back(from);
        return true;
    };
    properties_window::set_environment_for_thread(env);
    const auto window = open();
    ASSERT_TRUE(window);
    // Tab 2 holds the Customize... button.
    properties_window::select_tab(properties_window::tab_control(window->root), 2);
    tests::pump_pending();
    click(window, "Customize...");
    ASSERT_EQ(asked.size(), 1u);
    // The same shared window object is handed on.
    EXPECT_EQ(asked[0], window);
}

// OK closes the window once; a second press finds it closing.
TEST_F(PropertiesHandlers, OkClosesTheWindow) {
    const auto window = open();
    ASSERT_TRUE(window);
    const HWND host = hwnd(window);
    click(window, "OK");
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    // The host window is destroyed, not only hidden.
    EXPECT_FALSE(IsWindow(host));
    xaml::EventArgs again;
    // Running the OK handler again on the closed window leaves no window open.
    PropertiesWindow::run_handler(window, "OK_OnClick", window->root, again);
    EXPECT_FALSE(properties_window::open_window());
}

}  // namespace
