// The cost of images in a frame: 60 icons of 16 x 16 in-memory pixels (as
// window and tray icons arrive) drawn on a 1920 x 40 bar, the first frame
// (every bitmap made; the device exists and has drawn a bitmap already)
// apart from the steady frames that find them cached; and one
// layout-and-render pass of a bar showing a 256 x 256 PNG at 32 x 32 with
// cold image caches (the file's stamp, size and pixels read, the picture
// decoded at 32 x 32). Every frame is read back to memory, which waits for
// the drawing; the bar without icons gives that floor. The goal: the steady
// frame with 60 icons within 3 times the floor (medians).
#include <windows.h>
#include <d2d1_1.h>
#include <wincodec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "bench.h"
#include "taskbar_tree.h"
#include "xaml/layout/layout.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/media.h"
#include "xaml/render/device.h"
#include "xaml/render/frame.h"
#include "xaml/render/offscreen.h"
#include "xaml/tree/attachments.h"
#include "xaml/tree/tree.h"
#include "xaml/types/graphics.h"

namespace {

constexpr std::uint32_t width = 1920, height = 40, icons = 60;

using bench::add;
using bench::set;

// A Canvas of Images of size x size, 8 units apart, showing the sources.
xaml::ElementPtr bar(const std::vector<std::shared_ptr<const xaml::ImageSource>>& sources, double size) {
    const xaml::ElementPtr root = xaml::Element::create(bench::type("Canvas"));
    double x = 4;
    for (const auto& source : sources) {
        const xaml::ElementPtr image = add(root, "Image");
        set(image, "FrameworkElement", "Width", xaml::Value::number(size));
        set(image, "FrameworkElement", "Height", xaml::Value::number(size));
        set(image, "Canvas", "Left", xaml::Value::number(x));
        set(image, "Canvas", "Top", xaml::Value::number(4));
        set(image, "Image", "Source", xaml::Value::image_source(source));
        x += size + 8;
    }
    xaml::Element::attachment_or_default<xaml::RootHostInfo>(root)->scale = 1;
    return root;
}

std::shared_ptr<const xaml::ImageSource> icon(std::uint32_t seed) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(16 * 16 * 4);
    for (std::size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i] = static_cast<std::uint8_t>(seed * 37), (*pixels)[i + 1] = static_cast<std::uint8_t>(i);
        (*pixels)[i + 2] = static_cast<std::uint8_t>(seed), (*pixels)[i + 3] = 255;
    }
    return xaml::ImageSource::from_pixels(xaml::PixelImage{16, 16, 96, std::move(pixels)});
}

// A 256 x 256 PNG with a pattern, written through WIC.
bool write_png(IWICImagingFactory* wic, const std::string& path) {
    constexpr UINT side = 256;
    std::vector<std::uint8_t> pixels(side * side * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
    tlx::ComPtr<IWICStream> stream;
    tlx::ComPtr<IWICBitmapEncoder> encoder;
    tlx::ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    return SUCCEEDED(wic->CreateStream(stream.put())) &&
           SUCCEEDED(stream->InitializeFromFilename(tlx::to_wide(path).c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) &&
           SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(side, side)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
           SUCCEEDED(frame->WritePixels(side, side * 4, static_cast<UINT>(pixels.size()), pixels.data())) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

void print_counts(const char* what) {
    const media::Counters& c = media::counters();
    std::printf("%-48s %llu decodes, %llu bitmaps, %llu stamps, %llu sizes read\n", what,
                static_cast<unsigned long long>(c.decodes), static_cast<unsigned long long>(c.bitmaps),
                static_cast<unsigned long long>(c.stamps_taken), static_cast<unsigned long long>(c.sizes_read));
    std::fflush(stdout);
}

}  // namespace

int main() {
    bench::Goals goals("xaml_images");
    const render::ThreadGraphics graphics;
    media::install();
    const auto renderer = render::Renderer::current();
    ID2D1DeviceContext* context = renderer->context.get();
    const auto target = render::create_target_bitmap(width, height, 1, false);
    context->SetTarget(target.get());
    context->SetDpi(96, 96);
    // Every frame is read back, which waits until the drawing is done.
    const auto frame = [&](const xaml::ElementPtr& root) {
        layout::update_layout(root, width, height);
        render::render_root(context, root);
        bench::keep(render::read_pixels(context, target.get()));
    };

    // The device's own first drawing of a bitmap, and the first read-back,
    // are not the icons' cost.
    frame(bar({icon(1000)}, 16));
    const xaml::ElementPtr empty_bar = bar({}, 16);
    frame(empty_bar);
    const bench::Figure floor = bench::run("no icons: steady frame (floor)", [&] { frame(empty_bar); });

    std::vector<std::shared_ptr<const xaml::ImageSource>> sources;
    for (std::uint32_t i = 0; i < icons; ++i) sources.push_back(icon(i));
    const xaml::ElementPtr icons_bar = bar(sources, 16);
    media::counters() = {};
    double start = bench::now_seconds();
    frame(icons_bar);
    std::printf("%-48s %12.1f us\n", "60 icons: first frame (60 bitmaps made)", (bench::now_seconds() - start) * 1e6);
    print_counts("60 icons: first frame");
    const bench::Figure steady = bench::run("60 icons: steady frame", [&] { frame(icons_bar); }, floor);
    goals.ratio_at_most("a steady frame with 60 icons, to the bar without icons", steady, floor, 3);
    // New pixels for every icon in every frame: each is made a bitmap again.
    bench::run("60 icons: every icon changed", [&] {
        for (auto& s : sources) s = icon(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(s.get())));
        const xaml::ElementPtr changed = bar(sources, 16);
        frame(changed);
    }, floor);

    // A cold pass with one PNG shown at 32 x 32.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::string png = tlx::to_utf8(folder) + "tallowix-bench-icon.png";
    if (!write_png(renderer->wic_factory.get(), png)) {
        std::printf("cannot write %s\n", png.c_str());
        return goals.exit_code() | 1;
    }
    const xaml::ElementPtr png_bar = bar({xaml::ImageSource::from_path(png)}, 32);
    media::reset_for_tests();
    media::counters() = {};
    start = bench::now_seconds();
    frame(png_bar);
    std::printf("%-48s %12.1f us\n", "256 x 256 PNG at 32 x 32: first cold pass", (bench::now_seconds() - start) * 1e6);
    print_counts("256 x 256 PNG at 32 x 32: one pass");
    bench::run("256 x 256 PNG at 32 x 32: cold pass", [&] {
        media::reset_for_tests();
        xaml::Element::invalidate_measure(png_bar);
        frame(png_bar);
    }, floor);
    bench::run("256 x 256 PNG at 32 x 32: warm pass", [&] {
        xaml::Element::invalidate_measure(png_bar);
        frame(png_bar);
    }, floor);
    DeleteFileW(tlx::to_wide(png).c_str());
    context->SetTarget(nullptr);
    return goals.exit_code();
}
