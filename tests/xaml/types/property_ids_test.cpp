/*
 * Tests the PropertyIds table. Each field listed by TALLOWIX_WELL_KNOWN_PROPERTIES must equal the
 * id the type registry resolves from that type and name, and must be declared on that type.
 * Concurrent first calls to PropertyIds::get must return one table. resolve_property_pairs must
 * map (type, name) pairs in input order, accepting inherited properties, and must raise a fatal
 * error for any type or property the schema lacks.
 */
#include "xaml/types/property_ids.h"

#include <array>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/fatal_trap.h"
#include "xaml/types/types.h"

namespace {

using xaml::PropertyIds;
using xaml::PropertyPair;

TEST(PropertyIds, EveryFieldIsThePropertyDeclaredOnItsOwnType) {
    const PropertyIds& ids = PropertyIds::get();
    std::set<xaml::PropertyId> distinct;
    std::size_t count = 0;
    // Counts and collects every field, so the totals after the macro prove the list has 220
    // entries and no two share an id.
    const auto check = [&](xaml::PropertyId id, std::string_view type_name, std::string_view name) {
        ++count;
        distinct.insert(id);
        const auto type = types::find_type(type_name);
        ASSERT_TRUE(type) << type_name;
        const auto member = types::find_member(*type, name);
        ASSERT_TRUE(member && member->is_property()) << type_name << "." << name;
        EXPECT_EQ(id, member->property) << type_name << "." << name;
        // Declared there, not inherited and not an alias of another owner's.
        EXPECT_EQ(types::property_owner(id), *type) << type_name << "." << name;
        EXPECT_EQ(types::property_name(id), name) << type_name << "." << name;
    };
// The macro expands CHECK_FIELD once per well-known property, passing its field, owner type name
// and property name.
#define CHECK_FIELD(field, type, property) check(ids.field, type, property);
    TALLOWIX_WELL_KNOWN_PROPERTIES(CHECK_FIELD)
#undef CHECK_FIELD
    EXPECT_EQ(count, 220u);
    EXPECT_EQ(distinct.size(), 220u);
}

// Both threads may reach the first initialisation at once; equal addresses, also matching a later
// call, show that a single table is shared.
TEST(PropertyIds, ThreadsAskingAtOnceShareOneTable) {
    std::array<const PropertyIds*, 2> seen{};
    std::thread first([&] { seen[0] = &PropertyIds::get(); });
    std::thread second([&] { seen[1] = &PropertyIds::get(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &PropertyIds::get());
}

TEST(PropertyIds, PairsTheSchemaLacksAreFatal) {
    struct Case {
        std::vector<PropertyPair> pairs;
        std::string_view message;
    } cases[] = {
        {{{"Control", "Template"}, {"NoSuchControl", "Template"}}, "type NoSuchControl"},
        {{{"Button", "NoSuchProperty"}}, "property Button.NoSuchProperty"},
        // An event is no property.
        {{{"UIElement", "MouseDown"}}, "property UIElement.MouseDown"},
        // Names are compared exactly.
        {{{"control", "Template"}}, "type control"},
        {{{"Control", "template"}}, "property Control.template"},
    };
    for (const Case& c : cases) EXPECT_FATAL_ERROR(xaml::resolve_property_pairs(c.pairs), std::string(c.message));
}

// Button.Width resolves to the id declared on FrameworkElement, so an inherited member gives its
// declaring type's id. Results keep the order of the input pairs.
TEST(PropertyIds, ResolvesPairsInOrderWithInheritedMembers) {
    const std::vector<PropertyPair> pairs{{"Border", "Background"}, {"Button", "Width"}, {"Control", "Template"}};
    const auto ids = xaml::resolve_property_pairs(pairs);
    const PropertyIds& table = PropertyIds::get();
    EXPECT_EQ(ids, (std::vector<xaml::PropertyId>{table.border_background, table.framework_element_width,
                                                  table.control_template}));
}

}  // namespace
