// The image file cache: stamps, resolved paths and pixel sizes of named
// images, and the one place where a named image is opened with WIC.

#include "xaml/media/image_files.h"

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <bit>
#include <span>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/media_internal.h"
#include "xaml/render/device.h"
#include "xaml/render/hooks.h"
#include "xaml/styling/asset_store.h"
#include "xaml/tree/tree.h"

namespace media {

namespace detail {

// Each thread gets its own ImageState from the shared container, and that container is never
// freed.
ImageState& state() {
    static auto* states = new tlx::PerThread<ImageState>();  // lives as long as the process
    return states->get_or_leaked();
}

std::size_t hash_stamp(const ImageStamp& stamp) {
    // The last-write time is hashed only for stamps taken from disk. An embedded asset's stamp
    // hashes just its length and the flag.
    std::size_t seed = std::hash<std::uint64_t>()(stamp.length);
    hash_into(seed, stamp.on_disk ? 1 : 0);
    if (stamp.on_disk) hash_into(seed, std::hash<std::uint64_t>()(stamp.last_write));
    return seed;
}

std::size_t KeyHash::operator()(const NamedKey& key) const {
    std::size_t seed = std::hash<std::string>()(key.path);
    hash_into(seed, hash_stamp(key.stamp));
    hash_into(seed, static_cast<std::size_t>(key.level));
    return seed;
}

std::size_t KeyHash::operator()(const MemoryKey& key) const {
    std::size_t seed = std::hash<const void*>()(key.bytes);
    // The DPI is hashed by its bit pattern. Width and height are packed into one word.
    hash_into(seed, std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(key.dpi)));
    hash_into(seed, (std::size_t{key.width} << 32) ^ key.height);
    return seed;
}

std::size_t KeyHash::operator()(const BitmapKey& key) const {
    // Hashes whichever key alternative the variant holds, using the overload for that alternative.
    return std::visit([this](const auto& k) { return (*this)(k); }, key);
}

std::pair<double, double> frame_resolution(IWICBitmapFrameDecode* frame) {
    // Either axis that GetResolution leaves unset, or that comes back non-positive or NaN, ends up
    // at 96.
    double x = 96, y = 96;
    frame->GetResolution(&x, &y);  // a failing call leaves them
    const auto sane = [](double dpi) { return dpi > 0 ? dpi : 96.0; };  // NaN is not above 0
    return {sane(x), sane(y)};
}

}  // namespace detail

using detail::ImageFileEntry;
using detail::PixelState;
using detail::state;

namespace {

// A stamp younger than this is used without looking at the file again.
constexpr std::int64_t stamp_lifetime_ns = 2'000'000'000;
// Once the cache holds more entries than this, the oldest go.
constexpr std::size_t max_files_before_eviction = 255;
constexpr std::size_t evicted_at_once = 64;

std::int64_t performance_counter_ns() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const std::int64_t f = frequency.QuadPart;
    // Whole seconds and the remainder are scaled apart so count x 10^9 cannot overflow. For
    // example, a frequency of 10,000,000 and a count of 25,000,000 give 2 x 10^9 + 5,000,000 x
    // 10^9 / 10^7 = 2,500,000,000 ns.
    return count.QuadPart / f * 1'000'000'000 + count.QuadPart % f * 1'000'000'000 / f;
}

std::int64_t now_ns() {
    const ClockSource clock = state().clock;
    // A clock set with set_clock_source replaces the performance counter for this thread.
    return clock ? clock() : performance_counter_ns();
}

struct FileLook {
    ImageStamp stamp;
    std::optional<std::string> canonical;
};

// The image's present stamp, with the file's canonical path when asked for.
FileLook look_at(std::string_view path, bool want_canonical) {
    ++state().counters.stamps_taken;
    FileLook look;
    // An embedded asset takes precedence: its stamp is its size, not marked as on disk. The file
    // system is consulted only when a canonical path is wanted.
    const auto embedded = assets::get(path);
    if (embedded) look.stamp = {false, 0, embedded->size()};
    if (embedded && !want_canonical) return look;
    const auto file = files::file_information(path, want_canonical);
    // When the file cannot be examined, the stamp stays the default and no canonical path is
    // given.
    if (!file) return look;
    if (!embedded) look.stamp = {true, file->last_write_time, file->size};
    look.canonical = file->final_path;
    return look;
}

