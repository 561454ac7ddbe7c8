// The OLE drop target of a host window, drag events and drop indicators.

#include "xaml/window/drop_target.h"

#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/text.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/types.h"
#include "xaml/window/routed_events.h"

namespace dragdrop {

using xaml::Element;
using xaml::ElementPtr;

namespace {

// Shared by all threads: each DropTarget adds one in its constructor and removes it in its
// destructor, and live_drop_targets reads the total.
std::atomic<std::size_t> live_targets{0};

// Each thread has its own counters; counters() hands back those of the calling thread.
thread_local Counters thread_counters;

// The paths of a CF_HDROP list, from its start to the end of the block;
// none when no empty path ends it there.
template <class Char>
std::optional<std::vector<std::basic_string_view<Char>>> list_entries(std::basic_string_view<Char> list) {
    // For L"a\0bc\0\0" this yields "a" and "bc" and counts 2 + 3 + 1 = 6 units, each terminating
    // NUL included. A list without the final empty entry returns none.
    ++thread_counters.list_reads;
    std::vector<std::basic_string_view<Char>> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(Char(0), start);
        if (end == std::basic_string_view<Char>::npos) return std::nullopt;
        thread_counters.units_read += end - start + 1;
        // An empty entry (two NULs in a row) ends the list; anything after it in the block is
        // ignored.
        if (end == start) return entries;
        entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

// A path in the ANSI code page as UTF-8.
std::string ansi_to_utf8(std::string_view path) {
    // MultiByteToWideChar takes an int length, so longer input is cut to INT_MAX bytes. Because
    // the length is explicit, no terminating NUL is added to the result.
    const int length = static_cast<int>(std::min<std::size_t>(path.size(), 0x7FFFFFFF));
    // The first call, with no output buffer, returns the size needed; zero or a failure leaves
    // `wide` empty and gives an empty path.
    std::wstring wide(static_cast<std::size_t>(std::max(MultiByteToWideChar(CP_ACP, 0, path.data(), length, nullptr, 0), 0)),
                      L'\0');
    if (!wide.empty()) MultiByteToWideChar(CP_ACP, 0, path.data(), length, wide.data(), static_cast<int>(wide.size()));
    return tlx::to_utf8(wide);
}

// The dropped paths of a block holding DROPFILES; none when the block is
// too small for the header, or its list starts outside the block or runs
// past its end without the empty path that ends it.
std::optional<std::vector<std::string>> paths_of_drop_block(const void* block, std::size_t size) {
    // The size is checked first so the header copy below never reads past the block.
    if (!block || size < sizeof(DROPFILES)) return std::nullopt;
    DROPFILES header;
    std::memcpy(&header, block, sizeof header);
    // pFiles is a byte offset from the block's start. It must point past the header and inside the
    // block: with a size of 40 and a pFiles of 20, the list spans bytes 20 to 39.
    if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size) return std::nullopt;
    const char* list = static_cast<const char*>(block) + header.pFiles;
    const std::size_t bytes = size - header.pFiles;
    std::vector<std::string> paths;
    if (header.fWide) {
        // Copied out: the list need not start on an even address.
        std::wstring units(bytes / sizeof(wchar_t), L'\0');
        std::memcpy(units.data(), list, units.size() * sizeof(wchar_t));
        const auto entries = list_entries(std::wstring_view(units));
        if (!entries) return std::nullopt;
        for (const std::wstring_view entry : *entries) paths.push_back(tlx::to_utf8(entry));
    } else {
        const auto entries = list_entries(std::string_view(list, bytes));
        if (!entries) return std::nullopt;
        for (const std::string_view entry : *entries) paths.push_back(ansi_to_utf8(entry));
    }
    return paths;
}

// The paths of a CF_HDROP data object; none when it offers no file list
// or it cannot be read.
std::optional<std::vector<std::string>> dropped_files(IDataObject* data) {
    if (!data) return std::nullopt;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // QueryGetData asks first, so a source without a file list is rejected before GetData is
    // called.
    if (FAILED(data->QueryGetData(&format))) return std::nullopt;
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
    std::optional<std::vector<std::string>> files;
    // Only an HGLOBAL medium is read; any other medium leaves the result as none.
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        if (const void* block = GlobalLock(medium.hGlobal)) {
            // GlobalSize bounds the parse, so a list that never ends inside the block is rejected
            // rather than read past.
            files = paths_of_drop_block(block, GlobalSize(medium.hGlobal));
            GlobalUnlock(medium.hGlobal);
        }
    }
    // Called after every successful GetData, whatever the medium turned out to be, so the medium
    // is always released.
    ReleaseStgMedium(&medium);
    return files;
}

// Whether the element's type has AllowDrop and it is true.
bool allows_drop(const ElementPtr& element) {
    // AllowDrop is looked up by name on the element's type, so a type without it, or one where it
    // is not a property, takes no drops.
    const auto member = types::find_member(element->type_id(), "AllowDrop");
    return member && member->is_property() && Element::get_value(element, member->property).is_true();
}

}  // namespace

