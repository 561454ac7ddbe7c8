/*
 * Fetches shell images for shell items on one background thread, so that user-interface threads
 * never wait on the shell. A user-interface thread reads an item's icon, which sends a request
 * through a locked queue to the icon thread; that thread is started lazily on the first send,
 * unless a test sink takes the request instead. The icon thread scales the 96-DPI size to screen
 * pixels, asks the shell's image factory, and hands the answer to the request's reply. The reply
 * posts the answer back through the dispatcher, where apply_icon finds the item by identity in a
 * per-thread map of weak pointers, stores the icon and raises the property. Toolbar items wrap
 * each icon as an image, cached per size for as long as the pixel buffer is the same.
 */
#include "shell/folders/shell_icons.h"

#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/com_ptr.h"
#include "shell/runtime/dispatcher.h"
#include "base/fatal.h"
#include "base/per_thread.h"
#include "shell/runtime/screens.h"
#include "base/text.h"
#include "base/threads.h"

namespace shell_folder {

namespace {

// Indexed by size index: 0 is small and 1 is large. The same index gives the request size 16 *
// (index + 1), so 16 or 32.
constexpr std::string_view property_names[] = {"SmallIcon", "LargeIcon"};

// The items of one user-interface thread that wait for an icon answer, by
// identity. An item leaves once neither of its sizes waits any more, or when
// it is released; an answer that finds no live item is dropped.
struct IconWaiting {
    std::unordered_map<std::uint64_t, std::weak_ptr<ShellItem>> items;
};

IconWaiting* icon_waiting() {
    // Callers check the returned pointer and treat null as a thread with no waiting map.
    static auto* waiting = new tlx::PerThread<IconWaiting>();  // lives as long as the process
    return waiting->get();
}

// The process-wide sending end, filled once, and the sink tests install.
struct ProcessIconThread {
    std::mutex lock;
    std::shared_ptr<IconRequestChannel> channel;
    std::function<bool(ShellIconRequest&)> sink;
};

ProcessIconThread& process_icon_thread() {
    static auto* state = new ProcessIconThread();  // the thread it serves is never stopped
    return *state;
}

}  // namespace

// The request is pushed under the lock, and the receiver is woken after the lock is released so it
// does not wake only to block on the mutex.
bool IconRequestChannel::send(ShellIconRequest request) {
    {
        std::lock_guard guard(lock_);
        if (receiver_gone_) return false;
        queue_.push_back(std::move(request));
    }
    arrived_.notify_one();
    return true;
}

std::optional<ShellIconRequest> IconRequestChannel::receive() {
    std::unique_lock guard(lock_);
    // The predicate guards against spurious wakeups. The wait ends only when there is work or the
    // sender has closed.
    arrived_.wait(guard, [this] { return !queue_.empty() || sender_gone_; });
    // Queued requests are still served after the sending end closes; the loop ends only once the
    // queue is drained.
    if (queue_.empty()) return std::nullopt;
    ShellIconRequest request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void IconRequestChannel::close_sending_end() {
    {
        std::lock_guard guard(lock_);
        sender_gone_ = true;
    }
    arrived_.notify_all();
}

void IconRequestChannel::close_receiving_end() {
    // Declared before the guard, so it is destroyed after the lock is released. The dropped
    // requests' reply functions are therefore destroyed outside the lock.
    std::deque<ShellIconRequest> dropped;
    std::lock_guard guard(lock_);
    receiver_gone_ = true;
    dropped.swap(queue_);
}

int screen_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// For example, dpi 144 and size 16 give 24. Dpi 99 and size 16 give exactly 16.5, which rounds to
// 16.
std::int32_t icon_pixel_size(double dpi, std::int32_t size) {
    return screens::clamp_to_pixel(std::nearbyint(dpi / 96.0 * size));  // the default mode rounds halves to even
}

std::uint32_t image_flags(std::int32_t size) {
    return size <= 16 ? SIIGBF_ICONONLY : SIIGBF_RESIZETOFIT;
}

std::optional<icons::IconBitmap> fetch_shell_image(const std::string& path, int pixels, std::uint32_t flags) {
    tlx::ComPtr<IShellItemImageFactory> factory;
    const std::wstring wide = tlx::to_wide(path);
    if (FAILED(SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItemImageFactory,
                                           factory.put_void())) ||
        !factory)
        return std::nullopt;
    HBITMAP bitmap = nullptr;
    std::optional<icons::IconBitmap> answer;
    if (SUCCEEDED(factory->GetImage(SIZE{pixels, pixels}, static_cast<SIIGBF>(flags), &bitmap)) && bitmap) {
        answer = icons::bitmap_to_bgra(bitmap);
        DeleteObject(bitmap);
    }
    // With pixels 24, a 1 x 1 answer falls back to the file icon, while a 24 x 18 thumbnail is
    // kept because its longer side is 24.
    if (answer && is_asked_size(*answer, pixels)) return answer;
    // A factory that gives no picture of the asked size (Wine's gives 1 x 1
    // black): the item's own icon at that size.
    return pixels > 0 ? icons::file_icon_at(path, static_cast<std::uint32_t>(pixels)) : std::nullopt;
}

bool is_asked_size(const icons::IconBitmap& picture, int pixels) {
    // Zero or negative pixels never match, and the fallback also declines them, so such a request
    // gets no picture.
    return pixels > 0 && std::max(picture.width, picture.height) == static_cast<std::uint32_t>(pixels);
}

void shell_icon_thread_main(std::shared_ptr<IconRequestChannel> channel, IconThreadOptions options) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // kept for the thread's life
    if (!options.dpi) options.dpi = screen_dpi;
    if (!options.fetch) options.fetch = fetch_shell_image;
    // The loop ends only when receive gives none, that is, when the sending end is closed and the
    // queue is empty. Closing the receiving end afterwards makes later sends return false.
    while (auto request = channel->receive()) {
        // The DPI is read for each request, so a changed screen DPI applies to the requests that
        // follow.
        const std::int32_t pixels = icon_pixel_size(options.dpi(), request->size);
        auto answer = options.fetch(request->path, pixels, image_flags(request->size));
        // A request with no reply is still fetched, but its answer is discarded.
        if (request->reply) request->reply(std::move(answer));
    }
    channel->close_receiving_end();
}

