// Picture sizes read from file headers.

#include "xaml/media/image_header.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace media {

namespace {

using Kind = ImageHeader::Kind;

// Reads bytes in order through a buffer of 64 KiB; `skip` moves ahead
// without reading what it passes.
class Cursor {
public:
    explicit Cursor(const ReadAt& read) : read_(read) {}

    std::uint64_t offset() const { return offset_; }
    void seek(std::uint64_t offset) { offset_ = offset; }
    void skip(std::uint64_t count) { offset_ += count; }

    // The next byte; none at the end.
    std::optional<std::uint8_t> byte() {
        if (offset_ < start_ || offset_ >= start_ + filled_) {
            buffer_.resize(64 * 1024);
            start_ = offset_;
            filled_ = read_(offset_, buffer_);
            if (filled_ == 0) return std::nullopt;
        }
        return buffer_[static_cast<std::size_t>(offset_++ - start_)];
    }

    // `count` bytes, little-endian (or big-endian) into a number; none when
    // the bytes end first.
    std::optional<std::uint64_t> little(int count) { return number(count, false); }
    std::optional<std::uint64_t> big(int count) { return number(count, true); }

private:
    std::optional<std::uint64_t> number(int count, bool big_endian) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            const auto b = byte();
            if (!b) return std::nullopt;
            value = big_endian ? (value << 8) | *b : value | (std::uint64_t{*b} << (8 * i));
        }
        return value;
    }

    const ReadAt& read_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t offset_ = 0;
};

ImageHeader declared(std::uint64_t width, std::uint64_t height) {
    return {Kind::declared, width, height, width * height};
}

constexpr ImageHeader unreadable{Kind::unreadable, 0, 0, 0};

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool starts_with(Cursor& c, std::uint64_t at, std::span<const std::uint8_t> expected) {
    c.seek(at);
    for (const std::uint8_t e : expected) {
        const auto b = c.byte();
        if (!b || *b != e) return false;
    }
    return true;
}

// The PNG at `at` (its signature already matched): its IHDR chunk must come
// first.
ImageHeader png(Cursor& c, std::uint64_t at) {
    c.seek(at + 8);
    const auto length = c.big(4);
    const auto type = c.big(4);
    const auto width = c.big(4);
    const auto height = c.big(4);
    if (!length || !type || !width || !height || *type != 0x49484452 /* IHDR */ || *length < 8) return unreadable;
    return declared(*width, *height);
}

// The sizes of a frame header (SOF0 to SOF15 but DHT, JPG and DAC).
bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Markers walked before the frame header; beyond, the file makes no sense.
constexpr int max_jpeg_segments = 65536;

ImageHeader jpeg(Cursor& c) {
    c.seek(2);
    for (int segments = 0; segments < max_jpeg_segments; ++segments) {
        auto b = c.byte();
        if (!b || *b != 0xFF) return unreadable;
        while (b && *b == 0xFF) b = c.byte();  // fill bytes
        if (!b) return unreadable;
        const std::uint8_t marker = *b;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return unreadable;             // the end, or data, before a frame
        const auto length = c.big(2);
        if (!length || *length < 2) return unreadable;
        if (is_frame_marker(marker)) {
            c.skip(1);  // sample precision
            const auto height = c.big(2);
            const auto width = c.big(2);
            if (!height || !width) return unreadable;
            return declared(*width, *height);
        }
        c.skip(*length - 2);
    }
    return unreadable;
}

// Skips a colour table whose presence and size the flags give.
void skip_colour_table(Cursor& c, std::uint8_t flags) {
    if (flags & 0x80) c.skip(3u << ((flags & 0x07) + 1));
}

// Skips data sub-blocks up to and with their terminator; false when the
// bytes end first.
bool skip_sub_blocks(Cursor& c) {
    for (;;) {
        const auto size = c.byte();
        if (!size) return false;
        if (*size == 0) return true;
        c.skip(*size);
    }
}

