/*
 * Converts shell icons and GDI bitmaps into shared, premultiplied BGRA pictures. Every source goes
 * through read_bitmap, which bounds the size before allocating and copies the pixels as 32-bit
 * top-down rows. icon_to_bgra then decides where alpha comes from: the icon's own alpha, its mask,
 * or full opacity, and it rebuilds monochrome icons from their two-half mask. bitmap_to_bgra
 * premultiplies only when some colour exceeds its alpha. file_icon, file_icon_at and
 * shell_item_image get a handle from the shell, convert it and release it, with file_icon_at
 * falling back on resized to reach an exact side. share moves finished pixels into the immutable
 * buffer that every public function returns.
 */
#include "shell/runtime/icons.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace icons {

namespace {

// The length is read before the pixels are moved out, because the moved-from vector can no longer
// be relied on for its size.
IconBitmap share(RawBitmap&& raw) {
    IconBitmap out;
    out.length = raw.pixels.size();
    out.width = raw.width;
    out.height = raw.height;
    out.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(raw.pixels));
    return out;
}

// GetIconInfo may leave either bitmap null, and the all-ones handle value is excluded as well, so
// neither is read nor deleted.
bool is_real_bitmap(HBITMAP bitmap) {
    return bitmap != nullptr && bitmap != reinterpret_cast<HBITMAP>(-1);
}

// Deletes the bitmaps GetIconInfo made, on every path out.
struct IconInfoBitmaps {
    // Value-initialised, so when GetIconInfo fails or fills only one bitmap, the destructor finds
    // null handles and deletes nothing.
    ICONINFO info{};
    ~IconInfoBitmaps() {
        if (is_real_bitmap(info.hbmColor)) DeleteObject(info.hbmColor);
        if (is_real_bitmap(info.hbmMask)) DeleteObject(info.hbmMask);
    }
};

bool any_alpha(const std::vector<std::uint8_t>& pixels) {
    // Starts at index 3 and steps one pixel at a time, so only alpha bytes are tested; an empty
    // vector gives false.
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 0) return true;
    return false;
}

void make_opaque(std::vector<std::uint8_t>& pixels) {
    // Colours are left as they are: with alpha 255, premultiplying would not change them.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
}

// A colour icon without alpha: set mask bits are transparent, the rest opaque.
void alpha_from_mask(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& mask) {
    // The mask is read as 32-bit pixels too, so its first byte per pixel stands for the mask bit.
    // Transparent pixels are zeroed entirely, which keeps them premultiplied. Pixels past the end
    // of the mask stay opaque.
    for (size_t i = 0; i * 4 < pixels.size(); ++i) {
        std::uint8_t* pixel = &pixels[i * 4];
        if (i * 4 < mask.size() && mask[i * 4] != 0) {
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
        } else {
            pixel[3] = 255;
        }
    }
}

// A monochrome icon: the mask's upper half is the AND mask, its lower half the
// XOR mask. Inverting pixels (both set) come out transparent.
RawBitmap monochrome(const RawBitmap& mask) {
    RawBitmap out;
    out.width = mask.width;
    // The mask stacks two halves, so a 32 x 64 mask gives a 32 x 32 icon with count 1024 pixels.
    out.height = mask.height / 2;
    const size_t count = size_t{out.width} * out.height;
    out.pixels.assign(count * 4, 0);
    for (size_t i = 0; i < count; ++i) {
        // The output starts all zero, so skipping leaves the pixel fully transparent. This
        // includes inverting pixels, whose XOR bit is set as well.
        if (mask.pixels[i * 4] != 0) continue;  // AND set: transparent
        // The XOR bit of the same pixel lies count pixels further on, in the lower half: set gives
        // white, clear gives black.
        const std::uint8_t colour = mask.pixels[(count + i) * 4] != 0 ? 255 : 0;
        std::uint8_t* pixel = &out.pixels[i * 4];
        pixel[0] = pixel[1] = pixel[2] = colour;
        pixel[3] = 255;
    }
    return out;
}

bool colour_above_alpha(const std::vector<std::uint8_t>& pixels) {
    // A premultiplied pixel never has a channel above its alpha. So a pixel such as (200, 10, 10,
    // 128) shows the data is still straight alpha.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const std::uint8_t alpha = pixels[i + 3];
        if (pixels[i] > alpha || pixels[i + 1] > alpha || pixels[i + 2] > alpha) return true;
    }
    return false;
}

}  // namespace

void premultiply(std::vector<std::uint8_t>& pixels) {
    // Stops once fewer than four bytes remain, so a trailing partial pixel is left untouched.
    // Example: colour 200 with alpha 128 becomes (25600 + 127) / 255 = 100.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const std::uint8_t alpha = pixels[i + 3];
        pixels[i] = premultiply_channel(pixels[i], alpha);
        pixels[i + 1] = premultiply_channel(pixels[i + 1], alpha);
        pixels[i + 2] = premultiply_channel(pixels[i + 2], alpha);
    }
}

