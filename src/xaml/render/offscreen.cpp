// Offscreen frames, PNG files and mirror sources.

#include "xaml/render/offscreen.h"

#include <windows.h>
#include <d2d1_1.h>
#include <wincodec.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "xaml/layout/layout.h"
#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/render/frame.h"
#include "xaml/tree/attachments.h"

namespace render {

namespace {

using xaml::Element;

// The pixel count of a side: ceil(length x scale), within 0 .. 2^32 - 1.
std::uint32_t pixel_side(double length, double scale) {
    // The product is rounded up so a fractional logical side keeps its last partial pixel: 100.5
    // units at scale 1.5 give 150.75, so 151 pixels.
    const double pixels = std::ceil(length * scale);
    // The negated comparison also catches NaN, as well as zero and negative products, and all of
    // them become 0 (`create_target_bitmap` turns a 0 side into 1).
    if (!(pixels > 0)) return 0;
    // Products at or beyond the uint32 maximum are clamped rather than cast, because converting an
    // out-of-range double to an integer is undefined.
    return pixels >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(pixels);
}

// The message reads "step: code text", with the space only when the system has text for the code.
// The HRESULT also travels in the error as its number.
tlx::Error step_error(const char* step, HRESULT hr) {
    const std::string text = files::system_message(static_cast<std::uint32_t>(hr));
    return tlx::fail(fmt::format("{}: {}{}{}", step, hresult_text(hr), text.empty() ? "" : " ", text),
                     static_cast<std::uint32_t>(hr));
}

}  // namespace

std::optional<RenderedPixels> render_to_pixels(const xaml::ElementPtr& root, double width, double height,
                                               double scale) {
    // The scale goes on the root's host record before layout and drawing run, and it is left there
    // afterwards.
    Element::attachment_or_default<xaml::RootHostInfo>(root)->scale = scale;
    layout::update_layout(root, width, height);
    // The bitmap is made without GDI compatibility, since it is only read back here and never
    // presented.
    const auto target = create_target_bitmap(pixel_side(width, scale), pixel_side(height, scale), scale, false);
    if (!target) return std::nullopt;
    const auto renderer = Renderer::current();
    ID2D1DeviceContext* context = renderer->context.get();
    // A DPI of 96 x scale makes one logical unit cover `scale` device pixels, which matches the
    // bitmap's size: at scale 1.5 the DPI is 144.
    const float dpi = static_cast<float>(96 * scale);
    context->SetTarget(target.get());
    context->SetDpi(dpi, dpi);
    const bool drawn = render_root(context, root);
    // The target is unset whether or not the frame was drawn, so the context holds no reference to
    // this bitmap afterwards.
    context->SetTarget(nullptr);
    if (!drawn) return std::nullopt;
    return read_pixels(context, target.get());
}

// The target itself is not mapped. A CPU-readable copy that cannot be drawn, of the same pixel
// size, is made, filled by CopyFromBitmap and then mapped.
std::optional<RenderedPixels> read_pixels(ID2D1DeviceContext* context, ID2D1Bitmap1* target) {
    const D2D1_SIZE_U size = target->GetPixelSize();
    const D2D1_BITMAP_PROPERTIES1 properties{
        {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96,
        static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), nullptr};
    tlx::ComPtr<ID2D1Bitmap1> readable;
    if (FAILED(context->CreateBitmap(size, nullptr, 0, &properties, readable.put())) || !readable) return std::nullopt;
    if (FAILED(readable->CopyFromBitmap(nullptr, target, nullptr))) return std::nullopt;
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(readable->Map(D2D1_MAP_OPTIONS_READ, &mapped)) || !mapped.bits) return std::nullopt;
    RenderedPixels pixels;
    pixels.width = size.width;
    pixels.height = size.height;
    // Mapped rows may be padded (the pitch can exceed width x 4), so each row is copied on its own
    // into the unpadded output: a width of 3 gives 12-byte rows whatever the pitch is.
    const std::size_t row = static_cast<std::size_t>(size.width) * 4;
    pixels.bytes.resize(row * size.height);
    for (std::uint32_t y = 0; y < size.height; ++y)
        std::memcpy(pixels.bytes.data() + y * row, mapped.bits + static_cast<std::size_t>(y) * mapped.pitch, row);
    readable->Unmap();
    return pixels;
}

