#pragma once
// The tray service: other programs' notify icons held as shared records, the
// messages sent back to their owners, balloons, icon keys and pins, and the
// hidden "Shell_TrayWnd" window through which programs reach it.
//
// Everything here lives on the user-interface thread. The records are
// single-thread shared records: subscribers are called with nothing held, so
// they may read, subscribe, unsubscribe or change the lists again.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/com_ptr.h"
#include "shell/runtime/icons.h"
#include "base/pixel_rect.h"
#include "base/subscriber_list.h"
#include "base/time_limit.h"
#include "base/version.h"

typedef struct HWND__* HWND;
typedef struct HICON__* HICON;
struct IUnknown;
struct IOleCommandTarget;

class ExplorerHelper;

namespace tray {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The tray's monotonic clock. Tests replace it for the calling thread
// (a null source restores the steady clock).
TimePoint now();
using ClockSource = TimePoint (*)();
void set_clock_for_thread(ClockSource source);

// A GUID as Windows lays it out.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
    bool is_zero() const { return *this == Guid{}; }
};

// The hexadecimal digits among the first 36 bytes of the text, read as one
// 128-bit number (fewer digits fill from the low end); the all-zero GUID when
// there are none.
Guid parse_guid(std::string_view text);
// 36 lower-case characters, 8-4-4-4-12 digits with dashes, no braces.
std::string guid_text(const Guid& guid);
// Reads 16 bytes laid out as Windows' GUID (little-endian fields).
Guid guid_from_bytes(const std::uint8_t* bytes);

// Notify-icon codes and bits.
inline constexpr std::uint32_t nim_add = 0;
inline constexpr std::uint32_t nim_modify = 1;
inline constexpr std::uint32_t nim_delete = 2;
inline constexpr std::uint32_t nim_setfocus = 3;
inline constexpr std::uint32_t nim_setversion = 4;
inline constexpr std::uint32_t nif_message = 0x1;
inline constexpr std::uint32_t nif_icon = 0x2;
inline constexpr std::uint32_t nif_tip = 0x4;
inline constexpr std::uint32_t nif_state = 0x8;
inline constexpr std::uint32_t nif_info = 0x10;
inline constexpr std::uint32_t nif_guid = 0x20;
inline constexpr std::uint32_t nif_realtime = 0x40;
inline constexpr std::uint32_t nif_showtip = 0x80;
inline constexpr std::uint32_t nis_hidden = 0x1;

// The system icons' GUIDs.
inline constexpr std::string_view volume_guid = "7820ae73-23e3-4229-82c1-e41cb67d5b9c";
inline constexpr std::string_view network_guid = "7820ae74-23e3-4229-82c1-e41cb67d5b9c";
inline constexpr std::string_view power_guid = "7820ae75-23e3-4229-82c1-e41cb67d5b9c";

// A notify-icon message of WM_COPYDATA kind 1: an 8-byte header and the
// notify-icon data with 32-bit handles. Longer messages are cut to this size,
// shorter ones padded with zeros.
inline constexpr std::size_t notify_message_size = 964;
inline constexpr std::size_t notify_data_size = 956;
// The largest notify-icon (kind 1) or icon-position (kind 3) message taken.
// No record of either kind comes near it: a larger message is one of the
// wrong size, passed on to Explorer's tray window like a short one.
inline constexpr std::size_t largest_record_message = 64 * 1024;

// How many icons the tray holds: from one process, and in all. A program
// shows a handful; beyond these an add is refused.
struct IconBounds {
    std::size_t per_process = 64;
    std::size_t in_all = 1024;
};

// The parsed notify-icon data of one message.
struct NotifyIconData {
    std::string tip;
    std::string info;
    std::string info_title;
    HWND owner_window = nullptr;
    HICON icon = nullptr;
    Guid guid;
    std::uint32_t uid = 0;
    std::uint32_t flags = 0;
    std::uint32_t callback_message = 0;
    std::uint32_t state = 0;
    std::uint32_t state_mask = 0;
    std::uint32_t timeout_or_version = 0;
    std::uint32_t info_flags = 0;
    HICON balloon_icon = nullptr;
};

