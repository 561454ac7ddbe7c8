#pragma once
// Which of a fixed list of named types a type is or derives from, as a bit
// set: bit n stands for the n-th name. Tables of rules keyed by type test
// these bits instead of walking the base chain at every use. A name the
// registry does not know never matches. The bits of a type are worked out
// once per thread, on first use.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/per_thread.h"
#include "xaml/types/schema.h"

namespace types {

class TypeKinds {
public:
    // At most 31 names; the table keeps the span, so it must outlive it.
    explicit TypeKinds(std::span<const std::string_view> names);
    TypeKinds(const TypeKinds&) = delete;
    TypeKinds& operator=(const TypeKinds&) = delete;

    std::uint32_t of(xaml::TypeId type) const;

    static bool has(std::uint32_t kinds, unsigned index) { return (kinds >> index) & 1u; }

private:
    std::span<const std::string_view> names_;
    mutable tlx::PerThread<std::vector<std::uint32_t>> caches_;
};

}  // namespace types
