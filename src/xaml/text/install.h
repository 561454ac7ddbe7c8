#pragma once
// Plugs text into the engine: the desired size of TextBlocks and
// AccessTexts into layout. Called once at start-up, before anything is laid
// out; the rules other areas installed stay.

namespace text {

void install();

}  // namespace text