// Parses the 956 bytes that follow the message header. Cannot fail.
NotifyIconData parse_notify_icon_data(const std::array<std::uint8_t, notify_data_size>& bytes);

// UTF-16 units up to the first zero unit (or all of them), as UTF-8 with
// unpaired surrogates replaced.
std::string utf16_field(const std::uint8_t* bytes, std::size_t units);

// True while the application's own system icons call
// NotificationArea::handle_notify_icon_message on this thread.
bool from_system_icons();
void set_from_system_icons(bool value);

// Unicode lower-case mapping.
std::string to_lower(std::string_view text);

// Work the tray did on the calling thread; tests and benchmarks read them
// (and may reset them).
struct Counters {
    std::uint64_t lower_cased = 0;   // texts lower-cased
    std::uint64_t seen_writes = 0;   // writes of the seen-together file
    std::uint64_t seen_keys = 0;     // keys handed to the seen-together lines
    // Stored keys whose program-level match looked at the icon's program:
    // its other icons and their seen-together lines.
    std::uint64_t program_matches = 0;
    // Owner windows' processes looked up, and processes' image paths read.
    std::uint64_t owner_lookups = 0;
    std::uint64_t path_reads = 0;
};
Counters& counters();

// The full image path of the window's process; empty when it cannot be read.
std::string window_program_path(HWND window);
// The id of the window's process (0: none).
std::uint32_t owner_process(HWND window);

// How long a message forwarded to Explorer's tray window may take (5 s).
extern tlx::TimeLimit explorer_forward_limit;
// How long one message to a toolbar of Explorer's tray may take while its
// icons are imported (1 s).
extern tlx::TimeLimit toolbar_answer_limit;

}  // namespace tray

class NotificationArea;
class NotifyIcon;

// One balloon of a notify icon.
struct NotificationBalloon {
    std::string info;
    std::string info_title;
    tray::TimePoint arrived;
    std::weak_ptr<NotifyIcon> icon;
    std::optional<icons::IconBitmap> image;
    std::uint32_t info_flags = 0;
    std::uint32_t timeout_ms = 0;
    bool realtime = false;
};

using BalloonViewer = std::function<bool(const std::shared_ptr<NotificationBalloon>&)>;

enum class MouseButton { Left = 0, Middle = 1, Right = 2 };
// "Left", "Middle", "Right".
std::string_view mouse_button_name(MouseButton button);

// Balloon fates reported to an icon's owner.
enum class BalloonEvent : std::uint32_t { Shown = 0, Hidden = 1, TimedOut = 2, Clicked = 3 };

// A notify icon of another program (or of the application's system icons).
class NotifyIcon : public std::enable_shared_from_this<NotifyIcon> {
public:
    NotifyIcon(std::weak_ptr<NotificationArea> area, HWND owner_window, std::uint32_t uid);
    ~NotifyIcon();
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;
    // How many icon records of the calling thread are alive.
    static std::size_t live_count();

    // --- Property changes and subscriptions ---
    std::uint64_t subscribe(std::function<void(const std::string&)> callback);
    std::uint64_t subscribe_balloons(BalloonViewer viewer);
    void unsubscribe(std::uint64_t token);
    // Calls every property subscriber with the name; "IsHidden", "IsPinned"
    // and "PinOrder" also tell the area's icon-list subscribers.
    void raise_property_changed(const std::string& name);

