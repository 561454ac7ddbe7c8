// Rendering modes, gasp tables and rendering-parameter sets of text.

#include "xaml/text/rendering.h"

#include <windows.h>
#include <dwrite_1.h>

#include <cmath>
#include <string>

#include "base/text.h"
#include "xaml/layout/layout.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/params.h"
#include "xaml/text/text_internal.h"
#include "xaml/types/property_ids.h"

namespace text {

using detail::state;
using xaml::Element;
using xaml::ElementPtr;

namespace {

// The OpenType tag of the gasp table, as DirectWrite takes it.
constexpr UINT32 gasp_tag = 0x70736167;

// One fixed rendering-parameter set: the name that traces and `rendering_params_name` give, and
// the DirectWrite rendering mode, ClearType level and pixel geometry the set is made with.
struct ParamsSet {
    std::string_view name;
    DWRITE_RENDERING_MODE mode;
    float cleartype_level;
    DWRITE_PIXEL_GEOMETRY geometry;
};

// The order here is the index order of `rendering_params` and its names. The two ClearType sets
// differ from "Display" and "Ideal" only by a full ClearType level and RGB geometry. The other
// three have level 0 and flat geometry.
constexpr ParamsSet params_sets[rendering_params_count] = {
    {"Aliased", DWRITE_RENDERING_MODE_ALIASED, 0.0f, DWRITE_PIXEL_GEOMETRY_FLAT},
    {"Display", DWRITE_RENDERING_MODE_GDI_CLASSIC, 0.0f, DWRITE_PIXEL_GEOMETRY_FLAT},
    {"Ideal", DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, 0.0f, DWRITE_PIXEL_GEOMETRY_FLAT},
    {"DisplayClearType", DWRITE_RENDERING_MODE_GDI_CLASSIC, 1.0f, DWRITE_PIXEL_GEOMETRY_RGB},
    {"IdealClearType", DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, 1.0f, DWRITE_PIXEL_GEOMETRY_RGB},
};

// Reads two bytes as one big-endian number, so the bytes 0x01 0x02 give 258. The caller must make
// sure both bytes lie inside the table.
std::uint16_t big_endian_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

// Only members 1 to 3 count as stated. Auto (0), a larger member and a value that is no
// TextRenderingMode give none, so `text_rendering_mode` keeps looking. The cast relies on
// `RenderingMode` having the member numbers of the enum.
std::optional<RenderingMode> stated_mode(const xaml::Value& value) {
    const auto member = value.enum_member(xaml::EnumType::TextRenderingMode);
    if (!member || *member == 0 || *member > 3) return std::nullopt;
    return static_cast<RenderingMode>(*member);
}

// Made with gamma 1 and no enhanced contrast, taking the rest from the set. The
// IDWriteRenderingParams1 result is converted to the base interface, which is what the thread
// state keeps. Either failure gives null.
tlx::ComPtr<IDWriteRenderingParams> create_rendering_params(IDWriteFactory1* factory, const ParamsSet& set) {
    tlx::ComPtr<IDWriteRenderingParams1> made;
    if (FAILED(factory->CreateCustomRenderingParams(1.0f, 0.0f, 0.0f, set.cleartype_level, set.geometry, set.mode,
                                                    made.put())) ||
        !made)
        return nullptr;
    tlx::ComPtr<IDWriteRenderingParams> params;
    if (FAILED(made->QueryInterface(__uuidof(IDWriteRenderingParams), params.put_void()))) return nullptr;
    return params;
}

// The gasp ranges of a font of the system's collection; empty when the
// family, the font or its table cannot be had.
std::vector<GaspRange> read_gasp(const std::string& family, std::uint16_t weight, std::uint8_t style) {
    IDWriteFactory* factory = dwrite_factory();
    tlx::ComPtr<IDWriteFontCollection> collection;
    if (FAILED(factory->GetSystemFontCollection(collection.put(), FALSE)) || !collection) return {};
    UINT32 index = 0;
    BOOL exists = FALSE;
    // Only the first name of a family list is looked up in the system collection.
    const std::wstring name = tlx::to_wide(first_family_name(family));
    if (FAILED(collection->FindFamilyName(name.c_str(), &index, &exists)) || !exists) return {};
    tlx::ComPtr<IDWriteFontFamily> font_family;
    if (FAILED(collection->GetFontFamily(index, font_family.put())) || !font_family) return {};
    // A style of 255 (unset), or any other value that is not italic or oblique, looks up the
    // normal face.
    const DWRITE_FONT_STYLE font_style = style == style_italic    ? DWRITE_FONT_STYLE_ITALIC
                                         : style == style_oblique ? DWRITE_FONT_STYLE_OBLIQUE
                                                                  : DWRITE_FONT_STYLE_NORMAL;
    tlx::ComPtr<IDWriteFont> font;
    if (FAILED(font_family->GetFirstMatchingFont(static_cast<DWRITE_FONT_WEIGHT>(weight), DWRITE_FONT_STRETCH_NORMAL,
                                                 font_style, font.put())) ||
        !font)
        return {};
    tlx::ComPtr<IDWriteFontFace> face;
    if (FAILED(font->CreateFontFace(face.put())) || !face) return {};
    const void* data = nullptr;
    UINT32 size = 0;
    void* context = nullptr;
    BOOL found = FALSE;
    // A failed call returns before `found` is read, so no table is released in that case.
    if (FAILED(face->TryGetFontTable(gasp_tag, &data, &size, &context, &found))) return {};
    std::vector<GaspRange> ranges;
    if (found) {
        // A table that is found with no data is parsed as size 0, which gives no ranges. The table
        // is released only when it was found, since `context` belongs to that table.
        ranges = parse_gasp(static_cast<const std::uint8_t*>(data), data ? size : 0);
        face->ReleaseFontTable(context);
    }
    return ranges;
}

}  // namespace

// Any value that is not one of the three named members reads as "Auto".
std::string_view rendering_mode_name(RenderingMode mode) {
    switch (mode) {
    case RenderingMode::Aliased: return "Aliased";
    case RenderingMode::Grayscale: return "Grayscale";
    case RenderingMode::ClearType: return "ClearType";
    default: return "Auto";
    }
}

RenderingMode text_rendering_mode(const ElementPtr& element) {
    const xaml::PropertyId property = xaml::PropertyIds::get().text_options_text_rendering_mode;
    // The element's own value may come from any layer. An ancestor counts only when it stores a
    // value of its own (`has_own_value`), and it is skipped when that value is Auto.
    if (const auto own = stated_mode(Element::get_value(element, property))) return *own;
    xaml::Ancestors walk(element);
    walk.next();  // the element itself
    while (const ElementPtr ancestor = walk.next())
        if (Element::has_own_value(ancestor, property))
            if (const auto stated = stated_mode(Element::get_value(ancestor, property))) return *stated;
    return RenderingMode::Auto;
}

// Example: the bytes 00 01 00 02 | 00 08 00 00 | FF FF 00 02 give the ranges {8, 0} and {65535,
// 2}. With a count of 3 in the same 12 bytes, the loop still stops after two ranges.
std::vector<GaspRange> parse_gasp(const std::uint8_t* data, std::size_t size) {
    std::vector<GaspRange> ranges;
    if (!data || size < 4) return ranges;
    const std::size_t count = big_endian_u16(data + 2);
    for (std::size_t i = 0, at = 4; i < count && at + 4 <= size; ++i, at += 4)
        ranges.push_back({big_endian_u16(data + at), big_endian_u16(data + at + 2)});
    return ranges;
}

// Example: 12 at a scale of 1.25 gives 15, and 11 at 1.5 gives 16.5, which rounds to 17. NaN, zero
// and negative products fail `> 0` and give 0.
std::uint32_t pixels_per_em(double font_size, double scale) {
    const double ppem = std::round(font_size * scale);
    if (!(ppem > 0)) return 0;
    if (ppem >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(ppem);
}

// Ranges are checked in table order. With {8, 0} and {65535, 2}, ppem 8 gives false and ppem 9
// gives true.
bool gasp_allows_smoothing(const std::vector<GaspRange>& ranges, std::uint32_t ppem) {
    for (const GaspRange& range : ranges)
        if (range.max_ppem >= ppem) return (range.behaviour & gasp_dogray) != 0;
    return true;
}

bool font_smoothing_allowed(const ElementPtr& element) {
    const auto& ids = xaml::PropertyIds::get();
    const xaml::Value family_value = Element::get_value(element, ids.text_element_font_family);
    // The defaults match those of `TextParams`: "Segoe UI", weight 400, normal style and size 12.
    // A style member above oblique reads as normal.
    std::string family = "Segoe UI";
    if (const std::string* text = family_value.as_string()) family = *text;
    else if (const std::string* listed = family_value.as_font_family()) family = *listed;
    const std::uint16_t weight =
        Element::get_value(element, ids.text_element_font_weight).as_font_weight().value_or(400);
    const auto style_member = Element::get_value(element, ids.text_element_font_style).enum_member(xaml::EnumType::FontStyle);
    const std::uint8_t style = style_member && *style_member <= style_oblique ? *style_member : style_normal;
    const double size = Element::get_value(element, ids.text_element_font_size).as_number().value_or(12.0);
    const std::uint32_t ppem = pixels_per_em(size, layout::dpi_scale(element));

    // The family is the key as written. So "Arial" and "Arial, Segoe UI" have separate entries,
    // though both read Arial's table.
    detail::GaspKey key{family, weight, style};
    auto& cache = state().gasp;
    auto found = cache.find(key);
    // An empty result is cached as well, so a font that cannot be found is not looked up again on
    // this thread. Its empty list then allows smoothing.
    if (found == cache.end()) {
        std::vector<GaspRange> ranges = read_gasp(family, weight, style);
        found = cache.emplace(std::move(key), std::move(ranges)).first;
    }
    return gasp_allows_smoothing(found->second, ppem);
}

std::string_view rendering_params_name(std::size_t index) {
    // An index out of range gives an empty name.
    return index < rendering_params_count ? params_sets[index].name : std::string_view();
}

tlx::ComPtr<IDWriteRenderingParams> rendering_params(std::size_t index) {
    if (index >= rendering_params_count) return nullptr;
    detail::ThreadText& s = state();
    // All five sets are made on the first call. If any of them fails, nothing is stored and
    // `params_made` stays false, so the next call tries again from the start.
    if (!s.params_made) {
        tlx::ComPtr<IDWriteFactory1> factory;
        if (FAILED(dwrite_factory()->QueryInterface(__uuidof(IDWriteFactory1), factory.put_void())) || !factory)
            return nullptr;
        std::array<tlx::ComPtr<IDWriteRenderingParams>, rendering_params_count> made;
        for (std::size_t i = 0; i < rendering_params_count; ++i) {
            made[i] = create_rendering_params(factory.get(), params_sets[i]);
            if (!made[i]) return nullptr;  // those made are released with `made`
        }
        s.params = std::move(made);
        s.params_made = true;
    }
    // Returning the ComPtr by value hands the caller its own reference, while the thread state
    // keeps its own.
    return s.params[index];
}

}  // namespace text