// Removes the entries with the oldest stamps.
void evict_oldest(std::unordered_map<std::string, ImageFileEntry>& files) {
    std::vector<std::pair<std::int64_t, const std::string*>> ages;
    ages.reserve(files.size());
    for (const auto& [key, entry] : files) ages.emplace_back(entry.stamped_at, &key);
    const std::size_t count = std::min(evicted_at_once, ages.size());
    // After the partial sort, the first count entries are those with the smallest stamped_at.
    std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(count), ages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Keys are copied out before erasing, because the saved pointers refer to keys inside the map.
    std::vector<std::string> doomed;
    doomed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) doomed.push_back(*ages[i].second);
    for (const std::string& key : doomed) files.erase(key);
}

// Later, from the message loop: every tree measured and every window drawn
// again, never inside the pass that noticed the change.
void post_redraw() {
    ++state().counters.redraws_posted;
    // Posting moves the remeasure and redraw out of the pass that noticed the change.
    dispatcher::post([] {
        tree::for_each_root([](const xaml::ElementPtr& root) { xaml::Element::invalidate_measure(root); });
        if (const auto redraw = render::hooks().schedule_render_all) redraw();
    });
}

ImagePixelInfo read_pixel_size(IWICImagingFactory* factory, std::string_view path) {
    ++state().counters.sizes_read;
    const ImageHeader header = image_header(path);
    if (header.kind == ImageHeader::Kind::unreadable) return {};
    if (header.kind == ImageHeader::Kind::declared && !fits_to_decode(path, header.width, header.height, header.pixels))
        return {};
    const auto decoder = create_image_decoder(factory, path);
    if (!decoder) return {};
    tlx::ComPtr<IWICBitmapFrameDecode> frame;
    // Stops after the first frame's size, with the same size checks that decode_image makes.
    if (FAILED(decoder->GetFrame(0, frame.put())) || !frame) return {};
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height))) return {};
    if (!fits_to_decode(path, width, height, std::uint64_t{width} * height)) return {};
    const auto [dpi_x, dpi_y] = detail::frame_resolution(frame.get());
    // The DPI values are cleaned by frame_resolution, so a missing or non-positive resolution
    // becomes 96.
    return {true, dpi_x, width, height, dpi_y};
}

}  // namespace

std::string path_key(std::string_view path) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    std::size_t at = 0;
    while (at < path.size() && separator(path[at])) ++at;
    // Runs of leading separators shrink to at most two. For example, "C:/img/./a.png" becomes
    // "C:\img\a.png", and "\\?\C:\x" keeps its two leading backslashes.
    std::string key(std::min<std::size_t>(at, 2), '\\');  // "\x" is rooted, "\\x" a share or device
    const bool device_prefix = at >= 2;
    bool first = true;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !separator(path[end])) ++end;
        const std::string_view part = path.substr(at, end - at);
        // "\\.\" and "\\?\" begin device paths; elsewhere "." names nothing.
        const bool keep = !part.empty() && (part != "." || (first && device_prefix));
        if (keep) {
            if (!first) key += '\\';
            key += part;
            first = false;
        }
        // Steps past the separator; stepping past the end ends the loop.
        at = end + 1;
    }
    return key;
}

