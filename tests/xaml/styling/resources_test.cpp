/*
 * Tests how resources are found and rebuilt. It covers the order in which an element, its styles,
 * its template, its ancestors, the application and the theme answer a key, and the order within
 * one dictionary: added values, entries, merged dictionaries and a Source file. It also covers
 * caching of shared entries, loading dictionary files with their encodings, errors and limits, and
 * which keys a change of merged dictionaries names and refreshes. The helpers at the top build
 * one-entry dictionaries, parse markup into dictionaries and read brush colours, so each test
 * states lookups as display strings. The ApplyTest and StylingTest fixtures supply parsing,
 * applying and the global application and theme dictionaries that many tests replace.
 */
#include "xaml/styling/resources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../types/colliding_keys.h"
#include "apply_support.h"
#include "styling_support.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/allocations.h"
#include "support/temp_dir.h"
#include "xaml/styling/asset_store.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/statics.h"
#include "xaml/styling/style.h"

namespace {

using namespace xaml;
using xaml::test::ApplyTest;
using xaml::test::StylingTest;
using xaml::test::ids;
using xaml::test::parse_view;
using xaml::test::taken_diagnostics;
using xaml::test::type;
using Texts = std::vector<std::string>;

// Every string key in these tests is a name key made here, so keys built from equal names are
// equal.
ResourceKey key(std::string_view name) { return ResourceKey::from_name(name); }

// Lookups become comparable text: a found value shows its display form and an absent one shows
// "none", which is why a missing key is expected as "none" throughout.
std::string shown(const std::optional<Value>& v) { return v ? v->display() : "none"; }

// Returns a fresh dictionary holding exactly one inserted value under one name key. It is used
// where only lookup order matters, not markup entries.
DictionaryPtr dictionary_with(std::string_view name, Value value) {
    DictionaryPtr d = ResourceDictionary::create();
    ResourceDictionary::insert(d, key(name), std::move(value));
    return d;
}

// Diagnostics go to the caller's vector when one is given, otherwise into a local vector that is
// dropped, so callers that don't pass one accept any reports.
DictionaryPtr parse_dictionary(std::string_view text, std::vector<Diagnostic>* diagnostics = nullptr) {
    const NodePtr node = parse_view(text);
    std::vector<Diagnostic> own;
    // A parse failure gives an empty dictionary rather than null, so the test goes on and fails at
    // its own lookups.
    if (!node) return ResourceDictionary::create();
    return resources::dictionary_from_node(node, diagnostics ? *diagnostics : own);
}

// Accepts only a solid brush. A missing value, a non-brush or another brush kind records a failure
// showing the value, and the default Color is returned so the caller's comparison fails too
// instead of dereferencing null.
Color solid_color(const std::optional<Value>& v) {
    const Brush* b = v ? v->as_brush() : nullptr;
    const auto* solid = b ? std::get_if<SolidBrush>(&b->data) : nullptr;
    EXPECT_TRUE(solid) << shown(v);
    return solid ? solid->color : Color{};
}

// Joins what the dictionary itself collected while building its values, one line each ending in a
// newline, so an empty string means nothing was reported.
std::string diagnostics_of(const DictionaryPtr& d) {
    std::string out;
    for (const Diagnostic& x : ResourceDictionary::collect_diagnostics(d)) out += x.display() + "\n";
    return out;
}

// Each case defines "k" in some of the eight places, and the expected answer is the first of them
// in the order of places. For example, with "k" in leaf template, parent and owner, the leaf
// template answers before the parent and owner are reached.
TEST_F(ApplyTest, ElementLookupWalksOwnStyleTemplateAncestorsThenApplicationAndTheme) {
    // owner -(logical)-> parent -(visual)-> leaf
    const char* places[] = {"leaf",  "leaf style", "leaf base style", "leaf template", "parent",
                            "owner", "application", "theme"};
    // defined lists the places holding "k"; found is the place whose value should come back, or
    // "none".
    struct Case {
        std::vector<const char*> defined;
        const char* found;
    } cases[] = {
        {{"leaf", "leaf style", "leaf base style", "leaf template", "parent", "owner", "application", "theme"}, "leaf"},
        {{"leaf style", "leaf base style", "leaf template", "parent", "application"}, "leaf style"},
        {{"leaf base style", "leaf template", "parent"}, "leaf base style"},
        {{"leaf template", "parent", "owner"}, "leaf template"},
        {{"parent", "owner", "application", "theme"}, "parent"},
        {{"owner", "application", "theme"}, "owner"},
        {{"application", "theme"}, "application"},
        {{"theme"}, "theme"},
        {{}, "none"},
    };
    // Every place gets a fresh dictionary per case and only the defined ones hold "k", whose value
    // is the place's own name, so the answer names which place was asked first.
    for (const Case& c : cases) {
        std::map<std::string, DictionaryPtr> d;
        for (const char* place : places) {
            d[place] = ResourceDictionary::create();
            for (const char* defined : c.defined)
                if (std::string_view(defined) == place) ResourceDictionary::insert(d[place], key("k"), Value::string(place));
        }
        const ElementPtr owner = Element::create(type("Grid"));
        const ElementPtr parent = Element::create(type("StackPanel"));
        const ElementPtr leaf = Element::create(type("Button"));
        // owner is only the logical parent of parent, while leaf is a child of parent, so the walk
        // must cross both kinds of link.
        Element::set_logical_parent(parent, owner);
        Element::add_child(parent, leaf);
        Element::set_resources(leaf, d["leaf"]);
        auto base = std::make_shared<Style>();
        base->resources = d["leaf base style"];
        auto derived = std::make_shared<Style>();
        derived->resources = d["leaf style"];
        // The applied style is derived, and its based_on style's resources are expected to be
        // asked after its own.
        derived->based_on = base;
        Element::set_applied_style(leaf, derived);
        auto templ = std::make_shared<FrameworkTemplate>();
        templ->resources = d["leaf template"];
        Element::set_applied_template(leaf, templ);
        Element::set_resources(parent, d["parent"]);
        Element::set_resources(owner, d["owner"]);
        // The application and theme dictionaries are global and are replaced in every case, so no
        // case sees values left by an earlier one.
        tree::set_application_resources(d["application"]);
        resources::set_theme_resources(d["theme"]);
        EXPECT_EQ(shown(Element::find_resource(leaf, key("k"))), c.found) << c.found;
    }
}

// Each Border asks for the same key once as a StaticResource on Tag and once as a DynamicResource
// on ToolTip, and both must reach the same source.
TEST_F(ApplyTest, MarkupReferencesResolveFromOwnResourcesAncestorsApplicationAndTheme) {
    // The application value is inserted into the existing application dictionary, while the theme
    // is replaced by a new one-entry dictionary.
    ResourceDictionary::insert(resources::application_resources(), key("app"), Value::string("from application"));
    resources::set_theme_resources(dictionary_with("theme", Value::string("from theme")));
    const ElementPtr root = ApplyTest::apply_view(parse_view(R"(<StackPanel %ns%>
  <StackPanel.Resources><s:String x:Key="ancestor">from ancestor</s:String></StackPanel.Resources>
  <Border Tag="{StaticResource own}" ToolTip="{DynamicResource own}">
    <Border.Resources><s:String x:Key="own">from own</s:String></Border.Resources>
  </Border>
  <Border Tag="{StaticResource ancestor}" ToolTip="{DynamicResource ancestor}"/>
  <Border Tag="{StaticResource app}" ToolTip="{DynamicResource app}"/>
  <Border Tag="{StaticResource theme}" ToolTip="{DynamicResource theme}"/>
</StackPanel>)"));
    Texts found;
    // One "Tag / ToolTip" line per child, in markup order, so the expected list lines up with the
    // four Borders.
    for (const ElementPtr& e : Element::children(root))
        found.push_back(Element::get_value(e, ids().framework_element_tag).display() + " / " +
                        Element::get_value(e, ids().framework_element_tool_tip).display());
    EXPECT_EQ(found, (Texts{"from own / from own", "from ancestor / from ancestor",
                            "from application / from application", "from theme / from theme"}));
    // Every key resolves, so applying the view reports nothing.
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Worked order: "both" is in the Source file and in both merged dictionaries, and the second
// merged one answers "second". "m" is in the file and the first merged one, so the first merged
// one wins over the file. "twice" appears twice as an entry and the later one, "late", answers.
TEST_F(ApplyTest, DictionaryAnswersFromAddedValuesThenEntriesThenMergedLastFirstThenSource) {
    tests::TempDir dir;
    const std::string source = dir.file("source.xaml");
    ASSERT_TRUE(tests::write_file(source, xaml::test::with_namespaces(R"(<ResourceDictionary %ns%>
  <s:String x:Key="fromfile">file</s:String>
  <s:String x:Key="m">file m</s:String>
  <s:String x:Key="both">file both</s:String>
</ResourceDictionary>)")));
    std::vector<Diagnostic> diagnostics;
    // The Source path is spliced into the markup, so the file written above is read while parsing.
    const DictionaryPtr d = parse_dictionary(R"(<ResourceDictionary %ns% Source=")" + source + R"(">
  <ResourceDictionary.MergedDictionaries>
    <ResourceDictionary>
      <s:String x:Key="m">first merged</s:String>
      <s:String x:Key="both">first</s:String>
      <s:String x:Key="own">merged own</s:String>
    </ResourceDictionary>
    <ResourceDictionary><s:String x:Key="both">second</s:String></ResourceDictionary>
  </ResourceDictionary.MergedDictionaries>
  <s:String x:Key="own">own</s:String>
  <s:String x:Key="twice">early</s:String>
  <s:String x:Key="twice">late</s:String>
</ResourceDictionary>)",
                                             &diagnostics);
    // The repeated key "twice" raises no diagnostic while parsing.
    EXPECT_EQ(xaml::test::displays(diagnostics), Texts{});
    // find takes a resolver as its third argument, and these tests pass an ApplicationResolver.
    const ApplicationResolver resolver;
    auto find = [&](std::string_view name) { return shown(ResourceDictionary::find(d, key(name), resolver)); };
    EXPECT_EQ(find("own"), "own");
    EXPECT_EQ(find("both"), "second");
    EXPECT_EQ(find("m"), "first merged");
    EXPECT_EQ(find("fromfile"), "file");
    EXPECT_EQ(find("twice"), "late");
    EXPECT_EQ(find("nowhere"), "none");
    // An inserted value hides the markup entry "own". remove_value drops only that value, after
    // which the entry answers again.
    ResourceDictionary::insert(d, key("own"), Value::string("added"));
    EXPECT_EQ(find("own"), "added");
    ResourceDictionary::remove_value(d, key("own"));
    EXPECT_EQ(find("own"), "own");
    // Merged dictionaries are in markup order, the Source file first.
    const auto merged = d->merged();
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0]->source(), source);
    EXPECT_TRUE(ResourceDictionary::contains(d, key("fromfile")));
    EXPECT_FALSE(ResourceDictionary::contains(d, key("nowhere")));
    // No value built during these lookups reported a problem.
    EXPECT_EQ(diagnostics_of(d), "");
}

// "shared" gets its Color from a StaticResource "c" that red and blue define differently. Red asks
// first, so the one built brush has red's colour and blue gets that same record. After
// clear_cache, blue asks first and red then receives blue's build.
TEST_F(ApplyTest, SharedEntriesAreBuiltOnceInTheContextOfTheFirstAskerUntilTheCacheIsCleared) {
    const DictionaryPtr shared = parse_dictionary(R"(<ResourceDictionary %ns%>
  <SolidColorBrush x:Key="shared" Color="{StaticResource c}"/>
  <SolidColorBrush x:Key="fresh" x:Shared="false" Color="Red"/>
</ResourceDictionary>)");
    const ElementPtr root = Element::create(type("Grid"));
    Element::set_resources(root, shared);
    const ElementPtr red = Element::create(type("Border"));
    Element::set_resources(red, dictionary_with("c", Value::color({255, 255, 0, 0})));
    const ElementPtr blue = Element::create(type("Border"));
    Element::set_resources(blue, dictionary_with("c", Value::color({255, 0, 0, 255})));
    Element::add_child(root, red);
    Element::add_child(root, blue);

    // red asks first, so red's "c" decides the colour of the single shared build.
    const auto first = Element::find_resource(red, key("shared"));
    const auto again = Element::find_resource(blue, key("shared"));
    EXPECT_EQ(solid_color(first), (Color{255, 255, 0, 0}));
    // Equality of brushes is by identity, so this proves blue received the very brush built for
    // red.
    EXPECT_TRUE(first && again && Value::equals(*first, *again));  // brushes compare by identity
    const auto fresh1 = Element::find_resource(red, key("fresh"));
    const auto fresh2 = Element::find_resource(red, key("fresh"));
    ASSERT_TRUE(fresh1 && fresh2);
    // x:Shared="false" builds a new brush on each lookup, so two lookups from the same element
    // give different records.
    EXPECT_FALSE(Value::equals(*fresh1, *fresh2));

    // Clearing drops the built values, so the next asker, here blue, decides the colour of the
    // rebuild.
    ResourceDictionary::clear_cache(shared);
    const auto rebuilt = Element::find_resource(blue, key("shared"));
    EXPECT_EQ(solid_color(rebuilt), (Color{255, 0, 0, 255}));
    EXPECT_FALSE(Value::equals(*first, *rebuilt));
    // red now receives the brush rebuilt for blue, because the cache holds blue's build until
    // cleared again.
    EXPECT_EQ(solid_color(Element::find_resource(red, key("shared"))), (Color{255, 0, 0, 255}));
}

// The brush "k" takes its Color from "{StaticResource k}". That reference skips the brush's own
// dictionary and looks further out, so it cannot resolve to the brush itself.
TEST_F(ApplyTest, AValueReferringToItsOwnKeyIsLookedForFurtherOut) {
    const NodePtr view = parse_view(R"(<Border %ns%>
  <Border.Resources><SolidColorBrush x:Key="k" Color="{StaticResource k}"/></Border.Resources>
</Border>)");
    // Nothing further out: the colour is missing and the brush keeps its default.
    EXPECT_EQ(solid_color(Element::find_resource(ApplyTest::apply_view(view), key("k"))), (Color{0, 255, 255, 255}));
    // An application colour under the same key gives the inner reference something further out to
    // find. The view is applied again so the brush is built anew.
    ResourceDictionary::insert(resources::application_resources(), key("k"), Value::color({255, 0, 0, 255}));
    EXPECT_EQ(solid_color(Element::find_resource(ApplyTest::apply_view(view), key("k"))), (Color{255, 0, 0, 255}));
    // Neither apply reports a diagnostic, including the first, whose colour was missing.
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Keys made from a type are not answered by the theme, even when the theme dictionary holds one.
// Name keys are answered, and the application dictionary is asked before the theme: "size" reads
// 12 from the theme until the application gets 14.
TEST_F(ApplyTest, ThemeAnswersNoTypeKeysAndStaticKeysFallBackToTheSystem) {
    const DictionaryPtr theme = ResourceDictionary::create();
    ResourceDictionary::insert(theme, ResourceKey::from_type(type("Button")), Value::string("theme button"));
    ResourceDictionary::insert(theme, key("size"), Value::number(12));
    resources::set_theme_resources(theme);
    EXPECT_EQ(shown(resources::find_theme_resource(ResourceKey::from_type(type("Button")))), "none");
    EXPECT_EQ(shown(resources::find_application_resource(ResourceKey::from_type(type("Button")))), "none");
    EXPECT_EQ(shown(resources::find_theme_resource(key("size"))), "12");
    EXPECT_EQ(shown(resources::find_resource("size")), "12");
    // The application dictionary comes first.
    ResourceDictionary::insert(resources::application_resources(), key("size"), Value::number(14));
    EXPECT_EQ(shown(resources::find_resource("size")), "14");

    // The brush behind the static name serves as the reference colour for the Background check
    // below.
    const auto system = statics::resolve_static("SystemColors.ControlTextBrush");
    ASSERT_TRUE(system);
    // Background asks with the key object produced by x:Static. BorderBrush asks with a plain name
    // that happens to look like the static name, and nothing holds that name key.
    const ElementPtr e = ApplyTest::apply_view(parse_view(R"(<Border %ns%
  Background="{DynamicResource {x:Static SystemColors.ControlTextBrushKey}}"
  BorderBrush="{DynamicResource SystemColors.ControlTextBrush}"/>)"));
    EXPECT_EQ(solid_color(Element::get_value(e, ids().border_background)), solid_color(system));
    // The plain name does not reach the static, so BorderBrush stays without a brush.
    EXPECT_FALSE(Element::get_value(e, ids().border_border_brush).as_brush());
}

// The test calls refresh_resource_references after each change to the dictionaries and then checks
// that the DynamicResource on Background reads the newest answer.
TEST_F(ApplyTest, DynamicResourceFollowsChangesOfTheDictionaries) {
    const ElementPtr e = ApplyTest::apply_view(parse_view(R"(<Border %ns% Background="{DynamicResource Accent}"/>)"));
    // Before anything defines "Accent", the reference leaves Background without a brush.
    EXPECT_FALSE(Element::get_value(e, ids().border_background).as_brush());
    ResourceDictionary::insert(resources::application_resources(), key("Accent"),
                               Value::brush(Brush::solid({255, 255, 0, 0})));
    Element::refresh_resource_references(e);
    EXPECT_EQ(solid_color(Element::get_value(e, ids().border_background)), (Color{255, 255, 0, 0}));

    // A new application dictionary with a merged theme, as a theme change makes it.
    const DictionaryPtr app = ResourceDictionary::create();
    // The new application dictionary holds nothing itself; "Accent" is reachable only through its
    // merged dictionary.
    ResourceDictionary::add_merged(app, dictionary_with("Accent", Value::brush(Brush::solid({255, 0, 0, 255}))));
    // The whole application dictionary is replaced, so the earlier red "Accent" is no longer
    // reachable.
    tree::set_application_resources(app);
    Element::refresh_resource_references(e);
    EXPECT_EQ(solid_color(Element::get_value(e, ids().border_background)), (Color{255, 0, 0, 255}));

    // The element's own resources come before the application's.
    Element::set_resources(e, dictionary_with("Accent", Value::brush(Brush::solid({255, 0, 128, 0}))));
    Element::refresh_resource_references(e);
    EXPECT_EQ(solid_color(Element::get_value(e, ids().border_background)), (Color{255, 0, 128, 0}));
}

// Keys a hostile dictionary chose to collide under the library's string
// hash cost its index no more than any others, as entries and as values
// added by code. Counts the table nodes visited.
TEST_F(ApplyTest, KeysChosenToCollideCostLinearWork) {
    // colliding_texts(12) is asserted to give 4096 names.
    const std::vector<std::string> names = test::colliding_texts(12);
    ASSERT_EQ(names.size(), 4096u);
    // The precondition that all names collide under the library's string hash must hold, or the
    // probe bound below proves nothing.
    ASSERT_TRUE(test::collide_in_library_hash(names));
    const NodePtr entry = parse_view(R"(<s:String %ns%>entry</s:String>)");
    const DictionaryPtr d = ResourceDictionary::create();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Odd indexes become markup entries sharing one parsed node, and even indexes become
        // inserted values holding their own index. This mixes both stores of the dictionary under
        // one set of colliding keys.
        if (i % 2) d->add_entry(key(names[i]), entry);
        else ResourceDictionary::insert(d, key(names[i]), Value::int32(static_cast<std::int64_t>(i)));
    }
    // The bound is 4 × 4096 = 16384 probes for all the inserts together, a constant per key rather
    // than the roughly n²/2 a single colliding chain would take.
    EXPECT_LE(ResourceDictionary::lookup_probes(d), 4 * names.size());
    // names[0] has an even index, so the inserted value 0 answers; names[1] has an odd index, so
    // its markup entry answers with "entry".
    EXPECT_EQ(shown(ResourceDictionary::find(d, key(names[0]), ApplicationResolver())), "0");
    EXPECT_EQ(shown(ResourceDictionary::find(d, key(names[1]), ApplicationResolver())), "entry");
    EXPECT_EQ(shown(ResourceDictionary::find(d, key(names[4094]), ApplicationResolver())), "4094");
    EXPECT_FALSE(ResourceDictionary::contains(d, key("other")));
}

// Lookups pass through the merged dictionaries many times for every view
// applied: once warm, a lookup that walks them (merged into merged ones,
// and one dictionary reached twice) allocates nothing.
TEST_F(ApplyTest, LookupsThroughMergedDictionariesAllocateNothingOnceWarm) {
    const DictionaryPtr top = ResourceDictionary::create();
    const DictionaryPtr shared = dictionary_with("Deep", Value::int32(7));
    for (int i = 0; i < 3; ++i) {
        const DictionaryPtr middle = dictionary_with("Middle" + std::to_string(i), Value::int32(i));
        ResourceDictionary::add_merged(middle, dictionary_with("Leaf" + std::to_string(i), Value::int32(i)));
        ResourceDictionary::add_merged(middle, shared);
        ResourceDictionary::add_merged(top, middle);
    }
    // "Deep" lives only in the shared dictionary, "Leaf0" only in the first middle's leaf, and
    // "Missing" nowhere.
    const ResourceKey deep = key("Deep"), leaf = key("Leaf0"), missing = key("Missing");
    const auto lookups = [&] {
        std::string found;
        found += shown(ResourceDictionary::find(top, deep, ApplicationResolver()));
        found += shown(ResourceDictionary::find(top, leaf, ApplicationResolver()));
        found += ResourceDictionary::contains(top, missing) ? "!" : "-";
        return found;
    };
    // The first round checks the answers, 7, 0 and absent, and warms whatever the lookups set up
    // before the allocations are counted.
    EXPECT_EQ(lookups(), "70-");
    const std::uint64_t before = tests::allocation_count();
    std::size_t right = 0;
    // right counts the rounds that gave the expected text, so a round that gave a wrong answer
    // cannot pass silently.
    for (int i = 0; i < 1000; ++i) right += lookups() == "70-";
    const std::uint64_t made = tests::allocation_count() - before;
    EXPECT_EQ(right, 1000u);
    // Fewer than 10 allocations in total across 1000 rounds of three lookups each, so no lookup
    // may allocate per call.
    EXPECT_LT(made, 10u) << made << " allocations for 1000 rounds of lookups";
}

// find_string answers only when the value found is a text. The number 2 and an absent key both
// give nullopt, while "greeting" is reached through a merged dictionary of the application
// dictionary.
TEST_F(ApplyTest, FindStringGivesOnlyTexts) {
    const DictionaryPtr app = resources::application_resources();
    ResourceDictionary::insert(app, key("number"), Value::number(2));
    ResourceDictionary::add_merged(app, parse_dictionary(R"(<ResourceDictionary %ns%>
  <s:String x:Key="greeting">Hello</s:String>
</ResourceDictionary>)"));
    EXPECT_EQ(resources::find_string("greeting"), "Hello");
    EXPECT_EQ(resources::find_string("number"), std::nullopt);
    EXPECT_EQ(resources::find_string("missing"), std::nullopt);
}

// Structural faults are reported once while parsing, into the given vector. Faults in building a
// value are collected by the dictionary when the value is first built, and the count of those
// reports stays at one per entry across five rebuilds.
TEST_F(ApplyTest, BuildingReportsFaultyEntriesOnceEach) {
    std::vector<Diagnostic> diagnostics;
    const DictionaryPtr d = parse_dictionary(R"(<ResourceDictionary %ns%>
  <ResourceDictionary.MergedDictionaries>
    <ResourceDictionary><s:String x:Key="x">x</s:String></ResourceDictionary>
    <Button/>
    ignored
  </ResourceDictionary.MergedDictionaries>
  <Button/>
  stray
  <Size x:Key="bad" x:Shared="false" Width="1"/>
  <Size x:Key="badShared" Width="1"/>
</ResourceDictionary>)",
                                             &diagnostics);
    EXPECT_EQ(xaml::test::displays(diagnostics),
              (Texts{"line 4: MergedDictionaries can only contain ResourceDictionary",
                     "line 7: Button in a resource dictionary needs an x:Key",
                     R"(line 1: unexpected text " stray " in resources)"}));
    // "x" is still merged despite its faulty sibling, and "badShared" counts as contained although
    // it cannot be built.
    EXPECT_TRUE(ResourceDictionary::contains(d, key("x")));
    EXPECT_TRUE(ResourceDictionary::contains(d, key("badShared")));
    // Parsing alone builds no value, so the dictionary has collected nothing yet.
    EXPECT_EQ(diagnostics_of(d), "");  // nothing was built
    const ApplicationResolver resolver;
    for (int i = 0; i < 5; ++i) {
        const auto bad = ResourceDictionary::find(d, key("bad"), resolver);
        // A value that fails to build is found but unset, not absent. This holds on each round,
        // even after the cache is cleared.
        EXPECT_TRUE(bad && bad->is_unset());
        ResourceDictionary::find(d, key("badShared"), resolver);
        // Clearing forces both entries to be built again on the next round, so each failure is
        // reproduced five times.
        ResourceDictionary::clear_cache(d);
    }
    EXPECT_EQ(diagnostics_of(d), "line 9: cannot create a Size value\nline 10: cannot create a Size value\n");
}

// b0 to b68 each take their Color from the next brush, and b69 is Red, so resolving b0 would need
// a chain 70 deep, past the limit of 64.
TEST_F(ApplyTest, ResourcesReferringToOthersTooDeeplyStopWithADiagnostic) {
    std::string text = "<ResourceDictionary %ns%>\n";
    for (int i = 0; i < 70; ++i)
        text += fmt::format("<SolidColorBrush x:Key=\"b{}\" Color=\"{}\"/>\n", i,
                            i == 69 ? std::string("Red") : fmt::format("{{StaticResource b{}}}", i + 1));
    text += "</ResourceDictionary>";
    // The chain dictionary becomes the application dictionary, which collects the diagnostics
    // checked below.
    tree::set_application_resources(parse_dictionary(text));
    // Past the limit, the lookup stops and b0 keeps the brush's default colour.
    EXPECT_EQ(solid_color(resources::find_resource("b0")), (Color{0, 255, 255, 255}));
    EXPECT_EQ(diagnostics_of(resources::application_resources()),
              "line 66: b64 refers to resources nested more than 64 deep\n");
    // Asked directly, b64 is only five references from b69's Red, well under the limit, so it
    // builds fully.
    EXPECT_EQ(solid_color(resources::find_resource("b64")), (Color{255, 255, 0, 0}));
}

// ---- dictionary files ----

class DictionaryFiles : public ApplyTest {
protected:
    // Writes a dictionary document into the fixture's temporary directory and returns its path. A
    // failed write records a test failure but still returns the path.
    std::string write(std::string_view name, std::string_view body, std::string_view attributes = "") {
        const std::string path = dir.file(name);
        EXPECT_TRUE(tests::write_file(path, document(body, attributes)));
        return path;
    }
    // Wraps body in a ResourceDictionary root with the test namespaces. attributes lands inside
    // the root tag, which is how the tests give a file its Source.
    static std::string document(std::string_view body, std::string_view attributes = "") {
        return xaml::test::with_namespaces("<ResourceDictionary %ns% " + std::string(attributes) + ">" +
                                           std::string(body) + "</ResourceDictionary>");
    }

    // Every file a test writes lives here, so tests in this fixture don't share files.
    tests::TempDir dir;
};

// One dictionary written four ways: plain, with a UTF-8 byte order mark, as UTF-16 with its mark
// and a trailing stray byte, and as UTF-16 with a declaration. Each must load and give back the
// same non-ASCII text.
TEST_F(DictionaryFiles, EncodingsLoadTheSame) {
    const std::string text = document("<s:String x:Key=\"w\">Grüße</s:String>");
    std::string utf16 = "\xFF\xFE";
    // Each wide unit is written low byte first after the FF FE mark, giving little-endian UTF-16.
    for (wchar_t unit : tlx::to_wide(text)) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    // The usual declaration of a UTF-16 file names the encoding of its bytes.
    std::string declared_utf16 = "\xFF\xFE";
    // The declaration is encoded with the rest of the file, so it names the encoding its own bytes
    // are in.
    for (wchar_t unit : tlx::to_wide("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" + text)) {
        declared_utf16 += static_cast<char>(unit & 0xFF);
        declared_utf16 += static_cast<char>(unit >> 8);
    }
    const std::pair<const char*, std::string> files[] = {{"plain.xaml", text},
                                                          {"bom.xaml", "\xEF\xBB\xBF" + text},
                                                          {"utf16.xaml", utf16 + "X"},
                                                          {"declared-utf16.xaml", declared_utf16}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(tests::write_file(path, bytes));
        auto loaded = resources::load_dictionary(path);
        ASSERT_TRUE(static_cast<bool>(loaded)) << loaded.error().message;
        // The loaded dictionary reports the exact path it was read from as its source.
        EXPECT_EQ((*loaded)->source(), path);
        EXPECT_EQ(shown(ResourceDictionary::find(*loaded, key("w"), ApplicationResolver())), "Grüße");
    }
}

// Every load error begins with the path. A file of another root type gets one exact message,
// broken markup gets the path with a parser message, and a missing file gets the path with the
// system's error.
TEST_F(DictionaryFiles, LoadErrorsNameTheFile) {
    const std::string style = dir.file("style.xaml");
    ASSERT_TRUE(tests::write_file(style, xaml::test::with_namespaces("<Style %ns%/>")));
    const std::string broken = dir.file("broken.xaml");
    ASSERT_TRUE(tests::write_file(broken, "<ResourceDictionary"));
    const std::string missing = dir.file("missing.xaml");

    auto error_of = [](std::string_view path) {
        auto loaded = resources::load_dictionary(path);
        return loaded ? std::string("loaded") : loaded.error().message;
    };
    EXPECT_EQ(error_of(style), style + " is a Style, not a ResourceDictionary");
    EXPECT_TRUE(error_of(broken).starts_with(broken + ": ")) << error_of(broken);
    EXPECT_TRUE(error_of(missing).starts_with(missing + ": ")) << error_of(missing);
    EXPECT_NE(error_of(missing).find("(os error"), std::string::npos) << error_of(missing);
    // Each failed load leaves the loading depth back at zero, so a failure cannot leave a later
    // load nested.
    EXPECT_EQ(resources::loading_depth(), 0u);
}

// A theme is a file of the user's; its dictionary paths and Sources must
// not make the program open a file on another machine.
TEST_F(DictionaryFiles, PathsNamingAnotherMachineAreNotRead) {
    for (const std::string_view path : {
             "\\\\server\\share\\d.xaml",
             "//server/share/d.xaml",
             "\\\\.\\C:\\..\\UNC\\host\\share\\d.xaml",
             "//./C:/../UNC/host/share/d.xaml",
             "\\\\?\\UNC\\host\\share\\d.xaml",
             "\\\\?\\C:\\d.xaml",
             "\\??\\UNC\\host\\share\\d.xaml",
             "\\x\\..\\??\\UNC\\host\\share\\d.xaml",
         }) {
        auto loaded = resources::load_dictionary(path);
        ASSERT_FALSE(loaded) << path;
        EXPECT_EQ(loaded.error().message, std::string(path) + " names another machine");
    }
    EXPECT_EQ(resources::loading_depth(), 0u);

    // A Source naming another machine, in any form, is not read.
    for (const std::string_view source : {
             "\\\\server\\share\\d.xaml",
             "\\\\.\\C:\\..\\UNC\\host\\share\\d.xaml",
             "file:///\\\\.\\C:\\..\\UNC\\host\\share\\d.xaml",
             "FILE://///./C:/../UNC/host/share/d.xaml",
             "pack://application:,,,/\\\\.\\C:\\..\\UNC\\host\\share\\d.xaml",
             "\\??\\UNC\\host\\share\\d.xaml",
         }) {
        std::vector<Diagnostic> diagnostics;
        const DictionaryPtr d = parse_dictionary(
            "<ResourceDictionary %ns% Source=\"" + std::string(source) + "\"/>", &diagnostics);
        EXPECT_TRUE(d->merged().empty()) << source;
        EXPECT_EQ(xaml::test::displays(diagnostics), Texts{}) << source;
    }

    // A local path is read by its resolved form.
    const std::string path = write("local.xaml", "<s:String x:Key=\"w\">w</s:String>");
    auto loaded = resources::load_dictionary(dir.file("sub\\..\\local.xaml"));
    ASSERT_TRUE(static_cast<bool>(loaded)) << loaded.error().message;
    EXPECT_EQ(shown(ResourceDictionary::find(*loaded, key("w"), ApplicationResolver())), "w");
}

// A file held in the executable is read before the disk is tried: such a file fails in the parser
// with no system error, while an absent one fails with a system error.
TEST_F(DictionaryFiles, EmbeddedFilesAreReadBeforeTheDisk) {
    const std::string folder = assets::ensure_installed();
    ASSERT_FALSE(folder.empty());
    // The icon lives only in the executable: reading it gets as far as the parser.
    const std::string embedded = paths::join(folder, "Resources\\tallowin.ico");
    auto loaded = resources::load_dictionary(embedded);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with(embedded + ": ")) << loaded.error().message;
    // No "(os error" text, so the disk was not what answered.
    EXPECT_EQ(loaded.error().message.find("(os error"), std::string::npos) << loaded.error().message;
    auto absent = resources::load_dictionary(paths::join(folder, "Resources\\absent.ico"));
    ASSERT_FALSE(absent);
    EXPECT_NE(absent.error().message.find("(os error"), std::string::npos) << absent.error().message;
}

// A theme may name any file as a dictionary: one far too large to be one
// is reported at the including node, and what the theme holds itself stays.
TEST_F(DictionaryFiles, AFileTooLargeToBeADictionaryIsReported) {
    const std::string huge = dir.file("huge.xaml");
    // 1 << 40 is 1,099,511,627,776 bytes. A file system that cannot hold a sparse file that large
    // skips the test instead of failing it.
    if (!tests::make_sparse_file(huge, std::uint64_t{1} << 40))
        GTEST_SKIP() << "this file system cannot hold a sparse file of a terabyte";
    const std::string path = write("Theme.xaml", "<s:String x:Key=\"a\">a</s:String>", "Source=\"huge.xaml\"");
    auto loaded = resources::load_dictionary(path);
    ASSERT_TRUE(static_cast<bool>(loaded)) << loaded.error().message;
    EXPECT_NE(diagnostics_of(*loaded).find("is larger than"), std::string::npos) << diagnostics_of(*loaded);
    EXPECT_EQ(shown(ResourceDictionary::find(*loaded, key("a"), ApplicationResolver())), "a");
}

// The file names itself as ".\SELF.xaml", relative and in other letter case, and is still
// recognised as itself.
TEST_F(DictionaryFiles, ADictionaryIncludingItselfIsReportedAtTheIncludingNode) {
    // Another spelling of the same file: a relative path, other letter case.
    const std::string path = write("Self.xaml", "<s:String x:Key=\"a\">a</s:String>", "Source=\".\\SELF.xaml\"");
    auto loaded = resources::load_dictionary(path);
    ASSERT_TRUE(static_cast<bool>(loaded)) << loaded.error().message;
    EXPECT_EQ(diagnostics_of(*loaded), path + ":1: " + dir.file("SELF.xaml") + " includes itself\n");
    EXPECT_EQ(shown(ResourceDictionary::find(*loaded, key("a"), ApplicationResolver())), "a");
    // Its own entries survive the refused include, and the depth counter returns to zero.
    EXPECT_EQ(resources::loading_depth(), 0u);
}

// Seventeen files d1 to d17, each taking the next as its Source. Loading from d2 gives sixteen
// nested files and loads fully, while loading from d1 gives seventeen, and d17 is refused.
TEST_F(DictionaryFiles, NestingStopsAtTheSeventeenthFile) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 17; ++i) paths.push_back(dir.file(fmt::format("d{}.xaml", i)));
    for (int i = 1; i <= 17; ++i) {
        const std::string body = fmt::format("<s:String x:Key=\"level{}\">{}</s:String>", i, i);
        // paths[i] is d{i+1}, so d{i} names the next file; d17 has no Source and ends the chain.
        write(fmt::format("d{}.xaml", i), body, i < 17 ? "Source=\"" + paths[i] + "\"" : "");
    }
    // Sixteen files, one inside the other, load completely.
    auto sixteen = resources::load_dictionary(paths[1]);
    ASSERT_TRUE(static_cast<bool>(sixteen));
    EXPECT_EQ(diagnostics_of(*sixteen), "");
    EXPECT_EQ(shown(ResourceDictionary::find(*sixteen, key("level17"), ApplicationResolver())), "17");

