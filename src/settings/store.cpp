// The per-thread settings store.

#include "settings/store.h"
#include "settings/revision.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/fatal.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/subscriber_list.h"
#include "settings/settings_file.h"

namespace zq_settings {

namespace {

constexpr std::string_view not_initialised = "zq_settings::init was not called on this thread";
constexpr std::string_view in_use = "zq_settings: the settings store is in use on this thread";

struct Store {
    Settings settings;
    std::string path;
    // Changed by the saves, which run outside the write hold; they never
    // overlap on one thread.
    BackupRule backup_rule = BackupRule::KeepGoodFile;
    // How the load waited for another program's hold on the file; the saves
    // wait for one the same way.
    BusyFileWait busy_wait;
    tlx::SubscriberList<Subscriber> subscribers;
    // Single-thread re-entrance guard: any number of readers or one writer.
    unsigned readers = 0;
    bool writing = false;
    // Taken from `next_revision` at the creation and at every update.
    std::uint64_t revision = 0;
};

std::uint64_t next_revision() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// The thread's store and save-error handler. They live in a per-thread slot
// that is released when the thread ends; while it is released, and after,
// the thread has no store.
struct ThreadSlots {
    std::unique_ptr<Store> store;
    std::shared_ptr<const SaveErrorHandler> handler;

    ~ThreadSlots() { release(); }
    // The slots are empty before the callbacks and the handler go, so that
    // their destructors find no store. The handler goes first.
    void release() {
        std::unique_ptr<Store> released_store = std::move(store);
        std::shared_ptr<const SaveErrorHandler> released_handler = std::move(handler);
    }
};

ThreadSlots* thread_slots() {
    static tlx::PerThread<ThreadSlots> slots;
    return slots.get();
}

Store* current_store() {
    ThreadSlots* slots = thread_slots();
    return slots ? slots->store.get() : nullptr;
}

Store& begin_write() {
    Store* store = current_store();
    if (!store) fatal::fatal_error(not_initialised);
    if (store->readers > 0 || store->writing) fatal::fatal_error(in_use);
    store->writing = true;
    return *store;
}

class WriteHold {
public:
    WriteHold() : store_(begin_write()) {}
    ~WriteHold() { store_.writing = false; }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;
    Store& store() { return store_; }

private:
    Store& store_;
};

}  // namespace

namespace detail {

const Settings& begin_read() {
    Store* store = current_store();
    if (!store) fatal::fatal_error(not_initialised);
    if (store->writing) fatal::fatal_error(in_use);
    ++store->readers;
    return store->settings;
}

void end_read() {
    if (Store* store = current_store(); store && store->readers > 0) --store->readers;
}

void report_save_error(const std::string& message) {
    ThreadSlots* slots = thread_slots();
    if (!slots || !slots->handler) return;
    // A copy, so that the slot is free while the handler runs.
    const std::shared_ptr<const SaveErrorHandler> handler = slots->handler;
    (*handler)(message);
}

}  // namespace detail

void init() {
    if (current_store()) return;
    init(paths::data_file_path("settings.json"));
}

void init(const std::string& path) {
    init(path, default_busy_file_wait());
}

void init(const std::string& path, const BusyFileWait& wait) {
    if (current_store()) return;
    StartupLoad loaded = load_at_startup(path, wait);
    ThreadSlots* slots = thread_slots();
    if (!slots || slots->store) return;
    auto store = std::make_unique<Store>();
    store->revision = next_revision();
    store->settings = std::move(loaded.settings);
    store->backup_rule = loaded.backup_rule;
    store->path = path;
    store->busy_wait = wait;
    slots->store = std::move(store);
}

Settings get() {
    return with([](const Settings& s) { return s; });
}

AppBarEdge read_edge() {
    return with([](const Settings& s) { return s.edge; });
}

WinNumHotkeysOption read_win_num_hotkeys_action() {
    return with([](const Settings& s) { return s.win_num_hotkeys_action; });
}

TaskMiddleClickOption read_task_middle_click_action() {
    return with([](const Settings& s) { return s.task_middle_click_action; });
}

TaskButtonGroupingOption read_task_button_grouping() {
    return with([](const Settings& s) { return s.task_button_grouping; });
}

bool read_show_exit_menu_item() {
    return with([](const Settings& s) { return s.show_exit_menu_item; });
}

std::int32_t read_virtual_desktop_count() {
    return with([](const Settings& s) { return s.virtual_desktop_count; });
}

bool theme_is_system() {
    return with([](const Settings& s) { return std::string_view(s.theme).starts_with("System"); });
}

std::string settings_path() {
    Store* store = current_store();
    if (!store) fatal::fatal_error(not_initialised);
    return store->path;
}

void set_settings_path(const std::string& path) {
    WriteHold hold;
    hold.store().path = path;
}

void update(SettingsEdit edit) {
    if (edit.changes().empty()) return;
    std::vector<std::shared_ptr<Subscriber>> callbacks;
    std::string path;
    BackupRule rule;
    BusyFileWait wait;
    {
        WriteHold hold;
        Store& store = hold.store();
        store.settings = edit.settings();
        store.revision = next_revision();
        callbacks = store.subscribers.snapshot();
        path = store.path;
        rule = store.backup_rule;
        wait = store.busy_wait;
    }
    // The store is free from here on: callbacks (and the save-error handler)
    // may read, subscribe, unsubscribe and update again. The rule only ever
    // moves on, whichever save moved it.
    save_to_file(path, edit.settings(), rule, wait);
    if (Store* store = current_store()) store->backup_rule = std::max(store->backup_rule, rule);
    for (const SettingId code : edit.changes())
        for (const auto& callback : callbacks) (*callback)(code);
}

std::uint64_t revision() {
    const Store* store = current_store();
    return store ? store->revision : 0;
}

std::uint64_t subscribe(Subscriber callback) {
    WriteHold hold;
    return hold.store().subscribers.add(std::move(callback));
}

void unsubscribe(std::uint64_t token) {
    if (!current_store()) return;
    // Removed callbacks go after the store is released: their destructors
    // may use the store.
    std::vector<std::shared_ptr<Subscriber>> removed;
    WriteHold hold;
    removed = hold.store().subscribers.take(token);
}

void set_save_error_handler(SaveErrorHandler handler) {
    ThreadSlots* slots = thread_slots();
    if (!slots) return;
    // The previous handler goes only after the slot holds the new one.
    std::shared_ptr<const SaveErrorHandler> next =
        handler ? std::make_shared<const SaveErrorHandler>(std::move(handler)) : nullptr;
    const std::shared_ptr<const SaveErrorHandler> previous = std::exchange(slots->handler, std::move(next));
}

void reset_for_tests() {
    if (ThreadSlots* slots = thread_slots()) slots->release();
}

}  // namespace zq_settings
