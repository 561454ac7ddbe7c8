// The engine's built-in dictionaries, which every start parses and builds
// once per UI thread: the time to parse both texts, to parse and build both
// dictionaries (what start-up pays), and, for comparison, to build as well
// every style, template and converter they hold (what the first lookups
// pay later, one entry at a time, as views need them). The goal: what
// start-up pays within 1.5 times parsing the texts alone (medians).
#include <cstdio>
#include <string_view>
#include <vector>

#include "bench.h"
#include "xaml/markup/node.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/builtin_styles.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/multi_converters.h"
#include "xaml/styling/resources.h"

namespace {

// Builds every entry of the dictionary and of its merged ones; returns how many.
std::size_t build_every_entry(const xaml::DictionaryPtr& dictionary) {
    std::size_t built = 0;
    std::vector<xaml::DictionaryPtr> all{dictionary};
    for (const xaml::DictionaryPtr& merged : dictionary->merged()) all.push_back(merged);
    const xaml::ApplicationResolver resolver;
    for (const xaml::DictionaryPtr& d : all)
        for (const xaml::ResourceDictionary::Entry& entry : d->entries())
            if (xaml::ResourceDictionary::find(d, entry.key, resolver)) ++built;
    return built;
}

}  // namespace

int main() {
    reactions::install();
    binding::install_hooks();
    binding::register_engine_converters();
    const std::string_view defaults = builtin_styles::defaults_text();
    const std::string_view controls = builtin_styles::control_styles_text();
    const double bytes = static_cast<double>(defaults.size() + controls.size());

    {
        builtin_styles::Built built = builtin_styles::build();
        resources::set_theme_resources(built.dictionary);
        const std::size_t entries = build_every_entry(built.dictionary);
        std::printf("texts: %zu + %zu bytes; %zu entries built, %zu diagnostics\n", defaults.size(), controls.size(),
                    entries, xaml::ResourceDictionary::collect_diagnostics(built.dictionary).size());
        resources::set_theme_resources(nullptr);
    }

    const bench::Figure parse = bench::run("parse both texts", [&] {
        auto a = node::parse_xaml(defaults, "Builtin/Defaults.xaml");
        auto b = node::parse_xaml(controls, "Builtin/ControlStyles.xaml");
        bench::keep(a);
        bench::keep(b);
    }, bytes);
    const bench::Figure start = bench::run("parse and build both dictionaries", [&] {
        builtin_styles::Built built = builtin_styles::build();
        bench::keep(built);
    }, bytes);
    std::printf("start-up cost of the built-in dictionaries: %.3f ms\n", start.seconds_per_iteration * 1e3);

    // Entries are built with the application resolver, which reads the
    // thread's theme dictionary: install each new one before building.
    const bench::Figure all = bench::run("parse, build and build every entry", [&] {
        builtin_styles::Built built = builtin_styles::build();
        resources::set_theme_resources(built.dictionary);
        bench::keep(build_every_entry(built.dictionary));
        resources::set_theme_resources(nullptr);
    }, bytes);
    std::printf("with every entry built as well: %.3f ms\n", all.seconds_per_iteration * 1e3);
    bench::Goals goals("xaml_builtin_styles");
    goals.ratio_at_most("both dictionaries parsed and built, to parsing their texts", start, parse, 1.5);
    return goals.exit_code();
}
