#pragma once
// The reader thread "system icons": about once a second it reads the
// default audio output, the battery and (every second cycle) the network
// and the wireless connection, and hands a `SystemStatus` to the UI thread
// (`dispatcher::post_from_any_thread`) only when it differs from the last
// one handed over. Between two readings it waits once, for the stop event
// with a time-out of a second, so that it wakes once a second at rest. It
// shares nothing with the UI thread but its control block (the stop flag
// and the event that ends a wait) and the dispatcher's queue.
//
// Stopping sets the flag and the event and waits a short, bounded time for
// the thread to end: a thread held up inside a system call is left to end
// by itself once the call returns (the process ends with TerminateProcess,
// never through static destructors, so a stalled call cannot outlive what
// it uses).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/sysicons/icon_state.h"

namespace system_icons {

// The network part of a reading.
struct NetworkReading {
    std::string name;
    std::uint32_t wireless = 0;
    std::uint32_t signal = 0;
    bool connected = false;
    bool internet = false;
    bool has_wireless_interface = false;
};

// The default output device: none without one; `name` empty when unread.
struct AudioReading {
    std::string name;
    std::uint32_t volume = 0;
    bool muted = false;
};

// Where the thread reads the machine's state. Each call runs on the reader
// thread, between `begin` and `end`; a failure gives the "nothing there"
// values (not connected, no audio device, no battery).
class ReaderProbes {
public:
    virtual ~ReaderProbes() = default;
    virtual void begin() {}
    virtual void end() {}
    virtual NetworkReading network() = 0;
    virtual std::optional<AudioReading> audio() = 0;
    virtual std::uint64_t power() = 0;
};

// The system's probes: the network list manager and the WLAN API, the audio
// endpoint volume, GetSystemPowerStatus; COM in the thread's own
// multithreaded apartment. The audio device enumerator is made once per
// probes, the default device asked each time; the network list manager is
// kept for `network_manager_uses` network readings (or until a call of it
// fails), then made anew.
std::shared_ptr<ReaderProbes> system_probes();
inline constexpr std::uint32_t network_manager_uses = 30;
// How many audio device enumerators and network list managers the system
// probes of this process have made (tests).
std::uint64_t audio_enumerators_made();
std::uint64_t network_managers_made();

// What the UI thread and the reader share.
class ReaderControl {
public:
    ReaderControl();
    ~ReaderControl();
    ReaderControl(const ReaderControl&) = delete;
    ReaderControl& operator=(const ReaderControl&) = delete;

    bool stopping() const { return stop_.load(); }
    // Sets the flag and wakes a wait.
    void request_stop();
    // Waits up to `timeout` for the stop, in one wait that the stop ends at
    // once; true when it was requested.
    bool wait_for_stop(std::chrono::milliseconds timeout);
    // How many times a wait of this control blocked (one per cycle).
    std::uint64_t waits() const { return waits_.load(); }

    // Set by the thread as it ends.
    bool ended() const { return ended_.load(); }

private:
    friend class ReaderThread;
    friend struct ReaderExit;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> waits_{0};
    void* stop_event_ = nullptr;
};

// The wait between two readings: one wait of this length for the stop.
inline constexpr std::chrono::milliseconds reader_cycle_wait{1000};

// How one reader runs.
struct ReaderOptions {
    std::shared_ptr<ReaderProbes> probes;
    // Replaces the cycle's wait for the stop (tests that step the cycles).
    std::function<void(ReaderControl&)> cycle_wait;
    // Receives each reading handed over (on the reader thread); by default
    // it is posted to the UI thread for `apply_posted`.
    std::function<void(SystemStatus)> hand_over;
};

// One reading: the network part is read on even cycles only and kept in
// `network` for the odd ones.
SystemStatus take_reading(ReaderProbes& probes, std::uint32_t cycle, NetworkReading& network);

// The running thread, owned by the system icons.
class ReaderThread {
public:
    // Starts the thread; none when it cannot be started.
    static std::unique_ptr<ReaderThread> start(ReaderOptions options);
    ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Asks the thread to stop and waits for it at most `bound`; true when it
    // ended within it.
    bool stop(std::chrono::milliseconds bound);
    const std::shared_ptr<ReaderControl>& control() const { return control_; }

private:
    ReaderThread() = default;
    std::shared_ptr<ReaderControl> control_;
    void* handle_ = nullptr;
};

// How long `SystemIcons::stop` waits for the reader: the stop ends its wait
// at once; this is the margin for the thread to see it and end.
inline constexpr std::chrono::milliseconds reader_join_bound{150};

// How many reader threads run now (tests).
std::size_t running_readers();

}  // namespace system_icons
