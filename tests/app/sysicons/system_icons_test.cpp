// The system icons on the program's own tray service: what they register,
// when they change, who wins a GUID, their clicks and menus, and the
// reader's readings reaching them.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../tray/tray_fixture.h"
#include "app/sysicons/system_icons.h"
#include "reader_fakes.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/styling/resources.h"
#include "shell/tray/tray_test_support.h"
#include "support/message_loop.h"

namespace system_icons_tests {

using namespace system_icons;

// One call that the test's launcher received: the file or URI, and its arguments.
struct Launch {
    std::string file;
    std::string arguments;
};

class SystemIconsTest : public tray_app_tests::TrayTest {
protected:
    // Starts the program's own tray service and replaces this thread's launcher with one that
    // records each call, so clicks and menu items start no programs. TearDown stops the icons
    // before it clears the launcher.
    void SetUp() override {
        TrayTest::SetUp();
        dispatcher::window();
        area->start_tray_service();
        ASSERT_TRUE(area->tray_window());
        set_launcher_for_thread([this](const std::string& file, const std::string& arguments) {
            launches.push_back({file, arguments});
        });
    }
    void TearDown() override {
        system_icons::stop();
        set_launcher_for_thread(nullptr);
        TrayTest::TearDown();
    }

    // Starts the icons with a reader that never hands anything over, so
    // that the test applies readings itself.
    std::shared_ptr<SystemIcons> start_quiet() {
        // With fake probes and a hand-over that drops every reading, nothing arrives from the
        // reader thread, so only the test's apply_state calls change the icons.
        ReaderOptions options;
        options.probes = std::make_shared<FakeProbes>();
        options.hand_over = [](SystemStatus) {};
        system_icons::start(area, std::move(options));
        return current();
    }

    // The readings the reader hands over, applied on this thread as the
    // dispatcher's work item would apply them. (Which thread the process-wide
    // cross-thread queue wakes depends on the tests that ran before: a
    // worker thread's dispatcher window can hold that place.)
    // The reader may outlive the test by a stalled call: it holds the list.
    std::function<void(SystemStatus)> hand_over() {
        // The lambda holds its own shared_ptr to the list, so a reader thread that outlives the
        // test through a stalled call still writes to a list that exists.
        return [list = handed](SystemStatus status) { list->sink()(std::move(status)); };
    }
    bool apply_readings_until(const std::function<bool()>& done, std::uint32_t timeout_ms = 10000) {
        return tests::pump_until(
            [&] {
                // Applies, in order, each handed reading not applied yet, then checks the
                // condition. It pumps messages between checks until the condition holds or the
                // timeout runs out. Handed::at returns nullopt past the end, which stops the inner
                // loop.
                while (const auto reading = handed->at(applied)) {
                    ++applied;
                    apply_posted(*reading);
                }
                return done();
            },
            timeout_ms);
    }

    // Scans the area's current icons for the GUID and returns nullptr when no icon has it.
    std::shared_ptr<NotifyIcon> icon_of(std::string_view guid) const {
        for (const auto& icon : area->snapshot_icons())
            if (icon->guid() == tray::parse_guid(guid)) return icon;
        return nullptr;
    }

    // A connected reading with internet access on "Home", whose speaker volume the test sets.
    static SystemStatus reading(std::uint32_t volume) {
        SystemStatus status;
        status.audio_device = "Speakers";
        status.volume = volume;
        status.connected = true;
        status.internet = true;
        status.network_name = "Home";
        return status;
    }

