#pragma once
// What the text sources share: the calling thread's DirectWrite objects and
// counters.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/rendering.h"

struct IDWriteFactory;
struct IDWriteRenderingParams;

namespace text::detail {

using GaspKey = std::tuple<std::string, std::uint16_t, std::uint8_t>;  // family as written, weight, style

struct ThreadText {
    tlx::ComPtr<IDWriteFactory> factory;
    // Made together, all or none.
    std::array<tlx::ComPtr<IDWriteRenderingParams>, rendering_params_count> params;
    bool params_made = false;
    std::map<GaspKey, std::vector<GaspRange>> gasp;
    Counters counters;
};

ThreadText& state();

}  // namespace text::detail