ImageHeader gif(Cursor& c, std::uint64_t enough) {
    c.seek(6);
    const auto screen_w = c.little(2);
    const auto screen_h = c.little(2);
    const auto flags = c.byte();
    if (!screen_w || !screen_h || !flags) return unreadable;
    c.skip(2);  // background colour, aspect
    skip_colour_table(c, *flags);
    ImageHeader h = declared(*screen_w, *screen_h);
    std::uint64_t frames = 0;
    bool framed = false;
    // Every frame is decoded, so every frame counts; a file cut short counts
    // what it holds.
    while (frames <= enough) {
        const auto introducer = c.byte();
        if (!introducer || *introducer == 0x3B) break;  // the end, or the trailer
        if (*introducer == 0x21) {
            if (!c.byte() || !skip_sub_blocks(c)) break;  // label, then the extension's blocks
        } else if (*introducer == 0x2C) {
            c.skip(4);  // left, top
            const auto w = c.little(2);
            const auto fh = c.little(2);
            const auto frame_flags = c.byte();
            if (!w || !fh || !frame_flags) break;
            h.width = std::max(h.width, *w);
            h.height = std::max(h.height, *fh);
            frames += *w * *fh;
            framed = true;
            skip_colour_table(c, *frame_flags);
            c.skip(1);  // the LZW code size
            if (!skip_sub_blocks(c)) break;
        } else {
            break;  // not a block: the decoder stops here too
        }
    }
    if (!framed && h.pixels == 0) return unreadable;
    h.pixels = std::max(h.pixels, frames);
    return h;
}

// A bitmap header (BITMAPCOREHEADER or BITMAPINFOHEADER and its later
// forms) at `at`; `halved` for an icon's bitmap, whose height counts its
// mask too.
ImageHeader bitmap_header(Cursor& c, std::uint64_t at, bool halved) {
    c.seek(at);
    const auto size = c.little(4);
    if (!size) return unreadable;
    std::optional<std::uint64_t> width, height;
    bool negative = false;
    if (*size == 12) {
        width = c.little(2);
        height = c.little(2);
    } else if (*size >= 40) {
        width = c.little(4);
        height = c.little(4);
        if (width && height) {
            const auto w = static_cast<std::int32_t>(static_cast<std::uint32_t>(*width));
            const auto h = static_cast<std::int32_t>(static_cast<std::uint32_t>(*height));
            width = static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
            negative = h < 0;
            height = static_cast<std::uint64_t>(negative ? -static_cast<std::int64_t>(h) : h);
        }
    } else {
        return unreadable;
    }
    if (!width || !height) return unreadable;
    return declared(*width, halved ? (*height + 1) / 2 : *height);
}

// An icon or cursor: its first picture, at least as large as its directory
// entry says.
ImageHeader icon(Cursor& c) {
    c.seek(4);
    const auto count = c.little(2);
    if (!count || *count == 0) return unreadable;
    const auto entry_w = c.byte();
    const auto entry_h = c.byte();
    c.skip(10);  // colours, reserved, planes, bit count, bytes in the picture
    const auto offset = c.little(4);
    if (!entry_w || !entry_h || !offset) return unreadable;
    ImageHeader h = starts_with(c, *offset, png_signature) ? png(c, *offset) : bitmap_header(c, *offset, true);
    if (h.kind != Kind::declared) return h;
    const std::uint64_t w = *entry_w == 0 ? 256 : *entry_w, eh = *entry_h == 0 ? 256 : *entry_h;
    return declared(std::max(h.width, w), std::max(h.height, eh));
}

}  // namespace

ImageHeader read_image_header(const ReadAt& read, std::uint64_t enough) {
    Cursor c(read);
    std::array<std::uint8_t, 8> head{};
    std::size_t got = 0;
    for (std::uint8_t& b : head) {
        const auto next = c.byte();
        if (!next) break;
        b = *next;
        ++got;
    }
    const auto is = [&](std::initializer_list<int> bytes) {
        if (bytes.size() > got) return false;
        return std::equal(bytes.begin(), bytes.end(), head.begin(), [](int a, std::uint8_t b) { return a == b; });
    };
    if (got == 8 && std::equal(png_signature.begin(), png_signature.end(), head.begin())) return png(c, 0);
    if (is({0xFF, 0xD8, 0xFF})) return jpeg(c);
    if (is({'G', 'I', 'F', '8', '7', 'a'}) || is({'G', 'I', 'F', '8', '9', 'a'})) return gif(c, enough);
    if (is({'B', 'M'})) return bitmap_header(c, 14, false);
    if (is({0, 0, 1, 0}) || is({0, 0, 2, 0})) return icon(c);
    return {};
}

}  // namespace media