// One host window's IDropTarget.
class DropTarget final : public IDropTarget {
public:
    // The count starts at one (see references_); create_drop_target hands that reference to the
    // ComPtr it returns.
    explicit DropTarget(const host::HostWindowPtr& window) : host_(window) { ++live_targets; }
    ~DropTarget() { --live_targets; }
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    // Only IUnknown and IDropTarget: the target is bound to its thread.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The value returned is the one from the decrement, since `this` may already be deleted
        // when the function returns.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        // Each drag gets a fresh DropData, whose chosen effect starts as everything the source
        // allows.
        auto drag = std::make_shared<DropData>();
        drag->allowed_effects = drag->effect = effect ? *effect : 0;
        data_.set(std::move(drag), "a drag's data");
        // The paths are read when an element that takes drops is first
        // under the pointer: a drag that crosses none costs nothing.
        source_.set(tlx::ComPtr<IDataObject>::share(data), "a drag's source");
        // With no element recorded as under the pointer, the route below raises DragEnter on
        // whatever element is hit, and no other event.
        over_.set(std::nullopt, "the drop target element");
        const std::uint32_t result = route_drag_event(*this, point.x, point.y, std::nullopt);
        if (effect) *effect = result;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
        // Any DragLeave or DragEnter the move causes is raised before DragOver.
        const std::uint32_t result = route_drag_event(*this, point.x, point.y, "DragOver");
        if (effect) *effect = result;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        // Taking the element clears it, so it cannot be left twice. OLE gives no point here, so
        // the event carries {0, 0}.
        const auto left = over_.take("the drop target element");
        if (const ElementPtr element = left ? left->lock() : nullptr; element && live_window())
            raise_drag_event(*this, "DragLeave", element, {0, 0});
        // The drag's data is dropped even when the window is gone and no event was raised.
        end_drag();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL point, DWORD* effect) override {
        // The route first brings the element under the drop point up to date, raising DragEnter if
        // the pointer reached it only now.
        std::uint32_t result = route_drag_event(*this, point.x, point.y, std::nullopt);
        const auto over = over_.get("the drop target element");
        const ElementPtr element = over ? over->lock() : nullptr;
        const auto position = window_position(point.x, point.y);
        const auto drag = data_.get("a drag's data");
        if (element && position && drag) {
            drag->effect = drag->allowed_effects;
            raise_drag_event(*this, "Drop", element, *position);
            // The handlers' choice, masked by what the source allows, becomes the result. With no
            // element to drop on, the route's result stands.
            result = drag->allowed_effects & drag->effect;
        }
        // Clearing all drag state makes the next DragEnter start from nothing.
        over_.set(std::nullopt, "the drop target element");
        end_drag();
        if (effect) *effect = result;
        return S_OK;
    }

    // Reads the drag's paths into its data the first time it is asked.
    void read_files() {
        // Taking the source empties it, so the paths are read at most once per drag; later calls
        // return here.
        const tlx::ComPtr<IDataObject> source = source_.take("a drag's source");
        if (!source) return;
        auto files = dropped_files(source.get());
        if (const auto drag = data_.get("a drag's data")) drag->files = std::move(files);
    }

    void end_drag() {
        data_.set(nullptr, "a drag's data");
        source_.set(nullptr, "a drag's source");
    }

    // A screen point in the window's logical units; none once the window
    // is gone.
    std::optional<xaml::Point> window_position(std::int32_t x, std::int32_t y) const {
        const host::HostWindowPtr window = live_window();
        RECT rect{};
        if (!window || !GetWindowRect(window->hwnd(), &rect)) return std::nullopt;
        // Screen pixels are measured from the window's outer rectangle and then divided by its
        // scale. For example, with left at 100, a scale of 1.5 and x = 250, the result is x = 100.
        const double scale = window->state()->scale;
        return xaml::Point{(x - rect.left) / scale, (y - rect.top) / scale};
    }

    // The window while it is alive and not destroyed.
    host::HostWindowPtr live_window() const {
        host::HostWindowPtr window = host_.lock();
        // A window that is still referenced but already destroyed counts as gone.
        return window && !window->state()->destroyed ? window : nullptr;
    }

    // Held weakly, so the target does not keep the window alive.
    xaml::WeakRc<host::HostWindow> host_;
    // Shared with every event's payload, so an effect a handler sets is read back here after the
    // event is raised.
    xaml::BorrowCell<std::shared_ptr<DropData>> data_;
    // The element under the pointer is held weakly, so an element removed mid-drag is simply not
    // found by lock().
    xaml::BorrowCell<std::optional<xaml::ElementWeak>> over_;
    // The data object of the drag until its paths are read.
    xaml::BorrowCell<tlx::ComPtr<IDataObject>> source_;

private:
    std::atomic<ULONG> references_{1};
};

