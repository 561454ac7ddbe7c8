// Other programs' appbar messages, as the tray window hands them over: the
// questions about the taskbar are answered from the program's own bars, the
// position negotiations go on to Explorer's tray window.
//
// Some messages carry a shared block of the sender (a handle and a process
// id) that the answer is written into. The handle, the process id and the
// window a message names are all chosen by the sender, so together they can
// name a section of any process this program may open. A block is therefore
// used only when it has the shape of the blocks SHAppBarMessage makes: a
// mapping of a single page whose data, after the shell's small header, begin
// with an appbar data size of 40. Nor is it used when the window the message
// names belongs to another process than the one the message gives. The
// taskbar's position is asked for without a window by many programs, so
// there a message that names no window is answered.
//
// This narrows, and cannot close, the way into other processes: a section
// of another process that happens to have that shape (one page whose first
// data read 40) still receives the answer's bytes.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "shell/appbars/appbar.h"
#include "shell/runtime/shell_mode.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tray/tray_shared_memory.h"

namespace {

namespace shared_memory = tray::shared_memory;

constexpr std::size_t appbar_data_size = 40;  // the 32-bit APPBARDATA
constexpr std::size_t message_size = 64;
constexpr UINT forward_timeout_ms = 5000;

// The fields of the 64-byte message.
struct Fields {
    HWND window = nullptr;
    std::uint32_t edge = 0;
    tlx::PixelRect rect;
    HANDLE block = nullptr;
    std::uint32_t process_id = 0;
};

Fields read_fields(const AppBarMessage& message) {
    const auto* bytes = message.bytes.data();
    Fields fields;
    std::int32_t window32, rect[4];
    std::uint64_t block;
    std::memcpy(&window32, bytes + 4, 4);
    std::memcpy(rect, bytes + 16, 16);
    std::memcpy(&block, bytes + 48, 8);
    // A 32-bit window handle is sign-extended, as Windows does.
    fields.window = winhelpers::widen_handle<HWND>(static_cast<std::uint32_t>(window32));
    fields.edge = message.read_u32(12);
    fields.rect = {rect[0], rect[1], rect[2], rect[3]};
    fields.block = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(block));
    fields.process_id = message.read_u32(56);
    return fields;
}

// Whether locked bytes are those of an appbar data block as the shell makes
// them: a mapped view of one page holding the 40 bytes, whose size field is 40.
bool is_appbar_block(const std::uint8_t* bytes) {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(bytes, &info, sizeof info) || info.Type != MEM_MAPPED || info.State != MEM_COMMIT) return false;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const auto* view = static_cast<const std::uint8_t*>(info.AllocationBase);
    if (info.BaseAddress != info.AllocationBase || info.RegionSize != system.dwPageSize || bytes < view ||
        bytes + appbar_data_size > view + info.RegionSize)
        return false;
    std::uint32_t size;
    std::memcpy(&size, bytes, 4);
    return size == appbar_data_size;
}

// The sender's shared block, locked while this lives; null when the block
// cannot be locked, is not an appbar data block, or the sender does not own
// the window it names (or names none, unless `window_optional`).
class SenderBlock {
public:
    explicit SenderBlock(const Fields& fields, bool window_optional = false) {
        if (fields.process_id == 0) return;
        if (fields.window || !window_optional) {
            DWORD owner = 0;
            if (fields.window) GetWindowThreadProcessId(fields.window, &owner);
            if (owner == 0 || owner != fields.process_id) return;
        }
        auto* bytes = static_cast<std::uint8_t*>(shared_memory::lock(fields.block, fields.process_id));
        if (bytes && !is_appbar_block(bytes)) {
            shared_memory::unlock(bytes);
            return;
        }
        bytes_ = bytes;
    }
    ~SenderBlock() { shared_memory::unlock(bytes_); }
    SenderBlock(const SenderBlock&) = delete;
    SenderBlock& operator=(const SenderBlock&) = delete;
    std::uint8_t* bytes() const { return bytes_; }

private:
    std::uint8_t* bytes_ = nullptr;
};

HMONITOR primary_monitor() {
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

}  // namespace

