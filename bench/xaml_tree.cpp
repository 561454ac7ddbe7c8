// The cost of the element tree's hot paths: property reads (a local value,
// an inherited value 5, 20 and 50 levels up, a default), writes that one
// subscriber hears, and the memory an element of a 2,000-element tree takes.
// It also compares the single-thread counted links the tree uses with
// std::shared_ptr and std::weak_ptr; the goals: each no slower than the
// standard one (medians).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench.h"
#include "xaml_names.h"
#include "xaml/tree/tree.h"
#include "xaml/types/types.h"

// Every allocation of the program is counted, so that memory figures show
// the heap the tree takes (Wine's private-bytes figure moves in large steps).
namespace counting {
std::int64_t live_bytes = 0;
std::int64_t live_blocks = 0;
}  // namespace counting

void* operator new(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block) throw std::bad_alloc();
    *block = size;
    counting::live_bytes += static_cast<std::int64_t>(size);
    ++counting::live_blocks;
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* p) noexcept {
    if (!p) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    counting::live_bytes -= static_cast<std::int64_t>(*block);
    --counting::live_blocks;
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;
using xaml::Value;

using bench::prop;
using bench::type;

// A chain of `depth` panels below a root that sets the font size; returns the
// deepest element.
ElementPtr chain(const ElementPtr& root, int depth) {
    ElementPtr e = root;
    for (int i = 0; i < depth; ++i) {
        ElementPtr child = Element::create(type("StackPanel"));
        Element::add_child(e, child);
        e = child;
    }
    return e;
}

// A tree shaped like a taskbar: a root, rows of task buttons each with a
// border, a panel, an image and two text blocks.
ElementPtr taskbar_like_tree(int elements) {
    ElementPtr root = Element::create(type("Border"));
    int made = 1;
    while (made < elements) {
        ElementPtr button = Element::create(type("Button"));
        Element::add_child(root, button);
        ++made;
        ElementPtr border = Element::create(type("Border"));
        Element::add_child(button, border);
        ++made;
        ElementPtr panel = Element::create(type("StackPanel"));
        Element::add_child(border, panel);
        ++made;
        for (const char* leaf : {"Image", "TextBlock", "TextBlock"}) {
            if (made >= elements) break;
            Element::add_child(panel, Element::create(type(leaf)));
            ++made;
        }
    }
    return root;
}

void memory_figure(const char* label, int count, bool with_values) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId width = prop("FrameworkElement", "Width");
    const PropertyId visibility = prop("UIElement", "Visibility");
    const std::int64_t bytes_before = counting::live_bytes;
    const std::int64_t blocks_before = counting::live_blocks;
    ElementPtr root = taskbar_like_tree(count);
    if (with_values) {
        Element::visit_subtree(root, [&](const ElementPtr& e) {
            Element::set_value(e, tag, xaml::layer::local, Value::int32(1));
            Element::set_value(e, width, xaml::layer::local, Value::number(24));
            Element::set_value(e, visibility, xaml::layer::style, Value::enumeration(xaml::EnumType::Visibility, 0));
        });
    }
    const double bytes = static_cast<double>(counting::live_bytes - bytes_before);
    const double blocks = static_cast<double>(counting::live_blocks - blocks_before);
    std::printf("%-48s %12.1f bytes per element in %.1f heap blocks (%d elements, %.1f KB)\n", label,
                bytes / count, blocks / count, count, bytes / 1024);
    std::fflush(stdout);
}

}  // namespace

int main() {
    bench::Goals goals("xaml_tree");
    const PropertyId font_size = prop("TextElement", "FontSize");
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId width = prop("FrameworkElement", "Width");

    std::printf("sizeof(Element) %zu bytes (plus 8 for its counts), sizeof(PropertyEntry) %zu, sizeof(Value) %zu\n",
                sizeof(Element), sizeof(xaml::PropertyEntry), sizeof(Value));

    // ---- reads ----
    const ElementPtr local = Element::create(type("TextBlock"));
    Element::set_value(local, font_size, xaml::layer::local, Value::number(14));
    bench::run("get_value local (cached)", [&] { bench::keep(Element::get_value(local, font_size)); });

    for (int depth : {5, 20, 50}) {
        const ElementPtr root = Element::create(type("StackPanel"));
        Element::set_value(root, font_size, xaml::layer::local, Value::number(14));
        const ElementPtr leaf = chain(root, depth);
        char label[64];
        std::snprintf(label, sizeof label, "get_value inherited, depth %d", depth);
        bench::run(label, [&] { bench::keep(Element::get_value(leaf, font_size)); });
    }
    bench::run("get_value default (Tag, no entry)", [&] { bench::keep(Element::get_value(local, tag)); });
    const ElementPtr bare = Element::create(type("TextBlock"));
    bench::run("get_value default of an inheriting property", [&] { bench::keep(Element::get_value(bare, font_size)); });

    // ---- writes ----
    {
        const ElementPtr e = Element::create(type("Border"));
        std::uint64_t heard = 0;
        Element::subscribe(e, xaml::SubscriptionFilter::one(tag), [&](const ElementPtr&, PropertyId) { ++heard; });
        std::int64_t n = 0;
        bench::run("set_value local, one subscriber (Tag)",
                   [&] { Element::set_value(e, tag, xaml::layer::local, Value::int32(++n)); });
        bench::keep(heard);
    }
    {
        // Width affects measure: each write also invalidates up a chain of 5.
        const ElementPtr root = Element::create(type("StackPanel"));
        const ElementPtr leaf = chain(root, 5);
        std::uint64_t heard = 0;
        Element::subscribe(leaf, xaml::SubscriptionFilter::one(width), [&](const ElementPtr&, PropertyId) { ++heard; });
        double w = 0;
        bench::run("set_value local, one subscriber (Width, depth 5)",
                   [&] { Element::set_value(leaf, width, xaml::layer::local, Value::number(w += 1)); });
        bench::keep(heard);
    }
    {
        // An inheriting write reaches every child without a value of its own.
        const ElementPtr panel = Element::create(type("StackPanel"));
        for (int i = 0; i < 10; ++i) Element::add_child(panel, Element::create(type("TextBlock")));
        double size = 10;
        bench::run("set_value FontSize on a panel of 10 text blocks",
                   [&] { Element::set_value(panel, font_size, xaml::layer::local, Value::number(size += 1)); });
    }

    // ---- links ----
    {
        const ElementPtr e = Element::create(type("Border"));
        const xaml::ElementWeak weak(e);
        const auto shared = std::make_shared<int>(1);
        const std::weak_ptr<int> weak_shared = shared;
        const bench::Figure rc = bench::run("copy and release an element link (Rc)", [&] { bench::keep(ElementPtr(e)); });
        const bench::Figure shared_copy =
            bench::run("copy and release a std::shared_ptr", [&] { bench::keep(std::shared_ptr<int>(shared)); });
        const bench::Figure weak_rc = bench::run("upgrade a weak element link (WeakRc)", [&] { bench::keep(weak.lock()); });
        const bench::Figure weak_std = bench::run("upgrade a std::weak_ptr", [&] { bench::keep(weak_shared.lock()); });
        goals.ratio_at_most("an element link copied and released, to a std::shared_ptr", rc, shared_copy, 1.0);
        goals.ratio_at_most("a weak element link upgraded, to a std::weak_ptr", weak_rc, weak_std, 1.0);
    }

    // ---- memory ----
    memory_figure("memory, 2,000 elements, no local values", 2000, false);
    memory_figure("memory, 2,000 elements, 3 stored values each", 2000, true);
    return goals.exit_code();
}
