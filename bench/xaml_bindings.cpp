// Bindings: what one change of a property bag costs when 100 TextBlocks
// show it (each recomputes its Text and tells its subscribers), and what
// building a view of 500 bound elements costs (data-context paths, string
// formats, converters, ElementName and FindAncestor bindings), with the
// bag set as the data context before the view is applied. The goal: the
// bag change within 15 times writing the same 100 texts directly into
// unbound TextBlocks (medians).
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/property_bag.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

// Opens a StackPanel root with the default and x namespaces; each view below appends its children
// to it and closes it with "</StackPanel>".
constexpr const char* header =
    "<StackPanel xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
    "    xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\">\n";

// Every TextBlock binds the same Title path, so one change of Title on the shared data context
// reaches all `blocks` of them; 0 blocks gives an empty panel.
std::string shared_title_view(int blocks) {
    std::string out = header;
    for (int i = 0; i < blocks; ++i) out += "  <TextBlock Text=\"{Binding Title}\"/>\n";
    return out + "</StackPanel>\n";
}

// Five kinds of bindings, 100 of each.
std::string mixed_view(int bindings) {
    std::string out = header;
    out += "  <Border x:Name=\"Anchor\" Tag=\"anchor\"/>\n";
    for (int i = 0; i < bindings; ++i) {
        // i % 5 picks the kind in turn, so 500 bindings give 100 of each; no kind's count differs
        // by more than one for any other total.
        switch (i % 5) {
        // fmt::format turns the doubled braces into single ones, so the markup reads {Binding
        // RowN.Name}, a path through a nested bag.
        case 0: out += fmt::format("  <TextBlock Text=\"{{Binding Row{}.Name}}\"/>\n", i % 10); break;
        // This string does not go through fmt, so its braces stay as written; the leading {} is
        // the markup's escape that keeps {0} from being read as a markup extension.
        case 1: out += "  <TextBlock Text=\"{Binding Count, StringFormat={}{0} windows}\"/>\n"; break;
        // The "pass" converter is put into the application resources in main before any view is
        // parsed or applied.
        case 2: out += "  <TextBlock Text=\"{Binding Title, Converter={StaticResource pass}}\"/>\n"; break;
        // Resolves to the Border named Anchor above and reads its Tag.
        case 3: out += "  <TextBlock Text=\"{Binding Tag, ElementName=Anchor}\"/>\n"; break;
        default:
            // The wrapping Border puts the root StackPanel two levels up, so the ancestor search
            // has to walk past a non-matching parent first.
            out += "  <Border><TextBlock Text=\"{Binding Orientation, RelativeSource={RelativeSource "
                   "AncestorType=StackPanel}}\"/></Border>\n";
            break;
        }
    }
    return out + "</StackPanel>\n";
}

// Prints the parse error and returns nullptr on failure; main then exits with 1.
xaml::NodePtr parse(const std::string& text) {
    auto parsed = node::parse_xaml(text);
    if (!parsed) {
        std::printf("parse failed: %s\n", parsed.error().message.c_str());
        return nullptr;
    }
    return parsed->root;
}

}  // namespace

