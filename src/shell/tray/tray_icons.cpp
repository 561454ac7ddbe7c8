// The notification area's icon list, its subscribers and the icon records.

#include "shell/tray/tray.h"

#include <windows.h>
#include <docobj.h>  // the area's shell service object, released when an area goes

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "shell/tray/explorer.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "shell/tray/tray_internal.h"
#include "shell/runtime/winhelpers.h"

namespace tray {

namespace {

// Per-thread clock override read by now(); it stays null until set_clock_for_thread is called on
// that thread, and while null the real Clock is used.
thread_local ClockSource clock_source = nullptr;
// Per-thread flag returned by from_system_icons. It starts false, and only set_from_system_icons
// changes it, so each thread sees only its own setting.
thread_local bool system_icons_calling = false;

}  // namespace

namespace detail {

// One ThreadState per thread, held in a function-local PerThread. create() stores the new area
// here and current() reads it back. Both callers check the pointer for null before use.
ThreadState* thread_state() {
    static tlx::PerThread<ThreadState> state;
    return state.get();
}

}  // namespace detail

TimePoint now() {
    return clock_source ? clock_source() : Clock::now();
}

void set_clock_for_thread(ClockSource source) {
    clock_source = source;
}

bool from_system_icons() {
    return system_icons_calling;
}

void set_from_system_icons(bool value) {
    system_icons_calling = value;
}

// A single atomic counter shared by every thread, area and icon, so each call returns a distinct
// value. The post-increment returns the old value, so the first call gives 1 and this function
// never hands out 0. match_revision relies on that to use 0 for "no program group".
std::uint64_t next_revision() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// Per-thread tallies. Each call to to_lower, owner_process and window_program_path, and each
// handle opened by new_icon_program_path, adds one here.
Counters& counters() {
    thread_local Counters c;
    return c;
}

// The call is counted even when the text is empty. The first LCMapStringW call passes no buffer
// and returns the needed length n. The second call fills a buffer of that size. If the length
// query fails, the original UTF-8 is lowercased as ASCII instead. The invariant locale keeps the
// result the same under every user locale.
std::string to_lower(std::string_view text) {
    ++counters().lower_cased;
    if (text.empty()) return {};
    std::wstring wide = tlx::to_wide(text);
    const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                               static_cast<int>(wide.size()), nullptr, 0);
    if (n <= 0) return tlx::ascii_lower(text);
    std::wstring lower(static_cast<size_t>(n), L'\0');
    LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                 lower.data(), n);
    return tlx::to_utf8(lower);
}

std::uint32_t owner_process(HWND window) {
    ++counters().owner_lookups;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// Counts both an owner lookup, through owner_process, and a path read.
std::string window_program_path(HWND window) {
    const std::uint32_t pid = owner_process(window);
    ++counters().path_reads;
    return winhelpers::process_image_path(pid);
}

}  // namespace tray

// Any value outside the three named buttons yields an empty view.
std::string_view mouse_button_name(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return "Left";
        case MouseButton::Middle: return "Middle";
        case MouseButton::Right: return "Right";
    }
    return "";
}

// ---------------------------------------------------------------------------
// NotificationArea: list and subscriptions

std::shared_ptr<NotificationArea> NotificationArea::create(std::vector<std::string> pinned_keys) {
    // The thread's record keeps only a weak reference: current() uses lock(). So the area is not
    // kept alive by the record. A later create on the same thread replaces the record.
    std::shared_ptr<NotificationArea> area(new NotificationArea(std::move(pinned_keys)));
    if (auto* state = tray::detail::thread_state()) state->area = area;
    return area;
}

// Returns null when there is no thread state, when no area was created on this thread, or when the
// area has already been destroyed.
std::shared_ptr<NotificationArea> NotificationArea::current() {
    auto* state = tray::detail::thread_state();
    return state ? state->area.lock() : nullptr;
}

// The taskbar rect starts as a strip 23 pixels high across the primary screen's width, for example
// {0, 0, 1920, 23} on a 1920-wide screen. The Windows version is read once, here.
NotificationArea::NotificationArea(std::vector<std::string> pinned_keys)
    : pinned_keys_(std::move(pinned_keys)),
      taskbar_rect_{0, 0, GetSystemMetrics(SM_CXSCREEN), 23},
      windows_version_(winhelpers::windows_version()) {}

// Both kinds of subscription draw tokens from the one next_token_ counter, so a token is never
// reused between the two lists. That is why unsubscribe can remove the token from both lists
// without knowing its kind.
std::uint64_t NotificationArea::subscribe(std::function<void()> callback) {
    return subscribers_.add(next_token_++, std::move(callback));
}

