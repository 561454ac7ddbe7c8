/*
 * Implements what the task tests share. TaskWindows starts the helper with one --window argument
 * per description and drives it through WM_COPYDATA requests or private posted messages. It reads
 * counts back through a query message. EventLog turns service and window events into text lines in
 * one shared vector. The remaining functions build solid icons and expected pixels and format
 * handles.
 */
#include "tasks_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/message_loop.h"
#include "../test_bitmaps.h"

namespace tests {

namespace {

using namespace task_windows;

template <class T>
LRESULT copy_data(HWND to, ULONG_PTR kind, const T& payload) {
    // SendMessageW returns only once the receiver has handled the message, so pointing at the
    // caller's payload is enough. The receiver's result becomes the return value.
    COPYDATASTRUCT data{kind, sizeof payload, const_cast<T*>(&payload)};
    return SendMessageW(to, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

}  // namespace

std::optional<TaskWindows> TaskWindows::start(const std::vector<std::string>& descriptions,
                                              const std::string& program) {
    std::vector<std::string> args;
    for (const auto& description : descriptions) {
        args.push_back("--window");
        args.push_back(description);
    }
    // An empty program means the task_windows helper; any other path starts that file with the
    // same arguments.
    auto started = program.empty() ? HelperProcess::start("task_windows", args)
                                   : HelperProcess::start_program(program, args);
    if (!started.ok()) {
        ADD_FAILURE() << started.error().message;
        return std::nullopt;
    }
    // The first window takes the requests.
    const std::string& first = descriptions.front();
    // Worked example: for "name=A;hidden" the name starts at index 5 and ends before ';', giving
    // "A". With no ';', find returns npos and substr takes the rest. descriptions must not be
    // empty.
    const size_t name_at = first.find("name=") + 5;
    const std::string name = first.substr(name_at, first.find(';', name_at) - name_at);
    TaskWindows windows(std::move(started.value()));
    // Requests made through send go to this window.
    windows.control_ = windows.window(name);
    return windows;
}

TaskWindows::TaskWindows(HelperProcess helper) : helper_(std::move(helper)) {}

HWND TaskWindows::window(const std::string& name) const {
    return helper_.window(name);
}

LRESULT TaskWindows::send(HWND target, UINT message, WPARAM wparam, LPARAM lparam) const {
    // The target handle travels as a 64-bit number. The helper's answer to the send comes back as
    // this call's result.
    const SendCommand command{reinterpret_cast<std::uint64_t>(target), message, 0, wparam, lparam};
    return copy_data(control_, send_kind, command);
}

void TaskWindows::ask_to_close(HWND window) const {
    send(window, WM_CLOSE, 0, 0);
    send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TaskWindows::notify_win_event(DWORD event, HWND window, LONG object_id, LONG child_id) const {
    const WinEventCommand command{event, 0, reinterpret_cast<std::uint64_t>(window), object_id, child_id};
    // Unlike send, this request goes to the window the event is about rather than to control_.
    copy_data(window, win_event_kind, command);
}

int TaskWindows::received(HWND window, WPARAM what) const {
    // The helper answers the query message with its count for the code passed in wparam.
    return static_cast<int>(SendMessageW(window, query_message, what, 0));
}

bool TaskWindows::wait_for_posted_messages(HWND window) const {
    // Posted messages are handled in order, so once the marker count grows past this value, every
    // message posted earlier has been handled. The wait gives up after 30 s and returns false.
    const int before = static_cast<int>(SendMessageW(window, query_message, markers, 0));
    PostMessageW(window, marker_message, 0, 0);
    return wait_until([&] { return SendMessageW(window, query_message, markers, 0) > before; }, 30000);
}

bool TaskWindows::hang(HWND window) const {
    PostMessageW(window, hang_message, 0, 0);
    // A helper slow to answer (on a loaded machine) is not hung yet: a
    // message sent to it meanwhile would still be handled before the posted
    // request. It hangs once it marked the window.
    return wait_until([&] { return GetPropW(window, hanging_property) != nullptr; }, 30000);
}

bool TaskWindows::busy(HWND window) const {
    PostMessageW(window, busy_message, 0, 0);
    // The helper sets busy_property on the window once it is busy.
    return wait_until([&] { return GetPropW(window, busy_property) != nullptr; }, 30000);
}

void TaskWindows::release() const {
    // The release event is named after the helper's process id; if it cannot be opened, nothing is
    // signalled.
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, release_event(helper_.pid()).c_str())) {
        SetEvent(event);
        CloseHandle(event);
    }
}

void EventLog::watch(TasksService& service) {
    // Each lambda holds its own copy of the shared pointer, so the vector lives as long as any
    // subscription does, even past the EventLog.
    service.subscribe(TasksEvent::WindowsChanged, [sink = sink_] { sink->push_back("WindowsChanged"); });
    service.subscribe(TasksEvent::ActivationCleared, [sink = sink_] { sink->push_back("ActivationCleared"); });
    service.subscribe(TasksEvent::WindowActivated, [sink = sink_](const ApplicationWindowPtr& window) {
        sink->push_back("WindowActivated " + hex(window->handle()));
    });
    service.subscribe(TasksEvent::MonitorChanged, [sink = sink_](const ApplicationWindowPtr& window) {
        sink->push_back("MonitorChanged " + hex(window->handle()));
    });
    service.subscribe(TasksEvent::FullScreenChanged, [sink = sink_](HWND window, bool entered) {
        sink->push_back(fmt::format("FullScreenChanged {} {}", hex(window), entered));
    });
}

void EventLog::watch(ApplicationWindow& window) {
    // The handle is captured at watch time, because the callback gets only the property name.
    window.subscribe([sink = sink_, handle = window.handle()](std::string_view property) {
        sink->push_back(hex(handle) + " " + std::string(property));
    });
}

std::vector<std::string> EventLog::take() {
    // Hands back the lines and leaves the shared vector empty.
    return std::exchange(*sink_, {});
}

HICON make_solid_icon(int size, std::uint32_t argb) {
    std::vector<std::uint8_t> pixels;
    // Bytes go from lowest to highest: 0x80FF0000 gives 00 00 FF 80, that is B, G, R, A in memory.
    for (int i = 0; i < size * size; ++i)
        for (int shift : {0, 8, 16, 24}) pixels.push_back(static_cast<std::uint8_t>(argb >> shift));
    HBITMAP colour = make_dib(size, size, pixels);
    if (!colour) return nullptr;
    // One bit per pixel, with rows rounded up to 16 bits: size 16 gives 2 bytes × 16 rows = 32
    // bytes, all zero.
    const std::vector<std::uint8_t> mask_bits(static_cast<size_t>((size + 15) / 16 * 2 * size), 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
    // TRUE makes an icon rather than a cursor, so the zero hotspot is ignored.
    ICONINFO icon{TRUE, 0, 0, mask, colour};
    HICON made = CreateIconIndirect(&icon);
    // CreateIconIndirect copies the bitmaps, so they are deleted here; the caller owns only the
    // icon.
    DeleteObject(colour);
    DeleteObject(mask);
    return made;
}

std::vector<std::uint8_t> first_pixel(const icons::IconBitmap& icon) {
    // Empty when there is no data or less than one 4-byte pixel.
    if (!icon.data() || icon.length < 4) return {};
    return std::vector<std::uint8_t>(icon.data(), icon.data() + 4);
}

std::vector<std::uint8_t> premultiplied(std::uint32_t argb) {
    const auto alpha = static_cast<std::uint8_t>(argb >> 24);
    // Same B, G, R, A order as first_pixel. Each colour channel is premultiplied by alpha, and
    // alpha is kept as it is.
    return {icons::premultiply_channel(static_cast<std::uint8_t>(argb), alpha),
            icons::premultiply_channel(static_cast<std::uint8_t>(argb >> 8), alpha),
            icons::premultiply_channel(static_cast<std::uint8_t>(argb >> 16), alpha), alpha};
}

std::string hex(const void* handle) {
    // {:#x} prints lowercase hex with a 0x prefix, for example 0x1a2b.
    return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(handle));
}

std::vector<HWND> handles(const std::vector<ApplicationWindowPtr>& windows) {
    std::vector<HWND> out;
    for (const auto& window : windows) out.push_back(window->handle());
    return out;
}

}  // namespace tests
