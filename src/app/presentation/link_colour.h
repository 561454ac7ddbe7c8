#pragma once
// The colour of the links the program's dialogs show, from the system's
// colours: the hot-track colour, which Windows draws its links in, unless
// it hardly stands out from the dialog's face (Wine's light scheme makes it
// light grey on near-white); then the highlight colour, which Wine's own
// links use; and when neither reads, the dialog's text colour.

#include <string_view>

#include "xaml/types/graphics.h"

namespace link_colour {

// The key of the application resource that holds the links' brush.
inline constexpr std::string_view resource_key = "HyperlinkBrush";

// Text this far from its background in contrast ratio reads as a link.
inline constexpr double readable_contrast = 3.0;

// The contrast ratio of two opaque colours (1 to 21), from their relative
// luminances in sRGB.
double contrast_ratio(xaml::Color a, xaml::Color b);

// The first of hot track and highlight whose contrast with the face reaches
// `readable_contrast`, else the text colour.
xaml::Color pick(xaml::Color hot_track, xaml::Color highlight, xaml::Color text, xaml::Color face);

}  // namespace link_colour