    // --- The record ---
    std::shared_ptr<NotificationArea> area() const { return area_.lock(); }
    const std::optional<icons::IconBitmap>& image() const { return image_; }
    bool missing_image() const { return missing_image_; }
    // Stores the image and flag and raises "Icon" when anything changed.
    void set_image(std::optional<icons::IconBitmap> image, bool missing);
    std::string tip() const { return tip_; }
    void set_tip(std::string tip);
    const std::string& program_path() const { return program_path_; }
    void set_program_path(std::string path);
    // The path and the tip lower-cased, kept with them.
    const std::string& lower_program_path() const { return lower_program_path_; }
    const std::string& lower_tip() const { return lower_tip_; }
    HWND owner_window() const { return owner_window_; }
    void set_owner(HWND window, std::uint32_t uid);
    const tray::Guid& guid() const { return guid_; }
    void set_guid(const tray::Guid& guid);
    // What keys and stored choices are matched against changes with the
    // icon's tip, owner, uID, GUID and program path, and with the other
    // icons of its program (their coming, going and tips): both numbers
    // stay the same while none of that changed, and no other icon or
    // program ever had them.
    struct MatchRevision {
        std::uint64_t icon = 0;
        std::uint64_t program = 0;
        bool operator==(const MatchRevision&) const = default;
    };
    MatchRevision match_revision() const;
    // The icon's own part of it.
    std::uint64_t own_revision() const { return revision_; }
    std::string guid_text() const { return tray::guid_text(guid_); }
    std::uint32_t uid() const { return uid_; }
    std::uint32_t callback_message() const { return callback_message_; }
    void set_callback_message(std::uint32_t message) { callback_message_ = message; }
    std::uint32_t version() const { return version_; }
    void set_version(std::uint32_t version) { version_ = version; }
    std::uint32_t owner_process_id() const { return owner_process_id_; }
    bool is_hidden() const { return is_hidden_; }
    void set_hidden(bool hidden) { is_hidden_ = hidden; }
    bool show_tip() const { return show_tip_; }
    void set_show_tip(bool show) { show_tip_ = show; }
    bool is_pinned() const { return is_pinned_; }
    std::int32_t pin_order() const { return pin_order_; }

    // Where the icon is published to be: the thread's placeholder reader's
    // answer when it gives one (kept), else the rectangle kept last.
    const tlx::PixelRect& placeholder_rect() const;
    void set_placeholder_rect(const tlx::PixelRect& rect) { placeholder_rect_ = rect; }
    // The screen rectangle of the icon's control and when it was taken.
    struct Interaction {
        tlx::PixelRect rect;
        tray::TimePoint taken;
    };
    const std::optional<Interaction>& interaction() const { return interaction_; }
    void set_interaction_rect(const tlx::PixelRect& rect) { interaction_ = Interaction{rect, tray::now()}; }

    std::vector<std::shared_ptr<NotificationBalloon>> pending_balloons() const { return pending_balloons_; }
    // Drops the pending balloons whose time-out has passed, then takes the
    // oldest one left out of the list; null when none is left.
    std::shared_ptr<NotificationBalloon> take_pending_balloon();

    // --- Owner ---
    // True when the owner window is gone or now belongs to another process;
    // the icon is then removed from its area. The first check learns the
    // owner's process id.
    bool check_owner_gone();
    // Whether the owner is gone, without removing the icon (the sweep's rule).
    bool owner_gone_now();
    // The other icons without GUID of the same program, in list order.
    std::vector<std::shared_ptr<NotifyIcon>> programs_icons() const;

    // --- Keys and pins ---
    std::string key() const;
    bool matches_identifier(std::string_view identifier) const;
    bool matches_pin_key(std::string_view key) const;
    void pin(std::int32_t position);
    void unpin();
    void refresh_pin_state();

    // --- Messages to the owner ---
    void send_mouse_down(MouseButton button, std::uint32_t anchor, std::uint32_t double_click_ms);
    void send_mouse_up(MouseButton button, std::uint32_t anchor);
    void send_mouse_move(std::uint32_t anchor);
    void send_mouse_leave(std::uint32_t anchor);
    static void send_balloon_event(const std::weak_ptr<NotifyIcon>& icon, BalloonEvent event);
    // Whether the quick-settings flyout handles this icon on this Windows
    // version; when it does and `press` is set, Win+A is pressed first.
    bool open_quick_settings(bool press);

private:
    friend class NotificationArea;

    // Sends the callback message in the form of the icon's version.
    void send_event(std::uint32_t code, std::uint32_t anchor) const;
    void send_raw(std::uintptr_t wparam, std::intptr_t lparam) const;
    // The parts of matches_identifier and matches_pin_key that compare with
    // the icon's lower-cased program path.
    bool matches_path_identifier(std::string_view lower_identifier, const std::string& lower_path) const;
    // The program-level part of matches_pin_key.
    bool matches_program_key(std::string_view lower_key, const std::string& lower_path) const;
    // A fact that keys read changed: a new revision, for the program's icons too.
    void touch();
    // Whether the icon is in its area's list.
    bool listed() const;

