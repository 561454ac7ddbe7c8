// The rules that turn a reading into what the system icons show, their
// texts and the labels of their menus.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/sysicons/icon_state.h"

namespace {

using namespace system_icons;

// fit_tip appends this after cutting a tip. Together with the 126 units kept, it makes up the
// 127-unit limit.
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// Only the audio fields are set; every other field keeps its default.
SystemStatus audio(std::string name, std::uint32_t volume, bool muted = false) {
    SystemStatus status;
    status.audio_device = std::move(name);
    status.volume = volume;
    status.muted = muted;
    return status;
}

// icon_states returns one optional state per icon. These tests read index 0 as volume, 1 as
// network and 2 as battery. A missing volume state fails the test and yields a default state.
SystemIconState volume_state(const SystemStatus& status, const TextLookup& lookup = {}) {
    const auto states = icon_states(status, lookup);
    EXPECT_TRUE(states[0].has_value());
    return states[0].value_or(SystemIconState{});
}

// The levels step at 33/34 and 66/67, and the resource is 121 plus the level. Muting always gives
// level 4 and resource 120, whatever the volume. For example, 140 gives level 3 and resource 124,
// and its tip is capped at 100%.
TEST(SystemIconStates, VolumeStepsAndResources) {
    struct Case {
        std::uint32_t volume;
        bool muted;
        std::uint8_t level;
        std::uint16_t resource;
        const char* tip;
    };
    const Case cases[] = {
        {0, false, 0, 121, "Speakers: 0%"},    {33, false, 1, 122, "Speakers: 33%"},
        {34, false, 2, 123, "Speakers: 34%"},  {66, false, 2, 123, "Speakers: 66%"},
        {67, false, 3, 124, "Speakers: 67%"},  {100, false, 3, 124, "Speakers: 100%"},
        {140, false, 3, 124, "Speakers: 100%"}, {0, true, 4, 120, "Speakers: Muted"},
        {80, true, 4, 120, "Speakers: Muted"},
    };
    for (const Case& c : cases) {
        const SystemIconState state = volume_state(audio("Speakers", c.volume, c.muted));
        EXPECT_EQ(state.glyph, Glyph::speaker) << c.volume;
        EXPECT_EQ(state.level, c.level) << c.volume << " muted " << c.muted;
        EXPECT_EQ(state.detail, c.resource) << c.volume << " muted " << c.muted;
        EXPECT_EQ(state.tip, c.tip);
    }
}

// With no device, the level is 5 and the resource 125. A device with an empty name falls back to
// the "Volume" prefix.
TEST(SystemIconStates, VolumeWithoutDeviceOrName) {
    const SystemIconState none = volume_state(SystemStatus{});
    EXPECT_EQ(none.tip, "No audio output device is installed");
    EXPECT_EQ(none.level, 5);
    EXPECT_EQ(none.detail, 125);
    EXPECT_EQ(volume_state(audio("", 50)).tip, "Volume: 50%");
    // The dictionary's texts win over the English ones.
    const std::map<std::string, std::string, std::less<>> texts{{"volume", "Lautst\xC3\xA4rke"},
                                                                 {"volume_tip", "{0} ({1} %)"}};
    // The transparent std::less<> lets find take the string_view key directly. A missing key
    // returns nullopt, so the English text is used.
    const TextLookup lookup = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = texts.find(key);
        if (found == texts.end()) return std::nullopt;
        return found->second;
    };
    // In "volume_tip", {0} is the dictionary's volume word and {1} the number. The muted text has
    // no entry in this map, so its English form is used.
    EXPECT_EQ(volume_state(audio("", 7), lookup).tip, "Lautst\xC3\xA4rke (7 %)");
    EXPECT_EQ(volume_state(audio("A", 7, true), lookup).tip, "A: Muted");
}

