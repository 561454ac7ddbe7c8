/*
 * Resolves "Owner.Member" static names to xaml values. The calling thread's registered providers
 * are tried first, then the constant tables (named colours, font weights and five enumerations),
 * then live Windows reads of system colours, fonts and scroll-bar metrics. Font and metric reads
 * prefer the per-DPI user32 functions found at run time and fall back to the older calls, whose
 * lengths are rescaled from the system DPI to 96. outside_reads counts, per thread, every
 * resolution that did not end in a constant table.
 */
#include "xaml/types/statics.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/types/convert.h"
#include "xaml/types/graphics.h"
#include "xaml/types/lexical.h"
#include "xaml/types/resource_key.h"

namespace statics {

namespace {

using xaml::Color;
using xaml::Value;

// Colours are alpha first, then red, green, blue; Transparent is the only entry whose alpha is 0.
struct NamedColor {
    std::string_view name;
    Color color;
};

// WPF's Colors, sorted by name without regard to ASCII letter case.
constexpr NamedColor named_colors[] = {
    {"AliceBlue", {255, 240, 248, 255}},
    {"AntiqueWhite", {255, 250, 235, 215}},
    {"Aqua", {255, 0, 255, 255}},
    {"Aquamarine", {255, 127, 255, 212}},
    {"Azure", {255, 240, 255, 255}},
    {"Beige", {255, 245, 245, 220}},
    {"Bisque", {255, 255, 228, 196}},
    {"Black", {255, 0, 0, 0}},
    {"BlanchedAlmond", {255, 255, 235, 205}},
    {"Blue", {255, 0, 0, 255}},
    {"BlueViolet", {255, 138, 43, 226}},
    {"Brown", {255, 165, 42, 42}},
    {"BurlyWood", {255, 222, 184, 135}},
    {"CadetBlue", {255, 95, 158, 160}},
    {"Chartreuse", {255, 127, 255, 0}},
    {"Chocolate", {255, 210, 105, 30}},
    {"Coral", {255, 255, 127, 80}},
    {"CornflowerBlue", {255, 100, 149, 237}},
    {"Cornsilk", {255, 255, 248, 220}},
    {"Crimson", {255, 220, 20, 60}},
    {"Cyan", {255, 0, 255, 255}},
    {"DarkBlue", {255, 0, 0, 139}},
    {"DarkCyan", {255, 0, 139, 139}},
    {"DarkGoldenrod", {255, 184, 134, 11}},
    {"DarkGray", {255, 169, 169, 169}},
    {"DarkGreen", {255, 0, 100, 0}},
    {"DarkKhaki", {255, 189, 183, 107}},
    {"DarkMagenta", {255, 139, 0, 139}},
    {"DarkOliveGreen", {255, 85, 107, 47}},
    {"DarkOrange", {255, 255, 140, 0}},
    {"DarkOrchid", {255, 153, 50, 204}},
    {"DarkRed", {255, 139, 0, 0}},
    {"DarkSalmon", {255, 233, 150, 122}},
    {"DarkSeaGreen", {255, 143, 188, 143}},
    {"DarkSlateBlue", {255, 72, 61, 139}},
    {"DarkSlateGray", {255, 47, 79, 79}},
    {"DarkTurquoise", {255, 0, 206, 209}},
    {"DarkViolet", {255, 148, 0, 211}},
    {"DeepPink", {255, 255, 20, 147}},
    {"DeepSkyBlue", {255, 0, 191, 255}},
    {"DimGray", {255, 105, 105, 105}},
    {"DodgerBlue", {255, 30, 144, 255}},
    {"Firebrick", {255, 178, 34, 34}},
    {"FloralWhite", {255, 255, 250, 240}},
    {"ForestGreen", {255, 34, 139, 34}},
    {"Fuchsia", {255, 255, 0, 255}},
    {"Gainsboro", {255, 220, 220, 220}},
    {"GhostWhite", {255, 248, 248, 255}},
    {"Gold", {255, 255, 215, 0}},
    {"Goldenrod", {255, 218, 165, 32}},
    {"Gray", {255, 128, 128, 128}},
    {"Green", {255, 0, 128, 0}},
    {"GreenYellow", {255, 173, 255, 47}},
    {"Honeydew", {255, 240, 255, 240}},
    {"HotPink", {255, 255, 105, 180}},
    {"IndianRed", {255, 205, 92, 92}},
    {"Indigo", {255, 75, 0, 130}},
    {"Ivory", {255, 255, 255, 240}},
    {"Khaki", {255, 240, 230, 140}},
    {"Lavender", {255, 230, 230, 250}},
    {"LavenderBlush", {255, 255, 240, 245}},
    {"LawnGreen", {255, 124, 252, 0}},
    {"LemonChiffon", {255, 255, 250, 205}},
    {"LightBlue", {255, 173, 216, 230}},
    {"LightCoral", {255, 240, 128, 128}},
    {"LightCyan", {255, 224, 255, 255}},
    {"LightGoldenrodYellow", {255, 250, 250, 210}},
    {"LightGray", {255, 211, 211, 211}},
    {"LightGreen", {255, 144, 238, 144}},
    {"LightPink", {255, 255, 182, 193}},
    {"LightSalmon", {255, 255, 160, 122}},
    {"LightSeaGreen", {255, 32, 178, 170}},
    {"LightSkyBlue", {255, 135, 206, 250}},
    {"LightSlateGray", {255, 119, 136, 153}},
    {"LightSteelBlue", {255, 176, 196, 222}},
    {"LightYellow", {255, 255, 255, 224}},
    {"Lime", {255, 0, 255, 0}},
    {"LimeGreen", {255, 50, 205, 50}},
    {"Linen", {255, 250, 240, 230}},
    {"Magenta", {255, 255, 0, 255}},
    {"Maroon", {255, 128, 0, 0}},
    {"MediumAquamarine", {255, 102, 205, 170}},
    {"MediumBlue", {255, 0, 0, 205}},
    {"MediumOrchid", {255, 186, 85, 211}},
    {"MediumPurple", {255, 147, 112, 219}},
    {"MediumSeaGreen", {255, 60, 179, 113}},
    {"MediumSlateBlue", {255, 123, 104, 238}},
    {"MediumSpringGreen", {255, 0, 250, 154}},
    {"MediumTurquoise", {255, 72, 209, 204}},
    {"MediumVioletRed", {255, 199, 21, 133}},
    {"MidnightBlue", {255, 25, 25, 112}},
    {"MintCream", {255, 245, 255, 250}},
    {"MistyRose", {255, 255, 228, 225}},
    {"Moccasin", {255, 255, 228, 181}},
    {"NavajoWhite", {255, 255, 222, 173}},
    {"Navy", {255, 0, 0, 128}},
    {"OldLace", {255, 253, 245, 230}},
    {"Olive", {255, 128, 128, 0}},
    {"OliveDrab", {255, 107, 142, 35}},
    {"Orange", {255, 255, 165, 0}},
    {"OrangeRed", {255, 255, 69, 0}},
    {"Orchid", {255, 218, 112, 214}},
    {"PaleGoldenrod", {255, 238, 232, 170}},
    {"PaleGreen", {255, 152, 251, 152}},
    {"PaleTurquoise", {255, 175, 238, 238}},
    {"PaleVioletRed", {255, 219, 112, 147}},
    {"PapayaWhip", {255, 255, 239, 213}},
    {"PeachPuff", {255, 255, 218, 185}},
    {"Peru", {255, 205, 133, 63}},
    {"Pink", {255, 255, 192, 203}},
    {"Plum", {255, 221, 160, 221}},
    {"PowderBlue", {255, 176, 224, 230}},
    {"Purple", {255, 128, 0, 128}},
    {"Red", {255, 255, 0, 0}},
    {"RosyBrown", {255, 188, 143, 143}},
    {"RoyalBlue", {255, 65, 105, 225}},
    {"SaddleBrown", {255, 139, 69, 19}},
    {"Salmon", {255, 250, 128, 114}},
    {"SandyBrown", {255, 244, 164, 96}},
    {"SeaGreen", {255, 46, 139, 87}},
    {"SeaShell", {255, 255, 245, 238}},
    {"Sienna", {255, 160, 82, 45}},
    {"Silver", {255, 192, 192, 192}},
    {"SkyBlue", {255, 135, 206, 235}},
    {"SlateBlue", {255, 106, 90, 205}},
    {"SlateGray", {255, 112, 128, 144}},
    {"Snow", {255, 255, 250, 250}},
    {"SpringGreen", {255, 0, 255, 127}},
    {"SteelBlue", {255, 70, 130, 180}},
    {"Tan", {255, 210, 180, 140}},
    {"Teal", {255, 0, 128, 128}},
    {"Thistle", {255, 216, 191, 216}},
    {"Tomato", {255, 255, 99, 71}},
    {"Transparent", {0, 255, 255, 255}},
    {"Turquoise", {255, 64, 224, 208}},
    {"Violet", {255, 238, 130, 238}},
    {"Wheat", {255, 245, 222, 179}},
    {"White", {255, 255, 255, 255}},
    {"WhiteSmoke", {255, 245, 245, 245}},
    {"Yellow", {255, 255, 255, 0}},
    {"YellowGreen", {255, 154, 205, 50}},
};

// Only the ASCII letters A to Z are lowered; every other byte, including each byte of a UTF-8
// sequence, passes through unchanged.
constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two names without regard to ASCII letter case.
constexpr int compare_ci(std::string_view a, std::string_view b) {
    // Walks the shared prefix, folding both sides, and the first differing character decides;
    // "black" against "Blue" differs at index 2, where 'a' < 'u', so the result is -1.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const char x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first: "Aqua" against "Aquamarine"
    // gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Requires strictly increasing order, so two names equal under folding also fail the static_assert
// below.
constexpr bool colors_sorted() {
    for (std::size_t i = 1; i < std::size(named_colors); ++i)
        if (compare_ci(named_colors[i - 1].name, named_colors[i].name) >= 0) return false;
    return true;
}
// Adding or removing a colour must also update this count.
static_assert(std::size(named_colors) == 141);
static_assert(colors_sorted(), "named colours must stay sorted for the binary search");

struct SystemColorName {
    std::string_view name;
    int index;
};

// Maps SystemColors stems to GetSysColor indices, several under different Win32 names (Control
// reads COLOR_BTNFACE). Lookup is a linear, case-sensitive scan, so the order of entries does not
// matter.
constexpr SystemColorName system_colors[] = {
    {"ScrollBar", COLOR_SCROLLBAR},
    {"Desktop", COLOR_DESKTOP},
    {"ActiveCaption", COLOR_ACTIVECAPTION},
    {"InactiveCaption", COLOR_INACTIVECAPTION},
    {"Menu", COLOR_MENU},
    {"Window", COLOR_WINDOW},
    {"WindowFrame", COLOR_WINDOWFRAME},
    {"MenuText", COLOR_MENUTEXT},
    {"WindowText", COLOR_WINDOWTEXT},
    {"ActiveCaptionText", COLOR_CAPTIONTEXT},
    {"ActiveBorder", COLOR_ACTIVEBORDER},
    {"InactiveBorder", COLOR_INACTIVEBORDER},
    {"AppWorkspace", COLOR_APPWORKSPACE},
    {"Highlight", COLOR_HIGHLIGHT},
    {"HighlightText", COLOR_HIGHLIGHTTEXT},
    {"Control", COLOR_BTNFACE},
    {"ControlDark", COLOR_BTNSHADOW},
    {"GrayText", COLOR_GRAYTEXT},
    {"ControlText", COLOR_BTNTEXT},
    {"InactiveCaptionText", COLOR_INACTIVECAPTIONTEXT},
    {"ControlLightLight", COLOR_BTNHIGHLIGHT},
    {"ControlDarkDark", COLOR_3DDKSHADOW},
    {"ControlLight", COLOR_3DLIGHT},
    {"InfoText", COLOR_INFOTEXT},
    {"Info", COLOR_INFOBK},
    {"HotTrack", COLOR_HOTLIGHT},
    {"GradientActiveCaption", COLOR_GRADIENTACTIVECAPTION},
    {"GradientInactiveCaption", COLOR_GRADIENTINACTIVECAPTION},
    {"MenuHighlight", COLOR_MENUHILIGHT},
    {"MenuBar", COLOR_MENUBAR},
};

struct Metric {
    std::string_view name;
    int index;
};

// The names are matched after scroll_bar_metric has removed any trailing "Key".
constexpr Metric scroll_bar_metrics[] = {
    {"VerticalScrollBarWidth", SM_CXVSCROLL},
    {"HorizontalScrollBarHeight", SM_CYHSCROLL},
    {"VerticalScrollBarButtonHeight", SM_CYVSCROLL},
    {"HorizontalScrollBarButtonWidth", SM_CXHSCROLL},
};

struct FontWeightName {
    std::string_view name;
    std::uint16_t weight;
};

// Synonyms share a weight; the names are lower case but are matched with iequals, so "SemiBold"
// finds "semibold".
constexpr FontWeightName font_weights[] = {
    {"thin", 100},      {"extralight", 200}, {"ultralight", 200}, {"light", 300},    {"normal", 400},
    {"regular", 400},   {"medium", 500},     {"demibold", 600},   {"semibold", 600}, {"bold", 700},
    {"extrabold", 800}, {"ultrabold", 800},  {"black", 900},      {"heavy", 900},    {"extrablack", 950},
    {"ultrablack", 950},
};

// The enumerations whose type name constant_static accepts as an owner; the owner must equal
// enum_type_name exactly.
constexpr xaml::EnumType static_enums[] = {
    xaml::EnumType::Visibility, xaml::EnumType::Orientation, xaml::EnumType::FlowDirection,
    xaml::EnumType::VerticalAlignment, xaml::EnumType::HorizontalAlignment};

// ---- system calls ----

using SpiForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using MetricsForDpi = int(WINAPI*)(int, UINT);

// user32 is loaded in every program that links it; the per-DPI functions
// exist from Windows 10 1607 on.
FARPROC user32_function(const char* name) { return GetProcAddress(GetModuleHandleW(L"user32.dll"), name); }

// The function-local static performs the lookup once per process. A null result means user32 lacks
// the export, and callers then take the older call.
SpiForDpi spi_for_dpi() {
    static const auto f = reinterpret_cast<SpiForDpi>(user32_function("SystemParametersInfoForDpi"));
    return f;
}

// Same single lookup as spi_for_dpi; null sends scroll_bar_metric to GetSystemMetrics.
MetricsForDpi metrics_for_dpi() {
    static const auto f = reinterpret_cast<MetricsForDpi>(user32_function("GetSystemMetricsForDpi"));
    return f;
}

// The system DPI, from which the older calls' values are scaled to 96 DPI.
int system_dpi() {
    // Reads LOGPIXELSY of the screen DC. A missing DC or a non-positive answer falls back to 96,
    // so the MulDiv divisors in this file are never zero.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// SystemParametersInfo at 96 DPI; `legacy` tells that the older call
// answered (its lengths are at the system DPI).
bool parameters_info(UINT action, UINT size, void* data, SystemApi api, bool& legacy) {
    // Reset first so the flag is defined on every path.
    legacy = false;
    // In Auto mode with the per-DPI function present, the value is requested at 96 DPI directly
    // and legacy stays false. A failure there is returned as is, with no retry through the older
    // call.
    if (api == SystemApi::Auto) {
        if (const SpiForDpi f = spi_for_dpi()) return f(action, size, data, 0, USER_DEFAULT_SCREEN_DPI) != FALSE;
    }
    legacy = true;
    return SystemParametersInfoW(action, size, data, 0) != FALSE;
}

// An unknown prefix fails before any system call. The icon-title font has its own query; the other
// prefixes choose a member pointer into NONCLIENTMETRICSW, read the whole structure and copy out
// that one font.
tlx::Result<LOGFONTW> read_logfont(std::string_view prefix, SystemApi api) {
    bool legacy = false;
    LOGFONTW font{};
    if (prefix == "Icon") {
        if (!parameters_info(SPI_GETICONTITLELOGFONT, sizeof font, &font, api, legacy))
            return tlx::fail("SystemParametersInfo(SPI_GETICONTITLELOGFONT) failed", GetLastError());
    } else {
        LOGFONTW NONCLIENTMETRICSW::*field = nullptr;
        if (prefix == "Menu") field = &NONCLIENTMETRICSW::lfMenuFont;
        else if (prefix == "Status") field = &NONCLIENTMETRICSW::lfStatusFont;
        else if (prefix == "Caption") field = &NONCLIENTMETRICSW::lfCaptionFont;
        else if (prefix == "SmallCaption") field = &NONCLIENTMETRICSW::lfSmCaptionFont;
        else if (prefix == "Message") field = &NONCLIENTMETRICSW::lfMessageFont;
        else return tlx::fail(fmt::format("unknown system font {}", prefix));
        NONCLIENTMETRICSW metrics{};
        // SPI_GETNONCLIENTMETRICS reads cbSize to learn the structure's size, so it must be set
        // before the call.
        metrics.cbSize = sizeof metrics;
        if (!parameters_info(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, api, legacy))
            return tlx::fail("SystemParametersInfo(SPI_GETNONCLIENTMETRICS) failed", GetLastError());
        font = metrics.*field;
    }
    // Only the height is rescaled: lfHeight -16 at 144 DPI becomes MulDiv(-16, 96, 144) = -11.
    if (legacy) font.lfHeight = MulDiv(font.lfHeight, USER_DEFAULT_SCREEN_DPI, system_dpi());
    return font;
}

// lfFaceName may fill all LF_FACESIZE characters without a terminator, so the scan stops at the
// array's end as well as at a NUL.
LogFont log_font_of(const LOGFONTW& font) {
    std::size_t length = 0;
    while (length < LF_FACESIZE && font.lfFaceName[length] != L'\0') ++length;
    return LogFont{tlx::to_utf8(std::wstring_view(font.lfFaceName, length)), font.lfHeight,
                   static_cast<std::int32_t>(font.lfWeight), font.lfItalic != 0};
}

// ---- the provider table ----

using ProviderTable = xaml::TextMap<std::shared_ptr<const StaticProvider>>;

// Returns the calling thread's table. When tables.get() yields none, a separate per-thread table
// is returned instead; it is allocated once and emptied on every call, so nothing inserted earlier
// remains visible.
ProviderTable& providers() {
    static tlx::PerThread<ProviderTable> tables;
    if (ProviderTable* table = tables.get()) return *table;
    // The thread is ending: it has no providers any more.
    thread_local ProviderTable* none = nullptr;
    if (!none) none = new ProviderTable();
    none->clear();
    return *none;
}

// stem is written only on a match; on a miss it keeps its prior value.
bool ends_with(std::string_view text, std::string_view suffix, std::string_view& stem) {
    if (!text.ends_with(suffix)) return false;
    stem = text.substr(0, text.size() - suffix.size());
    return true;
}

// "Color" and "Brush" are five characters, so a shorter member cannot match. "ControlBrushKey"
// does not end in "Brush" and reaches the third test, which yields a resource key named
// "SystemColors.ControlBrush" rather than a colour; the stem must still be a known system colour.
std::optional<Value> system_colors_member(std::string_view member) {
    if (member.size() < 5) return std::nullopt;
    std::string_view name;
    if (ends_with(member, "Color", name)) {
        if (const auto c = system_color_index(name)) return Value::color(*c);
        return std::nullopt;
    }
    if (ends_with(member, "Brush", name)) {
        if (const auto c = system_color_index(name)) return Value::brush(xaml::Brush::solid(*c));
        return std::nullopt;
    }
    if (ends_with(member, "BrushKey", name)) {
        if (!system_color_index(name)) return std::nullopt;
        return Value::from_object(std::make_shared<xaml::ResourceKey>(
            xaml::ResourceKey::from_static(fmt::format("SystemColors.{}Brush", name))));
    }
    return std::nullopt;
}

// Weight and style come from system_logfont, family and size from system_font. "MenuFontWeight"
// reads the "Menu" font.
std::optional<Value> system_fonts_member(std::string_view member) {
    std::string_view prefix;
    if (ends_with(member, "FontWeight", prefix)) {
        const auto font = system_logfont(prefix);
        if (!font) return std::nullopt;
        // A weight of 0 or below becomes 400, one above 999 becomes 999, and 700 stays 700,
        // keeping the value in the range parse_font_weight accepts.
        const std::int32_t weight = font->weight <= 0 ? 400 : std::min<std::int32_t>(font->weight, 999);
        return Value::font_weight(static_cast<std::uint16_t>(weight));
    }
    if (ends_with(member, "FontStyle", prefix)) {
        const auto font = system_logfont(prefix);
        if (!font) return std::nullopt;
        // The FontStyle member is 1 when the font is italic and 0 otherwise.
        return Value::enumeration(xaml::EnumType::FontStyle, font->italic ? 1 : 0);
    }
    if (ends_with(member, "FontFamily", prefix)) {
        const auto font = system_font(prefix);
        if (!font) return std::nullopt;
        return Value::font_family(font->family);
    }
    if (ends_with(member, "FontSize", prefix)) {
        const auto font = system_font(prefix);
        if (!font) return std::nullopt;
        return Value::number(font->size);
    }
    return std::nullopt;
}

}  // namespace

// Each thread has its own count, starting at zero; it is returned by reference, so callers can
// read or reset it directly.
std::uint64_t& outside_reads() {
    static thread_local std::uint64_t reads = 0;
    return reads;
}

namespace {

// The value of a name of the classes whose values never change: Colors,
// Brushes, FontWeights and the enumerations.
std::optional<Value> constant_static(std::string_view owner, std::string_view member) {
    // Owners are matched case-sensitively. Colour members match in any ASCII case, and FontWeights
    // also accepts a decimal weight.
    if (owner == "Colors") {
        if (const auto c = named_color(member)) return Value::color(*c);
    } else if (owner == "Brushes") {
        if (const auto c = named_color(member)) return Value::brush(xaml::Brush::solid(*c));
    } else if (owner == "FontWeights") {
        if (const auto w = parse_font_weight(member)) return Value::font_weight(*w);
    } else {
        for (const xaml::EnumType e : static_enums)
            if (owner == xaml::enum_type_name(e)) {
                // Once the owner names an enumeration, no other type is tried: an unknown member
                // ends the search with none.
                if (const auto m = convert::parse_enum_member(e, member)) return Value::enumeration(e, *m);
                break;
            }
    }
    return std::nullopt;
}

}  // namespace

// The provider lookup uses the whole name exactly, qualifier included.
std::optional<Value> resolve_static(std::string_view name) {
    std::shared_ptr<const StaticProvider> provider;
    {
        ProviderTable& table = providers();
        // Copying the shared_ptr keeps the provider alive even if, while running, it replaces its
        // own entry through register_static.
        if (const auto it = table.find(name); it != table.end()) provider = it->second;
    }
    if (provider) {
        ++outside_reads();
        return (*provider)();  // called after the table's borrow has ended
    }

    // The last dot splits off the member, and the owner is trimmed to what follows its own last
    // dot: "Windows.SystemColors.ControlBrushKey" gives owner "SystemColors" and member
    // "ControlBrushKey".
    const std::size_t dot = name.rfind('.');
    const std::string_view member = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    std::string_view owner = dot == std::string_view::npos ? name : name.substr(0, dot);
    if (const std::size_t qualifier = owner.rfind('.'); qualifier != std::string_view::npos)
        owner = owner.substr(qualifier + 1);
    // Constants are tried before the counter is touched, so Colors.Red never counts as an outside
    // read.
    if (dot != std::string_view::npos)
        if (auto constant = constant_static(owner, member)) return constant;
    // The system's values change while the program runs, and a name that
    // means nothing now may be published later.
    ++outside_reads();
    // A name without a dot has no member; it is still counted above before returning none.
    if (dot == std::string_view::npos) return std::nullopt;
    if (owner == "SystemColors") return system_colors_member(member);
    if (owner == "SystemFonts") return system_fonts_member(member);
    if (owner == "SystemParameters") return scroll_bar_metric(member);
    return std::nullopt;
}

// Replaces any provider of the same name. A caller of resolve_static that already copied the old
// shared_ptr keeps running the old function.
void register_static(std::string name, StaticProvider provider) {
    providers().insert_or_assign(std::move(name), std::make_shared<const StaticProvider>(std::move(provider)));
}

// lower_bound relies on the sorted table checked at compile time, and the equality test rejects
// near misses: "RED" finds "Red", while "Re" lands on "Red", compares unequal and gives none.
std::optional<Color> named_color(std::string_view name) {
    const auto* end = std::end(named_colors);
    const auto* it = std::lower_bound(std::begin(named_colors), end, name,
                                      [](const NamedColor& c, std::string_view n) { return compare_ci(c.name, n) < 0; });
    if (it == end || compare_ci(it->name, name) != 0) return std::nullopt;
    return it->color;
}

std::optional<int> system_color_number(std::string_view name) {
    for (const SystemColorName& c : system_colors)
        if (c.name == name) return c.index;
    return std::nullopt;
}

// GetSysColor is called on every lookup, so a colour-scheme change shows at the next resolution. A
// COLORREF has no alpha, so alpha is always 255.
std::optional<Color> system_color_index(std::string_view name) {
    const auto index = system_color_number(name);
    if (!index) return std::nullopt;
    const COLORREF rgb = GetSysColor(*index);
    return Color{255, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

// Drops read_logfont's error; system_font keeps it.
std::optional<LogFont> system_logfont(std::string_view prefix, SystemApi api) {
    auto font = read_logfont(prefix, api);
    if (!font) return std::nullopt;
    return log_font_of(*font);
}

tlx::Result<SystemFont> system_font(std::string_view prefix, SystemApi api) {
    auto font = read_logfont(prefix, api);
    if (!font) return font.error();
    const LogFont f = log_font_of(*font);
    // The sign of the height is dropped: lfHeight -12 and 12 both give a size of 12.0.
    return SystemFont{f.face, static_cast<double>(f.height < 0 ? -f.height : f.height), f.weight, f.italic};
}

std::optional<Value> scroll_bar_metric(std::string_view member, SystemApi api) {
    // The "Key" forms give the same number, not a resource key.
    if (member.ends_with("Key")) member.remove_suffix(3);
    for (const Metric& m : scroll_bar_metrics) {
        if (m.name != member) continue;
        if (api == SystemApi::Auto) {
            // The per-DPI call is asked for 96 DPI directly, so its answer is not rescaled.
            if (const MetricsForDpi f = metrics_for_dpi()) return Value::number(f(m.index, USER_DEFAULT_SCREEN_DPI));
        }
        // The older call answers at the system DPI: 17 pixels at 120 DPI becomes MulDiv(17, 96,
        // 120) = 14.
        return Value::number(MulDiv(GetSystemMetrics(m.index), USER_DEFAULT_SCREEN_DPI, system_dpi()));
    }
    return std::nullopt;
}

// Names are tried first, in any ASCII case. Otherwise the text must parse as a decimal from 1 to
// 999, so "0" and "1000" both give none.
std::optional<std::uint16_t> parse_font_weight(std::string_view text) {
    for (const FontWeightName& w : font_weights)
        if (xaml::lex::iequals(text, w.name)) return w.weight;
    const auto weight = tlx::parse_u32_decimal(text);
    if (!weight || *weight < 1 || *weight > 999) return std::nullopt;
    return static_cast<std::uint16_t>(*weight);
}

}  // namespace statics