    std::weak_ptr<NotificationArea> area_;
    std::optional<icons::IconBitmap> image_;
    bool missing_image_ = false;
    std::string tip_;
    std::string lower_tip_;
    std::string program_path_;
    std::string lower_program_path_;
    std::uint64_t revision_;
    // The owner's process the area counts the icon for while it is listed.
    std::uint32_t counted_process_ = 0;
    HWND owner_window_ = nullptr;
    tray::Guid guid_;
    mutable tlx::PixelRect placeholder_rect_;
    std::optional<Interaction> interaction_;
    std::vector<std::shared_ptr<NotificationBalloon>> pending_balloons_;
    tlx::SubscriberList<std::function<void(const std::string&)>> property_subscribers_;
    tlx::SubscriberList<BalloonViewer> balloon_subscribers_;
    std::uint64_t next_token_ = 1;
    std::array<std::optional<tray::TimePoint>, 3> last_press_;
    std::int32_t pin_order_ = 0;
    std::uint32_t callback_message_ = 0;
    std::uint32_t uid_ = 0;
    std::uint32_t version_ = 0;
    std::uint32_t owner_process_id_ = 0;
    bool is_pinned_ = false;
    bool is_hidden_ = false;
    bool show_tip_ = false;
};

// A copy of an appbar message of WM_COPYDATA kind 0 (64 bytes).
struct AppBarMessage {
    std::array<std::uint8_t, 64> bytes{};

    std::uint32_t cb_size() const { return read_u32(0); }
    std::uint32_t message() const { return read_u32(40); }
    std::uint32_t read_u32(std::size_t offset) const;
};

// What the appbar code gives the tray window: its Explorer helper and its
// answers to appbar messages (none: the message goes on to Explorer).
class AppBarMessageHandler {
public:
    virtual ~AppBarMessageHandler() = default;
    virtual std::shared_ptr<ExplorerHelper> explorer_helper() const = 0;
    virtual std::optional<std::intptr_t> handle_appbar_message(NotificationArea& area,
                                                               const AppBarMessage& message) = 0;
};

// One change of an area's icon list: one icon added at the end, or one
// icon taken out; any other change (a move, a sweep, a pin, a hidden icon)
// is `Other`, after which the whole list is read again.
struct IconListChange {
    enum class Kind : std::uint8_t { Other, Added, Removed };
    Kind kind = Kind::Other;
    std::shared_ptr<NotifyIcon> icon;
};

// The tray service's record: the icons in display order, the pinned keys,
// subscribers, and the tray windows.
class NotificationArea : public std::enable_shared_from_this<NotificationArea> {
public:
    // A new area; it becomes the calling thread's area.
    static std::shared_ptr<NotificationArea> create(std::vector<std::string> pinned_keys);
    // The calling thread's area, or null.
    static std::shared_ptr<NotificationArea> current();
    ~NotificationArea();
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

    // --- Icon list and subscriptions ---
    std::uint64_t subscribe(std::function<void()> callback);
    std::uint64_t subscribe_balloons(BalloonViewer viewer);
    void unsubscribe(std::uint64_t token);
    std::vector<std::shared_ptr<NotifyIcon>> snapshot_icons() const { return icons_; }
    std::size_t icon_count() const { return icons_.size(); }
    // The listed icons of the program (by lower-cased path), in list order.
    std::vector<std::shared_ptr<NotifyIcon>> program_icons(const std::string& lower_path) const;
    // Counted for the owner window's process: `process` when the caller
    // looked it up already.
    void push_icon(std::shared_ptr<NotifyIcon> icon, std::optional<std::uint32_t> process = std::nullopt);
    void remove_icon(const std::shared_ptr<NotifyIcon>& icon);
    void move_icon(std::size_t from, std::size_t to);
    // Calls the icon-list subscribers; while they run `current_change` is
    // the change.
    void announce_icons_changed(IconListChange change = {});
    const IconListChange& current_change() const { return change_; }

    // --- Pins ---
    const std::vector<std::string>& pinned_keys() const { return pinned_keys_; }
    void set_pinned_keys(std::vector<std::string> keys) { pinned_keys_ = std::move(keys); }
    void refresh_pin_states();

