// The host windows' window procedure and its helpers.

#include "xaml/window/window_proc.h"

#include <windows.h>
#include <d2d1_1.h>

#include <array>
#include <string>
#include <utility>

#include "base/text.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/enums.h"
#include "xaml/types/types.h"
#include "xaml/window/hooks.h"
#include "xaml/window/mouse_input.h"
#include "xaml/window/window_internal.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;

namespace {

constexpr std::uint8_t cursor_values = 12;  // Cursor enum members, None included

// Client coordinates of a mouse message in logical units.
xaml::Point logical_point(const HostWindowPtr& window, LPARAM lparam) {
    const double scale = window->state()->scale;
    return {static_cast<short>(LOWORD(lparam)) / scale, static_cast<short>(HIWORD(lparam)) / scale};
}

struct ButtonMessage {
    std::uint8_t button;
    bool down;
    std::uint32_t clicks;
};

// WM_LBUTTONDOWN (0x201) to WM_MBUTTONDBLCLK (0x209).
constexpr std::array<ButtonMessage, 9> button_messages{{
    {0, true, 1}, {0, false, 1}, {0, true, 2},  // left
    {2, true, 1}, {2, false, 1}, {2, true, 2},  // right
    {1, true, 1}, {1, false, 1}, {1, true, 2},  // middle
}};

void text_input(const HostWindowPtr& window, const std::wstring& units) {
    const auto input = hooks().handle_text_input;
    if (input) input(window->root(), tlx::to_utf8(units));
}

// One UTF-16 unit of WM_CHAR.
void on_char(const HostWindowPtr& window, std::uint16_t unit) {
    std::optional<std::uint16_t> high;
    {
        auto s = window->state_mut();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            s->pending_high_surrogate = unit;
            return;
        }
        high = std::exchange(s->pending_high_surrogate, std::nullopt);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high && decode_utf16({*high, unit}))
            text_input(window, std::wstring{static_cast<wchar_t>(*high), static_cast<wchar_t>(unit)});
        return;
    }
    if (unit < 0x20 || unit == 0x7F) return;
    text_input(window, std::wstring(1, static_cast<wchar_t>(unit)));
}

std::optional<LRESULT> on_key(const HostWindowPtr& window, WPARAM key, bool down, bool alt, bool sys_down) {
    const auto input = hooks().handle_key_input;
    const bool handled = input && input(window->root(), static_cast<std::uint32_t>(key), down, alt);
    if (sys_down) window->state_mut()->swallow_sys_char = handled;
    if (handled) return 0;
    return std::nullopt;
}

