#pragma once
// Icons of shell items, fetched on demand away from the user-interface
// thread. The first read of an item's small or large icon sends one request
// to the process-wide thread "Tallowin shell icons", which asks the shell for
// an image at the screen's DPI and posts the answer back; the item stores it
// and raises "SmallIcon" or "LargeIcon". An item whose icon could not be made
// does not ask again until it is refreshed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/runtime/icons.h"
#include "base/result.h"
#include "shell/folders/shell_folder.h"

namespace shell_folder {

struct ShellIconRequest {
    std::string path;  // the item's parsing name
    // Called once on the icon thread with the answer; it only posts.
    std::function<void(std::optional<icons::IconBitmap>)> reply;
    std::int32_t size = 16;  // pixels at 96 DPI: 16 or 32
};

// The queue from the user-interface threads to the icon thread.
class IconRequestChannel {
public:
    // False when the receiving end is gone (the request is dropped).
    bool send(ShellIconRequest request);
    // The next request, waiting as long as it takes; none once the queue is
    // empty and the sending end is gone.
    std::optional<ShellIconRequest> receive();
    void close_sending_end();
    void close_receiving_end();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<ShellIconRequest> queue_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

struct IconThreadOptions {
    // The screen's horizontal DPI, read once per request (`screen_dpi` when empty).
    std::function<int()> dpi;
    // Asks the shell for the image (`fetch_shell_image` when empty).
    std::function<std::optional<icons::IconBitmap>(const std::string& path, int pixels,
                                                   std::uint32_t flags)>
        fetch;
};

// The thread body: serves the requests one at a time, in order, in a
// single-threaded apartment, until the sending end is gone.
void shell_icon_thread_main(std::shared_ptr<IconRequestChannel> channel, IconThreadOptions options = {});

// Starts a channel's icon thread; a thread that cannot start is a fatal
// internal error ("icon thread: ..."). `start` replaces the thread start.
using ThreadStarter =
    std::function<tlx::Result<void>(std::string_view name, std::function<void()> body)>;
std::shared_ptr<IconRequestChannel> spawn_shell_icon_thread(const ThreadStarter& start = {},
                                                            IconThreadOptions options = {});

// Sends a request to the process's icon thread, starting it on first use.
// With a request sink installed (tests), the request goes to the sink.
bool send_icon_request(ShellIconRequest request);
// Installs (or, empty, removes) a process-wide sink that takes the requests
// in place of the icon thread; it answers whether the request was taken.
void set_icon_request_sink(std::function<bool(ShellIconRequest&)> sink);

// How many items of the calling thread wait for an icon answer (an item
// leaves once both its sizes are answered, or when it is released).
std::size_t icon_waiting_count();

// The horizontal DPI of the screen (LOGPIXELSX of the screen's DC).
int screen_dpi();
// dpi / 96 x size rounded to the nearest integer, halves to even, kept in
// the signed 32-bit range (not-a-number gives 0).
std::int32_t icon_pixel_size(double dpi, std::int32_t size);
// SIIGBF_ICONONLY for small requests (16 or less), else SIIGBF_RESIZETOFIT,
// so that large ones may show the file's content.
std::uint32_t image_flags(std::int32_t size);
// The shell's image of an item (COM initialised by the caller); none when
// the item cannot be parsed or has no image. When the image factory gives
// no picture of the asked size, the item's icon at that size instead.
std::optional<icons::IconBitmap> fetch_shell_image(const std::string& path, int pixels,
                                                   std::uint32_t flags);
// Whether a picture the image factory gave is of the asked size: its longer
// side is `pixels` (a thumbnail fitted into the square may be narrower).
bool is_asked_size(const icons::IconBitmap& picture, int pixels);

// An image made from pixels, as the toolbars' image values hold it (the
// application turns it into the renderer's image value): the pixels are the
// icon's own, shared, not copied.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double dpi = 96.0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

}  // namespace shell_folder

// The icon side of one toolbar button's binding source: a strong link to its
// item and, per size, the image last made from the item's icon.
class ToolbarItem {
public:
    explicit ToolbarItem(std::shared_ptr<ShellItem> item, std::function<int()> dpi = {});

    const std::shared_ptr<ShellItem>& item() const { return item_; }

    // The image of "SmallIcon" (0) or "LargeIcon" (1): null while the item
    // has no icon of that size; the same image as long as the icon is the
    // same, a new one (at the screen's DPI) when it changed.
    std::shared_ptr<const shell_folder::IconImage> icon_value(int size_index);

private:
    struct CacheEntry {
        std::shared_ptr<const std::vector<std::uint8_t>> made_from;
        std::shared_ptr<const shell_folder::IconImage> image;
    };
    std::shared_ptr<ShellItem> item_;
    std::function<int()> dpi_;
    CacheEntry cache_[2];
};