std::optional<RawBitmap> read_bitmap(HBITMAP bitmap, std::uint32_t max_height) {
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info)) return std::nullopt;
    // Sizes in 64 bits, checked before anything is allocated.
    const std::int64_t width = info.bmWidth;
    // Bottom-up and top-down bitmaps differ in the sign of bmHeight, so its magnitude is used.
    // Widening to 64 bits lets llabs handle the most negative LONG.
    const std::int64_t height = std::llabs(static_cast<std::int64_t>(info.bmHeight));
    // With the callers here, max_height is at most 2048, so the buffer is at most 1024 * 2048 * 4
    // = 8388608 bytes.
    if (width <= 0 || height <= 0 || width > max_icon_side || height > max_height)
        return std::nullopt;

    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height asks GetDIBits for top-down rows whatever the source's orientation, so row
    // 0 is the top row.
    header.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
    header.bmiHeader.biPlanes = 1;
    // 32 bits per pixel with BI_RGB gives four bytes per pixel. Rows are therefore width * 4 bytes
    // and need no padding.
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;

    RawBitmap out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    // Zero-filled, so rows GetDIBits does not write come out transparent black.
    out.pixels.assign(static_cast<size_t>(width * height * 4), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return std::nullopt;
    const int rows = GetDIBits(dc, bitmap, 0, out.height, out.pixels.data(), &header, DIB_RGB_COLORS);
    // The DC is deleted before the result is checked, so it is released on the failure path too.
    DeleteDC(dc);
    // Only zero copied rows counts as failure; a partial copy is returned with its remaining rows
    // zeroed.
    if (rows <= 0) return std::nullopt;
    return out;
}

std::optional<IconBitmap> icon_to_bgra(HICON icon) {
    // Declared before GetIconInfo, so the icon's bitmaps are deleted on every return below.
    IconInfoBitmaps bitmaps;
    if (!icon || !GetIconInfo(icon, &bitmaps.info)) return std::nullopt;

    if (is_real_bitmap(bitmaps.info.hbmColor)) {
        auto colour = read_bitmap(bitmaps.info.hbmColor);
        if (!colour) return std::nullopt;
        // The icon's own alpha takes precedence over the mask. Only when every alpha byte is 0
        // does the mask decide transparency, and without a readable mask the icon is made fully
        // opaque.
        if (any_alpha(colour->pixels)) {
            premultiply(colour->pixels);
        } else if (auto mask = read_bitmap(bitmaps.info.hbmMask)) {
            alpha_from_mask(colour->pixels, mask->pixels);
        } else {
            make_opaque(colour->pixels);
        }
        return share(std::move(*colour));
    }

    // The mask of a monochrome icon holds two halves.
    const auto mask = read_bitmap(bitmaps.info.hbmMask, 2 * max_icon_side);
    if (!mask) return std::nullopt;
    return share(monochrome(*mask));
}

std::optional<IconBitmap> bitmap_to_bgra(HBITMAP bitmap) {
    auto raw = read_bitmap(bitmap);
    if (!raw) return std::nullopt;
    // No alpha at all means opaque. Alpha with some colour above it means straight alpha, which is
    // premultiplied. Otherwise the pixels are taken as already premultiplied.
    if (!any_alpha(raw->pixels))
        make_opaque(raw->pixels);
    else if (colour_above_alpha(raw->pixels))
        premultiply(raw->pixels);
    return share(std::move(*raw));
}

std::optional<IconBitmap> file_icon(std::string_view path, bool small) {
    const std::wstring wide = tlx::to_wide(path);
    SHFILEINFOW info{};
    // Without SHGFI_SMALLICON, the shell returns its large icon.
    const UINT flags = SHGFI_ICON | (small ? SHGFI_SMALLICON : 0);
    if (!SHGetFileInfoW(wide.c_str(), 0, &info, sizeof info, flags)) return std::nullopt;
    // Both null and the all-ones handle value are refused before any conversion or DestroyIcon.
    if (!info.hIcon || info.hIcon == reinterpret_cast<HICON>(-1)) return std::nullopt;
    auto out = icon_to_bgra(info.hIcon);
    // icon_to_bgra copies the pixels, so the icon the shell handed over can be destroyed right
    // away.
    DestroyIcon(info.hIcon);
    return out;
}