void on_dpi_changed(const HostWindowPtr& window, WPARAM wparam, LPARAM lparam) {
    const double scale = scale_for_dpi(LOWORD(wparam));
    bool layered = false;
    {
        auto s = window->state_mut();
        s->scale = scale;
        layered = s->layered;
    }
    Element::attachment_or_default<xaml::RootHostInfo>(window->root())->scale = scale;
    Element::visit_subtree(window->root(), Element::invalidate_measure);
    // The suggested rectangle: another program may send or post the message
    // with any pointer.
    RECT r{};
    if (lparam && !layered && winhelpers::read_untrusted(reinterpret_cast<const void*>(lparam), &r, sizeof r))
        dpi_resize(window->hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    HostWindow::request_pass(window);
}

void on_close(const HostWindowPtr& window) {
    if (window->state()->layered) return;
    const auto closing = window->closing();
    if (closing && !(*closing)()) return;
    HostWindow::destroy(window);
}

void on_mouse_move(const HostWindowPtr& window, LPARAM lparam) {
    bool track = false;
    {
        auto s = window->state_mut();
        track = !std::exchange(s->tracking_leave, true);
    }
    if (track) {
        TRACKMOUSEEVENT request{sizeof(request), TME_LEAVE, window->hwnd(), 0};
        TrackMouseEvent(&request);
    }
    const xaml::Point at = logical_point(window, lparam);
    handle_mouse_move(window, at.x, at.y);
}

void on_mouse_leave(const HostWindowPtr& window) {
    bool captured = false;
    {
        auto s = window->state_mut();
        s->tracking_leave = false;
        captured = s->capture.has_value();
    }
    if (const auto tooltip = hooks().tooltip_mouse_move) tooltip(nullptr);
    if (!captured) update_hover(window, nullptr);
}

void on_wheel(const HostWindowPtr& window, WPARAM wparam, LPARAM lparam) {
    POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    ScreenToClient(window->hwnd(), &p);
    const double scale = window->state()->scale;
    handle_mouse_wheel(window, p.x / scale, p.y / scale, static_cast<std::int16_t>(HIWORD(wparam)));
}

// A window that a pass laid out while hidden is drawn before it shows.
void on_pos_changing(const HostWindowPtr& window, const WINDOWPOS* pos) {
    if (!pos || !(pos->flags & SWP_SHOWWINDOW) || IsWindowVisible(window->hwnd())) return;
    if (window->state()->stale) detail::draw_and_present(window);
}

// The built-in handling; none sends the message to DefWindowProcW.
std::optional<LRESULT> handle(const HostWindowPtr& window, UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND hwnd = window->hwnd();
    switch (message) {
        case WM_DESTROY: {
            {
                auto s = window->state_mut();
                s->destroyed = true;
                s->target = nullptr;
            }
            detail::forget_window(hwnd, window.get());
            return std::nullopt;
        }
        case WM_MOVE:
            // The picture is the same wherever the window is: only the
            // pop-ups that follow one of its elements go along.
            if (const auto place = hooks().place_following_popups) place(window);
            return std::nullopt;
        case WM_SIZE:
            // A new client size is laid out and drawn anew; the size of the
            // last pass again (showing a window reports it) needs nothing.
            if (LOWORD(lparam) != window->state()->client_width || HIWORD(lparam) != window->state()->client_height)
                HostWindow::request_pass(window);
            return std::nullopt;
        case WM_KILLFOCUS:
            window->state_mut()->pending_high_surrogate.reset();
            return std::nullopt;
        case WM_PAINT: {
            if (window->state()->layered) return std::nullopt;
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            // Nothing changed since the last frame: it is shown again. Else
            // the window is drawn whole: what it must paint may lie anywhere.
            if (!detail::present_last_frame(window)) {
                window->state_mut()->redraw_whole = true;
                HostWindow::update(window);
            }
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_CLOSE:
            if (window->state()->destroying) return std::nullopt;
            on_close(window);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_CANCELMODE:
            cancel_mouse_state(window);
            return std::nullopt;
        case WM_SETCURSOR: {
            if (LOWORD(lparam) != HTCLIENT) return std::nullopt;
            const auto cursor = cursor_at(window);
            if (!cursor) return std::nullopt;
            SetCursor(system_cursor(*cursor));
            return TRUE;
        }
        case WM_GETOBJECT: {
            const auto answer = hooks().client_object;
            if (static_cast<LONG>(lparam) != OBJID_CLIENT || !answer) return std::nullopt;
            if (const auto result = answer(hwnd, wparam)) return *result;
            return std::nullopt;
        }
        case WM_KEYDOWN:
            return on_key(window, wparam, true, false, false);
        case WM_KEYUP:
            return on_key(window, wparam, false, false, false);
        case WM_SYSKEYDOWN:
            return on_key(window, wparam, true, (lparam >> 29) & 1, true);
        case WM_SYSKEYUP:
            return on_key(window, wparam, false, (lparam >> 29) & 1, false);
        case WM_SYSCHAR: {
            auto s = window->state_mut();
            if (!std::exchange(s->swallow_sys_char, false)) return std::nullopt;
            return 0;
        }
        case WM_CHAR:
            on_char(window, static_cast<std::uint16_t>(wparam));
            return 0;
        case WM_MOUSEMOVE:
            on_mouse_move(window, lparam);
            return 0;
        case WM_MOUSEWHEEL:
            on_wheel(window, wparam, lparam);
            return 0;
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lparam) != hwnd) cancel_mouse_state(window);
            return std::nullopt;
        case WM_MOUSELEAVE:
            on_mouse_leave(window);
            return 0;
        case WM_DPICHANGED:
            on_dpi_changed(window, wparam, lparam);
            return 0;
        case WM_WINDOWPOSCHANGING:
            on_pos_changing(window, reinterpret_cast<const WINDOWPOS*>(lparam));
            return std::nullopt;
        case WM_WINDOWPOSCHANGED:
            // A hidden window is left by the pointer, whether or not the
            // system says so: its elements (a drop-down's items, shown
            // again later) are no longer under it.
            if (const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam); pos && (pos->flags & SWP_HIDEWINDOW)) {
                window->state_mut()->tracking_leave = false;
                if (!window->state()->capture) update_hover(window, nullptr);
            }
            return std::nullopt;
        case deferred_pass_message:
            // A pass run directly since the request was posted did its work.
            if (!window->state()->layout_pending) return 0;
            // Messages posted before the pass came (a burst of events, a
            // worker's answers) go first, so that one frame shows them all:
            // the pass goes behind those waiting, once (wparam 1 then).
            if (wparam == 0 && (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) != 0 &&
                PostMessageW(window->hwnd(), deferred_pass_message, 1, 0))
                return 0;
            HostWindow::update(window);
            return 0;
        default:
            break;
    }
    if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) {
        const ButtonMessage& b = button_messages[message - WM_LBUTTONDOWN];
        const xaml::Point at = logical_point(window, lparam);
        handle_mouse_button(window, b.button, b.down, at.x, at.y, b.clicks);
        return 0;
    }
    return std::nullopt;
}

