// The cost of the taskbar's labels: 60 task titles of 5 to 60 characters,
// each a TextBlock 150 units wide trimmed with an ellipsis, in a wrap panel
// drawn offscreen at 1920 x 80. It times the first layout pass and the first
// frame (DirectWrite layouts built), then the same again with nothing
// changed: a pass in which every title is measured anew (its measure
// invalidated, as a change of the bar's width does) and a frame, which must
// build no layout; and it prints how many layouts each built. The goals
// count that work: no layout built by a frame with nothing changed, nor by
// a pass that measures the unchanged titles again.
#include <d2d1_1.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "xaml/layout/layout.h"
#include "xaml/render/device.h"
#include "xaml/render/frame.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/install.h"
#include "xaml/tree/attachments.h"
#include "xaml/tree/tree.h"
#include "xaml_names.h"

namespace {

constexpr std::uint32_t width = 1920, height = 80;
constexpr int titles = 60;

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

void set(const ElementPtr& e, const char* owner, const char* name, Value value) {
    Element::set_value(e, bench::prop(owner, name), xaml::layer::local, std::move(value));
}

// Title i has 5 + 55 i / 59 characters: 5 for the first, 60 for the last.
std::string title(int i) {
    static const std::string words =
        "Inbox - Mail - Quarterly report draft (3).docx - Word - Untitled - Notepad - Downloads - File Explorer ";
    const std::size_t length = 5 + static_cast<std::size_t>(55 * i / (titles - 1));
    std::string out;
    while (out.size() < length) out += words.substr((i * 7) % 40);
    return out.substr(0, length);
}

std::uint64_t layouts_since(std::uint64_t before) { return text::counters().layouts - before; }

void print_layouts(const char* what, std::uint64_t layouts) {
    std::printf("%-48s %12llu layouts built\n", what, static_cast<unsigned long long>(layouts));
    std::fflush(stdout);
}

}  // namespace

int main() {
    const render::ThreadGraphics graphics;
    text::install();

    const ElementPtr root = Element::create(bench::type("WrapPanel"));
    xaml::ElementList labels;
    for (int i = 0; i < titles; ++i) {
        const ElementPtr label = Element::create(bench::type("TextBlock"));
        set(label, "TextBlock", "Text", Value::string(title(i)));
        set(label, "FrameworkElement", "Width", Value::number(150));
        set(label, "TextBlock", "TextTrimming", Value::enumeration(xaml::EnumType::TextTrimming, 1));
        set(label, "TextElement", "Foreground", Value::brush(xaml::Brush::solid({255, 0, 0, 0})));
        Element::add_child(root, label);
        labels.push_back(label);
    }
    Element::attachment_or_default<xaml::RootHostInfo>(root)->scale = 1;
    std::printf("%d task titles of 5 to 60 characters, 150 units wide, drawn at %u x %u\n", titles, width, height);

    const auto renderer = render::Renderer::current();
    ID2D1DeviceContext* context = renderer->context.get();
    const auto target = render::create_target_bitmap(width, height, 1, false);
    context->SetTarget(target.get());
    context->SetDpi(96, 96);

    std::uint64_t before = text::counters().layouts;
    double start = bench::now_seconds();
    layout::update_layout(root, width, height);
    std::printf("%-48s %12.1f ms\n", "first measure (factory made)", (bench::now_seconds() - start) * 1e3);
    print_layouts("first measure", layouts_since(before));

    before = text::counters().layouts;
    start = bench::now_seconds();
    render::render_root(context, root);
    std::printf("%-48s %12.1f ms\n", "first frame", (bench::now_seconds() - start) * 1e3);
    print_layouts("first frame", layouts_since(before));

    const auto remeasure = [&] {
        for (const ElementPtr& label : labels) Element::invalidate_measure(label);
        layout::update_layout(root, width, height);
    };
    before = text::counters().layouts;
    const bench::Figure passes = bench::run("measure of the 60 titles again, nothing changed", remeasure);
    const std::uint64_t pass_layouts = layouts_since(before);
    print_layouts("  over all its passes", pass_layouts);

    before = text::counters().layouts;
    const bench::Figure frames = bench::run("frame again, nothing changed", [&] { render::render_root(context, root); });
    const std::uint64_t frame_layouts = layouts_since(before);
    print_layouts("  over all its frames", frame_layouts);

    context->SetTarget(nullptr);
    bench::Goals goals("xaml_text");
    goals.at_most("text layouts built per pass measuring the 60 titles again",
                  static_cast<double>(pass_layouts) / static_cast<double>(passes.calls), 0, "");
    goals.at_most("text layouts built per frame with nothing changed",
                  static_cast<double>(frame_layouts) / static_cast<double>(frames.calls), 0, "");
    return goals.exit_code();
}
