#pragma once
// Static names: "Class.Member" texts of x:Static extensions and static
// resource keys (Colors.Red, SystemColors.ControlBrushKey,
// SystemFonts.MessageFontFamily, HorizontalAlignment.Left ...) and the
// members the application publishes itself. System colours, fonts and
// metrics are read from Windows at each resolution, at 96 DPI.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "xaml/types/primitives.h"
#include "xaml/types/value.h"

namespace statics {

using StaticProvider = std::function<xaml::Value()>;

// The calling thread's provider of exactly this name first; then the
// classes Colors, Brushes, SystemColors, SystemFonts, SystemParameters,
// FontWeights and five enumerations (any namespace qualifier before the
// class is ignored). None when the name means nothing.
std::optional<xaml::Value> resolve_static(std::string_view name);

// How many values the calling thread has taken from outside the markup
// it builds: the static names of the system's colours, fonts and metrics
// and the program's published names resolved, and objects the program's
// factories built. A resource dictionary keeps a
// value across merges only when building it took none.
std::uint64_t& outside_reads();

// Inserts or replaces the provider of a full static name on this thread.
void register_static(std::string name, StaticProvider provider);

// The 141 named colours of WPF's Colors, in any ASCII letter case.
std::optional<xaml::Color> named_color(std::string_view name);

// The system colour of a SystemColors name without its suffix ("Control",
// "WindowText" ...), read with GetSysColor; exact names only.
std::optional<xaml::Color> system_color_index(std::string_view name);
// The GetSysColor index that a SystemColors name reads.
std::optional<int> system_color_number(std::string_view name);

// Which system calls read fonts and metrics: the per-DPI calls when the
// system has them (else the older calls), or the older calls only. The
// older calls' values are scaled from the system DPI to 96 DPI.
enum class SystemApi { Auto, Legacy };

// The parts of a system LOGFONTW that the engine uses.
struct LogFont {
    std::string face;        // up to the first NUL
    std::int32_t height = 0;  // lfHeight at 96 DPI
    std::int32_t weight = 0;  // lfWeight
    bool italic = false;
};

// "Icon" (the icon-title font), "Menu", "Status", "Caption",
// "SmallCaption", "Message" (the non-client metrics' fonts).
std::optional<LogFont> system_logfont(std::string_view prefix, SystemApi api = SystemApi::Auto);

struct SystemFont {
    std::string family;
    double size = 0;  // pixels at 96 DPI
    std::int32_t weight = 400;
    bool italic = false;
};

// The same fonts with their size; a failed system call gives its
// GetLastError code, an unknown prefix an error without one.
tlx::Result<SystemFont> system_font(std::string_view prefix, SystemApi api = SystemApi::Auto);

// "VerticalScrollBarWidth", "HorizontalScrollBarHeight",
// "VerticalScrollBarButtonHeight", "HorizontalScrollBarButtonWidth" (also
// with "Key" appended): the metric at 96 DPI as a Double.
std::optional<xaml::Value> scroll_bar_metric(std::string_view member, SystemApi api = SystemApi::Auto);

// Weight names in any ASCII letter case ("SemiBold" 600) or a number from 1 to 999.
std::optional<std::uint16_t> parse_font_weight(std::string_view text);

}  // namespace statics
