#pragma once
// A plain-text picture of an element subtree's layout, for comparing
// layouts as text: one line per element with its type, name, layout bounds
// and desired size, marks for clipped and disabled elements, and extra
// lines showing how a Visibility binding and a TextBlock's text resolved.
//
//   Border#Bar bounds=(0.0,0.0 100.0x30.5) desired=100.0x30.5
//     TextBlock bounds=(0.0,0.0 40.0x16.0) desired=40.0x16.0 clipped
//       text="Start" dc=Null local=value String
//
// Lines end with a line feed; each depth indents by two blanks.

#include <cstddef>
#include <string>

#include "xaml/tree/tree.h"

namespace layout {

// Appends the lines of the element and then, depth first, of its
// descendants, the element indented for `depth`.
void dump_tree(const xaml::ElementPtr& element, std::size_t depth, std::string& out);

// A number as the dump writes it: fixed point with one decimal, rounded
// from the exact binary value with exact halves going to the even digit
// (0.25 is "0.2", 0.75 is "0.8"); anything that rounds to zero, a negative
// zero included, is "0.0".
void append_dump_number(std::string& out, double v);

}  // namespace layout