    tests::DesktopLock lock{tests::DesktopLock::taskbar_windows};
    // Keeps a Wine tray out of the way while the test's own tray service owns the icons.
    tray_tests::WineTrayAside wine_tray;
    std::shared_ptr<Handed> handed = std::make_shared<Handed>();
    // The count of readings already applied. It persists across calls, so each handed reading is
    // applied once only.
    std::size_t applied = 0;
    std::vector<Launch> launches;
};

TEST_F(SystemIconsTest, ReadingsBecomeIconsAndTheSameReadingSendsNothing) {
    const auto icons = start_quiet();
    ASSERT_TRUE(icons);
    ASSERT_TRUE(icons->window);
    wchar_t name[64] = {};
    GetClassNameW(icons->window, name, 64);
    EXPECT_STREQ(name, L"Tallowin_SystemIcons");
    // The icons' window is a hidden tool window: it only receives the tray callbacks.
    EXPECT_FALSE(IsWindowVisible(icons->window));
    EXPECT_EQ(GetWindowLongPtrW(icons->window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);

    apply_state(*icons, reading(40));
    const auto volume = icon_of(tray::volume_guid);
    const auto network = icon_of(tray::network_guid);
    ASSERT_TRUE(volume);
    ASSERT_TRUE(network);
    EXPECT_FALSE(icon_of(tray::power_guid)) << "no battery, no power icon";
    EXPECT_EQ(volume->owner_window(), icons->window);
    // The icons have fixed uids: 1 for volume, 2 for network, and 3 for power, which appears only
    // with a battery.
    EXPECT_EQ(volume->uid(), 1u);
    EXPECT_EQ(network->uid(), 2u);
    EXPECT_EQ(volume->callback_message(), callback_message);
    EXPECT_EQ(volume->tip(), "Speakers: 40%");
    EXPECT_EQ(network->tip(), "Home\nInternet access");
    ASSERT_TRUE(network->image());
    // The picture is drawn at the small-icon width, but never under 16 px.
    EXPECT_EQ(network->image()->width, static_cast<std::uint32_t>(std::max(16, GetSystemMetrics(SM_CXSMICON))));

    // The first reading sends one message for each icon it adds: volume and network.
    EXPECT_EQ(icons->messages_sent, 2u);
    apply_state(*icons, reading(40));
    EXPECT_EQ(icons->messages_sent, 2u) << "the same reading sent the icons again";

    // Going from 40 to 70 changes only the volume tip, so only one more message is sent.
    apply_state(*icons, reading(70));
    EXPECT_EQ(volume->tip(), "Speakers: 70%");
    EXPECT_EQ(icons->messages_sent, 3u) << "only the volume icon changed";

    // A battery appears, then goes.
    SystemStatus battery = reading(70);
    // A reading with a battery at 10 percent that is not charging adds the power icon. The next
    // reading has the default power value, with no battery, and removes it.
    battery.power = pack_power(10, false, not_charging);
    apply_state(*icons, battery);
    const auto power = icon_of(tray::power_guid);
    ASSERT_TRUE(power);
    EXPECT_EQ(power->tip(), "10% remaining");
    EXPECT_EQ(power->uid(), 3u);
    apply_state(*icons, reading(70));
    EXPECT_FALSE(icon_of(tray::power_guid));

    // The stop takes every icon away with the window.
    const HWND window = icons->window;
    // Stopping destroys the window, and the icons registered under it leave the area with it.
    system_icons::stop();
    EXPECT_FALSE(current());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(icon_of(tray::volume_guid));
    EXPECT_FALSE(icon_of(tray::network_guid));
}

TEST_F(SystemIconsTest, TheDrawnPictureIsTheGlyph) {
    const auto icons = start_quiet();
    ASSERT_TRUE(icons);
    SystemStatus status = reading(40);
    status.power = pack_power(100, false, not_charging);
    apply_state(*icons, status);
    const auto power = icon_of(tray::power_guid);
    ASSERT_TRUE(power);
    ASSERT_TRUE(power->image());
    const icons::IconBitmap& image = *power->image();
    const int size = static_cast<int>(image.width);
    // Rasterizes the battery glyph at the icon's width and compares alpha only: the top byte of
    // each packed value against byte 3 of each 4-byte pixel.
    const auto expected = rasterize(glyph_shapes(Glyph::battery, 0, 0, 100), size);
    ASSERT_EQ(image.length, expected.size() * 4);
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (image.data()[i * 4 + 3] != (expected[i] >> 24)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(SystemIconsTest, ALanguageChangeRenewsTheTipsThatChanged) {
    const auto saved = resources::application_resources();
    const auto dictionary = xaml::ResourceDictionary::create();
    // A fresh, empty dictionary takes the place of the application resources, so the test's
    // inserted text is the one the tips use. The saved set is restored at the end.
    tree::set_application_resources(dictionary);
    const auto icons = start_quiet();
    ASSERT_TRUE(icons);
    apply_state(*icons, reading(40));
    ASSERT_EQ(icon_of(tray::volume_guid)->tip(), "Speakers: 40%");

    // The new language has its own volume text and the network's as before.
    xaml::ResourceDictionary::insert(dictionary, xaml::ResourceKey::from_name("volume_tip"),
                                     xaml::Value::string("{0} \\n{1} %"));
    const auto volume = icon_of(tray::volume_guid), network = icon_of(tray::network_guid);
    const std::size_t sent = icons->messages_sent;
    zq_settings::SettingsEdit edit;
    edit.set_language("Deutsch");
    zq_settings::update(std::move(edit));
    tests::pump_pending();
    EXPECT_EQ(volume->tip(), "Speakers \n40 %");
    EXPECT_EQ(network->tip(), "Home\nInternet access");
    // The network tip came out the same, so the language change sends one modify, for the volume
    // icon only.
    EXPECT_EQ(icons->messages_sent, sent + 1) << "one modify, for the volume icon alone";
    tree::set_application_resources(saved);
}

TEST_F(SystemIconsTest, AnotherProgramsIconWithTheGuidWinsUntilItGoes) {
    // Another program's icon claims the volume GUID before the icons start. The program's own
    // volume icon is then not registered, and its cache slot 0 stays empty.
    const auto other = add_icon(9, 4, tray::volume_guid.data(), u"Their volume");
    const auto icons = start_quiet();
    ASSERT_TRUE(icons);
    apply_state(*icons, reading(40));
    const auto volume = icon_of(tray::volume_guid);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->owner_window(), owner.hwnd());
    EXPECT_EQ(volume->tip(), "Their volume");
    EXPECT_FALSE(icons->cache[0].has_value());
    EXPECT_TRUE(icon_of(tray::network_guid));

    // Once it is gone, the re-apply that follows the tray's change (posted
    // once for the burst) adds the program's own.
    tray_tests::Message remove;
    // Deleting the other program's icon, uid 9 under the test's owner window, triggers a re-apply.
    // Pumping continues until the volume GUID belongs to the icons' window.
    remove.code = tray::nim_delete;
    remove.owner = tray_tests::handle32(owner.hwnd());
    remove.uid = 9;
    ASSERT_TRUE(tray_tests::apply_message(*area, remove));
    ASSERT_TRUE(tests::pump_until([&] {
        const auto mine = icon_of(tray::volume_guid);
        return mine && mine->owner_window() == icons->window;
    }, 10000));
    EXPECT_EQ(icon_of(tray::volume_guid)->tip(), "Speakers: 40%");
    // Once the re-apply has run, no further refresh is left pending.
    EXPECT_FALSE(icons->refresh_pending);
}

TEST_F(SystemIconsTest, AFakeReadingReachesTheTipWithinOneCycle) {
    const auto probes = std::make_shared<FakeProbes>();
    SteppedCycles cycles;
    ReaderOptions options;
    options.probes = probes;
    // Cycles after the first run only when the test allows one, so each increment of allowed gives
    // exactly one new reading.
    options.cycle_wait = cycles.wait();
    options.hand_over = hand_over();
    system_icons::start(area, std::move(options));
    ASSERT_TRUE(current());
    ASSERT_TRUE(apply_readings_until([&] { return icon_of(tray::volume_guid) != nullptr; }));
    EXPECT_EQ(icon_of(tray::volume_guid)->tip(), "Speakers: 40%");

    const int calls = probes->audio_calls.load();
    probes->set_audio(AudioReading{"Speakers", 75, false});
    ++cycles.allowed;
    ASSERT_TRUE(apply_readings_until([&] { return icon_of(tray::volume_guid)->tip() == "Speakers: 75%"; }));
    // Exactly one extra audio call shows that the new volume arrived in the single cycle that was
    // allowed.
    EXPECT_EQ(probes->audio_calls.load(), calls + 1) << "more than one cycle";
}

// What another thread saw of the popup menu while the UI thread was inside
// TrackPopupMenu.
struct MenuWatch {
    // The item count stays -1 if the menu handle could not be read.
    std::atomic<int> items{-1};
    std::atomic<bool> separator_second{false};
    std::atomic<bool> found{false};
};

// Finds the popup menu window of this process, notes its items and sends it
// the keys.
void watch_menu(MenuWatch& watch, std::vector<UINT> keys) {
    // This runs on another thread, because the UI thread is blocked in TrackPopupMenu until the
    // menu closes. It looks for up to 60 seconds for a visible "#32768" window owned by this
    // process.
    HWND menu = nullptr;
    tests::wait_until(
        [&] {
            HWND candidate = nullptr;
            while ((candidate = FindWindowExW(nullptr, candidate, L"#32768", nullptr))) {
                DWORD process = 0;
                GetWindowThreadProcessId(candidate, &process);
                if (process == GetCurrentProcessId() && IsWindowVisible(candidate)) {
                    menu = candidate;
                    return true;
                }
            }
            return false;
        },
        60000);
    if (!menu) return;
    watch.found = true;
    // MN_GETHMENU returns the handle of the menu the window shows, so its item count and the type
    // of position 1 can be read.
    if (const auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0))) {
        watch.items = GetMenuItemCount(handle);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        if (GetMenuItemInfoW(handle, 1, TRUE, &info)) watch.separator_second = (info.fType & MFT_SEPARATOR) != 0;
    }
    // The menu's loop takes the posted keys in order.
    for (const UINT key : keys) {
        PostMessageW(menu, WM_KEYDOWN, key, 0);
        // The key-up's lParam sets the previous-state and transition bits, as a real key release
        // does.
        PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
    }
}

TEST_F(SystemIconsTest, RightClickOpensTheMenuAndItsFirstItemRunsTheMixerByItsPath) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    const auto icons = start_quiet();
    ASSERT_TRUE(icons);