tlx::ComPtr<IDropTarget> create_drop_target(const host::HostWindowPtr& window) {
    return tlx::ComPtr<IDropTarget>::adopt(new DropTarget(window));
}

std::uint32_t route_drag_event(DropTarget& target, std::int32_t x, std::int32_t y,
                               std::optional<std::string_view> event) {
    const auto position = target.window_position(x, y);
    const host::HostWindowPtr window = target.live_window();
    if (!position || !window) return 0;
    ElementPtr candidate = Element::hit_test(window->root(), position->x, position->y, xaml::Matrix::identity());
    // Only the hit element itself is checked; one that does not take drops counts as no target.
    if (candidate && !allows_drop(candidate)) candidate = nullptr;
    const auto over = target.over_.get("the drop target element");
    const ElementPtr current = over ? over->lock() : nullptr;

    // The old element hears DragLeave before the new one hears DragEnter.
    if (current && current != candidate) raise_drag_event(target, "DragLeave", current, *position);
    if (candidate != current) {
        target.over_.set(candidate ? std::optional<xaml::ElementWeak>(candidate) : std::nullopt,
                         "the drop target element");
        if (candidate) {
            // The paths are read before the first DragEnter, so every handler's payload already
            // carries them.
            target.read_files();
            if (const auto drag = target.data_.get("a drag's data")) drag->effect = drag->allowed_effects;
            raise_drag_event(target, "DragEnter", candidate, *position);
        }
    }
    // Over nothing that takes drops, the effect reported is 0 and no named event is raised.
    if (!candidate) return 0;
    if (event) {
        if (const auto drag = target.data_.get("a drag's data")) drag->effect = drag->allowed_effects;
        raise_drag_event(target, *event, candidate, *position);
    }
    const auto drag = target.data_.get("a drag's data");
    // The handlers' choice, masked by the allowed effects, is what OLE is told.
    return drag ? drag->allowed_effects & drag->effect : 0;
}

void raise_drag_event(DropTarget& target, std::string_view event, const ElementPtr& element, xaml::Point position) {
    xaml::EventArgs args;
    args.x = position.x;
    args.y = position.y;
    args.name = xaml::make_text(event);
    args.source = element;
    // The payload shares the drag's DropData, so the caller sees any effect a handler chooses.
    if (auto drag = target.data_.get("a drag's data")) args.payload = xaml::Value::from_object(std::move(drag));
    host::raise_pair(args);
}

void set_drop_indicators(const ElementPtr& element, std::vector<render::DropIndicators::Segment> segments) {
    const ElementPtr root = Element::root(element);
    // The indicators are stored on the root's attachment (created if needed), so the whole tree
    // shares one set.
    Element::attachment_or_default<render::DropIndicators>(root)->segments.set(std::move(segments),
                                                                               "the drop indicators");
    // A layout pass is requested so that the changed lines are redrawn.
    layout::request_layout(root);
}

DropRegistration::DropRegistration(const host::HostWindowPtr& window, tlx::ComPtr<IDropTarget> target)
    : window_(window), target_(std::move(target)) {}

DropRegistration::~DropRegistration() { revoke(); }

DropRegistration::DropRegistration(DropRegistration&& other) noexcept
    : window_(std::move(other.window_)), target_(std::move(other.target_)) {}

DropRegistration& DropRegistration::operator=(DropRegistration&& other) noexcept {
    if (this != &other) {
        // The registration being replaced is revoked before the other's is taken over, so it is
        // never left registered.
        revoke();
        window_ = std::move(other.window_);
        target_ = std::move(other.target_);
    }
    return *this;
}

void DropRegistration::revoke() {
    // An empty registration has nothing to revoke.
    if (!target_) return;
    // RevokeDragDrop is skipped once the window is gone or destroyed; the target reference is
    // released either way.
    if (const host::HostWindowPtr window = window_.lock(); window && !window->state()->destroyed)
        RevokeDragDrop(window->hwnd());
    target_.reset();
}

DropRegistration register_drop_target(const host::HostWindowPtr& window) {
    // Only the root's AllowDrop decides whether the window takes drops at all.
    if (!allows_drop(window->root())) return {};
    tlx::ComPtr<IDropTarget> target = create_drop_target(window);
    // RegisterDragDrop adds its own reference to the target, so OLE holds the target for as long
    // as the registration lasts.
    if (FAILED(RegisterDragDrop(window->hwnd(), target.get()))) {
        logging::log(logging::debug, "DragDrop: Unable to register drop target");
        // On failure the new target is released when `target` goes out of scope.
        return {};
    }
    return DropRegistration(window, std::move(target));
}

std::size_t live_drop_targets() { return live_targets.load(); }

Counters& counters() { return thread_counters; }

std::optional<std::vector<std::string>> read_drop_block(const void* block, std::size_t size) {
    // The same parse as a real drop, so a block can be checked without any OLE data object.
    return paths_of_drop_block(block, size);
}

}  // namespace dragdrop
