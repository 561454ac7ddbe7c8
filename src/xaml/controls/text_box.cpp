// TextBox editing, the clipboard, the caret and the text view.

#include "xaml/controls/text_box.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/controls/click.h"
#include "xaml/controls/controls_internal.h"
#include "xaml/controls/keyboard.h"
#include "xaml/controls/scrolling.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/styling/templates.h"
#include "xaml/text/hit_test.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"
#include "xaml/window/text_selection.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

using Characters = std::vector<char32_t>;

std::shared_ptr<xaml::TextBoxState> state_of(const ElementPtr& text_box) {
    // The state is created on first use. Caret and anchor then start at 0 with no selection.
    return Element::attachment_or_default<xaml::TextBoxState>(text_box);
}

// Caret and anchor within a text of n characters: a caret beyond it goes to
// its end, an anchor beyond it is dropped.
void keep_within(xaml::TextBoxState& state, std::size_t n) {
    // For example, with n = 3, a caret at 5 moves to 3, and an anchor at 5 is dropped, leaving no
    // selection.
    state.caret = std::min(state.caret, n);
    if (state.selection_anchor && *state.selection_anchor > n) state.selection_anchor.reset();
}

// A half-open range of character positions, start included and end excluded.
struct Selection {
    std::size_t start = 0, end = 0;
    bool empty() const { return start == end; }
};

Selection selection_of(const xaml::TextBoxState& state) {
    // With anchor 7 and caret 2 the selection is {2, 7}. With no anchor, or the anchor on the
    // caret, it is the empty range at the caret.
    if (!state.selection_anchor || *state.selection_anchor == state.caret) return {state.caret, state.caret};
    return {std::min(*state.selection_anchor, state.caret), std::max(*state.selection_anchor, state.caret)};
}

std::string utf8_of(const char32_t* begin, const char32_t* end) {
    std::string out;
    for (const char32_t* c = begin; c != end; ++c) tlx::append_utf8(out, *c);
    return out;
}

// A property the TextBox's type declares under that name.
std::optional<xaml::PropertyId> named_property(const ElementPtr& element, std::string_view name) {
    const auto member = types::find_member(element->type_id(), name);
    // Only a property member counts. A member of that name that is not a property gives nothing.
    if (!member || !member->is_property()) return std::nullopt;
    return member->property;
}

bool read_only(const ElementPtr& text_box) {
    // A type without an IsReadOnly property is never read-only.
    const auto property = named_property(text_box, "IsReadOnly");
    return property && Element::get_value(text_box, *property).is_true();
}

// A text box without a limit of its own takes at most this many characters,
// the classic limit of a Windows edit control: text layouts do not show
// more (text::max_layout_units).
constexpr std::uint64_t default_max_length = 32767;

// The MaxLength limit; the default one for no limit (0, or no such
// property, or no number).
std::optional<std::uint64_t> max_length(const ElementPtr& text_box) {
    // A type without a MaxLength property gets the default limit.
    const auto property = named_property(text_box, "MaxLength");
    if (!property) return default_max_length;
    const Value value = Element::get_value(text_box, *property);
    std::uint64_t limit = 0;
    if (value.is(xaml::ValueKind::Int32)) {
        limit = static_cast<std::uint64_t>(std::max<std::int64_t>(*value.as_int(), 0));
    } else if (const auto d = value.as_double()) {
        // Doubles are truncated, so 3.7 gives 3. Values of 0.5 or below give 0 and thus the
        // default. Values at or beyond 2^64 saturate rather than overflow the cast.
        const double whole = std::trunc(*d);
        if (std::isnan(whole) || whole <= 0) limit = 0;
        else if (whole >= 18446744073709551616.0) limit = std::numeric_limits<std::uint64_t>::max();
        else limit = static_cast<std::uint64_t>(whole);
    } else {
        return default_max_length;
    }
    if (limit == 0) return default_max_length;
    return limit;
}

// How many characters MaxLength leaves for an insertion that replaces the
// selection in a text of n characters; none without a limit.
std::optional<std::uint64_t> room_for(const ElementPtr& text_box, std::size_t n, Selection selection) {
    const auto limit = max_length(text_box);
    if (!limit) return std::nullopt;
    // For example, with a limit of 12, n = 10 and a selection from 2 to 5, 7 characters are kept,
    // so 5 may be inserted. A text already at or over the limit leaves no room, and an edit then
    // only deletes.
    const std::uint64_t kept = n - (selection.end - selection.start);
    return *limit > kept ? *limit - kept : 0;
}

