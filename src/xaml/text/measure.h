#pragma once
// Text measurement: the desired size of a TextBlock or AccessText for the
// layout pass, and the layout an element is drawn with.
//
// Building a DirectWrite layout is costly and is asked for on every layout
// pass and every frame, so each text element keeps a `TextLayoutCache` with
// the parameters of its last requests and what they gave. A request whose
// `TextParams` equal the stored ones is answered from the cache; every input
// that can change a result is part of the parameters, so nothing else
// invalidates it.

#include <optional>

#include "base/com_ptr.h"
#include "xaml/text/params.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

struct IDWriteTextLayout;

namespace text {

struct CachedSize {
    TextParams params;  // at an unbounded width, aligned Left
    xaml::Size natural;  // width with trailing white space, and height
};

struct CachedLayout {
    TextParams params;
    tlx::ComPtr<IDWriteTextLayout> layout;  // none after a failed build: built again on the next request
};

// Attachment of a text element; each entry is borrowed on its own.
struct TextLayoutCache {
    TextLayoutCache();
    ~TextLayoutCache();
    TextLayoutCache(const TextLayoutCache&) = delete;
    TextLayoutCache& operator=(const TextLayoutCache&) = delete;

    // For the desired size of text that neither wraps nor trims.
    xaml::BorrowCell<std::optional<CachedSize>> size_entry;
    // The layout at the width last asked for (`measure_text`).
    xaml::BorrowCell<std::optional<CachedLayout>> layout_entry;
    // The same layout aligned Left, for a single snapped line that drawing
    // places itself (`create_text_layout`).
    xaml::BorrowCell<std::optional<CachedLayout>> left_entry;
};

// The element's layout for that max width (a new reference); none when it
// cannot be built.
tlx::ComPtr<IDWriteTextLayout> measure_text(const xaml::ElementPtr& element, double width);

// The element's desired size, text padding included, for the available
// size (either side may be +infinity). The height is never limited by the
// available height; the width only when the text wraps or trims.
xaml::Size desired_size(const xaml::ElementPtr& element, double available_width, double available_height);

// The layout an element is drawn with and the origin of its top-left corner
// in the element's space. `snap` asks drawing to round the origin to whole
// device pixels (Display formatting or Aliased rendering); a single centred
// or right-aligned left-to-right line is then laid out aligned Left and
// placed by the origin instead.
struct ElementLayout {
    tlx::ComPtr<IDWriteTextLayout> layout;
    double x = 0;
    double y = 0;
    bool snap = false;
};
std::optional<ElementLayout> create_text_layout(const xaml::ElementPtr& element);

}  // namespace text