std::uint64_t NotificationArea::subscribe_balloons(BalloonViewer viewer) {
    return balloon_subscribers_.add(next_token_++, std::move(viewer));
}

void NotificationArea::unsubscribe(std::uint64_t token) {
    subscribers_.remove(token);
    balloon_subscribers_.remove(token);
}

// The icon goes to the end of the list and joins the group for its current lowercase program path.
// A known process id skips the window lookup. No change is announced here; callers do that.
void NotificationArea::push_icon(std::shared_ptr<NotifyIcon> icon, std::optional<std::uint32_t> process) {
    icons_.push_back(icon);
    join_program(*icon);
    count_owner(*icon, process);
}

void NotificationArea::ProcessCloser::operator()(void* process) const {
    CloseHandle(process);
}

// The id is stored on the icon so that uncount_owner later decrements the same entry, even if the
// owner window changes in the meantime.
void NotificationArea::count_owner(NotifyIcon& icon, std::optional<std::uint32_t> process) {
    const std::uint32_t id = process ? *process : tray::owner_process(icon.owner_window());
    icon.counted_process_ = id;
    ++processes_[id].icons;
}

// Does nothing for an icon whose id has no entry. Erasing the entry destroys its handle through
// ProcessCloser and drops the cached path.
void NotificationArea::uncount_owner(NotifyIcon& icon) {
    const auto found = processes_.find(icon.counted_process_);
    if (found == processes_.end()) return;
    if (--found->second.icons == 0) processes_.erase(found);  // and lets the process go
}

// Process 0 gives an empty path and creates no entry. The handle is opened once and the image path
// is cached beside it. If OpenProcess fails, the handle stays empty, so the next call for that id
// tries again.
std::string NotificationArea::new_icon_program_path(std::uint32_t process) {
    if (process == 0) return {};
    OwnerProcess& owner = processes_[process];
    if (!owner.handle) {
        ++tray::counters().path_reads;
        owner.handle.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process));
        owner.path = owner.handle ? winhelpers::handle_image_path(owner.handle.get()) : std::string();
    }
    return owner.path;
}

// Returns 0 for a process with no entry.
std::size_t NotificationArea::process_icon_count(std::uint32_t process) const {
    const auto found = processes_.find(process);
    return found == processes_.end() ? 0 : found->second.icons;
}

// A change is announced only if the list actually shrank. Removing an icon that is not listed
// stays silent.
void NotificationArea::remove_icon(const std::shared_ptr<NotifyIcon>& icon) {
    const auto before = icons_.size();
    erase_icons({icon.get()});
    if (icons_.size() != before) announce_icons_changed({IconListChange::Kind::Removed, icon});
}

// The set turns the per-element test into a lookup and makes duplicates in gone harmless. Each
// matched icon leaves its program group and gives up its owner count while it is still being
// erased. Nothing is announced here.
void NotificationArea::erase_icons(const std::vector<NotifyIcon*>& gone) {
    if (gone.empty()) return;
    const std::unordered_set<const NotifyIcon*> going(gone.begin(), gone.end());
    std::vector<std::shared_ptr<NotifyIcon>> released;  // dropped once the list is whole again
    std::erase_if(icons_, [&](const auto& held) {
        if (!going.contains(held.get())) return false;
        leave_program(*held);
        uncount_owner(*held);
        released.push_back(held);
        return true;
    });
}

// An out-of-range from is ignored. to indexes the list after removal and is clamped to its end.
// For example, in a 5-icon list, move_icon(1, 10) removes index 1, leaving 4 icons, then inserts
// at 4, the end. The program's group is rebuilt in list order and gets a new revision.
void NotificationArea::move_icon(std::size_t from, std::size_t to) {
    if (from >= icons_.size()) return;
    auto icon = icons_[from];
    icons_.erase(icons_.begin() + static_cast<std::ptrdiff_t>(from));
    const auto target = std::min(to, icons_.size());
    icons_.insert(icons_.begin() + static_cast<std::ptrdiff_t>(target), icon);
    // The program's icons in the list's new order.
    if (auto found = programs_.find(icon->lower_program_path()); found != programs_.end()) {
        found->second.icons.clear();
        for (const auto& held : icons_)
            if (held->lower_program_path() == icon->lower_program_path()) found->second.icons.push_back(held.get());
        found->second.revision = tray::next_revision();
    }
    announce_icons_changed();
}

