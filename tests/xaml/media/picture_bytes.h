#pragma once
// Picture files made byte by byte, for the header reader and the decoders:
// the headers of PNG, JPEG, GIF, BMP and ICO files declaring whatever size a
// test asks for, with just enough after them to look real (a PNG's data is
// cut short: nothing is meant to decode it), and one whole 1 x 1 GIF.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace xaml::test::picture {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& b, std::initializer_list<int> values) {
    for (const int v : values) b.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(Bytes& b, std::uint32_t v) { put(b, {int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)}); }
inline void be16(Bytes& b, std::uint32_t v) { put(b, {int(v >> 8 & 255), int(v & 255)}); }
inline void le16(Bytes& b, std::uint32_t v) { put(b, {int(v & 255), int(v >> 8 & 255)}); }
inline void le32(Bytes& b, std::uint32_t v) { put(b, {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)}); }

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A chunk with its length and CRC.
inline void png_chunk(Bytes& b, const char* type, const Bytes& data) {
    be32(b, static_cast<std::uint32_t>(data.size()));
    const std::size_t from = b.size();
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(type[i]));
    b.insert(b.end(), data.begin(), data.end());
    be32(b, crc32(b.data() + from, b.size() - from));
}

// An 8-bit RGBA PNG of w x h whose data holds the first rows only.
inline Bytes png(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    put(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    Bytes header;
    be32(header, w);
    be32(header, h);
    put(header, {8, 6, 0, 0, 0});
    png_chunk(b, "IHDR", header);
    // A zlib stream of stored blocks of zero rows, cut short.
    Bytes data;
    put(data, {0x78, 0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80});
    data.resize(data.size() + 0x7FFF, 0);
    png_chunk(b, "IDAT", data);
    png_chunk(b, "IEND", {});
    return b;
}

// A baseline JPEG header of w x h after `app_segments` APP1 segments of
// 60,000 bytes each (metadata before the frame header), then a scan.
inline Bytes jpeg(std::uint32_t w, std::uint32_t h, int app_segments = 1) {
    Bytes b;
    put(b, {0xFF, 0xD8, 0xFF, 0xE0});
    be16(b, 16);
    put(b, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    for (int i = 0; i < app_segments; ++i) {
        put(b, {0xFF, 0xFF, 0xE1});  // a fill byte before the marker
        be16(b, 60'000);
        b.resize(b.size() + 60'000 - 2, 0x20);
    }
    put(b, {0xFF, 0xC0});
    be16(b, 17);
    put(b, {8});
    be16(b, h);
    be16(b, w);
    put(b, {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    put(b, {0xFF, 0xDA});
    be16(b, 12);
    put(b, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
    put(b, {0x12, 0x34, 0xFF, 0xD9});
    return b;
}

// A GIF with a screen of sw x sh and frames of the given sizes, each with a
// graphic control extension and a little image data.
inline Bytes gif(std::uint32_t sw, std::uint32_t sh, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& frames) {
    Bytes b;
    put(b, {'G', 'I', 'F', '8', '9', 'a'});
    le16(b, sw);
    le16(b, sh);
    put(b, {0x80, 0, 0});  // a global table of 2 colours
    put(b, {0, 0, 0, 255, 255, 255});
    for (const auto& [w, h] : frames) {
        put(b, {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
        put(b, {0x2C});
        le16(b, 0);
        le16(b, 0);
        le16(b, w);
        le16(b, h);
        put(b, {0x81, 0, 0, 0, 255, 255, 255});  // a local table of 2 colours
        put(b, {2, 2, 0x44, 0x01, 0});
    }
    put(b, {0x3B});
    return b;
}

// The smallest whole GIF: one white pixel.
inline Bytes gif_one_pixel() {
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 255, 255, 0, 0, 0,
            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
}

// A bitmap header: BITMAPINFOHEADER (40 bytes), or BITMAPCOREHEADER with
// `core`.
inline void dib_header(Bytes& b, std::int32_t w, std::int32_t h, bool core = false) {
    if (core) {
        le32(b, 12);
        le16(b, static_cast<std::uint32_t>(w));
        le16(b, static_cast<std::uint32_t>(h));
        put(b, {1, 0, 24, 0});
        return;
    }
    le32(b, 40);
    le32(b, static_cast<std::uint32_t>(w));
    le32(b, static_cast<std::uint32_t>(h));
    put(b, {1, 0, 32, 0});
    for (int i = 0; i < 6; ++i) le32(b, 0);
}

// A BMP file of w x h (a negative height: rows top-down) holding a row.
inline Bytes bmp(std::int32_t w, std::int32_t h, bool core = false) {
    Bytes b;
    put(b, {'B', 'M'});
    le32(b, 0);
    le32(b, 0);
    le32(b, core ? 26 : 54);
    dib_header(b, w, h, core);
    b.resize(b.size() + 64, 0x7F);
    return b;
}

// An icon of one picture: a PNG of w x h, or a bitmap of w x h (its header
// counting the mask too), behind a directory entry of 0 x 0 (256 x 256).
inline Bytes ico(std::uint32_t w, std::uint32_t h, bool png_inside) {
    Bytes picture;
    if (png_inside) {
        picture = png(w, h);
    } else {
        dib_header(picture, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h * 2));
        picture.resize(picture.size() + 64, 0);
    }
    Bytes b;
    put(b, {0, 0, 1, 0, 1, 0});
    put(b, {0, 0, 0, 0, 1, 0, 32, 0});
    le32(b, static_cast<std::uint32_t>(picture.size()));
    le32(b, 22);
    b.insert(b.end(), picture.begin(), picture.end());
    return b;
}

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace xaml::test::picture
