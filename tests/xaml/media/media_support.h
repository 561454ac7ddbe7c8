#pragma once
// What the images tests share: a fixture with the images area installed,
// empty image caches, zeroed counters and a stamp clock the test moves;
// PNG files written through WIC; in-memory pixel sources.

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../render/render_support.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/image_files.h"
#include "xaml/media/media.h"

namespace xaml::test {

// The stamp clock, in nanoseconds.
struct FakeClock {
    static inline std::int64_t now = 0;
    static std::int64_t read() { return now; }
    static void advance_ms(std::int64_t ms) { now += ms * 1'000'000; }
};

class MediaTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        media::install();
        media::reset_for_tests();
        media::counters() = {};
        FakeClock::now = 1'000'000'000'000;
        media::set_clock_source(&FakeClock::read);
    }
    void TearDown() override {
        // A relayout posted for a changed image runs now, with this test's
        // hooks, not in a later test's message loop.
        tests::pump_pending();
        media::set_clock_source(nullptr);
        media::reset_for_tests();
        RenderTest::TearDown();
    }

    tests::TempDir dir_;
};

// Writes a PNG of w x h pixels whose straight BGRA colour `colour(x, y)`
// gives, with that resolution on both axes; false when a step fails. Rows
// go to the encoder a band at a time, so large images cost little memory.
inline bool write_png(const std::string& path, std::uint32_t w, std::uint32_t h, double dpi,
                      const std::function<Bgra(std::uint32_t, std::uint32_t)>& colour) {
    IWICImagingFactory* wic = render::Renderer::current()->wic_factory.get();
    tlx::ComPtr<IWICStream> stream;
    tlx::ComPtr<IWICBitmapEncoder> encoder;
    tlx::ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(wic->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromFilename(tlx::to_wide(path).c_str(), GENERIC_WRITE)) ||
        FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(w, h)) || FAILED(frame->SetResolution(dpi, dpi)) ||
        FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA)
        return false;
    constexpr std::uint32_t band = 64;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * 4 * band);
    for (std::uint32_t y0 = 0; y0 < h; y0 += band) {
        const std::uint32_t count = std::min(band, h - y0);
        for (std::uint32_t y = 0; y < count; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const Bgra p = colour(x, y0 + y);
                std::uint8_t* at = &rows[(static_cast<std::size_t>(y) * w + x) * 4];
                at[0] = p.b, at[1] = p.g, at[2] = p.r, at[3] = p.a;
            }
        if (FAILED(frame->WritePixels(count, w * 4, count * w * 4, rows.data()))) return false;
    }
    return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// A PNG of one colour.
inline bool write_png(const std::string& path, std::uint32_t w, std::uint32_t h, double dpi, Bgra colour) {
    return write_png(path, w, h, dpi, [colour](std::uint32_t, std::uint32_t) { return colour; });
}

inline std::shared_ptr<const ImageSource> named_image(const std::string& path) { return ImageSource::from_path(path); }

// In-memory premultiplied pixels of one colour, `bytes` long (w x h x 4 by
// default).
inline std::shared_ptr<const ImageSource> memory_image(std::uint32_t w, std::uint32_t h, Bgra colour,
                                                       std::optional<std::size_t> bytes = std::nullopt,
                                                       double dpi = 96) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(bytes.value_or(std::size_t{w} * h * 4));
    for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) {
        (*pixels)[i] = colour.b, (*pixels)[i + 1] = colour.g, (*pixels)[i + 2] = colour.r, (*pixels)[i + 3] = colour.a;
    }
    return ImageSource::from_pixels(PixelImage{w, h, dpi, std::move(pixels)});
}

// The context of the thread's renderer (made when there is none).
inline ID2D1DeviceContext* device_context() { return render::Renderer::current()->context.get(); }

}  // namespace xaml::test
