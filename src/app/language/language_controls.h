#pragma once
// Registers the input-language indicator's, its menu item's and the
// Japanese IME indicator's factories (start-up).

namespace language_controls {
void register_all();
}