std::optional<IconBitmap> file_icon_at(std::string_view path, std::uint32_t side) {
    if (side == 0 || side > max_icon_side) return std::nullopt;
    const std::wstring wide = tlx::to_wide(path);
    SHFILEINFOW location{};
    // SHGFI_ICONLOCATION gives the icon's source file in szDisplayName and its index in iIcon. An
    // empty name means no location, and the shell's own icon is used instead.
    if (!SHGetFileInfoW(wide.c_str(), 0, &location, sizeof location, SHGFI_ICONLOCATION)) return std::nullopt;
    if (location.szDisplayName[0] != L'\0') {
        HICON icon = nullptr;
        // MAKELONG puts the size in both words. Only the large icon is requested, because the
        // small-icon pointer is null.
        const UINT size = side & 0xFFFF;
        if (SHDefExtractIconW(location.szDisplayName, location.iIcon, 0, &icon, nullptr, MAKELONG(size, size)) == S_OK &&
            icon) {
            auto out = icon_to_bgra(icon);
            DestroyIcon(icon);
            // The extractor may give another size than asked; such a result is scaled to side x
            // side.
            if (out && out->width == side && out->height == side) return out;
            if (out) return resized(*out, side, side);
        }
    }
    // Also reached when extraction or conversion fails. Sides up to 16 start from the small icon,
    // so side 24 scales the large icon down.
    const auto shown = file_icon(path, side <= 16);
    if (!shown) return std::nullopt;
    if (shown->width == side && shown->height == side) return shown;
    return resized(*shown, side, side);
}

std::optional<IconBitmap> resized(const IconBitmap& picture, std::uint32_t width, std::uint32_t height) {
    // The length check ensures every source read below stays inside the shared buffer.
    if (!picture.data() || picture.width == 0 || picture.height == 0 || width == 0 || height == 0 ||
        width > max_icon_side || height > max_icon_side ||
        picture.length < std::size_t{picture.width} * picture.height * 4)
        return std::nullopt;
    // Each target pixel covers sw x sh source pixels: every source pixel
    // adds its part of that area to the target's sums.
    const double sw = double(picture.width) / width, sh = double(picture.height) / height;
    const std::uint8_t* source = picture.data();
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
    for (std::uint32_t ty = 0; ty < height; ++ty) {
        // For 32 to 24 pixels, sw is about 1.333, so target column 1 spans [1.333, 2.667). It
        // takes 0.667 of source column 1 and 0.667 of source column 2.
        const double top = ty * sh, bottom = top + sh;
        for (std::uint32_t tx = 0; tx < width; ++tx) {
            const double left = tx * sw, right = left + sw;
            double sums[4] = {0, 0, 0, 0};
            // Starts at the source pixel holding top. It also stops at the picture's edge, so
            // floating-point rounding of bottom or right never indexes past it.
            for (auto sy = static_cast<std::uint32_t>(top); sy < picture.height && sy < bottom; ++sy) {
                const double rows = std::min<double>(sy + 1, bottom) - std::max<double>(sy, top);
                for (auto sx = static_cast<std::uint32_t>(left); sx < picture.width && sx < right; ++sx) {
                    // rows and this width are the overlaps of [sy, sy+1) x [sx, sx+1) with the
                    // target's box. When enlarging, the overlap is a fraction: 16 to 32 gives 0.25
                    // per target.
                    const double part = rows * (std::min<double>(sx + 1, right) - std::max<double>(sx, left));
                    const std::uint8_t* p = source + (std::size_t{sy} * picture.width + sx) * 4;
                    for (int c = 0; c < 4; ++c) sums[c] += part * p[c];
                }
            }
            std::uint8_t* t = &out[(std::size_t{ty} * width + tx) * 4];
            for (int c = 0; c < 4; ++c)
                t[c] = static_cast<std::uint8_t>(std::min(255.0, sums[c] / (sw * sh) + 0.5));
        }
    }
    RawBitmap raw{width, height, std::move(out)};
    return share(std::move(raw));
}

std::optional<std::uint16_t> image_size(std::uint8_t size_index) {
    static constexpr std::uint16_t sizes[] = {32, 16, 24, 48, 256};
    // Indices 5 and above have no size.
    if (size_index >= std::size(sizes)) return std::nullopt;
    return sizes[size_index];
}

std::optional<IconBitmap> shell_item_image(std::string_view app_user_model_id,
                                           std::uint8_t size_index) {
    const auto size = image_size(size_index);
    if (!size) return std::nullopt;
    // The applications folder is addressed by its shell: path with the AppUserModelID appended.
    const std::wstring parsing_name = L"shell:AppsFolder\\" + tlx::to_wide(app_user_model_id);
    IShellItemImageFactory* factory = nullptr;
    if (FAILED(SHCreateItemFromParsingName(parsing_name.c_str(), nullptr,
                                           IID_PPV_ARGS(&factory))) ||
        !factory)
        return std::nullopt;
    HBITMAP bitmap = nullptr;
    // SIIGBF_ICONONLY asks for the item's icon rather than a thumbnail of its content.
    const HRESULT got = factory->GetImage(SIZE{*size, *size}, SIIGBF_ICONONLY, &bitmap);
    // Released before the result is checked, so the factory is freed on every path.
    factory->Release();
    if (FAILED(got) || !bitmap) return std::nullopt;
    auto out = bitmap_to_bgra(bitmap);
    // The bitmap from GetImage belongs to the caller and is deleted once its pixels are copied.
    DeleteObject(bitmap);
    return out;
}

}  // namespace icons
