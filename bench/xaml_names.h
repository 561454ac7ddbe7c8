#pragma once
// Type and property lookups by name for the engine's benchmarks; a name the
// registry does not know ends the benchmark.

#include "xaml/types/types.h"

namespace bench {

inline xaml::TypeId type(const char* name) { return *types::find_type(name); }

inline xaml::PropertyId prop(const char* owner, const char* name) {
    return types::find_member(type(owner), name)->property;
}

}  // namespace bench