// Per-thread counts, handed out by `text_box_counters`. Pasting adds the UTF-16 units it consumed.
thread_local TextBoxCounters thread_counters;

// The text a paste inserts, from the clipboard's UTF-16 units: up to the
// first NUL, without line breaks (an unpaired surrogate becomes U+FFFD),
// and no more characters than the room; reading stops there.
std::string pasted_text(std::wstring_view units, std::optional<std::uint64_t> room) {
    std::string text;
    std::uint64_t characters = 0;
    std::size_t i = 0;
    // Room is checked before each unit is read. For example, with room 1 and units "a\r\nb",
    // reading stops after 'a' with one unit consumed.
    for (; i < units.size() && !(room && characters >= *room); ++i) {
        const char16_t unit = units[i];
        if (unit == 0) break;
        // A line break is consumed and counted among the units, but adds no character.
        if (unit == u'\r' || unit == u'\n') continue;
        char32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // A pair makes one character out of two units. For example, D800 with DC00 gives
            // U+10000.
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            c = U'\uFFFD';
        }
        tlx::append_utf8(text, c);
        ++characters;
    }
    // `i` counts the units consumed. A terminating NUL is not counted, because the loop breaks
    // before advancing past it.
    thread_counters.clipboard_units += i;
    return text;
}

HWND owner_window(const ElementPtr& text_box) {
    const auto window = host::host_window_of(text_box);
    // Without a host window the handle is null.
    return window ? (*window)->hwnd() : nullptr;
}

// Puts the selected characters on the clipboard, the TextBox's window as
// its owner; false (and logged) when the clipboard did not take them.
bool copy(const ElementPtr& text_box, const Characters& characters, Selection selection) {
    const std::string text = utf8_of(characters.data() + selection.start, characters.data() + selection.end);
    const winhelpers::ClipboardWrite written = winhelpers::write_clipboard_text(owner_window(text_box), text);
    // Only a successful write counts. The two failures are told apart only in the log message.
    if (written == winhelpers::ClipboardWrite::written) return true;
    logging::log(logging::warning, written == winhelpers::ClipboardWrite::not_opened
                                       ? "TextBox: Unable to open the clipboard to copy the selection"
                                       : "TextBox: The clipboard did not take the copied selection");
    return false;
}

// The thread's blink timer.
thread_local std::optional<dispatcher::TimerId> blink_timer_id;

// Null once the text element is gone.
ElementPtr text_element_of(const xaml::TextBoxState& state) { return state.text_element.lock(); }

// Ctrl with a letter is an editing shortcut; Ctrl and Alt together are
// AltGr, which types a character.
bool shortcut(const KeyInfo& key) { return key.ctrl && !key.alt; }

// Extends the selection from the caret with Shift, drops it without.
void extend(xaml::TextBoxState& state, bool shift) {
    // With Shift, an existing anchor is kept, so repeated Shift moves grow the same selection.
    if (!shift) state.selection_anchor.reset();
    else if (!state.selection_anchor) state.selection_anchor = state.caret;
}

}  // namespace

std::uint32_t caret_blink_interval(std::uint32_t system_blink_time) {
    // The system blink time is clamped to between 100 and 5000 ms. For example, 530 stays 530, and
    // INFINITE, which GetCaretBlinkTime gives when blinking is off, becomes 5000.
    return std::clamp<std::uint32_t>(system_blink_time, 100, 5000);
}

std::size_t TextBox::next_word_start(std::span<const char32_t> characters, std::size_t position) {
    const std::size_t n = characters.size();
    // At or past the end, the position is returned unchanged.
    if (position >= n) return position;
    // Skips the rest of the current word, then the white space after it. In "ab  cd", both
    // positions 0 and 2 lead to 4.
    std::size_t p = position;
    while (p < n && !xaml::lex::is_white_space(characters[p])) ++p;
    while (p < n && xaml::lex::is_white_space(characters[p])) ++p;
    return p;
}

