#pragma once
// The program's 24 value converters, which views declare as resources of the
// types "Tallowin.Converters.<name>" (a BoolToVisibilityConverter under the
// key "boolToVisibilityConverter", say) and name in their bindings. 15 take
// one bound value (converters.cpp), 9 the values of a MultiBinding
// (multi_converters.cpp).
//
// Converters never fail and keep no state: an input a converter cannot use
// gives Unset (where stated, Null or NaN), and ConvertBack giving Unset
// writes nothing back. Shared reading rules:
// - only a Boolean value is a Boolean, only a String value is text;
// - the integer reading: an Int32 its number, a whole Double its number
//   (saturated to 64 bits), an enum value its member index; nothing else;
// - the number reading (multi-value converters): an Int32 or a Double.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "xaml/types/value.h"

namespace converters {

inline constexpr std::string_view type_prefix = "Tallowin.Converters.";

// The converters' names without the prefix, in registration order.
std::span<const std::string_view> converter_names();

// Makes a new converter object (an Object value the binding engine takes as
// a converter).
using Factory = std::function<xaml::Value()>;

// Registers the 24 converter types (custom types based on Object), gives
// each an object factory of the engine, so that markup can build them, and
// keeps the factories for the program's own code. Once per UI thread;
// running it again replaces the factories and registers no second type.
void register_all();

// The calling thread's factory of a converter's full type name; null when
// there is none (before `register_all`, or an unknown name).
const Factory* find_factory(std::string_view full_name);
// A new converter of that full type name; none when there is no factory.
std::optional<xaml::Value> create(std::string_view full_name);
// The calling thread's factories by full type name.
const std::map<std::string, Factory, std::less<>>& factories();

// The integer and number readings above.
std::optional<std::int64_t> integer_of(const xaml::Value& value);
std::optional<double> number_of(const xaml::Value& value);

// What the tray converters need of the notification area: the tray icon
// behind a bound value and its behaviour and invert state. Until a reader
// is installed on the thread, no value holds a tray icon.
struct TrayIconFacts {
    std::int32_t behavior = 0;  // 0 HideWhenInactive, 1 AlwaysHide, 2 AlwaysShow, 3 Remove
    bool inverted = false;      // its key is listed in InvertNotifyIcons
};
using TrayIconReader = std::function<std::optional<TrayIconFacts>(const xaml::Value& value)>;
void set_tray_icon_reader(TrayIconReader reader);

// The known folders the folder toolbar's converter compares with; they are
// read from the system unless a reader is installed on the thread (tests).
enum class KnownFolder { Desktop, Links };
using KnownFolderReader = std::function<std::optional<std::string>(KnownFolder folder)>;
void set_known_folder_reader(KnownFolderReader reader);

}  // namespace converters