    auto seventeen = resources::load_dictionary(paths[0]);
    ASSERT_TRUE(static_cast<bool>(seventeen));
    EXPECT_EQ(diagnostics_of(*seventeen),
              paths[15] + ":1: " + paths[16] + ": dictionaries are nested more than 16 deep\n");
    EXPECT_EQ(shown(ResourceDictionary::find(*seventeen, key("level16"), ApplicationResolver())), "16");
    // Entries up to level16 are found; level17 is absent because d17 was never read.
    EXPECT_EQ(shown(ResourceDictionary::find(*seventeen, key("level17"), ApplicationResolver())), "none");
    EXPECT_EQ(resources::loading_depth(), 0u);
}

// A view's own resources may merge a file through a nested ResourceDictionary's Source. Fill's
// Green from the file becomes the Border's Background with no diagnostics.
TEST_F(DictionaryFiles, ViewResourcesMayMergeFiles) {
    const std::string path = write("colors.xaml", "<SolidColorBrush x:Key=\"Fill\" Color=\"Green\"/>");
    const ElementPtr e = ApplyTest::apply_view(parse_view(R"(<Border %ns% Background="{StaticResource Fill}">
  <Border.Resources>
    <ResourceDictionary>
      <ResourceDictionary.MergedDictionaries><ResourceDictionary Source=")" + path + R"("/></ResourceDictionary.MergedDictionaries>
    </ResourceDictionary>
  </Border.Resources>
</Border>)"));
    EXPECT_EQ(solid_color(Element::get_value(e, ids().border_background)), (Color{255, 0, 128, 0}));
    EXPECT_EQ(taken_diagnostics(), Texts{});
}


// ---- what a change of the merged dictionaries changes ----
// The values built from their markup alone stay built, those that read
// anything else are built again, the keys that may now differ are named,
// and a refresh of a view resolves those alone.

using ResourceChanges = StylingTest;

// Only "plain" and "look" are built from their own markup, since look's Setter holds a
// DynamicResource that is not resolved while building. The other four read a static or another key
// while building, so after the merge they are named as possibly different and are rebuilt.
TEST_F(ResourceChanges, ValuesBuiltFromTheirMarkupAloneOutliveAMergeAndTheOthersAreBuiltAgain) {
    // The registered static reads through a shared pointer, so assigning *colour later changes
    // what the static gives on its next call.
    auto colour = std::make_shared<Color>(Color{255, 10, 20, 30});
    statics::register_static("ResourceChangesTest.Colour", [colour] { return Value::color(*colour); });
    const DictionaryPtr theme = parse_dictionary(R"(<ResourceDictionary %ns%>
  <SolidColorBrush x:Key="plain" Color="Red"/>
  <Style x:Key="look" TargetType="Border"><Setter Property="Background" Value="{DynamicResource plain}"/></Style>
  <SolidColorBrush x:Key="system" Color="{x:Static ResourceChangesTest.Colour}"/>
  <SolidColorBrush x:Key="caption" Color="{x:Static SystemColors.ActiveCaptionColor}"/>
  <SolidColorBrush x:Key="referring" Color="{StaticResource text_colour}"/>
  <Style x:Key="carrying" TargetType="Border">
    <Style.Resources><SolidColorBrush x:Key="inner" Color="{StaticResource text_colour}"/></Style.Resources>
  </Style>
</ResourceDictionary>)");
    const DictionaryPtr language = dictionary_with("text_colour", Value::color({255, 0, 128, 0}));
    const DictionaryPtr app = resources::application_resources();
    // The language dictionary comes before the theme in the merged list.
    ResourceDictionary::replace_merged(app, {language, theme});
    const char* names[] = {"plain", "look", "system", "caption", "referring", "carrying"};
    std::vector<Value> first;
    for (const char* name : names) {
        const auto found = resources::find_resource(name);
        ASSERT_TRUE(found) << name;
        first.push_back(*found);
    }

    // The same dictionaries, another colour behind the static name and
    // another language colour.
    *colour = Color{255, 200, 0, 0};
    const DictionaryPtr other_language = dictionary_with("text_colour", Value::color({255, 0, 0, 200}));
    // The same theme object is merged again next to a new language dictionary, so only the
    // language keys and values that read something outside their markup may differ.
    const ResourceChange change = ResourceDictionary::replace_merged(app, {other_language, theme});
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        // names lists plain and look first, so i < 2 marks exactly the two values built from
        // markup alone.
        const bool kept = i < 2;
        EXPECT_EQ(change.may_differ(key(names[i])), !kept);
        const auto again = resources::find_resource(names[i]);
        ASSERT_TRUE(again);
        // Brushes and styles compare by identity: a kept value is the same record.
        EXPECT_EQ(Value::equals(first[i], *again), kept);
    }
    EXPECT_TRUE(change.may_differ(key("text_colour")));
    // The rebuilt "system" reads the changed static.
    EXPECT_EQ(solid_color(resources::find_resource("system")), (Color{255, 200, 0, 0}));
    EXPECT_EQ(solid_color(resources::find_resource("referring")), (Color{255, 0, 0, 200}));
    const auto carrying = resources::find_resource("carrying")->shared_style();
    ASSERT_TRUE(carrying && carrying->resources);
    // The style's nested resources were rebuilt too, and "inner" now reads the new language
    // colour.
    EXPECT_EQ(solid_color(ResourceDictionary::find(carrying->resources, key("inner"), ApplicationResolver())),
              (Color{255, 0, 0, 200}));
}

