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
//
// A right-to-left element draws its layout mirrored about its own width
// (see `place_text`), so that the layout's right edge lies at `x` and its
// x's run leftwards from there: `element_x` and `layout_x` turn an x of
// one space into the other as drawing places it, for carets, selections
// and clicks to land on the glyphs drawn there.
struct ElementLayout {
    tlx::ComPtr<IDWriteTextLayout> layout;
    double x = 0;
    double y = 0;
    bool snap = false;
    bool mirrored = false;
    double mirror_x = 0;  // when mirrored: the element's x of the layout's x 0

    double element_x(double layout_x) const { return mirrored ? mirror_x - layout_x : x + layout_x; }
    double layout_x(double element_x) const { return mirrored ? mirror_x - element_x : element_x - x; }
    // The element's left x of a span of the layout that far from its left, that wide.
    double element_left(double layout_left, double width) const {
        return mirrored ? mirror_x - layout_left - width : x + layout_left;
    }
};
std::optional<ElementLayout> create_text_layout(const xaml::ElementPtr& element);

// Where a mirrored layout placed at x in an element w wide starts: its box
// ends its maximum width from x, or at the element's right (w) without a
// finite maximum width below 1e6.
double mirror_x(double x, double w, double layout_max_width);

}  // namespace text
