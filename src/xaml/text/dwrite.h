#pragma once
// DirectWrite for the text elements: the UI thread's factory and the text
// layouts built from `TextParams`.
//
// The factory, the rendering-parameter sets and the gasp cache (rendering.h)
// belong to the calling thread. They are made on first use and released by
// `release_thread_objects`, which the thread's graphics owner calls when it
// shuts down (the text area installs it as a shutdown listener), and in any
// case when the thread ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/com_ptr.h"
#include "xaml/text/params.h"

struct IDWriteFactory;
struct IDWriteTextLayout;

namespace text {

// The thread's shared DirectWrite factory, made first when there is none;
// failing to make it is fatal ("DirectWrite factory"). DirectWrite is
// reached by name from the system folder.
IDWriteFactory* dwrite_factory();

// Releases the thread's factory and rendering-parameter sets (the gasp
// cache is plain data and stays). Layouts that elements keep stay valid.
void release_thread_objects();

// The first family of a family list: the text before the first comma,
// trimmed of white space and then of double quotes at both ends. Later
// families of a list are never used as fallbacks.
std::string first_family_name(std::string_view family);

// One layout holds at most this many UTF-16 units of text: the rest of a
// longer text is not shown (a surrogate pair is never split). Wine's
// DirectWrite faults on layouts of more than 65,536 units; half of that
// leaves room for scripts that make more glyphs than units, and is more
// than a bar ever shows.
inline constexpr std::uint32_t max_layout_units = 32767;

// A DirectWrite layout of the runs with the params' font and paragraph
// settings; none when a DirectWrite call fails. A finite max width bounds
// the box; an infinite one becomes 1,000,000 (so does the max height). Text
// beyond `max_layout_units` is left out; the thread's first such text is
// logged.
tlx::ComPtr<IDWriteTextLayout> build_text_layout(const TextParams& params);

// How much DirectWrite work the calling thread did; tests and benchmarks
// read and reset them.
struct Counters {
    std::uint64_t layouts = 0;         // layouts built by build_text_layout
    std::uint64_t trimming_signs = 0;  // ellipsis signs made for trimmed layouts
    std::uint64_t cut_texts = 0;       // layouts whose text was longer than they hold
};
Counters& counters();

}  // namespace text