TEST(SystemIconStates, NetworkGlyphsBadgesAndBars) {
    SystemStatus wired;
    wired.connected = true;
    wired.internet = true;
    wired.network_name = "Office";
    auto network = [](const SystemStatus& status) { return icon_states(status, {})[1].value(); };
    SystemIconState state = network(wired);
    EXPECT_EQ(state.glyph, Glyph::wired);
    EXPECT_EQ(state.level, 0);
    EXPECT_EQ(state.detail, 0);
    EXPECT_EQ(state.tip, "Office\nInternet access");

    // Wired with Wi-Fi hardware not associated: still the monitor.
    wired.has_wireless_interface = true;
    wired.internet = false;
    wired.network_name.clear();
    state = network(wired);
    EXPECT_EQ(state.glyph, Glyph::wired);
    EXPECT_EQ(state.level, 1);
    EXPECT_EQ(state.detail, 1);  // warning badge
    EXPECT_EQ(state.tip, "Network\nNo Internet access");

    // Copying wired keeps has_wireless_interface set. Setting wireless to 1 picks the wireless
    // glyph. Bars step at 25/26, 51/52 and 77/78, and 250 is capped at 3 bars.
    SystemStatus wireless = wired;
    wireless.wireless = 1;
    wireless.internet = true;
    for (const auto& [signal, bars] : {std::pair{0u, 0}, {25u, 0}, {26u, 1}, {51u, 1}, {52u, 2}, {77u, 2},
                                       {78u, 3}, {100u, 3}, {250u, 3}}) {
        wireless.signal = signal;
        state = network(wireless);
        EXPECT_EQ(state.glyph, Glyph::wireless);
        EXPECT_EQ(state.level, bars) << signal;
        EXPECT_EQ(state.detail, 0) << signal;
        EXPECT_EQ(wireless_bars(signal), bars);
    }

    // Not connected at all: with a Wi-Fi interface the wireless glyph is shown; without one, the
    // wired glyph at level 2.
    SystemStatus disconnected;
    disconnected.has_wireless_interface = true;
    state = network(disconnected);
    EXPECT_EQ(state.glyph, Glyph::wireless);
    EXPECT_EQ(state.level, 0);
    EXPECT_EQ(state.detail, 0x102);  // every bar dimmed, cross badge
    EXPECT_EQ(state.tip, "Not connected");
    disconnected.has_wireless_interface = false;
    state = network(disconnected);
    EXPECT_EQ(state.glyph, Glyph::wired);
    EXPECT_EQ(state.level, 2);
}

// On battery, 10% or less gives level 1 and 11% gives 0. Plugged in gives level 3 at any percent.
// The tip's wording follows the AC flag, not the charging mode: 100% while charging but unplugged
// still reads "remaining".
TEST(SystemIconStates, BatteryLevelsTipsAndNoBattery) {
    struct Case {
        std::uint8_t percent;
        bool ac;
        std::uint8_t mode;
        std::uint8_t level;
        const char* tip;
    };
    const Case cases[] = {
        {10, false, not_charging, 1, "10% remaining"},
        {11, false, not_charging, 0, "11% remaining"},
        {5, true, not_charging, 3, "5% available (plugged in)"},
        {95, true, charging, 3, "95% available (plugged in, charging)"},
        {100, false, charging, 0, "100% remaining"},
    };
    for (const Case& c : cases) {
        SystemStatus status;
        status.power = pack_power(c.percent, c.ac, c.mode);
        const auto states = icon_states(status, {});
        ASSERT_TRUE(states[2].has_value()) << int{c.percent};
        EXPECT_EQ(states[2]->glyph, Glyph::battery);
        EXPECT_EQ(states[2]->level, c.level) << int{c.percent};
        EXPECT_EQ(states[2]->percent, c.percent);
        EXPECT_EQ(states[2]->tip, c.tip);
    }
    // no_battery hides the battery icon even when a percent and AC are packed in.
    SystemStatus desktop;
    desktop.power = pack_power(100, true, no_battery);
    EXPECT_FALSE(icon_states(desktop, {})[2].has_value());
}

