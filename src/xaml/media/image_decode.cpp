// Decoding named images into premultiplied BGRA at a halving level, and the
// decoded-image cache.

#include "xaml/media/image_decode.h"

#include <windows.h>
#include <wincodec.h>

#include <fmt/format.h>

#include <cmath>
#include <new>

#include "base/logging.h"
#include "xaml/media/media_internal.h"
#include "xaml/render/device.h"

namespace media {

using detail::state;

namespace {

// A wanted side as a whole number of pixels, 1 .. 2^32 - 1.
std::uint64_t wanted_pixels(double side) {
    // Every side at or below one pixel, NaN included (every comparison with NaN is false), asks
    // for one pixel.
    if (!(side > 1)) return 1;  // NaN too
    // The cap keeps the ceiling's cast in range and the result comparable with a 32-bit side.
    if (side >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint64_t>(std::ceil(side));
}

// Where the decoded pixels come from: the frame itself, or a Fant scaler
// over it for a reduced size.
tlx::ComPtr<IWICBitmapSource> pixel_source(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                                           std::uint32_t width, std::uint32_t height, bool reduced) {
    tlx::ComPtr<IWICBitmapSource> source;
    // At full size, the frame itself supplies the pixels.
    if (!reduced) {
        if (FAILED(frame->QueryInterface(IID_IWICBitmapSource, source.put_void()))) return nullptr;
        return source;
    }
    tlx::ComPtr<IWICBitmapScaler> scaler;
    if (FAILED(factory->CreateBitmapScaler(scaler.put())) || !scaler ||
        FAILED(scaler->Initialize(frame, width, height, WICBitmapInterpolationModeFant)) ||
        FAILED(scaler->QueryInterface(IID_IWICBitmapSource, source.put_void())))
        return nullptr;
    return source;
}

}  // namespace

std::uint32_t halved(std::uint32_t side, int level) {
    // In 64 bits, side + step - 1 cannot overflow for a side near 2^32. For example, side 5 at
    // level 1 gives (5 + 1) >> 1 = 3, which is ceil(5 / 2).
    const std::uint64_t step = std::uint64_t{1} << level;
    return static_cast<std::uint32_t>((std::uint64_t{side} + step - 1) >> level);
}

int halving_level(std::uint32_t width, std::uint32_t height, std::optional<xaml::Size> wanted) {
    // If no level below 16 fits 2048 a side, the level stays at 16.
    int level = max_halving_level;
    for (int n = 0; n < max_halving_level; ++n) {
        // For example, 5000 x 3000 needs level 2: 1250 x 750 is the first size that fits.
        if (halved(width, n) <= max_decoded_side && halved(height, n) <= max_decoded_side) {
            level = n;
            break;
        }
    }
    if (!wanted) return level;
    const std::uint64_t ww = wanted_pixels(wanted->width), wh = wanted_pixels(wanted->height);
    while (level < max_halving_level) {
        const int next = level + 1;
        // Continuing with 5000 x 3000 wanted at 300 x 200: level 3 gives 625 x 375, which is
        // enough, so it is taken. Level 4 gives 313 x 188, and 188 < 200 stops the loop at 3.
        if (halved(width, next) < ww || halved(height, next) < wh) break;
        level = next;
        // Once both sides are 1, further halving leaves 1 x 1 (the ceiling keeps it), so the loop
        // stops.
        if (halved(width, level) == 1 && halved(height, level) == 1) break;
    }
    return level;
}

bool fits_to_decode(std::string_view path, std::uint64_t width, std::uint64_t height, std::uint64_t pixels) {
    // The limit is 16M pixels, that is 64 MiB at 4 bytes each.
    if (pixels <= max_picture_bytes / 4) return true;
    logging::log(logging::warning, fmt::format("Image {} is too large to show ({}x{})", path, width, height));
    return false;
}

std::optional<DecodedImage> decode_image(IWICImagingFactory* factory, std::string_view path, int level) {
    ++state().counters.decodes;
    const ImageHeader header = image_header(path);
    if (header.kind == ImageHeader::Kind::unreadable) return std::nullopt;
    // A header that declares its size is checked before any decoder is made.
    if (header.kind == ImageHeader::Kind::declared && !fits_to_decode(path, header.width, header.height, header.pixels))
        return std::nullopt;
    const auto decoder = create_image_decoder(factory, path);
    if (!decoder) return std::nullopt;
    tlx::ComPtr<IWICBitmapFrameDecode> frame;
    UINT w = 0, h = 0;
    if (FAILED(decoder->GetFrame(0, frame.put())) || !frame || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0)
        return std::nullopt;
    // Checked again with the frame's real size, which is all there is to go by when the header
    // declared none.
    if (!fits_to_decode(path, w, h, std::uint64_t{w} * h)) return std::nullopt;
    const auto [dpi_x, dpi_y] = detail::frame_resolution(frame.get());

    const std::uint32_t lw = halved(w, level), lh = halved(h, level);
    const std::uint64_t pixels = std::uint64_t{lw} * lh;  // no more than the full picture's
    // The scaler is used only when the level actually shrinks a side.
    const auto source = pixel_source(factory, frame.get(), lw, lh, lw != w || lh != h);
    tlx::ComPtr<IWICFormatConverter> converter;
    if (!source || FAILED(factory->CreateFormatConverter(converter.put())) || !converter ||
        FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeMedianCut)) ||
        lw >= (1u << 30))
        return std::nullopt;

    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    try {
        // A failed allocation becomes "no image" instead of an exception.
        bytes->resize(static_cast<std::size_t>(pixels * 4));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (FAILED(converter->CopyPixels(nullptr, lw * 4, static_cast<UINT>(bytes->size()), bytes->data())))
        return std::nullopt;
    // The DPI is scaled with the pixels. For example, 4000 pixels at 96 DPI halved to 2000 get 48
    // DPI, and 2000 x 96 / 48 gives back 4000 logical units.
    return DecodedImage{std::move(bytes), pixels * 4, lw * dpi_x / w, lh * dpi_y / h, lw, lh};
}

std::shared_ptr<const DecodedImage> decoded_image(std::string_view path, const ImageFileInfo& file, int level) {
    const detail::NamedKey key{path_key(file.resolved_path), file.stamp, level};
    // The key has the same path, stamp and level shape as the bitmap cache's named keys.
    if (const auto* found = state().decoded.find(key)) return *found;
    const std::shared_ptr<render::Renderer> renderer = render::Renderer::current();
    auto decoded = decode_image(renderer->wic_factory.get(), path, level);
    if (!decoded) return nullptr;
    auto shared = std::make_shared<const DecodedImage>(std::move(*decoded));
    // Only successes are stored, so a failed decode is tried again on the next request.
    state().decoded.store(key, shared, shared->byte_length);
    return shared;
}

CacheUse decoded_cache_use() { return {state().decoded.size(), state().decoded.bytes()}; }

void drop_stale_decoded(std::string_view resolved_path, const ImageStamp& current) {
    const std::string key = path_key(resolved_path);
    // Removes only the entries for this file whose stamp differs from the current one.
    state().decoded.drop_if([&](const detail::NamedKey& k, const auto&) { return k.path == key && !(k.stamp == current); });
}

}  // namespace media
