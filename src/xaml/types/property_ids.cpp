/*
 * Expands the well-known property table into owner and property names and, in the same row order,
 * into pointers to the PropertyIds fields. It then resolves the names through the type registry,
 * so init can write result i into field i; get fills one table per process.
 */
#include "xaml/types/property_ids.h"

#include <array>

#include <fmt/format.h>

#include "base/fatal.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

#define TALLOWIX_PROPERTY_PAIR(field, type, property) PropertyPair{type, property},
constexpr std::array well_known_pairs{TALLOWIX_WELL_KNOWN_PROPERTIES(TALLOWIX_PROPERTY_PAIR)};
#undef TALLOWIX_PROPERTY_PAIR

#define TALLOWIX_PROPERTY_FIELD(field, type, property) &PropertyIds::field,
constexpr std::array well_known_fields{TALLOWIX_WELL_KNOWN_PROPERTIES(TALLOWIX_PROPERTY_FIELD)};
#undef TALLOWIX_PROPERTY_FIELD

// Adding or removing a row of the table needs this count changed, or the build fails.
static_assert(well_known_pairs.size() == 220);
static_assert(well_known_fields.size() == well_known_pairs.size());

}  // namespace

std::vector<PropertyId> resolve_property_pairs(std::span<const PropertyPair> pairs) {
    std::vector<PropertyId> ids;
    ids.reserve(pairs.size());
    for (const PropertyPair& pair : pairs) {
        const auto type = types::find_type(pair.type);
        if (!type) fatal::fatal_error(fmt::format("type {}", pair.type));
        const auto member = types::find_member(*type, pair.property);
        if (!member || !member->is_property())
            fatal::fatal_error(fmt::format("property {}.{}", pair.type, pair.property));
        ids.push_back(member->property);
    }
    return ids;
}

void PropertyIds::init() {
    const std::vector<PropertyId> ids = resolve_property_pairs(well_known_pairs);
    // Relies on resolve_property_pairs returning one id per pair, in pair order.
    for (std::size_t i = 0; i < ids.size(); ++i) this->*well_known_fields[i] = ids[i];
}

const PropertyIds& PropertyIds::get() {
    static const PropertyIds table = [] {
        PropertyIds made;
        made.init();
        return made;
    }();
    return table;
}

}  // namespace xaml
