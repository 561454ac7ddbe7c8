#pragma once
// The reader thread "system icons": about once a second it reads the
// default audio output, the battery and (every second cycle) the network
// and the wireless connection, and hands a `SystemStatus` to the UI thread
// (`dispatcher::post_from_any_thread`) only when it differs from the last
// one handed over. It shares nothing with the UI thread but its control
// block (the stop flag and the event that cuts a wait short) and the
// dispatcher's queue.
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
// multithreaded apartment.
std::shared_ptr<ReaderProbes> system_probes();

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
    // Waits up to `timeout` for the stop; true when it was requested.
    bool wait_for_stop(std::chrono::milliseconds timeout) const;
    // One 100 ms wait of a cycle: a high-resolution waitable timer where the
    // system has one (an ordinary timer, then a plain timed wait, where it
    // has not), cut short by the stop.
    void wait_100ms();

    // Set by the thread as it ends.
    bool ended() const { return ended_.load(); }

private:
    friend class ReaderThread;
    friend struct ReaderExit;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    void* stop_event_ = nullptr;
    void* timer_ = nullptr;  // the reader thread's own
};

// How one reader runs.
struct ReaderOptions {
    std::shared_ptr<ReaderProbes> probes;
    // Replaces the cycle's ten 100 ms waits (tests that step the cycles).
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

// How long `SystemIcons::stop` waits for the reader: one wait and a margin.
inline constexpr std::chrono::milliseconds reader_join_bound{150};

// How many reader threads run now (tests).
std::size_t running_readers();

}  // namespace system_icons
