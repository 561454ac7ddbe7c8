// Lays a XAML view out and writes its element-tree dump, for tests that
// compare layouts as text. It is a test aid, not part of Tallowix.exe.
//
//   xaml_view.exe VIEW.xaml --size WIDTH HEIGHT [--scale S] [--dump OUT.txt] [--png OUT.png]
//
// The view is read, parsed and applied, then laid out once for WIDTH x
// HEIGHT logical units (decimal numbers) at scale S (default 1), which
// becomes the root's host scale, with the layout rules of grids, tracks and
// scroll viewers installed; --dump writes the tree's dump from depth 0;
// --png draws the root offscreen at that size and scale and writes it as a
// straight-alpha RGBA PNG of ceil(WIDTH x S) x ceil(HEIGHT x S) pixels.
// Exit codes: 0 done; 1 the view could not be loaded (its diagnostics on
// stderr, nothing written); 2 a usage error, a file that cannot be read or
// written, or a view that cannot be drawn.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "xaml/engine.h"
#include "xaml/layout/dump.h"
#include "xaml/layout/layout.h"
#include "xaml/markup/node.h"
#include "xaml/render/device.h"
#include "xaml/render/offscreen.h"
#include "xaml/styling/apply.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/types.h"

namespace {

constexpr int loaded_ok = 0, not_loaded = 1, usage_error = 2;

constexpr const char* usage =
    "usage: xaml_view VIEW.xaml --size WIDTH HEIGHT [--scale S] [--dump OUT.txt] [--png OUT.png]\n";

struct Options {
    std::string view;
    double width = 0, height = 0, scale = 1;
    bool sized = false;
    std::optional<std::string> dump, png;
};

void say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

// A whole decimal number, or none.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(value)) return std::nullopt;
    return value;
}

// The options, or a message saying what is wrong with them.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& problem) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&](std::size_t count) {
            if (i + count >= args.size()) problem = arg + " needs " + (count == 1 ? "a value" : "two values");
            return problem.empty();
        };
        if (arg == "--size") {
            if (!value(2)) return std::nullopt;
            const auto w = number(args[i + 1]), h = number(args[i + 2]);
            if (!w || !h || !(*w >= 0) || !(*h >= 0) || std::isinf(*w) || std::isinf(*h)) {
                problem = "--size takes two finite numbers of at least 0";
                return std::nullopt;
            }
            o.width = *w;
            o.height = *h;
            o.sized = true;
            i += 2;
        } else if (arg == "--scale") {
            if (!value(1)) return std::nullopt;
            const auto s = number(args[++i]);
            if (!s || !(*s > 0) || std::isinf(*s)) {
                problem = "--scale takes a number above 0";
                return std::nullopt;
            }
            o.scale = *s;
        } else if (arg == "--dump" || arg == "--png") {
            if (!value(1)) return std::nullopt;
            (arg == "--dump" ? o.dump : o.png) = args[++i];
        } else if (arg.starts_with("--") || !o.view.empty()) {
            problem = "unexpected argument " + arg;
            return std::nullopt;
        } else {
            o.view = arg;
        }
    }
    if (o.view.empty()) problem = "no view given";
    else if (!o.sized) problem = "--size is required";
    if (!problem.empty()) return std::nullopt;
    return o;
}

void report(const std::vector<xaml::Diagnostic>& diagnostics) {
    for (const xaml::Diagnostic& d : diagnostics) say(d.display());
}

// Draws the laid-out root and writes its picture.
int write_png(const xaml::ElementPtr& root, const Options& o) {
    const auto pixels = render::render_to_pixels(root, o.width, o.height, o.scale);
    if (!pixels) {
        say("xaml_view: the view could not be drawn");
        return usage_error;
    }
    if (const auto written = render::save_png(*pixels, *o.png); !written) {
        say("xaml_view: cannot write " + *o.png + ": " + written.error().message);
        return usage_error;
    }
    return loaded_ok;
}

int run(const Options& o) {
    // Named images are measured through the thread's graphics.
    const render::ThreadGraphics graphics;
    engine::install();
    report(apply::take_diagnostics());
    const auto text = files::read_all(o.view);
    if (!text) {
        say("xaml_view: cannot read " + o.view + ": " + text.error().message);
        return usage_error;
    }
    const auto parsed = node::parse_xaml(*text, o.view);
    if (!parsed) {
        say(parsed.error().message);
        return not_loaded;
    }
    report(parsed->diagnostics);
    if (!parsed->root || types::type_kind(parsed->root->type) != xaml::TypeKind::Element) {
        say("xaml_view: the root of " + o.view + " is not an element");
        return not_loaded;
    }
    const xaml::ElementPtr root = xaml::Element::create(parsed->root->type);
    xaml::Element::apply_markup(root, parsed->root, nullptr);
    report(apply::take_diagnostics());

    xaml::Element::attachment_or_default<xaml::RootHostInfo>(root)->scale = o.scale;
    layout::update_layout(root, o.width, o.height);
    if (o.dump) {
        std::string dump;
        layout::dump_tree(root, 0, dump);
        if (const auto written = files::write_all_flushed(*o.dump, dump); !written) {
            say("xaml_view: cannot write " + *o.dump + ": " + written.error().message);
            return usage_error;
        }
    }
    return o.png ? write_png(root, o) : loaded_ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tlx::to_utf8(argv[i]));
    std::string problem;
    const auto options = parse(args, problem);
    if (!options) {
        say("xaml_view: " + problem);
        std::fputs(usage, stderr);
        return usage_error;
    }
    return run(*options);
}