bool TextBox::handle_key(const ElementPtr& text_box, const KeyInfo& key) {
    const Characters characters = host::characters_of(text_box);
    const std::size_t n = characters.size();
    const auto state = state_of(text_box);
    // The text may have changed since the caret was placed, so the caret is clamped before it is
    // used.
    keep_within(*state, n);
    const std::size_t c = state->caret;
    const Selection selection = selection_of(*state);
    switch (key.key) {
    case VK_BACK:
        // With an empty selection, the character or word before the caret becomes the selection.
        // The edit with empty text then deletes it, or deletes an existing selection instead.
        if (c > 0 && selection.empty()) state->selection_anchor = key.ctrl ? host::previous_word_start(characters, c) : c - 1;
        apply_text_edit(text_box, "");
        return true;
    case VK_DELETE:
        // Delete does the same forward, up to the next word start with Ctrl.
        if (c < n && selection.empty()) state->selection_anchor = key.ctrl ? next_word_start(characters, c) : c + 1;
        apply_text_edit(text_box, "");
        return true;
    case VK_HOME:
    case VK_END:
        // Home and End jump to 0 or n, and with Shift select up to there.
        extend(*state, key.shift);
        state->caret = key.key == VK_HOME ? 0 : n;
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const bool left = key.key == VK_LEFT;
        // Ctrl moves by words. A plain arrow collapses a selection to its left or right edge.
        // Otherwise the caret moves one character, staying within 0 and n.
        if (key.ctrl) {
            extend(*state, key.shift);
            state->caret = left ? host::previous_word_start(characters, c) : next_word_start(characters, c);
        } else if (!key.shift && !selection.empty()) {
            state->caret = left ? selection.start : selection.end;
            state->selection_anchor.reset();
        } else {
            extend(*state, key.shift);
            state->caret = left ? (c > 0 ? c - 1 : 0) : std::min(c + 1, n);
        }
        break;
    }
    case 'A':
        // Without the shortcut combination, letter keys are left unhandled, so they can type their
        // character.
        if (!shortcut(key)) return false;
        state->selection_anchor = 0;
        state->caret = n;
        break;
    case 'C':
        if (!shortcut(key)) return false;
        if (!selection.empty()) copy(text_box, characters, selection);
        return true;
    case 'X':
        if (!shortcut(key)) return false;
        // Cutting deletes the selection only when the copy succeeded, so a failed clipboard write
        // loses no text.
        if (!selection.empty() && copy(text_box, characters, selection)) apply_text_edit(text_box, "");
        return true;
    case 'V': {
        if (!shortcut(key)) return false;
        // A read-only box consumes the key without reading the clipboard.
        if (read_only(text_box)) return true;
        // Only as much of the clipboard is read as the box has room for.
        const auto room = room_for(text_box, n, selection);
        std::optional<std::string> text;
        // `text` stays empty unless the callback runs, and then nothing is edited.
        winhelpers::read_clipboard_units(owner_window(text_box),
                                         [&](std::wstring_view units) { text = pasted_text(units, room); });
        if (text) apply_text_edit(text_box, *text);
        return true;
    }
    default:
        return false;
    }
    // Only the navigation keys reach this point. The editing keys returned earlier, and their
    // edits update the caret themselves.
    update_caret(text_box);
    return true;
}

void apply_text_edit(const ElementPtr& text_box, std::string_view text) {
    // A read-only box ignores the edit completely, so no Text change and no event.
    if (read_only(text_box)) return;
    const Characters characters = host::characters_of(text_box);
    const std::size_t n = characters.size();
    const auto state = state_of(text_box);
    keep_within(*state, n);
    const Selection selection = selection_of(*state);

    const auto room = room_for(text_box, n, selection);
    Characters insertion;
    // The loop has no step of its own and relies on `decode_utf8` to advance `i`. It stops once
    // the room is filled.
    for (std::size_t i = 0; i < text.size() && !(room && insertion.size() >= *room);) {
        const char32_t ch = tlx::decode_utf8(text, i);
        // Line breaks are dropped from inserted text, as they are from pasted text.
        if (ch == U'\r' || ch == U'\n') continue;
        insertion.push_back(ch == tlx::invalid_code_point ? U'\uFFFD' : ch);
    }

    // The text is rebuilt as prefix, insertion and suffix, with the caret after the insertion. For
    // example, "hello" with 1 to 3 selected and "XY" inserted gives "hXYlo" with the caret at 3.
    std::string edited = utf8_of(characters.data(), characters.data() + selection.start);
    edited += utf8_of(insertion.data(), insertion.data() + insertion.size());
    edited += utf8_of(characters.data() + selection.end, characters.data() + n);
    state->caret = selection.start + insertion.size();
    state->selection_anchor.reset();

    // Text is written as a user change before TextChanged is raised, so handlers read the new
    // text.
    Element::set_current_value(text_box, ids().text_box_text, Value::string(edited));
    Element::raise_event(text_box, "TextChanged");
    TextBox::update_caret(text_box);
}