    // Escape closes the menu and runs nothing.
    MenuWatch first;
    // The watcher starts first, because SendMessageW does not return until the menu has closed.
    std::thread watcher(watch_menu, std::ref(first), std::vector<UINT>{VK_ESCAPE});
    // wParam carries the icon's uid (1 is the volume icon) and lParam the mouse message, as the
    // tray sends its callbacks.
    SendMessageW(icons->window, callback_message, 1, WM_RBUTTONUP);
    watcher.join();
    ASSERT_TRUE(first.found) << "no \"#32768\" menu";
    EXPECT_EQ(first.items.load(), 4) << "three items and a separator";
    EXPECT_TRUE(first.separator_second);
    EXPECT_TRUE(launches.empty());

    // Down and Enter choose the first item: the system folder's volume mixer.
    MenuWatch second;
    watcher = std::thread(watch_menu, std::ref(second), std::vector<UINT>{VK_DOWN, VK_RETURN});
    SendMessageW(icons->window, callback_message, 1, WM_RBUTTONUP);
    watcher.join();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, system_program_path("SndVol.exe"));
    // The mixer is started by its full path, with a drive, and not by its bare name.
    EXPECT_NE(launches[0].file.find(":\\"), std::string::npos) << launches[0].file;
    EXPECT_TRUE(launches[0].arguments.empty());
}

