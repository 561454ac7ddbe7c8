/*
 * Builds the time-zone list from records read by index, giving each zone a display name and
 * sorting the zones by bias, then by name. ZoneListOnce reads the system list at most once, on a
 * detached thread, into a State that it shares with that thread. Callers can start the read, poll
 * ready, queue a callback with when_read, or block in wait. Callbacks queued before the read
 * finishes run on the reading thread; a callback added later runs at once on the caller's thread.
 */
#include "app/presentation/time_zones.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <utility>

#include "base/threads.h"

namespace datetime {

std::vector<TimeZoneEntry> collect_time_zones(const TimeZoneRecordReader& read_record,
                                              const DisplayNameReader& read_display_name) {
    std::vector<TimeZoneEntry> zones;
    for (std::uint32_t index = 0; index < max_time_zone_records; ++index) {
        std::optional<TimeZoneRecord> record = read_record(index);
        // Reading stops at the first index that has no record, or at max_time_zone_records; a
        // record with an empty key is skipped but does not stop the loop.
        if (!record) break;
        if (record->key_name.empty()) continue;
        std::string display_name = read_display_name(record->key_name);
        if (display_name.empty()) display_name = std::move(record->standard_name);
        zones.push_back({std::move(record->key_name), std::move(display_name), record->bias});
    }
    sort_time_zones(zones);
    return zones;
}

void sort_time_zones(std::vector<TimeZoneEntry>& zones) {
    std::stable_sort(zones.begin(), zones.end(), [](const TimeZoneEntry& a, const TimeZoneEntry& b) {
        // A larger bias sorts first; zones that tie on bias and on name keep the order they were
        // read in.
        if (a.bias != b.bias) return a.bias > b.bias;
        // std::string compares its bytes as unsigned characters.
        return a.display_name < b.display_name;
    });
}

// Works only when the two dates differ by at most one day. Example: UTC 23:30 on day 1 and zone
// time 01:00 on day 2 give (1-23)*60 + (0-30) = -1350, plus 1440 = 90.
std::int32_t zone_offset_minutes(const DateTime& utc, const DateTime& zone) {
    std::int64_t offset = (std::int64_t{zone.hour} - utc.hour) * 60 + (std::int64_t{zone.minute} - utc.minute);
    const auto zone_date = std::tie(zone.year, zone.month, zone.day);
    const auto utc_date = std::tie(utc.year, utc.month, utc.day);
    if (zone_date != utc_date) offset += zone_date > utc_date ? 1440 : -1440;
    return static_cast<std::int32_t>(offset);
}

struct ZoneListOnce::State {
    std::function<std::vector<TimeZoneEntry>()> read;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool started = false;
    bool done = false;
    std::vector<TimeZoneEntry> zones;  // written once, before `done`
    std::vector<std::function<void()>> callbacks;

    // Reads, publishes and runs the callbacks that came before.
    void run() {
        std::vector<TimeZoneEntry> read_zones = read();
        std::vector<std::function<void()>> waiting;
        {
            const std::lock_guard lock(mutex);
            zones = std::move(read_zones);
            done = true;
            waiting = std::move(callbacks);
            callbacks.clear();
        }
        done_changed.notify_all();
        // Callbacks run outside the lock, so they may call ready or when_read without deadlocking.
        for (const auto& callback : waiting) callback();
    }
};

ZoneListOnce::ZoneListOnce(std::function<std::vector<TimeZoneEntry>()> read) : state_(std::make_shared<State>()) {
    state_->read = std::move(read);
}

ZoneListOnce::~ZoneListOnce() {
    std::unique_lock lock(state_->mutex);
    // Waits only for a read that was started, so a list that was never started is destroyed at
    // once.
    state_->done_changed.wait(lock, [&] { return !state_->started || state_->done; });
}

void ZoneListOnce::start() {
    {
        const std::lock_guard lock(state_->mutex);
        if (std::exchange(state_->started, true)) return;
    }
    // The thread holds the state: it may end after its owner let go.
    if (!threads::start_detached("time zones", [state = state_] { state->run(); }).ok()) state_->run();
}

const std::vector<TimeZoneEntry>* ZoneListOnce::ready() const {
    const std::lock_guard lock(state_->mutex);
    // The pointer stays valid for as long as the State lives, because `zones` is not written again
    // after `done` is set.
    return state_->done ? &state_->zones : nullptr;
}

void ZoneListOnce::when_read(std::function<void()> callback) {
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->done) {
            state_->callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

const std::vector<TimeZoneEntry>& ZoneListOnce::wait() {
    // Starting the read first means wait never blocks on a read that nobody started.
    start();
    std::unique_lock lock(state_->mutex);
    state_->done_changed.wait(lock, [&] { return state_->done; });
    return state_->zones;
}

ZoneListOnce& system_zone_list() {
    // The list is built on the first call, but its read does not begin until start or wait is
    // called.
    static ZoneListOnce list([] { return time_zones(); });
    return list;
}

const std::vector<TimeZoneEntry>& system_time_zones() { return system_zone_list().wait(); }

}  // namespace datetime