std::shared_ptr<IconRequestChannel> spawn_shell_icon_thread(const ThreadStarter& start,
                                                            IconThreadOptions options) {
    auto channel = std::make_shared<IconRequestChannel>();
    // The thread's copy of the shared channel keeps the channel alive for as long as either end
    // uses it.
    auto body = [channel, options = std::move(options)] { shell_icon_thread_main(channel, options); };
    const auto started = start ? start("Tallowin shell icons", std::move(body))
                               : threads::start_detached("Tallowin shell icons", std::move(body));
    // A failed start never returns a channel; the process stops with the starter's message.
    if (!started) fatal::fatal_error(fmt::format("icon thread: {}", started.error().message));
    return channel;
}

// The sink and the channel are copied under the lock and used after it is released, so a slow sink
// or send never holds the state lock. Creating the channel under the lock means concurrent first
// calls start only one thread.
bool send_icon_request(ShellIconRequest request) {
    std::shared_ptr<IconRequestChannel> channel;
    std::function<bool(ShellIconRequest&)> sink;
    {
        auto& state = process_icon_thread();
        std::lock_guard guard(state.lock);
        sink = state.sink;
        if (!sink) {
            if (!state.channel) state.channel = spawn_shell_icon_thread();
            channel = state.channel;
        }
    }
    return sink ? sink(request) : channel->send(std::move(request));
}

std::size_t icon_waiting_count() {
    IconWaiting* waiting = icon_waiting();
    // Counts only the calling thread's map, because each thread has its own.
    return waiting ? waiting->items.size() : 0;
}

void set_icon_request_sink(std::function<bool(ShellIconRequest&)> sink) {
    auto& state = process_icon_thread();
    std::lock_guard guard(state.lock);
    state.sink = std::move(sink);
}

}  // namespace shell_folder