// Inserted arguments are never scanned again. So a name containing "{1}" stays as it is, and "{1}"
// as argument 0 is not replaced by argument 1.
TEST(SystemIconTexts, ArgumentsAreSubstitutedInOnePass) {
    // A device or network name holding a placeholder stays as it is.
    EXPECT_EQ(substitute("{0}: {1}%", {"Out {1} put", "40"}), "Out {1} put: 40%");
    EXPECT_EQ(substitute("{1} then {0}", {"{1}", "b"}), "b then {1}");
    EXPECT_EQ(volume_state(audio("Speakers {1}", 40)).tip, "Speakers {1}: 40%");
    // Repeated, missing and malformed placeholders.
    EXPECT_EQ(substitute("{0}{0}", {"x"}), "xx");
    // Out-of-range, empty, non-numeric and unclosed placeholders are copied literally. Indexes can
    // have more than one digit, so {12} picks the thirteenth argument.
    EXPECT_EQ(substitute("{2} {} {a} {0", {"x"}), "{2} {} {a} {0");
    EXPECT_EQ(substitute("{12}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "twelve"}),
              "twelve");
}

// A backslash-n written as two characters in dictionary text becomes a line break. The fallback
// keeps it as written. With no lookup at all, the fallback is used, with no arguments needed.
TEST(SystemIconTexts, DictionaryLineBreaksAndFallbacks) {
    const TextLookup lookup = [](std::string_view key) -> std::optional<std::string> {
        if (key == "network_internet_tip") return std::string("{0}\\nOnline");
        return std::nullopt;
    };
    EXPECT_EQ(localized(lookup, "network_internet_tip", "unused", {"Home"}), "Home\nOnline");
    EXPECT_EQ(localized(lookup, "missing", "Fall {0}\\n", {"back"}), "Fall back\\n");  // fallback unchanged
    EXPECT_EQ(localized({}, "missing", "Plain"), "Plain");
}

// Length is counted in UTF-16 units. Up to 127 units fit unchanged; anything longer keeps 126
// units and gets the ellipsis.
TEST(SystemIconTexts, LongTipsAreCutOnWholeCharacters) {
    EXPECT_EQ(fit_tip(std::string(127, 'a')), std::string(127, 'a'));
    EXPECT_EQ(fit_tip(std::string(128, 'a')), std::string(126, 'a') + std::string(ellipsis));
    // A 200-character device name: the tip keeps its first 126 characters.
    const SystemIconState state = volume_state(audio(std::string(200, 'n'), 5));
    EXPECT_EQ(state.tip, std::string(126, 'n') + std::string(ellipsis));

    // A character outside the basic plane takes two units: one that would
    // end at unit 127 is left out whole.
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E
    // After 125 units the clef would take units 126 and 127, past the 126 kept, so it is dropped
    // whole. With 124 units before it, the clef ends at 126 and is kept.
    const std::string text = std::string(125, 'a') + clef + "bbb";
    EXPECT_EQ(fit_tip(text), std::string(125, 'a') + std::string(ellipsis));
    const std::string fits = std::string(124, 'a') + clef + "bbb";
    EXPECT_EQ(fit_tip(fits), std::string(124, 'a') + clef + std::string(ellipsis));
    // Exactly 127 units with a pair at the end stays whole.
    const std::string whole = std::string(125, 'a') + clef;
    EXPECT_EQ(fit_tip(whole), whole);
    // Two-byte and three-byte characters count one unit each.
    const std::string umlauts = [] {
        std::string s;
        for (int i = 0; i < 130; ++i) s += "\xC3\xA4";
        return s;
    }();
    // The 130 two-byte characters are 130 units. 126 of them are kept, which is 252 bytes.
    EXPECT_EQ(fit_tip(umlauts), umlauts.substr(0, 252) + std::string(ellipsis));
}

// The conversion is linear from -100 (0) to -50 (100), two per dBm. For example, -75 gives 50 and
// -99 gives 2. Anything at or below -100 gives 0, including INT32_MIN.
TEST(SystemIconReadings, SignalFromRssi) {
    for (const auto& [rssi, signal] :
         {std::pair{-30, 100u}, {-50, 100u}, {-75, 50u}, {-99, 2u}, {-100, 0u}, {-120, 0u}, {INT32_MIN, 0u}})
        EXPECT_EQ(rssi_signal(rssi), signal) << rssi;
}

// The base reading is a wired connection with no battery. reading_differs reports only changes
// that alter what the icons show, so the wired signal and packed values with no_battery do not
// count.
TEST(SystemIconReadings, OnlyChangesThatShowAreHandedOver) {
    SystemStatus base;
    base.connected = true;
    base.network_name = "Home";
    base.audio_device = "Speakers";
    base.volume = 30;
    base.power = pack_power(0, false, no_battery);
    EXPECT_FALSE(reading_differs(base, base));

    struct Case {
        const char* what;
        std::function<void(SystemStatus&)> change;
        bool differs;
    };
    const Case cases[] = {
        {"name", [](SystemStatus& s) { s.network_name = "Work"; }, true},
        {"internet", [](SystemStatus& s) { s.internet = true; }, true},
        {"interface", [](SystemStatus& s) { s.has_wireless_interface = true; }, true},
        {"wired signal", [](SystemStatus& s) { s.signal = 50; }, false},
        {"volume", [](SystemStatus& s) { s.volume = 31; }, true},
        {"muted", [](SystemStatus& s) { s.muted = true; }, true},
        {"device name", [](SystemStatus& s) { s.audio_device = "Headphones"; }, true},
        {"device gone", [](SystemStatus& s) { s.audio_device.reset(); }, true},
        {"no battery values", [](SystemStatus& s) { s.power = pack_power(55, true, no_battery); }, false},
        {"battery appears", [](SystemStatus& s) { s.power = pack_power(55, true, charging); }, true},
    };
    for (const Case& c : cases) {
        SystemStatus next = base;
        c.change(next);
        EXPECT_EQ(reading_differs(base, next), c.differs) << c.what;
    }

    // Without a device its old volume does not count; with Wi-Fi both times
    // the signal does.
    SystemStatus silent = base, silent_next = base;
    silent.audio_device.reset();
    silent_next.audio_device.reset();
    silent_next.volume = 90;
    EXPECT_FALSE(reading_differs(silent, silent_next));
    SystemStatus wifi = base, wifi_next = base;
    wifi.wireless = wifi_next.wireless = 1;
    wifi_next.signal = 60;
    EXPECT_TRUE(reading_differs(wifi, wifi_next));
    SystemStatus battery = base, battery_next = base;
    battery.power = pack_power(50, false, not_charging);
    battery_next.power = pack_power(50, true, not_charging);
    EXPECT_TRUE(reading_differs(battery, battery_next));
}

// A single underscore becomes the & access mark and a doubled underscore a plain _. A literal & is
// doubled. For "___x", the first pair becomes _ and the third underscore marks x.
TEST(SystemIconMenus, AccessKeysBecomeWin32Labels) {
    for (const auto& [text, label] : {std::pair{"Open Volume _mixer", "Open Volume &mixer"},
                                      {"_x", "&x"},
                                      {"a__b", "a_b"},
                                      {"Network & _Internet", "Network && &Internet"},
                                      {"end_", "end&"},
                                      {"___x", "_&x"},
                                      {"_&", "&&"},
                                      {"plain", "plain"},
                                      {"", ""}})
        EXPECT_EQ(menu_label(text), label) << text;
}

TEST(SystemIconMenus, EntriesFlagsAndClicks) {
    ASSERT_EQ(menu_entries(IconKind::volume).size(), 3u);
    EXPECT_EQ(menu_entries(IconKind::volume)[0].file, "SndVol.exe");
    EXPECT_TRUE(menu_entries(IconKind::volume)[0].system_program);
    EXPECT_EQ(menu_entries(IconKind::volume)[2].arguments, "mmsys.cpl,,2");
    EXPECT_EQ(menu_entries(IconKind::network).size(), 2u);
    EXPECT_EQ(menu_entries(IconKind::power)[1].file, "ms-settings:batterysaver");

    // The last two arguments act as the screen's top and bottom. 1500 lies above the middle (1620)
    // of the screen from 1080 to 2160, so it gets the same flags as 100 on the first screen.
    EXPECT_EQ(menu_flags(false, 100, 0, 1080), 0x182u);
    EXPECT_EQ(menu_flags(false, 1060, 0, 1080), 0x1A2u);  // upwards from a bottom bar
    EXPECT_EQ(menu_flags(false, 540, 0, 1080), 0x182u);   // the middle itself opens downwards
    EXPECT_EQ(menu_flags(true, 100, 0, 1080), 0x818Au);
    EXPECT_EQ(menu_flags(false, 1500, 1080, 2160), 0x182u);  // a second screen below

    const winhelpers::WindowsVersion windows10{10, 0, 19045}, windows11{10, 0, 22000}, windows11_22h2{10, 0, 22621};
    // Both numbers are packed into one 32-bit value, with the second in the high 16 bits and the
    // first in the low 16. For example, -5 and 100 give (100 << 16) | 0xFFFB, which is 6619131. -1
    // and -1 set all 32 bits.
    ClickAction action = left_click_action(IconKind::volume, windows10, -5, 100);
    EXPECT_EQ(action.kind, ClickAction::Kind::open);
    EXPECT_EQ(action.file, "SndVol.exe");
    EXPECT_TRUE(action.system_program);
    EXPECT_EQ(action.arguments, "-f " + std::to_string((100u << 16) | 0xFFFBu));
    EXPECT_EQ(left_click_action(IconKind::power, windows10, 0, 0).file, "ms-settings:batterysaver");
    EXPECT_EQ(left_click_action(IconKind::network, windows10, 0, 0).file, "ms-availablenetworks:");
    // Build 22000 opens quick settings for power and volume. At 22621, volume does nothing and
    // network still opens quick settings.
    EXPECT_EQ(left_click_action(IconKind::power, windows11, 0, 0).kind, ClickAction::Kind::quick_settings);
    EXPECT_EQ(left_click_action(IconKind::volume, windows11, 0, 0).kind, ClickAction::Kind::quick_settings);
    EXPECT_EQ(left_click_action(IconKind::volume, windows11_22h2, 0, 0).kind, ClickAction::Kind::nothing);
    EXPECT_EQ(left_click_action(IconKind::network, windows11_22h2, 0, 0).kind, ClickAction::Kind::quick_settings);
    EXPECT_EQ(volume_slider_arguments(-1, -1), "-f 4294967295");
}

}  // namespace
