// Image sources as Direct2D bitmaps, and the image-bitmap cache.

#include "xaml/media/image_bitmaps.h"

#include <windows.h>
#include <d2d1_1.h>

#include <fmt/format.h>

#include "base/logging.h"
#include "xaml/media/media_internal.h"
#include "xaml/render/device.h"

namespace media {

using detail::BitmapEntry;
using detail::BitmapKey;
using detail::state;

namespace {

// Whether the record holds a whole picture: width x height x 4 bytes, with
// rows whose pitch fits in 32 bits. Pixels of other programs' windows and
// tray icons arrive this way; a short record is refused and logged (once
// for the same bytes).
bool holds_whole_picture(const xaml::PixelImage& image) {
    // Computed in 128 bits so that width x height x 4 cannot wrap. A width below 2^30 keeps the
    // row pitch of width x 4 bytes within 32 bits, which CreateBitmap takes as its pitch.
    const unsigned __int128 needed = static_cast<unsigned __int128>(image.width) * image.height * 4;
    if (image.width < (1u << 30) && needed <= image.bgra->size()) return true;
    // The last refused buffer is held weakly, so remembering it never keeps the pixels alive. The
    // warning repeats only for a different buffer, or once the remembered one has been freed.
    auto& last = state().last_refused;
    if (last.expired() || last.lock() != image.bgra) {
        last = image.bgra;
        logging::log(logging::warning,
                     fmt::format("ImageBitmapCache: in-memory pixels of {}x{} need {} bytes but hold {}; not shown",
                                 image.width, image.height, static_cast<std::uint64_t>(needed),
                                 image.bgra->size()));
    }
    return false;
}

// The picture's DPI goes into the bitmap, so the bitmap's size in logical units stays that of the
// full image at any halving level. The counter goes up before the attempt, so it counts failed
// attempts too.
tlx::ComPtr<ID2D1Bitmap> make_bitmap(ID2D1DeviceContext* context, const DecodedImage& picture) {
    const D2D1_BITMAP_PROPERTIES1 properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
                                             static_cast<float>(picture.dpi_x),
                                             static_cast<float>(picture.dpi_y),
                                             D2D1_BITMAP_OPTIONS_NONE,
                                             nullptr};
    ++state().counters.bitmaps;
    tlx::ComPtr<ID2D1Bitmap1> bitmap;
    if (FAILED(context->CreateBitmap({picture.width, picture.height}, picture.pixels->data(), picture.width * 4,
                                     &properties, bitmap.put())) ||
        !bitmap)
        return nullptr;
    return tlx::ComPtr<ID2D1Bitmap>::share(bitmap.get());
}

}  // namespace

tlx::ComPtr<ID2D1Bitmap> image_bitmap(const xaml::ImageSource& source, ID2D1DeviceContext* context,
                                      std::optional<xaml::Size> wanted) {
    const auto* memory = std::get_if<xaml::PixelImage>(&source.data);
    const std::string* path = source.path();
    BitmapKey key;
    ImageFileInfo file;
    int level = 0;
    if (memory) {
        if (!memory->bgra || !holds_whole_picture(*memory)) return nullptr;
        // An in-memory image is known by the address of its byte buffer plus its DPI and size. The
        // same buffer read with another width or DPI gets its own entry.
        key = detail::MemoryKey{memory->bgra.get(), memory->dpi, memory->width, memory->height};
    } else if (path) {
        const ImagePixelInfo size = image_pixel_size(*path);
        if (!size.known) return nullptr;
        file = load_image(*path);
        level = halving_level(size.width, size.height, wanted);
        // The key holds the normalised path, the file's stamp and the level. A file that changed
        // on disk, or that is asked for at another level, never meets an older bitmap.
        key = detail::NamedKey{path_key(file.resolved_path), file.stamp, level};
    } else {
        return nullptr;
    }

    // Bitmaps belong to the device that made them, so the whole cache is emptied once the device
    // generation moves on.
    if (state().bitmap_generation != render::device_generation()) {
        state().bitmaps.clear();
        state().bitmap_generation = render::device_generation();
    }
    if (const BitmapEntry* found = state().bitmaps.find(key)) {
        // A buffer's address can be reused after it is freed. An entry whose source pixels are
        // gone therefore counts as a miss, and the store below overwrites it.
        if (!found->source || !found->source->expired()) return found->bitmap;
    }

    std::shared_ptr<const DecodedImage> picture;
    if (memory) {
        // Shares the caller's pixels without copying them. The byte length is taken in 64 bits.
        picture = std::make_shared<const DecodedImage>(DecodedImage{
            memory->bgra, std::uint64_t{memory->width} * memory->height * 4, memory->dpi, memory->dpi,
            memory->width, memory->height});
    } else {
        picture = decoded_image(*path, file, level);
        if (!picture) return nullptr;
    }
    auto bitmap = make_bitmap(context, *picture);
    if (!bitmap) return nullptr;

    // Dead window entries are dropped first, so they do not count against the budget when the new
    // entry is charged.
    purge_window_caches();
    BitmapEntry entry{bitmap, std::nullopt};
    if (memory) entry.source = std::weak_ptr<const std::vector<std::uint8_t>>(memory->bgra);
    // The entry is charged the picture's byte length against the cache's byte budget.
    state().bitmaps.store(key, std::move(entry), picture->byte_length);
    return bitmap;
}

std::optional<xaml::Size> image_dip_size(const xaml::ImageSource& source) {
    if (const auto* memory = std::get_if<xaml::PixelImage>(&source.data))
        return xaml::Size{memory->width * 96.0 / memory->dpi, memory->height * 96.0 / memory->dpi};
    if (const std::string* path = source.path()) {
        const ImagePixelInfo size = image_pixel_size(*path);
        if (size.known) return xaml::Size{size.width * 96.0 / size.dpi_x, size.height * 96.0 / size.dpi_y};
    }
    return std::nullopt;
}

void purge_window_caches() {
    state().bitmaps.drop_if([](const BitmapKey&, const BitmapEntry& entry) {
        return entry.source && entry.source->expired();
    });
}

void clear_bitmap_cache() { state().bitmaps.clear(); }

CacheUse bitmap_cache_use() { return {state().bitmaps.size(), state().bitmaps.bytes()}; }

// Both sides go through path_key, so a path spelled with other separators still matches. Only
// named keys are compared, and in-memory entries stay.
void drop_stale_bitmaps(std::string_view resolved_path, const ImageStamp& current) {
    const std::string key = path_key(resolved_path);
    state().bitmaps.drop_if([&](const BitmapKey& k, const BitmapEntry&) {
        const auto* named = std::get_if<detail::NamedKey>(&k);
        return named && named->path == key && !(named->stamp == current);
    });
}

}  // namespace media
