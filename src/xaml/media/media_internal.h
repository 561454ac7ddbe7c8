#pragma once
// What the images area's sources share: the calling thread's image caches
// and counters, and the keys of the decoded-image and bitmap caches.

#include <d2d1_1.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/media/budget_cache.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/image_decode.h"
#include "xaml/media/image_files.h"
#include "xaml/media/media.h"
#include "xaml/tree/tree.h"
#include "xaml/types/graphics.h"

struct IWICBitmapFrameDecode;

namespace media::detail {

// Mixes a value's hash into a running hash.
inline void hash_into(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

std::size_t hash_stamp(const ImageStamp& stamp);

// A frame's resolution (x, y); 96 where it cannot be read or is not above 0.
std::pair<double, double> frame_resolution(IWICBitmapFrameDecode* frame);

// A named image's content at a halving level; the path is a `path_key`.
struct NamedKey {
    std::string path;
    ImageStamp stamp;
    int level = 0;

    bool operator==(const NamedKey&) const = default;
};

// In-memory pixels by the address of their bytes and their shape.
struct MemoryKey {
    const void* bytes = nullptr;
    double dpi = 96;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // The resolution compares bit for bit, so that a NaN finds its entry.
    bool operator==(const MemoryKey& o) const {
        return bytes == o.bytes && std::bit_cast<std::uint64_t>(dpi) == std::bit_cast<std::uint64_t>(o.dpi) &&
               width == o.width && height == o.height;
    }
};

struct KeyHash {
    std::size_t operator()(const NamedKey& key) const;
    std::size_t operator()(const MemoryKey& key) const;
    std::size_t operator()(const std::variant<NamedKey, MemoryKey>& key) const;
};

using BitmapKey = std::variant<NamedKey, MemoryKey>;

struct BitmapEntry {
    tlx::ComPtr<ID2D1Bitmap> bitmap;
    // In-memory images only: the entry is stale once the pixels are gone.
    std::optional<std::weak_ptr<const std::vector<std::uint8_t>>> source;
};

enum class PixelState : std::uint8_t { unread, failed, known };

// The work of the outermost DrawingBrush being made, its nested brushes
// included.
struct DrawingWork {
    int nesting = 0;  // DrawingBrushes being made, one inside another
    std::uint64_t steps = 0;
    std::uint64_t rasters = 0;
    std::uint64_t raster_pixels = 0;
    bool cut = false;  // something was left out
};

// A drawing's picture made in this frame, by what decides its pixels.
struct FrameRaster {
    std::shared_ptr<const xaml::Drawing> drawing;
    double kx = 0, ky = 0, ox = 0, oy = 0, pw = 0, ph = 0;
    tlx::ComPtr<ID2D1Bitmap> bitmap;
};

// A geometry made for the device, or none for one too complex to draw.
struct GeometryEntry {
    std::weak_ptr<const xaml::Geometry> record;
    tlx::ComPtr<ID2D1Geometry> made;
};

struct ImageFileEntry {
    PixelState pixel_state = PixelState::unread;
    ImagePixelInfo pixels;
    std::string resolved_path;
    ImageStamp stamp;
    std::int64_t stamped_at = 0;  // nanoseconds of the stamp clock
};

struct ImageState {
    std::unordered_map<std::string, ImageFileEntry> files;  // by path_key
    BudgetCache<NamedKey, std::shared_ptr<const DecodedImage>, KeyHash> decoded{decoded_cache_budget};
    BudgetCache<BitmapKey, BitmapEntry, KeyHash> bitmaps{bitmap_cache_budget};
    // The device generation the bitmaps were made under.
    std::uint64_t bitmap_generation = 0;
    // Device geometries by the address of their records.
    std::unordered_map<const xaml::Geometry*, GeometryEntry> geometries;
    std::uint64_t geometry_generation = 0;
    std::size_t geometries_after_purge = 0;
    DrawingWork drawing_work;
    // The pictures of drawings made in the frame `rasters_frame`.
    std::vector<FrameRaster> frame_rasters;
    std::uint64_t rasters_frame = 0;
    // The drawings whose brushes were cut short and said so.
    std::vector<std::weak_ptr<const xaml::Drawing>> warned_drawings;
    // The last in-memory pixels refused as too short (logged once).
    std::weak_ptr<const std::vector<std::uint8_t>> last_refused;
    ClockSource clock = nullptr;
    Counters counters;
};

// The calling thread's state.
ImageState& state();

// The shapes whose geometry comes from their box rather than Path.Data.
enum class ShapeKind : std::uint8_t { Rectangle, Ellipse, Other };
ShapeKind shape_kind(xaml::TypeId type);

// The element's Stretch member when the property holds one in range, else
// the fallback.
std::uint8_t stretch_of(const xaml::ElementPtr& element, xaml::PropertyId property, std::uint8_t fallback);

}  // namespace media::detail