TEST_F(SystemIconsTest, LeftClicksOpenByTheWindowsVersion) {
    const auto icons = start_quiet();
    ASSERT_TRUE(icons);
    // On Windows 10 build 19045, volume opens the mixer with "-f" arguments, power opens the
    // battery saver settings and network opens the available networks.
    area->set_windows_version({10, 0, 19045});
    SendMessageW(icons->window, callback_message, 1, WM_LBUTTONUP);
    SendMessageW(icons->window, callback_message, 3, WM_LBUTTONUP);
    SendMessageW(icons->window, callback_message, 2, WM_LBUTTONUP);
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(launches[0].file, system_program_path("SndVol.exe"));
    EXPECT_EQ(launches[0].arguments.rfind("-f ", 0), 0u);
    EXPECT_EQ(launches[1].file, "ms-settings:batterysaver");
    EXPECT_EQ(launches[2].file, "ms-availablenetworks:");

    // Unknown icons and other mouse messages do nothing.
    SendMessageW(icons->window, callback_message, 4, WM_LBUTTONUP);
    // uid 4 and uid 0 match no icon, and a mouse move is not a click, so none of these launches
    // anything.
    SendMessageW(icons->window, callback_message, 0, WM_RBUTTONUP);
    SendMessageW(icons->window, callback_message, 1, WM_MOUSEMOVE);
    EXPECT_EQ(launches.size(), 3u);
    // Windows 11 22H2: the volume icon's left click does nothing.
    area->set_windows_version({10, 0, 22621});
    // From build 22621 onward, a left click on the volume icon launches nothing.
    SendMessageW(icons->window, callback_message, 1, WM_LBUTTONUP);
    EXPECT_EQ(launches.size(), 3u);
    // Only the program ends the window.
    SendMessageW(icons->window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(icons->window));
}

