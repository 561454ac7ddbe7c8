#pragma once
// Plugs text into the engine: the desired size of TextBlocks and
// AccessTexts into layout; the drawing of text elements, TextBox selections
// and carets and TickBars into rendering; and the release of the thread's
// DirectWrite objects into the shutdown of the thread's graphics owner.
// Called once at start-up, before anything is laid out or drawn; what other
// areas installed stays, and calling it again changes nothing.

namespace text {

void install();

}  // namespace text