    // --- Notify-icon messages ---
    // True when the message was applied or accepted, false when ignored.
    bool handle_notify_icon_message(std::uint32_t code, const tray::NotifyIconData& data);
    // The same with a refused add told apart: an add beyond the bounds is
    // answered with failure and not passed on to Explorer; the refusal is
    // logged once per process until that process adds an icon again.
    enum class MessageResult { Applied, Ignored, Refused };
    MessageResult apply_notify_icon_message(std::uint32_t code, const tray::NotifyIconData& data);
    const tray::IconBounds& icon_bounds() const { return bounds_; }
    void set_icon_bounds(const tray::IconBounds& bounds) { bounds_ = bounds; }
    // How many listed icons the process owns.
    std::size_t process_icon_count(std::uint32_t process) const;
    // True when the policy DWORD value under HKCU's Explorer policies is 1.
    static bool is_hidden_by_policy(std::string_view value_name);
    // The balloon part of a message.
    void show_balloon(const tray::NotifyIconData& data, const std::shared_ptr<NotifyIcon>& icon);
    // The picture, or an equal one of an icon of the area, whose pixels it
    // then shares.
    icons::IconBitmap shared_picture(icons::IconBitmap picture) const;

    // --- Tray windows ---
    void start_tray_service();
    void stop_tray_service();
    // Makes the own tray window the window the manager's Explorer helper
    // passes over and installs the manager's appbar answers.
    void set_appbar_handler(const std::shared_ptr<AppBarMessageHandler>& manager);
    static std::intptr_t tray_window_proc(HWND window, unsigned message, std::uintptr_t wparam,
                                          std::intptr_t lparam);
    std::intptr_t forward_to_explorer(HWND window, unsigned message, std::uintptr_t wparam,
                                      std::intptr_t lparam);
    static void raise_timer_tick(const std::weak_ptr<NotificationArea>& area);
    // The answer to an icon-position query (WM_COPYDATA kind 3).
    std::intptr_t icon_position(std::uint32_t selector, std::uint32_t owner, std::uint32_t uid,
                                const tray::Guid& guid) const;
    // The appbar handler's answer, or none when no handler is installed or it
    // gives none.
    std::optional<std::intptr_t> call_appbar_handler(const AppBarMessage& message);

    // The own windows: none before the start, after the stop, or once
    // destroyed (they refuse WM_CLOSE, so only this thread can destroy them).
    HWND tray_window() const { return tray_window_; }
    HWND notify_window() const { return notify_window_; }
    bool started() const { return started_; }
    bool start_failed() const { return start_failed_; }
    std::optional<std::uint64_t> raise_timer() const { return raise_timer_; }
    std::int32_t tick_count() const { return tick_count_; }

    // The taskbar's rectangle and edge, written by the taskbar.
    tlx::PixelRect taskbar_rect() const { return taskbar_rect_; }
    std::uint32_t taskbar_edge() const { return taskbar_edge_; }
    void set_taskbar_rect(const tlx::PixelRect& rect, std::uint32_t edge) {
        taskbar_rect_ = rect;
        taskbar_edge_ = edge;
    }

    // The Windows version the tray decides by (tests inject another).
    const winhelpers::WindowsVersion& windows_version() const { return windows_version_; }
    void set_windows_version(const winhelpers::WindowsVersion& version) { windows_version_ = version; }

private:
    friend class NotifyIcon;

    explicit NotificationArea(std::vector<std::string> pinned_keys);
    std::shared_ptr<NotifyIcon> find_icon(const tray::NotifyIconData& data) const;
    std::intptr_t on_copy_data(HWND window, std::uintptr_t wparam, std::intptr_t lparam);
    void sweep_gone_owners();
    HWND explorer_tray_window();

    // The listed icons of one program (by lower-cased path), in list order.
    struct Program {
        std::vector<NotifyIcon*> icons;
        std::uint64_t revision = 0;
    };
    const Program* program(const std::string& lower_path) const;
    void join_program(NotifyIcon& icon);
    void leave_program(NotifyIcon& icon);
    // A member's facts changed.
    void touch_program(const std::string& lower_path);
    // Takes the icons out of the list (and their programs).
    void erase_icons(const std::vector<NotifyIcon*>& gone);