// shared_from_this needs each grouped icon to be owned by a shared_ptr, as the icons in icons_
// are. An unknown path gives an empty vector.
std::vector<std::shared_ptr<NotifyIcon>> NotificationArea::program_icons(const std::string& lower_path) const {
    std::vector<std::shared_ptr<NotifyIcon>> out;
    if (const Program* found = program(lower_path))
        for (NotifyIcon* icon : found->icons) out.push_back(icon->shared_from_this());
    return out;
}

// The pointer aims into programs_ and holds only until that map changes.
const NotificationArea::Program* NotificationArea::program(const std::string& lower_path) const {
    const auto found = programs_.find(lower_path);
    return found == programs_.end() ? nullptr : &found->second;
}

// operator[] creates the group for the first icon of a path. Icons are appended in join order, not
// list order, until move_icon rebuilds the group.
void NotificationArea::join_program(NotifyIcon& icon) {
    Program& program = programs_[icon.lower_program_path()];
    program.icons.push_back(&icon);
    program.revision = tray::next_revision();
}

// The group is erased with its last icon. After that, program() returns null and match_revision
// reports 0 for the program part.
void NotificationArea::leave_program(NotifyIcon& icon) {
    const auto found = programs_.find(icon.lower_program_path());
    if (found == programs_.end()) return;
    std::erase(found->second.icons, &icon);
    if (found->second.icons.empty())
        programs_.erase(found);
    else
        found->second.revision = tray::next_revision();
}

void NotificationArea::touch_program(const std::string& lower_path) {
    if (const auto found = programs_.find(lower_path); found != programs_.end())
        found->second.revision = tray::next_revision();
}

// Callbacks run over a snapshot of the subscribers. change_ holds the change being told while they
// run.
void NotificationArea::announce_icons_changed(IconListChange change) {
    // A change announced by a subscriber is told whole, then this one is
    // current again for the subscribers after it.
    IconListChange outer = std::exchange(change_, std::move(change));
    for (const auto& callback : subscribers_.snapshot()) (*callback)();
    change_ = std::move(outer);
}

// The refresh walks a snapshot, so a refresh that alters the list does not disturb the walk.
void NotificationArea::refresh_pin_states() {
    for (const auto& icon : snapshot_icons()) icon->refresh_pin_state();
}

// ---------------------------------------------------------------------------
// NotifyIcon

namespace {
// Per-thread counter: the constructor adds one on the creating thread and the destructor takes one
// off on the destroying thread. live_count reports the calling thread's balance.
thread_local std::size_t live_icons = 0;
thread_local tray::PlaceholderReader placeholder_reader = nullptr;
}  // namespace

void tray::set_placeholder_reader_for_thread(PlaceholderReader reader) {
    placeholder_reader = reader;
}

// When a reader is set and returns a value, that value replaces the cached rect. Otherwise the
// last cached rect is returned unchanged.
const tlx::PixelRect& NotifyIcon::placeholder_rect() const {
    if (placeholder_reader)
        if (const auto now = placeholder_reader(*this)) placeholder_rect_ = *now;
    return placeholder_rect_;
}

NotifyIcon::NotifyIcon(std::weak_ptr<NotificationArea> area, HWND owner_window, std::uint32_t uid)
    : area_(std::move(area)), revision_(tray::next_revision()), owner_window_(owner_window), uid_(uid) {
    ++live_icons;
}

NotifyIcon::~NotifyIcon() {
    --live_icons;
}

std::size_t NotifyIcon::live_count() {
    return live_icons;
}

// Membership is judged by the program group under the icon's current lowercase path, not by
// icons_. The answer is false once the area is gone.
bool NotifyIcon::listed() const {
    const auto owner = area();
    if (!owner) return false;
    const auto* program = owner->program(lower_program_path_);
    return program && std::find(program->icons.begin(), program->icons.end(), this) != program->icons.end();
}

// Bumps both the icon's revision and its program group's revision, so both halves of
// match_revision change.
void NotifyIcon::touch() {
    revision_ = tray::next_revision();
    if (const auto owner = area()) owner->touch_program(lower_program_path_);
}

// The program part is 0 when the area is gone or the icon has no group.
NotifyIcon::MatchRevision NotifyIcon::match_revision() const {
    const auto owner = area();
    const auto* program = owner ? owner->program(lower_program_path_) : nullptr;
    return {revision_, program ? program->revision : 0};
}