// Worked example: the premultiplied pixel (64, 0, 0, 128) gives (64 x 255 + 64) / 128 = 16384 /
// 128 = 128 for its first colour.
std::vector<std::uint8_t> straight_alpha(const std::vector<std::uint8_t>& premultiplied) {
    std::vector<std::uint8_t> bytes = premultiplied;
    // The `i + 3` bound skips a trailing group of fewer than 4 bytes.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const unsigned a = bytes[i + 3];
        // An alpha of 0 would divide by zero, and at 255 the formula returns each colour
        // unchanged, so both are skipped.
        if (a == 0 || a == 255) continue;
        // A colour byte above its alpha would come out over 255, so `min` caps it there.
        for (std::size_t c = i; c < i + 3; ++c) bytes[c] = static_cast<std::uint8_t>(std::min((bytes[c] * 255u + a / 2) / a, 255u));
    }
    return bytes;
}

tlx::Result<void> save_png(const RenderedPixels& pixels, const std::string& path) {
    const std::uint64_t stride = static_cast<std::uint64_t>(pixels.width) * 4;
    // The stride must fit the UINT that WritePixels takes, and the byte count must equal width x
    // height x 4 exactly. A short or oversized buffer therefore fails before any file is opened.
    if (stride > 0xFFFFFFFFu || stride * pixels.height != pixels.bytes.size())
        return tlx::fail(fmt::format("the pixels do not fill {} x {}", pixels.width, pixels.height));
    // PNG stores straight alpha, so the bytes are converted into a copy; the caller's pixels stay
    // premultiplied.
    std::vector<std::uint8_t> bytes = straight_alpha(pixels.bytes);
    const auto renderer = Renderer::current();
    IWICImagingFactory* wic = renderer->wic_factory.get();

    tlx::ComPtr<IWICStream> stream;
    HRESULT hr = wic->CreateStream(stream.put());
    if (FAILED(hr)) return step_error("CreateStream", hr);
    // From here the WIC steps run in order: the stream, the encoder bound to it, the frame, its
    // size and format, the pixels, then the frame's commit before the encoder's. Each failure
    // returns with its step's name.
    hr = stream->InitializeFromFilename(tlx::to_wide(path).c_str(), GENERIC_WRITE);
    if (FAILED(hr)) return step_error("InitializeFromFilename", hr);
    tlx::ComPtr<IWICBitmapEncoder> encoder;
    hr = wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
    if (FAILED(hr)) return step_error("CreateEncoder", hr);
    hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return step_error("Initialize", hr);
    tlx::ComPtr<IWICBitmapFrameEncode> frame;
    hr = encoder->CreateNewFrame(frame.put(), nullptr);
    if (FAILED(hr)) return step_error("CreateNewFrame", hr);
    hr = frame->Initialize(nullptr);
    if (FAILED(hr)) return step_error("Initialize", hr);
    hr = frame->SetSize(pixels.width, pixels.height);
    if (FAILED(hr)) return step_error("SetSize", hr);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    hr = frame->SetPixelFormat(&format);
    if (FAILED(hr)) return step_error("SetPixelFormat", hr);
    // All rows go in one call, with the unpadded stride of width x 4 bytes.
    hr = frame->WritePixels(pixels.height, static_cast<UINT>(stride), static_cast<UINT>(bytes.size()), bytes.data());
    if (FAILED(hr)) return step_error("WritePixels", hr);
    hr = frame->Commit();
    if (FAILED(hr)) return step_error("Commit", hr);
    hr = encoder->Commit();
    if (FAILED(hr)) return step_error("Commit", hr);
    return {};
}

// The link is weak so the mirror does not keep its source alive.
void set_mirror_source(const xaml::ElementPtr& mirror, const xaml::ElementPtr& source) {
    xaml::ElementWeak link(source);
    auto record = Element::attachment<MirrorSource>(mirror);
    // The record is made on first use and reused afterwards, so a later call replaces only the
    // link.
    if (!record) {
        record = std::make_shared<MirrorSource>();
        Element::set_attachment(mirror, record);
    }
    record->source.set(std::move(link), "the mirror's source");
    layout::request_layout(mirror);
}

}  // namespace render
