/*
 * Runs the type registrations of the input-language indicator, its menu item and the Japanese IME
 * indicator, in that order.
 */
#include "app/language/language_controls.h"

#include "app/language/input_language.h"
#include "app/language/japanese_ime.h"

namespace language_controls {

void register_all() {
    input_language::register_type();
    input_language::register_item_type();
    japanese_ime::register_type();
}

}  // namespace language_controls
