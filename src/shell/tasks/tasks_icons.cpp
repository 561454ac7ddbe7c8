// Task icons: the user-interface thread asks, the worker "Tallowin icons"
// sends every message to the window's program, converts what it finds and
// posts the answer back.

#include "shell/tasks/tasks.h"

#include <windows.h>
#include <objbase.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "shell/runtime/dispatcher.h"
#include "base/fatal.h"
#include "base/text.h"
#include "base/threads.h"

namespace {

constexpr std::uint8_t small_icons = 1;

// Requests from any thread to the worker; made with the worker and kept for
// the rest of the process.
struct IconChannel {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<tasks::IconRequest> requests;
};

std::once_flag spawn_once;
IconChannel* channel = nullptr;

// A handle from one message to the window; none on time-out or failure.
HICON ask_window(HWND window, UINT message, WPARAM wparam, UINT flags) {
    DWORD_PTR answer = 0;
    // The wait for each message is bounded by icon_answer_limit, which is 1000 ms as declared
    // below. A window that does not answer in time costs the worker at most that long. The
    // user-interface thread is never held up by it.
    if (!SendMessageTimeoutW(window, message, wparam, 0, flags, tasks::icon_answer_limit.milliseconds(), &answer)) return nullptr;
    return reinterpret_cast<HICON>(answer);
}

HICON class_icon(HWND window, int index) {
    return reinterpret_cast<HICON>(GetClassLongPtrW(window, index));
}

// The first handle the window or its class gives for the size.
HICON find_icon_handle(HWND window, std::uint8_t size_index) {
    HICON icon = nullptr;
    // The small size tries ICON_SMALL2, then ICON_SMALL, then the class small icon. Both sizes
    // then fall through to the class big icon and WM_QUERYDRAGICON. At 1000 ms per message, the
    // small path can wait up to three seconds on messages alone.
    if (size_index == small_icons) {
        icon = ask_window(window, WM_GETICON, ICON_SMALL2, SMTO_ABORTIFHUNG);
        if (!icon) icon = ask_window(window, WM_GETICON, ICON_SMALL, SMTO_ABORTIFHUNG);
        if (!icon) icon = class_icon(window, GCLP_HICONSM);
    } else {
        icon = ask_window(window, WM_GETICON, ICON_BIG, SMTO_ABORTIFHUNG);
    }
    if (!icon) icon = class_icon(window, GCLP_HICON);
    // SMTO_NORMAL does not abort for a window that seems hung, unlike the earlier messages, so
    // this last attempt can use the whole time limit.
    if (!icon) icon = ask_window(window, WM_QUERYDRAGICON, 0, SMTO_NORMAL);
    return icon;
}

void icon_thread_main(IconChannel& requests) {
    // The worker loop never ends, so the apartment is entered once for the life of the thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
        tasks::IconRequest request;
        {
            std::unique_lock guard(requests.lock);
            // The predicate guards against spurious wake-ups. Requests are taken one at a time in
            // arrival order. The lock is dropped before fetch_icon, so senders never wait on a
            // slow window.
            requests.ready.wait(guard, [&] { return !requests.requests.empty(); });
            request = std::move(requests.requests.front());
            requests.requests.pop_front();
        }
        tasks::IconAnswer answer = tasks::fetch_icon(request);
        // apply_icon finds the service through the calling thread's slot, so it finds it only on
        // the thread that created the service. The answer is moved into the posted closure rather
        // than handled here.
        dispatcher::post_from_any_thread([answer = std::move(answer)] { ApplicationWindow::apply_icon(answer); });
    }
}

}  // namespace