using namespace shell_folder;

std::optional<icons::IconBitmap> ShellItem::icon(int size_index) {
    if (size_index != shell_icon_small && size_index != shell_icon_large) return std::nullopt;
    IconSlot& slot = sizes_[size_index];
    if (slot.icon) return slot.icon;
    // At most one request per size is in flight. A failed size is not asked again until something
    // clears the flag.
    if (slot.requested || slot.failed) return std::nullopt;

    slot.requested = true;
    const std::string_view property = property_names[size_index];
    const auto index = static_cast<std::uint8_t>(size_index);
    ShellIconRequest request;
    request.path = path_;
    request.size = 16 * (size_index + 1);
    // The reply captures the identity and not the item, so the icon thread keeps no item alive.
    // apply_icon reads the waiting map of the thread that runs the posted task, so it finds the
    // item only when that is the thread that asked.
    request.reply = [property, item = identity_, index](std::optional<icons::IconBitmap> answer) {
        dispatcher::post_from_any_thread([property, item, index, answer = std::move(answer)] {
            ShellItem::apply_icon(ShellIconAnswer{property, item, index, answer});
        });
    };
    // A request the icon thread cannot take is dropped and no answer will
    // come; the size stays requested, so this item does not ask again.
    if (!send_icon_request(std::move(request))) return std::nullopt;
    // Without a map for this thread the item is not registered, and its answer will find no entry
    // and be dropped.
    if (IconWaiting* waiting = icon_waiting()) {
        waiting->items[identity_] = self_;
        waiting_for_icon_ = true;
    }
    return std::nullopt;
}

ShellItem::~ShellItem() {
    // Only an item that registered touches the map, so releasing an item that never asked costs no
    // lookup.
    if (!waiting_for_icon_) return;
    if (IconWaiting* waiting = icon_waiting()) waiting->items.erase(identity_);
}

void ShellItem::apply_icon(ShellIconAnswer answer) {
    IconWaiting* waiting = icon_waiting();
    // Rejecting any index above 1 keeps the index inside the two-slot array.
    if (!waiting || answer.size_index > 1) return;
    const auto found = waiting->items.find(answer.item);
    if (found == waiting->items.end()) return;
    const auto item = found->second.lock();
    if (!item) {
        waiting->items.erase(found);
        return;
    }
    IconSlot& slot = item->sizes_[answer.size_index];
    // When both sizes were asked and only the small answer has arrived, the large slot is still
    // requested and the entry stays. The large answer then removes it.
    slot.requested = false;
    if (!item->sizes_[0].requested && !item->sizes_[1].requested) {
        waiting->items.erase(found);
        item->waiting_for_icon_ = false;
    }
    if (!answer.icon) {
        // Marking the slot failed stops icon from sending another request for this size.
        slot.failed = true;
        return;
    }
    slot.icon = std::move(answer.icon);
    item->notify_property_changed(std::string(answer.property));
}

ToolbarItem::ToolbarItem(std::shared_ptr<ShellItem> item, std::function<int()> dpi)
    : item_(std::move(item)), dpi_(dpi ? std::move(dpi) : std::function<int()>(screen_dpi)) {}

std::shared_ptr<const shell_folder::IconImage> ToolbarItem::icon_value(int size_index) {
    if (size_index != shell_icon_small && size_index != shell_icon_large) return nullptr;
    const auto icon = item_->icon(size_index);
    if (!icon) return nullptr;
    CacheEntry& entry = cache_[size_index];
    // The cache is keyed by the identity of the shared pixel buffer. The same buffer returns the
    // same image object, and a new icon with a new buffer makes a new image.
    if (entry.image && entry.made_from == icon->pixels) return entry.image;
    auto image = std::make_shared<shell_folder::IconImage>();
    image->width = icon->width;
    image->height = icon->height;
    image->dpi = dpi_() / 96.0 * 96.0;
    // The image shares the icon's buffer rather than copying it.
    image->pixels = icon->pixels;
    entry = CacheEntry{icon->pixels, image};
    return image;
}