// An unchanged tip does nothing. The lowercased copy is refreshed together with the tip.
void NotifyIcon::set_tip(std::string tip) {
    if (tip == tip_) return;
    tip_ = std::move(tip);
    lower_tip_ = tray::to_lower(tip_);
    touch();
}

void NotifyIcon::set_guid(const tray::Guid& guid) {
    if (guid == guid_) return;
    guid_ = guid;
    touch();
}

// listed() and leave_program both look the group up by the current path, so both must run before
// the path changes. join_program then files the icon under the new path. An icon that is not
// listed only gets a new revision.
void NotifyIcon::set_program_path(std::string path) {
    if (path == program_path_) return;
    // A listed icon moves to its new program's icons.
    const auto owner = area();
    const bool was_listed = listed();
    if (was_listed) owner->leave_program(*this);
    program_path_ = std::move(path);
    lower_program_path_ = tray::to_lower(program_path_);
    revision_ = tray::next_revision();
    if (was_listed) owner->join_program(*this);
}

// Tokens come from the icon's own counter and are shared by both of its subscriber lists, as on
// the area.
std::uint64_t NotifyIcon::subscribe(std::function<void(const std::string&)> callback) {
    return property_subscribers_.add(next_token_++, std::move(callback));
}

std::uint64_t NotifyIcon::subscribe_balloons(BalloonViewer viewer) {
    return balloon_subscribers_.add(next_token_++, std::move(viewer));
}

void NotifyIcon::unsubscribe(std::uint64_t token) {
    property_subscribers_.remove(token);
    balloon_subscribers_.remove(token);
}

// Property subscribers are told first. The area's subscribers are told only for the three names
// that affect where the icon shows.
void NotifyIcon::raise_property_changed(const std::string& name) {
    for (const auto& callback : property_subscribers_.snapshot()) (*callback)(name);
    if (name == "IsHidden" || name == "IsPinned" || name == "PinOrder") {
        if (auto owner = area()) owner->announce_icons_changed();
    }
}

// Two empty images are equal, and one empty image is not equal to a filled one. Dimensions and
// length are compared before any pixel data. A shared buffer is equal without a byte compare, and
// one null buffer makes the images unequal.
bool tray::detail::same_image(const std::optional<icons::IconBitmap>& a, const std::optional<icons::IconBitmap>& b) {
    if (!a || !b) return !a && !b;
    if (a->width != b->width || a->height != b->height || a->length != b->length) return false;
    if (a->data() == b->data()) return true;
    if (!a->data() || !b->data()) return false;
    return std::memcmp(a->data(), b->data(), a->length) == 0;
}

// Nothing is raised when both the pixels and the missing flag are unchanged.
void NotifyIcon::set_image(std::optional<icons::IconBitmap> image, bool missing) {
    if (tray::detail::same_image(image, image_) && missing == missing_image_) return;
    image_ = std::move(image);
    missing_image_ = missing;
    raise_property_changed("Icon");
}

// A new window clears the cached process id, so owner_gone_now learns the new window's process. A
// change of uid alone keeps the id.
void NotifyIcon::set_owner(HWND window, std::uint32_t uid) {
    if (window == owner_window_ && uid == uid_) return;
    if (window != owner_window_) owner_process_id_ = 0;
    owner_window_ = window;
    uid_ = uid;
    touch();
}

// The first check on a live window records its process. Later checks report gone when the window
// no longer exists or now belongs to another process. For example, a cached 0 and a live pid of
// 1234 stores 1234 and returns false; a later pid of 5678 returns true.
bool NotifyIcon::owner_gone_now() {
    if (IsWindow(owner_window_)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(owner_window_, &pid);
        if (owner_process_id_ == 0) {
            owner_process_id_ = pid;
            return false;
        }
        if (owner_process_id_ == pid) return false;
    }
    return true;
}

// shared_from_this keeps the icon alive while the area removes it and announces the removal.
bool NotifyIcon::check_owner_gone() {
    if (!owner_gone_now()) return false;
    if (auto owner = area()) owner->remove_icon(shared_from_this());
    return true;
}

// Returns the icons in this program's group that have a zero guid, excluding this one, in the
// group's order.
std::vector<std::shared_ptr<NotifyIcon>> NotifyIcon::programs_icons() const {
    std::vector<std::shared_ptr<NotifyIcon>> out;
    const auto owner = area();
    const auto* program = owner ? owner->program(lower_program_path_) : nullptr;
    if (!program) return out;
    for (NotifyIcon* icon : program->icons) {
        if (icon == this || !icon->guid_.is_zero()) continue;
        out.push_back(icon->shared_from_this());
    }
    return out;
}