// A change of the merged list names every key of each dictionary that came or went, including keys
// of dictionaries those merge. Worked case: swapping b for c in {a, b} names y and z from b, and v
// and w from c with its merged one, but not x.
TEST_F(ResourceChanges, AMergeNamesTheKeysOfTheDictionariesThatCameOrWent) {
    const DictionaryPtr a = dictionary_with("x", Value::number(1));
    ResourceDictionary::insert(a, key("y"), Value::number(1));
    const DictionaryPtr b = dictionary_with("y", Value::number(2));
    ResourceDictionary::insert(b, key("z"), Value::number(2));
    // A file that merges another, as theme families do.
    const DictionaryPtr c = dictionary_with("w", Value::number(3));
    ResourceDictionary::add_merged(c, dictionary_with("v", Value::number(4)));
    struct Case {
        const char* what;
        std::vector<DictionaryPtr> before, after;
        // The letters of "vwxyz" whose keys must be named; the rest must not be.
        const char* differing;  // of "vwxyz"
    } cases[] = {
        {"the same", {a, b}, {a, b}, ""},
        {"one gone", {a, b}, {a}, "yz"},
        {"one come, with the one it merges", {a}, {a, c}, "vw"},
        {"the same in another order", {a, b}, {b, a}, "xyz"},
        {"one swapped for another", {a, b}, {a, c}, "vwyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DictionaryPtr app = ResourceDictionary::create();
        ResourceDictionary::replace_merged(app, c.before);
        const ResourceChange change = ResourceDictionary::replace_merged(app, c.after);
        // A change is empty exactly when it names no key.
        EXPECT_EQ(change.empty(), std::string(c.differing).empty());
        for (const char name : std::string("vwxyz"))
            EXPECT_EQ(change.may_differ(key(std::string(1, name))), std::string(c.differing).find(name) != std::string::npos)
                << name;
        // Static keys are never named by a change of merged dictionaries.
        EXPECT_FALSE(change.may_differ(ResourceKey::from_static("SystemColors.ControlBrushKey")));
        EXPECT_EQ(app->merged(), c.after);
    }
    // add_static_names names the static keys and no name keys, while everything() names every key.
    ResourceChange statics_changed;
    statics_changed.add_static_names();
    EXPECT_TRUE(statics_changed.may_differ(ResourceKey::from_static("SystemColors.ControlBrushKey")));
    EXPECT_FALSE(statics_changed.may_differ(key("x")));
    EXPECT_TRUE(ResourceChange::everything().may_differ(key("x")));
}

// A view of 60 references to one key and one reference to another, and a
// button styled by its type: a refresh for one key asks the dictionaries
// for that key alone, and restyles only for a changed type key.
TEST_F(ResourceChanges, ARefreshForSomeKeysResolvesThoseAlone) {
    std::string borders;
    for (int i = 0; i < 60; ++i) borders += R"(<Border Background="{DynamicResource many}"/>)";
    const ElementPtr root = view(R"(<StackPanel %ns%>)" + borders +
                                 R"(<TextBlock Text="{DynamicResource one}"/><Button/></StackPanel>)");
    const ElementList children = Element::children(root);
    // children[60] is the TextBlock and children[61] the Button, after the 60 Borders.
    const ElementPtr text = children[60];
    const ElementPtr button = children[61];
    const PropertyId text_property = types::find_member(type("TextBlock"), "Text")->property;
    // Builds a theme with the text "one", the brush "many", and a style keyed by the Button type
    // that sets Tag, so each call yields a distinct value for all three.
    const auto theme = [](const char* one, Color many, const char* button_tag) {
        const DictionaryPtr d = dictionary_with("one", Value::string(one));
        ResourceDictionary::insert(d, key("many"), Value::brush(Brush::solid(many)));
        auto style = std::make_shared<Style>();
        style->target_type = type("Button");
        style->setters.push_back(Setter{SetterValue(Value::string(button_tag)), nullptr, ids().framework_element_tag});
        ResourceDictionary::insert(d, ResourceKey::from_type(type("Button")), Value::style(std::move(style)));
        return d;
    };
    // Under the application dictionary (which holds nothing itself) and a
    // language dictionary, so that each lookup asks more than one.
    const DictionaryPtr app = resources::application_resources();
    const DictionaryPtr language = dictionary_with("unrelated", Value::string("-"));
    ResourceDictionary::replace_merged(app, {language, theme("first", {255, 1, 1, 1}, "styled first")});
    // An unfiltered refresh first brings the whole view to the first theme.
    Element::refresh_resource_references(root);
    EXPECT_EQ(Element::get_value(text, text_property).to_text(), "first");
    EXPECT_EQ(Element::get_value(button, ids().framework_element_tag).to_text(), "styled first");

    ResourceDictionary::replace_merged(app, {language, theme("second", {255, 2, 2, 2}, "styled second")});
    ResourceChange one;
    one.add(key("one"));
    // The counter is read before the refresh, so the difference counts only what the filtered
    // refresh asked.
    const std::uint64_t asked = resources::merged_dictionaries_asked();
    Element::refresh_resource_references(root, [&](const ResourceKey& k) { return one.may_differ(k); });
    // The one reference, by the application dictionary's two merged ones.
    EXPECT_LE(resources::merged_dictionaries_asked() - asked, 2u);
    EXPECT_EQ(Element::get_value(text, text_property).to_text(), "second");
    // The Button type key was not named, so the button is not restyled and keeps the first tag.
    EXPECT_EQ(Element::get_value(button, ids().framework_element_tag).to_text(), "styled first");
    // The Borders' key was not named, so they keep the first colour although the theme changed.
    EXPECT_EQ(solid_color(Element::get_value(children[0], ids().border_background)), (Color{255, 1, 1, 1}));

    ResourceChange rest;
    rest.add(key("many"));
    rest.add(ResourceKey::from_type(type("Button")));
    Element::refresh_resource_references(root, [&](const ResourceKey& k) { return rest.may_differ(k); });
    EXPECT_EQ(Element::get_value(button, ids().framework_element_tag).to_text(), "styled second");
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(solid_color(Element::get_value(children[i], ids().border_background)), (Color{255, 2, 2, 2})) << i;
}

// A refresh walks trees far deeper than one call per level would allow,
// with a filter of keys and without.
TEST_F(ResourceChanges, AHundredThousandLevelsAreRefreshed) {
    const PropertyId tag = ids().framework_element_tag;
    const ElementPtr leaf = Element::create(type("Border"));
    // The reference is stored in the local layer as a dynamic resource, so only a refresh gives it
    // a value.
    Element::set_value(leaf, tag, layer::local, StoredValue::dynamic_resource(key("DeepTag")));
    ElementPtr top = leaf;
    // Each new Border becomes the parent of the previous top, so the leaf ends up 99,999 levels
    // below top.
    for (int i = 1; i < 100'000; ++i) {
        ElementPtr next = Element::create(type("Border"));
        Element::add_child(next, top);
        top = std::move(next);
    }
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered);
        const char* text = filtered ? "filtered" : "every key";
        // Each round inserts a different text, so the second, filtered round must really resolve
        // the leaf again to pass.
        ResourceDictionary::insert(resources::application_resources(), key("DeepTag"), Value::string(text));
        if (filtered)
            Element::refresh_resource_references(top, [](const ResourceKey& k) { return k == key("DeepTag"); });
        else
            Element::refresh_resource_references(top);
        EXPECT_EQ(Element::get_value(leaf, tag).to_text(), text);
    }
    // Detaches the whole chain from top downward before top goes out of scope.
    Element::disconnect_subtree(top);
}

}  // namespace