TEST_F(SystemIconsTest, UnderTheSystemsProbesTheVolumeIconShowsAndPowerFollowsTheBattery) {
    // With no probes given, the system's own probes are used, so the tip depends on the machine.
    // It is either the no-device text or "name: N%".
    ReaderOptions options;  // the system's probes
    options.hand_over = hand_over();
    system_icons::start(area, std::move(options));
    ASSERT_TRUE(current());
    ASSERT_TRUE(apply_readings_until([&] { return icon_of(tray::volume_guid) != nullptr; }, 20000));
    const std::string tip = icon_of(tray::volume_guid)->tip();
    const bool no_device = tip == "No audio output device is installed";
    const bool device = tip.size() > 2 && tip.back() == '%' && tip.find(": ") != std::string::npos;
    EXPECT_TRUE(no_device || device) << tip;
    ASSERT_TRUE(icon_of(tray::volume_guid)->image());
    // Without the system's volume library (Wine has none) the speaker is drawn.
    if (GetFileAttributesW(tlx::to_wide(system_program_path("SndVolSSO.dll")).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const icons::IconBitmap& image = *icon_of(tray::volume_guid)->image();
        // Slot 0 of the cache holds the volume state, and its level and detail choose the speaker
        // glyph to compare against.
        const SystemIconState& state = *current()->cache[0];
        const auto drawn = rasterize(glyph_shapes(Glyph::speaker, state.level, state.detail, 0),
                                     static_cast<int>(image.width));
        ASSERT_EQ(image.length, drawn.size() * 4);
        for (std::size_t i = 0; i < drawn.size(); ++i)
            ASSERT_EQ(image.data()[i * 4 + 3], drawn[i] >> 24) << "pixel " << i;
    }
    SYSTEM_POWER_STATUS power{};
    // BatteryFlag 0x80 means no system battery, and a percent over 100 (255) means unknown. In
    // either case no power icon is expected.
    const bool battery = GetSystemPowerStatus(&power) && !(power.BatteryFlag & 0x80) && power.BatteryLifePercent <= 100;
    EXPECT_EQ(icon_of(tray::power_guid) != nullptr, battery);
    EXPECT_TRUE(icon_of(tray::network_guid));
}

TEST(SystemIconsPaths, SystemProgramsAreNamedByTheirFullPath) {
    wchar_t folder[MAX_PATH];
    // GetSystemDirectoryW returns the length without the terminator, and the expected path is that
    // folder, a backslash and the name, in UTF-8.
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(system_program_path("control.exe"), tlx::to_utf8(std::wstring_view(folder, length)) + "\\control.exe");
}

}  // namespace system_icons_tests