    std::vector<std::string> pinned_keys_;
    std::vector<std::shared_ptr<NotifyIcon>> icons_;
    std::unordered_map<std::string, Program> programs_;
    tray::IconBounds bounds_;
    // A process owning listed icons: how many, and its image path, read
    // once while it is kept open (so that its id names no other process).
    struct ProcessCloser {
        void operator()(void* process) const;
    };
    struct OwnerProcess {
        std::size_t icons = 0;
        std::unique_ptr<void, ProcessCloser> handle;
        std::string path;
    };
    std::unordered_map<std::uint32_t, OwnerProcess> processes_;
    // Processes told of a refusal since their last add.
    std::unordered_set<std::uint32_t> refusals_logged_;
    // Whether an add for a window of the process fits the bounds; logs a
    // refusal.
    bool add_fits(HWND owner_window, std::uint32_t process);
    // The image path of the process of a new icon, read unless the process
    // owns listed icons already (an icon counted for it follows).
    std::string new_icon_program_path(std::uint32_t process);
    void count_owner(NotifyIcon& icon, std::optional<std::uint32_t> process = std::nullopt);
    void uncount_owner(NotifyIcon& icon);
    tlx::SubscriberList<std::function<void()>> subscribers_;
    tlx::SubscriberList<BalloonViewer> balloon_subscribers_;
    std::uint64_t next_token_ = 1;
    IconListChange change_;

    HWND tray_window_ = nullptr;
    HWND notify_window_ = nullptr;
    HWND explorer_tray_window_ = nullptr;
    std::optional<std::uint64_t> raise_timer_;
    std::int32_t tick_count_ = 0;
    tlx::ComPtr<IOleCommandTarget> shell_service_object_;
    std::shared_ptr<std::function<std::optional<std::intptr_t>(const AppBarMessage&)>> appbar_handler_;
    tlx::PixelRect taskbar_rect_;
    std::uint32_t taskbar_edge_ = 1;
    bool start_failed_ = false;
    bool started_ = false;
    winhelpers::WindowsVersion windows_version_;
};

namespace tray {

// The seen-together lines: "lower-cased program path:uID", at most 500,
// kept in the data folder's "tray-icons-seen-together" file.
inline constexpr std::size_t max_seen_together_lines = 500;
void record_icons_seen_together(const std::vector<std::string>& keys);
bool seen_together_contains(std::string_view lower_path, std::uint32_t uid);
bool any_icon_with_tip(const std::vector<std::shared_ptr<NotifyIcon>>& icons, std::string_view lower_tip);
// Changes whenever the thread's seen-together lines of the program (by
// lower-cased path) change (never the same for two states of them).
struct SeenRevision {
    std::uint64_t lines = 0;
    std::uint64_t program = 0;
    bool operator==(const SeenRevision&) const = default;
};
SeenRevision seen_together_revision(const std::string& lower_path);
// A new number of the revisions above, never given before in the process.
std::uint64_t next_revision();
// The file's place: the data folder's file, unless this thread was given
// another (tests); setting it forgets the lines read so far on this thread.
std::string seen_together_path();
void set_seen_together_path_for_thread(std::string path);

// Where the icon's control on the primary screen's bar is now, worked out
// only when the icon's rectangle is read (an owner asks where its icon is),
// never on every layout pass; none: no such control shows it. The views
// install it on their thread (null removes it).
using PlaceholderReader = std::optional<tlx::PixelRect> (*)(const NotifyIcon& icon);
void set_placeholder_reader_for_thread(PlaceholderReader reader);

// Presses a key chord; tests replace it for the calling thread (null
// restores the real one).
using KeyChordSender = void (*)(const std::vector<std::uint16_t>& keys);
void set_key_chord_sender_for_thread(KeyChordSender sender);

}  // namespace tray

// Reading the icons Explorer shows now out of its tray toolbars.
class ExplorerTrayService {
public:
    // Switches Explorer's automatic hiding of tray icons through the
    // tray-notify object.
    static void set_auto_tray(IUnknown* tray_notify, bool on, const winhelpers::WindowsVersion& version);
    static void import_icons(NotificationArea& area);
};