ImageFileInfo load_image(std::string_view path) {
    detail::ImageState& s = state();
    const std::int64_t now = now_ns();
    const std::string key = path_key(path);

    std::optional<ImageFileInfo> old;
    if (const auto found = s.files.find(key); found != s.files.end()) {
        const ImageFileEntry& entry = found->second;
        // A stamp under two seconds old is reused as it is. So is one from the future, as after
        // the clock is set back.
        if (entry.stamped_at > now || now - entry.stamped_at < stamp_lifetime_ns)
            return {entry.resolved_path, entry.stamp};
        old = ImageFileInfo{entry.resolved_path, entry.stamp};
    }

    // The canonical path is asked for only the first time. After that, the resolved path recorded
    // then is kept.
    FileLook look = look_at(path, !old);
    ImageFileInfo current{old ? old->resolved_path : look.canonical.value_or(std::string(path)), look.stamp};
    const bool changed = old && !(current.stamp == old->stamp);

    // Eviction happens before the insert and may remove this very key. That is why the entry is
    // looked up again below.
    if (s.files.size() > max_files_before_eviction) evict_oldest(s.files);
    ImageFileEntry entry{PixelState::unread, {}, current.resolved_path, current.stamp, now};
    // A known or failed pixel size carries over unless the stamp changed, in which case the size
    // is read again.
    if (const auto present = s.files.find(key); present != s.files.end() && !changed) {
        entry.pixel_state = present->second.pixel_state;
        entry.pixels = present->second.pixels;
    }
    s.files.insert_or_assign(key, std::move(entry));

    // A changed file drops its decoded pixels and bitmaps for older stamps, then asks for
    // everything to be measured and drawn again.
    if (changed) {
        drop_stale_decoded(current.resolved_path, current.stamp);
        drop_stale_bitmaps(current.resolved_path, current.stamp);
        post_redraw();
    }
    return current;
}

ImagePixelInfo image_pixel_size(std::string_view path) {
    (void)load_image(path);
    const std::string key = path_key(path);
    if (const auto found = state().files.find(key); found != state().files.end()) {
        const ImageFileEntry& entry = found->second;
        if (entry.pixel_state == PixelState::known) return entry.pixels;
        // A failed read is remembered, unlike a failed decode, until the file's stamp changes.
        if (entry.pixel_state == PixelState::failed) return {};
    }
    const std::shared_ptr<render::Renderer> renderer = render::Renderer::current();
    const ImagePixelInfo info = read_pixel_size(renderer->wic_factory.get(), path);
    if (const auto found = state().files.find(key); found != state().files.end()) {
        found->second.pixel_state = info.known ? PixelState::known : PixelState::failed;
        found->second.pixels = info;
    }
    return info;
}

ImageHeader image_header(std::string_view path) {
    // The header reader is given the same pixel limit that fits_to_decode uses.
    const std::uint64_t enough = max_picture_bytes / 4;
    if (const auto embedded = assets::get(path)) {
        const assets::Bytes bytes = *embedded;
        return read_image_header(
            [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
                // The reader returns how many bytes it copied, and 0 at or past the end of the
                // asset.
                if (offset >= bytes.size()) return 0;
                const std::size_t count = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
                return count;
            },
            enough);
    }
    // The sharing flags let other programs write, rename or delete the file while its header is
    // read.
    const HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    const ImageHeader header = read_image_header(
        [file](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
            // The offset travels in the OVERLAPPED structure, so each read is positional. A failed
            // read returns 0 bytes.
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            if (!ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, &at)) return 0;
            return got;
        },
        enough);
    CloseHandle(file);
    return header;
}

tlx::ComPtr<IWICBitmapDecoder> create_image_decoder(IWICImagingFactory* factory, std::string_view path) {
    ++state().counters.decoders_made;
    tlx::ComPtr<IWICBitmapDecoder> decoder;
    // Embedded assets are checked first, in the same order that look_at uses.
    if (const auto embedded = assets::get(path)) {
        tlx::ComPtr<IWICStream> stream;
        // The embedded bytes live as long as the process: the stream reads them in place.
        if (embedded->size() > MAXDWORD || FAILED(factory->CreateStream(stream.put())) || !stream ||
            FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(embedded->data()),
                                                static_cast<DWORD>(embedded->size()))) ||
            FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                    decoder.put())))
            return nullptr;
        return decoder;
    }
    if (FAILED(factory->CreateDecoderFromFilename(tlx::to_wide(path).c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.put())))
        return nullptr;
    return decoder;
}

void set_clock_source(ClockSource source) { state().clock = source; }

std::size_t image_file_cache_size() { return state().files.size(); }

Counters& counters() { return state().counters; }

void reset_for_tests() {
    // Empties the four caches, but leaves the counters and any clock source as they are.
    state().files.clear();
    state().decoded.clear();
    state().bitmaps.clear();
    state().geometries.clear();
}

}  // namespace media