std::optional<std::intptr_t> AppBarManager::handle_appbar_message(NotificationArea& area,
                                                                   const AppBarMessage& message) {
    const Fields fields = read_fields(message);
    switch (message.message()) {
        case ABM_QUERYPOS:
        case ABM_SETPOS:
            if (app::running_as_shell()) return std::nullopt;
            return forward_position_message(area, message);
        case ABM_GETSTATE: {
            const HWND explorer_tray = appbar::find_explorer_tray_window(area.tray_window());
            if (explorer_tray && fields.window == explorer_tray) return std::nullopt;
            return live_bars(List::AutoHide).empty() ? 0 : ABS_AUTOHIDE;
        }
        case ABM_GETTASKBARPOS: return taskbar_position(area, message);
        case ABM_ACTIVATE:
        case ABM_WINDOWPOSCHANGED: return 1;
        case ABM_GETAUTOHIDEBAR: return find_auto_hide_bar(area, fields.edge, primary_monitor());
        case ABM_GETAUTOHIDEBAREX: {
            const RECT rect{fields.rect.left, fields.rect.top, fields.rect.right, fields.rect.bottom};
            return find_auto_hide_bar(area, fields.edge, MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
        }
        default: return std::nullopt;  // ABM_NEW, ABM_REMOVE, ABM_SETAUTOHIDEBAR(EX), ABM_SETSTATE, others
    }
}

std::intptr_t AppBarManager::taskbar_position(NotificationArea& area, const AppBarMessage& message) const {
    const SenderBlock block(read_fields(message), true);
    // A block that cannot be used is a failure, not an answer.
    if (!block.bytes()) return 0;
    const std::uint32_t edge = area.taskbar_edge();
    const tlx::PixelRect rect = area.taskbar_rect();
    const std::int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    std::memcpy(block.bytes() + 12, &edge, 4);
    std::memcpy(block.bytes() + 16, values, 16);
    return 1;
}

std::optional<std::intptr_t> AppBarManager::find_auto_hide_bar(NotificationArea& area, std::uint32_t edge,
                                                               HMONITOR monitor) const {
    for (const auto& bar : live_bars(List::AutoHide)) {
        if (static_cast<std::uint32_t>(bar->edge()) == edge && bar->mode() == AppBarMode::AutoHide &&
            bar->screen().monitor == monitor)
            return reinterpret_cast<std::intptr_t>(area.tray_window());
    }
    return std::nullopt;
}

std::optional<std::intptr_t> AppBarManager::forward_position_message(NotificationArea& area,
                                                                     const AppBarMessage& message) {
    const HWND explorer_tray = appbar::find_explorer_tray_window(area.tray_window());
    if (!explorer_tray) return std::nullopt;  // no process to give a block to
    DWORD explorer_pid = 0;
    GetWindowThreadProcessId(explorer_tray, &explorer_pid);
    const Fields fields = read_fields(message);
    const SenderBlock sender(fields);

    const HANDLE block = shared_memory::alloc(nullptr, appbar_data_size, explorer_pid);
    if (!block) return std::nullopt;
    auto* bytes = static_cast<std::uint8_t*>(shared_memory::lock(block, explorer_pid));
    if (!bytes) {
        shared_memory::free(block, explorer_pid);
        return std::nullopt;
    }
    if (sender.bytes()) std::memcpy(bytes, sender.bytes(), appbar_data_size);
    shared_memory::unlock(bytes);

    std::array<std::uint8_t, message_size> copy = message.bytes;
    const auto block_value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
    const std::uint32_t pid = explorer_pid;
    std::memcpy(copy.data() + 48, &block_value, 8);
    std::memcpy(copy.data() + 56, &pid, 4);
    COPYDATASTRUCT data{0, static_cast<DWORD>(copy.size()), copy.data()};
    DWORD_PTR result = 0;
    std::intptr_t answer = 0;
    if (SendMessageTimeoutW(explorer_tray, WM_COPYDATA, reinterpret_cast<WPARAM>(fields.window),
                            reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, forward_timeout_ms, &result))
        answer = static_cast<std::intptr_t>(result);

    if (auto* decided = static_cast<std::uint8_t*>(shared_memory::lock(block, explorer_pid))) {
        if (sender.bytes()) std::memcpy(sender.bytes(), decided, appbar_data_size);
        shared_memory::unlock(decided);
    }
    shared_memory::free(block, explorer_pid);
    return answer;
}