void TextBox::update_caret(const ElementPtr& text_box) {
    const auto state = state_of(text_box);
    // The caret is shown at once after any move or edit, even without a view.
    state->caret_visible = true;
    const ElementPtr view = state->view_host.lock();
    if (!view) return;
    keep_within(*state, host::characters_of(text_box).size());
    std::optional<double> x;
    // Without a text element there is no caret position, and no scrolling happens.
    if (const ElementPtr text = text_element_of(*state)) x = text::caret_x(text_box, text, state->caret);
    const ElementPtr content_host = Element::lookup_name(text_box, "PART_ContentHost");
    if (content_host && x) {
        const double width = ScrollViewer::viewport_size(content_host).width;
        const ElementPtr presenter = Element::find_descendant(content_host, &is_scroll_content_presenter);
        const double offset = presenter ? Element::attachment_or_default<layout::ScrollState>(presenter)->offset.x : 0;
        // The viewport is scrolled as little as keeps the caret inside it. For example, with width
        // 100, offset 0 and x 150, the offset becomes 51. Any clamping is left to the presenter's
        // arrange.
        if (*x < offset) set_scroll_offset(content_host, false, *x);
        else if (*x > offset + width - 1) set_scroll_offset(content_host, false, *x - width + 1);
    }
    layout::request_layout(view);
    // One repeating timer serves every TextBox on the thread. It starts on the first caret update
    // and stops in the tick once no focused TextBox remains.
    if (!blink_timer_id)
        blink_timer_id = dispatcher::set_timer(caret_blink_interval(GetCaretBlinkTime()), true, &caret_blink_tick);
}

void TextBox::caret_blink_tick() {
    bool any = false;
    // Each root's focused TextBox toggles its caret and is laid out again.
    tree::for_each_root([&](const ElementPtr& root) {
        const ElementPtr focused = focus::focused_element(root);
        if (!focused || !detail::is(focused, Kind::TextBox)) return;
        any = true;
        const auto state = state_of(focused);
        state->caret_visible = !state->caret_visible;
        if (const ElementPtr view = state->view_host.lock()) layout::request_layout(view);
    });
    // The timer is killed only on a tick that found no focused TextBox in any root.
    if (any || !blink_timer_id) return;
    dispatcher::kill_timer(*blink_timer_id);
    blink_timer_id.reset();
}

std::optional<std::uint64_t> TextBox::blink_timer() { return blink_timer_id; }

TextBoxCounters& text_box_counters() { return thread_counters; }

void TextBox::update_view(const ElementPtr& text_box) {
    const auto state = Element::attachment<xaml::TextBoxState>(text_box);
    const ElementPtr text = state ? text_element_of(*state) : nullptr;
    // Without an attached state or a live text element, there is nothing to update. The state is
    // not created here.
    if (!text) return;
    const Value content = Element::get_value(text_box, ids().text_box_text);
    // The Text is copied only when it differs, to avoid a needless local write on the text
    // element.
    if (!Value::equals(Element::get_value(text, ids().text_block_text), content))
        Element::set_value(text, ids().text_block_text, xaml::layer::local, content);
    // TextAlignment is copied only when the TextBox's type declares it.
    if (const auto alignment = named_property(text_box, "TextAlignment"))
        Element::set_value(text, ids().text_block_text_alignment, xaml::layer::local,
                           Element::get_value(text_box, *alignment));
    keep_within(*state, host::characters_of(text_box).size());
    if (const ElementPtr view = state->view_host.lock()) layout::request_layout(view);
}

void text_box_focus_changed(const ElementPtr& text_box) {
    const auto state = state_of(text_box);
    if (Element::get_value(text_box, ids().ui_element_is_keyboard_focused).is_true()) {
        // Gaining focus while focus cues are shown selects the whole text, with the caret at its
        // end.
        if (Element::shows_focus_cues(text_box)) {
            state->selection_anchor = 0;
            state->caret = host::characters_of(text_box).size();
        }
        TextBox::update_caret(text_box);
    } else if (const ElementPtr view = state->view_host.lock()) {
        layout::request_layout(view);
    }
}

std::optional<text::TextBoxCaret> read_text_box(const ElementPtr& text_box) {
    const auto state = Element::attachment<xaml::TextBoxState>(text_box);
    // A TextBox whose state was never created reports no caret. The state is not created here.
    if (!state) return std::nullopt;
    keep_within(*state, host::characters_of(text_box).size());
    return text::TextBoxCaret{text_element_of(*state), state->selection_anchor, state->caret, state->caret_visible};
}

}  // namespace controls
