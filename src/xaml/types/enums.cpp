/*
 * Holds the type name and member names of each enumeration in one table indexed by the EnumType
 * value, and answers lookups from it. A member's position in its list is its numeric value, so
 * printing and parsing a member both go through these lists. find_enum_type maps the other way,
 * from an exact type name to its index. An EnumType or member index past the end of the table
 * stops the program through fatal_error instead of reading out of range.
 */
#include "xaml/types/enums.h"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

#include "base/fatal.h"

namespace {

// One table entry: the enumeration's type name and its members in value order.
struct EnumInfo {
    std::string_view name;
    std::initializer_list<std::string_view> members;
};

// In EnumType order.
const std::array<EnumInfo, xaml::enum_type_count> enum_table{{
    {"HorizontalAlignment", {"Stretch", "Left", "Center", "Right"}},
    {"VerticalAlignment", {"Stretch", "Top", "Center", "Bottom"}},
    {"Visibility", {"Visible", "Hidden", "Collapsed"}},
    {"Orientation", {"Horizontal", "Vertical"}},
    {"Dock", {"Left", "Top", "Right", "Bottom"}},
    {"TextAlignment", {"Left", "Right", "Center", "Justify"}},
    {"TextTrimming", {"None", "CharacterEllipsis", "WordEllipsis"}},
    {"TextWrapping", {"NoWrap", "Wrap", "WrapWithOverflow"}},
    {"FlowDirection", {"LeftToRight", "RightToLeft"}},
    {"TextRenderingMode", {"Auto", "Aliased", "Grayscale", "ClearType"}},
    {"TextFormattingMode", {"Ideal", "Display"}},
    {"EdgeMode", {"Unspecified", "Aliased"}},
    {"Stretch", {"Fill", "None", "Uniform", "UniformToFill"}},
    {"TileMode", {"None", "FlipX", "FlipY", "FlipXY", "Tile"}},
    {"BrushMappingMode", {"RelativeToBoundingBox", "Absolute"}},
    {"GradientSpreadMethod", {"Pad", "Reflect", "Repeat"}},
    {"PenLineCap", {"Flat", "Square", "Round", "Triangle"}},
    {"PenLineJoin", {"Miter", "Bevel", "Round"}},
    {"FontStyle", {"Normal", "Italic", "Oblique"}},
    {"PopupAnimation", {"None", "Fade", "Slide", "Scroll"}},
    {"PlacementMode",
     {"Bottom", "Absolute", "Relative", "Center", "Right", "AbsolutePoint", "RelativePoint", "Mouse",
      "MousePoint", "Left", "Top", "Custom"}},
    {"ScrollBarVisibility", {"Disabled", "Auto", "Hidden", "Visible"}},
    {"TickPlacement", {"None", "TopLeft", "BottomRight", "Both"}},
    {"TickBarPlacement", {"Left", "Top", "Right", "Bottom"}},
    {"ResizeMode", {"NoResize", "CanMinimize", "CanResize", "CanResizeWithGrip"}},
    {"SizeToContent", {"Manual", "Width", "Height", "WidthAndHeight"}},
    {"WindowStyle", {"None", "SingleBorderWindow", "ThreeDBorderWindow", "ToolWindow"}},
    {"AlignmentX", {"Left", "Center", "Right"}},
    {"AlignmentY", {"Top", "Center", "Bottom"}},
    {"BindingMode", {"Default", "TwoWay", "OneWay", "OneTime", "OneWayToSource"}},
    {"UpdateSourceTrigger", {"Default", "PropertyChanged", "LostFocus", "Explicit"}},
    {"RelativeSourceMode", {"PreviousData", "TemplatedParent", "Self_", "FindAncestor"}},
    {"ShutdownMode", {"OnLastWindowClose", "OnMainWindowClose", "OnExplicitShutdown"}},
    {"ShadowRenderingBias", {"Performance", "Quality"}},
    {"FillRule", {"EvenOdd", "Nonzero"}},
    {"SweepDirection", {"Counterclockwise", "Clockwise"}},
    {"BitmapScalingMode", {"Unspecified", "LowQuality", "HighQuality", "NearestNeighbor", "Fant", "Linear"}},
    {"ClearTypeHint", {"Auto", "Enabled"}},
    {"TextDecorationKind", {"None", "Underline", "Strikethrough", "OverLine", "Baseline"}},
    {"CharacterCasing", {"Normal", "Lower", "Upper"}},
    {"ExpandDirection", {"Down", "Up", "Left", "Right"}},
    {"ClickMode", {"Release", "Press", "Hover"}},
    {"KeyboardNavigationMode", {"Continue", "Once", "Cycle", "None", "Contained", "Local"}},
    {"SelectionMode", {"Single", "Multiple", "Extended"}},
    {"WindowStartupLocation", {"Manual", "CenterScreen", "CenterOwner"}},
    {"WindowState", {"Normal", "Minimized", "Maximized"}},
    {"Cursor",
     {"Arrow", "Hand", "IBeam", "SizeNS", "SizeWE", "SizeAll", "Wait", "No", "Cross", "Help", "AppStarting",
      "None"}},
    {"AppBarEdge", {"Left", "Top", "Right", "Bottom"}},
    {"AppBarMode", {"Normal", "AutoHide", "None"}},
}};

// Checks the index before reading, so a bad EnumType ends the program with a message giving the
// index and the table size.
const EnumInfo& info(xaml::EnumType type) {
    const auto index = static_cast<unsigned>(type);
    if (index >= enum_table.size())
        fatal::fatal_error(fmt::format("enumeration {} is out of range ({} enumerations)", index, enum_table.size()));
    return enum_table[index];
}

}  // namespace

namespace xaml {

std::string_view enum_type_name(EnumType type) { return info(type).name; }

// Counts fit in uint8_t; the longest lists here, PlacementMode and Cursor, have 12 members.
std::uint8_t enum_member_count(EnumType type) { return static_cast<std::uint8_t>(info(type).members.size()); }

}  // namespace xaml

namespace value {

// A linear search with an exact, case-sensitive comparison. The position found becomes the
// EnumType, which works because the table is in EnumType order.
std::optional<xaml::EnumType> find_enum_type(std::string_view name) {
    for (unsigned i = 0; i < enum_table.size(); ++i)
        if (enum_table[i].name == name) return static_cast<xaml::EnumType>(i);
    return std::nullopt;
}

// An out-of-range member is fatal here, not answered with none, so callers must check against
// enum_member_count first, as parse_enum_member does.
std::string_view enum_member_name(xaml::EnumType type, std::uint8_t member) {
    const EnumInfo& e = info(type);
    if (member >= e.members.size())
        fatal::fatal_error(fmt::format("member {} of {} is out of range ({} members)", member, e.name,
                                       e.members.size()));
    // Indexed through begin(), since initializer_list has no operator[].
    return e.members.begin()[member];
}

}  // namespace value