namespace tasks {

void spawn_icon_thread() {
    // call_once creates exactly one channel and one worker, even when several threads send their
    // first request at once. Later callers also see the assignment made to channel inside it.
    std::call_once(spawn_once, [] {
        auto* requests = new IconChannel();  // lives as long as the process
        const auto started = threads::start_detached("Tallowin icons", [requests] { icon_thread_main(*requests); });
        if (!started) fatal::fatal_error(fmt::format("icon thread could not be started: {}", started.error().message));
        // The worker uses its own captured pointer, so channel is published only after the thread
        // has started.
        channel = requests;
    });
}

void send_icon_request(IconRequest request) {
    // This must come first: channel is null until the first call_once completes.
    spawn_icon_thread();
    {
        std::lock_guard guard(channel->lock);
        channel->requests.push_back(std::move(request));
    }
    // Notified after the lock is released. There is a single worker, so notify_one is enough.
    channel->ready.notify_one();
}

IconAnswer fetch_icon(const IconRequest& request) {
    IconAnswer answer;
    answer.window = request.window;
    answer.size_index = request.size_index;
    // Requests carrying an AppUserModelID, which request_icon sets only for frame hosts, take the
    // shell image and never ask the window.
    if (!request.app_user_model_id.empty()) {
        answer.icon = icons::shell_item_image(request.app_user_model_id, request.size_index);
        return answer;
    }
    if (const HICON handle = find_icon_handle(request.window, request.size_index)) {
        // The same handle as the stored one returns an answer with no icon and no flags, so
        // apply_icon keeps the current picture without converting it again.
        if (handle == request.current_icon) return answer;
        answer.icon = icons::icon_to_bgra(handle);
        answer.handle_found = true;
        answer.handle = handle;
        return answer;
    }
    // A window already showing the fallback is not given it again.
    if (request.current_is_fallback) return answer;
    answer.icon = fallback_icon(request.process_path, request.size_index);
    // fallback is set only when fallback_icon produced a picture.
    answer.fallback = answer.icon.has_value();
    return answer;
}

namespace {

// The program files' icons read last, by path, size and the file's write
// time: the windows of one program share one icon (and one picture of it
// on the bar) and the file is read once for them, not once per window.
struct FileIconKey {
    std::string path;
    std::uint8_t size_index = 0;
    // The write time is part of the key, so a rewritten executable misses the cache and is read
    // afresh.
    std::uint64_t written = 0;
    bool operator==(const FileIconKey&) const = default;
};

struct FileIcons {
    std::mutex lock;
    // The list is bounded by file_icon_cache_size and searched linearly.
    std::deque<std::pair<FileIconKey, icons::IconBitmap>> recent;  // the newest first
    // Counts cache misses that went on to read the file. The count rises even when that read then
    // fails.
    std::uint64_t reads = 0;
};

FileIcons& file_icons() {
    static FileIcons* icons = new FileIcons;  // kept for the rest of the process (the worker's too)
    return *icons;
}

}  // namespace

std::uint64_t file_icon_reads() {
    FileIcons& cache = file_icons();
    const std::lock_guard<std::mutex> hold(cache.lock);
    return cache.reads;
}

std::optional<icons::IconBitmap> fallback_icon(std::string_view process_path, std::uint8_t size_index) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    // An empty path or a failed attribute query skips the cache and goes straight to the stock
    // application icon.
    if (!process_path.empty() &&
        GetFileAttributesExW(tlx::to_wide(process_path).c_str(), GetFileExInfoStandard, &attributes)) {
        // The 64-bit write time is high << 32 | low; for example, high 1 and low 5 give
        // 0x100000005.
        const FileIconKey key{std::string(process_path), size_index,
                              (std::uint64_t{attributes.ftLastWriteTime.dwHighDateTime} << 32) |
                                  attributes.ftLastWriteTime.dwLowDateTime};
        FileIcons& cache = file_icons();
        {
            const std::lock_guard<std::mutex> hold(cache.lock);
            for (const auto& [known, icon] : cache.recent)
                if (known == key) return icon;
            // The lock is released while the file is read, so other threads can use the cache
            // meanwhile.
            ++cache.reads;
        }
        if (auto icon = icons::file_icon(process_path, size_index == small_icons)) {
            const std::lock_guard<std::mutex> hold(cache.lock);
            cache.recent.emplace_front(key, *icon);
            // Once the list exceeds the limit, the oldest entry at the back goes. With a limit of
            // 2, a third insert leaves the two newest.
            if (cache.recent.size() > file_icon_cache_size) cache.recent.pop_back();
            return icon;
        }
    }
    // Reached when the path is empty, the attributes cannot be read or file_icon gives nothing.
    // The stock icon is not cached.
    return icons::icon_to_bgra(LoadIconW(nullptr, IDI_APPLICATION));
}

tlx::TimeLimit icon_answer_limit{1000};

}  // namespace tasks

void ApplicationWindow::request_icon() {
    // update_show_in_taskbar runs unless show_in_taskbar_ already tests true. Only a window whose
    // value is then exactly true asks for an icon.
    if (!show_in_taskbar_) update_show_in_taskbar();
    if (show_in_taskbar_ != true) return;
    // One request per window is in flight at a time. Any number of calls meanwhile collapse into a
    // single follow-up sent by apply_icon.
    if (icon_request_pending_) {
        request_icon_again_ = true;
        return;
    }
    const std::shared_ptr<TasksService> owner = service_.lock();
    if (!owner) return;
    icon_request_pending_ = true;
    tasks::IconRequest request;
    // Other windows send an empty id, so fetch_icon asks the window itself.
    request.app_user_model_id = is_frame_host() ? app_user_model_id() : std::string();
    request.process_path = process_path();
    request.window = handle_;
    request.size_index = owner->icon_size_index();
    // The current handle and fallback state are passed only when the stored icon has the requested
    // size. After a size change, the same handle is converted again.
    if (icon_size_index_ == request.size_index) {
        request.current_icon = icon_handle_;
        // current_is_fallback is set only when an icon is actually held, so a window without one
        // still gets the fallback.
        request.current_is_fallback = icon_.has_value() && icon_is_fallback_;
    }
    tasks::send_icon_request(std::move(request));
}

void ApplicationWindow::apply_icon(const tasks::IconAnswer& answer) {
    const std::shared_ptr<TasksService> service = TasksService::current();
    if (!service) return;
    // An answer for a window no longer listed is dropped.
    const ApplicationWindowPtr window = service->find_window(answer.window);
    if (!window) return;
    // Cleared first so that the request_icon below can send again.
    window->icon_request_pending_ = false;
    const std::shared_ptr<TasksService> owner = window->service_.lock();
    // The size changed while the request was out, so the stale answer is discarded and the icon is
    // asked for again.
    if (!owner || answer.size_index != owner->icon_size_index()) {
        window->request_icon_again_ = true;
    } else {
        // fetch_icon never sets both handle_found and fallback. An answer with neither leaves the
        // handle and fallback state untouched.
        if (answer.handle_found) {
            window->icon_handle_ = answer.handle;
            window->icon_is_fallback_ = false;
        }
        if (answer.fallback) {
            window->icon_handle_ = nullptr;
            window->icon_is_fallback_ = true;
        }
        // An answer without a picture changes nothing visible and raises no event.
        if (answer.icon) {
            window->icon_ = answer.icon;
            window->icon_size_index_ = answer.size_index;
            window->raise_property_changed(window_property::icon);
        }
    }
    // Also reached after a stale answer, so the follow-up request uses the new size.
    if (window->request_icon_again_) {
        window->request_icon_again_ = false;
        window->request_icon();
    }
}
