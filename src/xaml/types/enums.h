#pragma once
// The engine's built-in enumerations: each has a fixed, ordered list of
// member names, and a member is stored as its index in that list.

#include <cstdint>
#include <optional>
#include <string_view>

namespace xaml {

enum class EnumType : std::uint8_t {
    HorizontalAlignment = 0,
    VerticalAlignment,
    Visibility,
    Orientation,
    Dock,
    TextAlignment,
    TextTrimming,
    TextWrapping,
    FlowDirection,
    TextRenderingMode,
    TextFormattingMode,  // 10
    EdgeMode,
    Stretch,
    TileMode,
    BrushMappingMode,
    GradientSpreadMethod,
    PenLineCap,
    PenLineJoin,
    FontStyle,
    PopupAnimation,
    PlacementMode,  // 20
    ScrollBarVisibility,
    TickPlacement,
    TickBarPlacement,
    ResizeMode,
    SizeToContent,
    WindowStyle,
    AlignmentX,
    AlignmentY,
    BindingMode,
    UpdateSourceTrigger,  // 30
    RelativeSourceMode,
    ShutdownMode,
    ShadowRenderingBias,
    FillRule,
    SweepDirection,
    BitmapScalingMode,
    ClearTypeHint,
    TextDecorationKind,
    CharacterCasing,
    ExpandDirection,  // 40
    ClickMode,
    KeyboardNavigationMode,
    SelectionMode,
    WindowStartupLocation,
    WindowState,
    Cursor,
    AppBarEdge,
    AppBarMode,  // 48
};

inline constexpr unsigned enum_type_count = 49;

// A member of one enumeration.
struct EnumValue {
    EnumType type = EnumType::HorizontalAlignment;
    std::uint8_t member = 0;

    bool operator==(const EnumValue&) const = default;
};

// The enumeration's name ("HorizontalAlignment" ... "AppBarMode").
std::string_view enum_type_name(EnumType type);

// How many members the enumeration has.
std::uint8_t enum_member_count(EnumType type);

}  // namespace xaml

namespace value {

// Exact, case-sensitive match of the 49 enumeration names.
std::optional<xaml::EnumType> find_enum_type(std::string_view name);

// The member's name as stored ("Self_" keeps its underscore). A member index
// not below the member count is a broken invariant (fatal).
std::string_view enum_member_name(xaml::EnumType type, std::uint8_t member);

}  // namespace value