int main() {
    bench::Goals goals("xaml_bindings");
    binding::install_hooks();
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const xaml::TypeId stack_panel = *types::find_type("StackPanel");
    // An identity converter, so case-2 bindings pay for the converter call and resource lookup,
    // not for any conversion.
    xaml::ResourceDictionary::insert(resources::application_resources(), xaml::ResourceKey::from_name("pass"),
                                     binding::make_converter([](const xaml::Value& v, const xaml::Value&) { return v; }));

    // 1. One bag change reaching 100 TextBlocks.
    {
        const xaml::NodePtr node = parse(shared_title_view(100));
        if (!node) return 1;
        const auto bag = xaml::PropertyBag::create();
        bag->set("Title", xaml::Value::string("Inbox - Mail"));
        const xaml::ElementPtr root = xaml::Element::create(stack_panel);
        // The data context is set before apply_markup so the children's bindings find the bag as
        // they are created.
        xaml::Element::set_value(root, ids.framework_element_data_context, xaml::layer::local,
                                 xaml::Value::from_binding_source(bag));
        xaml::Element::apply_markup(root, node, nullptr);
        int changes = 0;
        // Subscribing only after apply_markup keeps the texts set while applying out of `changes`;
        // only the bag change below is counted.
        for (const xaml::ElementPtr& block : xaml::Element::children(root))
            xaml::Element::subscribe(block, xaml::SubscriptionFilter::one(ids.text_block_text),
                                     [&](const xaml::ElementPtr&, xaml::PropertyId) { ++changes; });
        // A real change from the first title, so the printed count shows how many of the 100
        // blocks it reached.
        bag->set("Title", xaml::Value::string("Outbox - Mail"));
        std::printf("one bag change: %d TextBlock changes, %zu bag subscribers\n", changes, bag->subscriber_count());
        // The floor: the same 100 texts written into unbound TextBlocks,
        // each with a subscriber too.
        const xaml::ElementPtr plain = xaml::Element::create(stack_panel);
        xaml::ElementList plain_blocks;
        for (int i = 0; i < 100; ++i) {
            const xaml::ElementPtr block = xaml::Element::create(*types::find_type("TextBlock"));
            xaml::Element::add_child(plain, block);
            // The floor blocks get the same kind of subscriber, so both sides pay for notifying
            // one.
            xaml::Element::subscribe(block, xaml::SubscriptionFilter::one(ids.text_block_text),
                                     [&](const xaml::ElementPtr&, xaml::PropertyId) { ++changes; });
            plain_blocks.push_back(block);
        }
        // Title is "Outbox - Mail" after the change above; the first iteration flips to "Inbox -
        // Mail", so every iteration writes a string different from the last.
        bool flip = false;
        const bench::Compared c = bench::compare(
            "bag change reaching 100 TextBlocks",
            [&] {
                flip = !flip;
                bag->set("Title", xaml::Value::string(flip ? "Inbox - Mail" : "Outbox - Mail"));
            },
            "floor: the 100 texts written directly", [&] {
                flip = !flip;
                const xaml::Value text = xaml::Value::string(flip ? "Inbox - Mail" : "Outbox - Mail");
                for (const xaml::ElementPtr& block : plain_blocks)
                    xaml::Element::set_value(block, ids.text_block_text, xaml::layer::local, text);
            });
        // The per-iteration time covers 100 bound blocks, hence the division by 100.
        std::printf("  %.0f ns per bound TextBlock\n", c.figure.seconds_per_iteration * 1e9 / 100);
        // The goal fails when the bound median exceeds 15 times the floor's median.
        goals.ratio_at_most("a bag change reaching 100 bound TextBlocks, to writing their texts", c.figure, c.floor,
                            15);
        xaml::Element::disconnect_subtree(plain);
        xaml::Element::disconnect_subtree(root);
    }

    // 2. Building a view of 500 bindings.
    {
        const xaml::NodePtr node = parse(mixed_view(500));
        if (!node) return 1;
        const auto bag = xaml::PropertyBag::create();
        bag->set("Title", xaml::Value::string("Inbox - Mail"));
        // An int32, so the StringFormat bindings format a number rather than text.
        bag->set("Count", xaml::Value::int32(3));
        // Each Row bag is itself a binding source, so a RowN.Name path resolves through two bags.
        for (int i = 0; i < 10; ++i) {
            const auto row = xaml::PropertyBag::create();
            row->set("Name", xaml::Value::string(fmt::format("row {}", i)));
            bag->set(fmt::format("Row{}", i), xaml::Value::from_binding_source(row));
        }
        // Same order as in part 1: data context first, then the markup.
        auto build = [&] {
            const xaml::ElementPtr root = xaml::Element::create(stack_panel);
            xaml::Element::set_value(root, ids.framework_element_data_context, xaml::layer::local,
                                     xaml::Value::from_binding_source(bag));
            xaml::Element::apply_markup(root, node, nullptr);
            return root;
        };
        {
            // One untimed build to check the view before timing it: how many TextBlocks ended up
            // without text, the diagnostics applying left, and how many subscribers the bag holds.
            const xaml::ElementPtr root = build();
            const auto diagnostics = apply::take_diagnostics();
            std::size_t empty = 0, blocks = 0;
            xaml::Element::visit_subtree(root, [&](const xaml::ElementPtr& e) {
                if (e->type_id() != *types::find_type("TextBlock")) return;
                ++blocks;
                if (xaml::Element::get_value(e, ids.text_block_text).to_text().empty()) ++empty;
            });
            std::printf("view of 500 bindings: %zu TextBlocks, %zu without text, %zu diagnostics, %zu bag subscribers\n",
                        blocks, empty, diagnostics.size(), bag->subscriber_count());
            xaml::Element::disconnect_subtree(root);
        }
        // Each iteration builds and disconnects a whole view, so the figure includes creating and
        // tearing down the elements.
        const bench::Figure f = bench::run("build a view with 500 bindings", [&] {
            const xaml::ElementPtr root = build();
            xaml::Element::disconnect_subtree(root);
        });
        std::printf("  %.2f ms per view, %.0f ns per bound element (building the elements included)\n",
                    f.seconds_per_iteration * 1e3, f.seconds_per_iteration * 1e9 / 500);
    }
    return goals.exit_code();
}
