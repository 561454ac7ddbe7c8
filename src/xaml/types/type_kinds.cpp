// Bit sets of the named types a type is or derives from.

#include "xaml/types/type_kinds.h"

#include <algorithm>

#include "base/fatal.h"
#include "xaml/types/types.h"

namespace types {

namespace {

// Marks an entry of the per-type cache as worked out.
constexpr std::uint32_t known_bit = 1u << 31;

}  // namespace

TypeKinds::TypeKinds(std::span<const std::string_view> names) : names_(names) {
    if (names.size() >= 31) fatal::fatal_error("too many kinds in a type table");
}

std::uint32_t TypeKinds::of(xaml::TypeId type) const {
    std::vector<std::uint32_t>& cache = caches_.get_or_leaked();
    if (type >= cache.size()) cache.resize(std::max<std::size_t>(type_count(), type + 1));
    std::uint32_t& entry = cache[type];
    if (!(entry & known_bit)) {
        std::uint32_t kinds = known_bit;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            const auto base = find_type(names_[i]);
            if (base && is_subtype(type, *base)) kinds |= 1u << i;
        }
        entry = kinds;
    }
    return entry & ~known_bit;
}

}  // namespace types