std::intptr_t dispatch_message(HWND hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    const auto found = host_window_by_hwnd(hwnd);
    if (!found) return DefWindowProcW(hwnd, message, wparam, lparam);
    const HostWindowPtr window = *found;
    const std::vector<MessageHook> hooks = window->state()->hooks;
    for (const MessageHook& hook : hooks)
        if (const auto result = (*hook.callback)(window, message, wparam, lparam)) return *result;
    if (const auto result = handle(window, message, wparam, lparam)) return *result;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::intptr_t __stdcall window_proc(HWND hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        // Also sent while CreateWindowExW takes down a window it failed to
        // make: its caller reads that failure's error afterwards.
        const winhelpers::LastErrorKept kept;
        // Any program can send or post these: neither hooks nor the window
        // hear of them unless the window is really being destroyed.
        if (!winhelpers::destruction_under_way(hwnd)) return 0;
        return dispatch_message(hwnd, message, wparam, lparam);
    }
    return dispatch_message(hwnd, message, wparam, lparam);
}

std::optional<std::uint8_t> cursor_at(const HostWindowPtr& window) {
    const std::vector<xaml::ElementWeak> hovered = window->state()->hovered;
    for (const xaml::ElementWeak& weak : hovered) {
        const ElementPtr element = weak.lock();
        if (!element) continue;
        const auto member = types::find_member(element->type_id(), "Cursor");
        if (!member || !member->is_property()) continue;
        const auto value = Element::get_value(element, member->property).enum_member(xaml::EnumType::Cursor);
        if (value && *value < cursor_values) return *value;
    }
    return std::nullopt;
}

HCURSOR system_cursor(std::uint8_t cursor) {
    static const std::array<LPCWSTR, 11> names{IDC_ARROW, IDC_HAND, IDC_IBEAM,   IDC_SIZENS, IDC_SIZEWE,     IDC_SIZEALL,
                                               IDC_WAIT,  IDC_NO,   IDC_CROSS,   IDC_HELP,   IDC_APPSTARTING};
    return LoadCursorW(nullptr, cursor < names.size() ? names[cursor] : IDC_ARROW);
}

long dpi_resize(HWND hwnd, int left, int top, int width, int height) {
    if (SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return 0;
    return HRESULT_FROM_WIN32(GetLastError());
}

std::optional<char32_t> decode_utf16(const std::vector<std::uint16_t>& units) {
    if (units.size() == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) return units[0];
    if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
    return std::nullopt;
}

}  // namespace host
