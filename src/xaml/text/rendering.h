#pragma once
// How a text element's glyphs are rasterised: the rendering mode it
// inherits, whether its font's gasp table allows smoothing at its pixel
// size, and the five fixed DirectWrite rendering-parameter sets.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/tree/tree.h"

struct IDWriteRenderingParams;

namespace text {

// TextRenderingMode members.
enum class RenderingMode : std::uint8_t { Auto = 0, Aliased = 1, Grayscale = 2, ClearType = 3 };
std::string_view rendering_mode_name(RenderingMode mode);

// The element's own TextOptions.TextRenderingMode when it is not Auto, else
// the first ancestor's (parent, else logical parent) that stores one other
// than Auto; Auto when none does.
RenderingMode text_rendering_mode(const xaml::ElementPtr& element);

// One range of a font's gasp table.
struct GaspRange {
    std::uint16_t max_ppem = 0;
    std::uint16_t behaviour = 0;

    bool operator==(const GaspRange&) const = default;
};
inline constexpr std::uint16_t gasp_dogray = 0x0002;

// The ranges of a gasp table (big-endian: version, count, then 4-byte
// ranges). Nothing is read beyond `size`: a table too short for its header
// has no ranges, and the ranges stop at the count or at the table's end.
std::vector<GaspRange> parse_gasp(const std::uint8_t* data, std::size_t size);

// The pixels per em of a font size at a scale: rounded, halves away from
// zero, and clamped to 0 .. 4,294,967,295 (NaN gives 0).
std::uint32_t pixels_per_em(double font_size, double scale);

// True for no ranges; else the first range whose maximum reaches ppem
// decides (GASP_DOGRAY allows); true when none reaches it.
bool gasp_allows_smoothing(const std::vector<GaspRange>& ranges, std::uint32_t ppem);

// Whether the gasp table of the element's font allows smoothing at the
// element's pixel size. A font that cannot be found, or has no readable
// table, allows it. Tables are read once per font and thread.
bool font_smoothing_allowed(const xaml::ElementPtr& element);

// The rendering-parameter sets, by index: 0 "Aliased", 1 "Display",
// 2 "Ideal", 3 "DisplayClearType", 4 "IdealClearType".
inline constexpr std::size_t rendering_params_count = 5;
std::string_view rendering_params_name(std::size_t index);

// A new reference to the thread's set of that index; none when the sets
// cannot be made (the next call tries again) or the index is out of range.
tlx::ComPtr<IDWriteRenderingParams> rendering_params(std::size_t index);

}  // namespace text
