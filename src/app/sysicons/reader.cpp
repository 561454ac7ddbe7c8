/*
 * Runs the reader loop on a thread of its own. `ReaderThread::start` shares a control block with a
 * heap `ThreadStart`, and the thread takes ownership of that start. Each cycle takes a reading,
 * hands it over only when it is the first or differs from the last one, then waits. `reader_main`
 * drops the start (probes and callbacks) before it marks the control ended and lowers the live
 * count. `ReaderControl`'s manual-reset event lets `request_stop` end a wait at once.
 */
#include "app/sysicons/reader.h"

#include "app/sysicons/system_icons.h"

#include <windows.h>

#include "base/text.h"
#include "base/system_module.h"
#include "shell/runtime/dispatcher.h"

namespace system_icons {

namespace {

// Raised before `CreateThread` and lowered either when the thread cannot start or when it ends.
std::atomic<std::size_t> live_readers{0};

struct ThreadStart {
    ReaderOptions options;
    std::shared_ptr<ReaderControl> control;
};

void run_reader(ThreadStart& start) {
    ReaderControl& control = *start.control;
    ReaderProbes& probes = *start.options.probes;
    probes.begin();
    NetworkReading network;
    // Empty at first, so the first reading is always handed over.
    std::optional<SystemStatus> last;
    for (std::uint32_t cycle = 0; !control.stopping(); ++cycle) {
        SystemStatus reading = take_reading(probes, cycle, network);
        if (!last || reading_differs(*last, reading)) {
            last = reading;
            if (start.options.hand_over) {
                start.options.hand_over(std::move(reading));
            } else {
                dispatcher::post_from_any_thread(
                    [status = std::move(reading)]() mutable { apply_posted(std::move(status)); });
            }
        }
        // `cycle_wait` replaces the whole wait. The default wait is skipped when a stop has
        // already been asked for.
        if (start.options.cycle_wait) {
            start.options.cycle_wait(control);
        } else if (!control.stopping()) {
            control.wait_for_stop(reader_cycle_wait);
        }
    }
    probes.end();
}

}  // namespace

// Marks the control as ended once the thread let go of everything else.
struct ReaderExit {
    static void mark(ReaderControl& control) { control.ended_.store(true); }
};

namespace {

DWORD WINAPI reader_main(void* parameter) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time, once per process. Where the function is absent, the thread runs
    // unnamed.
    static const auto describe = winhelpers::system_function<SetDescription>("kernel32.dll", "SetThreadDescription");
    if (describe) describe(GetCurrentThread(), L"system icons");
    run_reader(*start);
    // The control is copied out first, because `start` holds the thread's only reference to it.
    const std::shared_ptr<ReaderControl> control = start->control;
    start.reset();  // the probes and callbacks go before the thread says it ended
    ReaderExit::mark(*control);
    --live_readers;
    return 0;
}

}  // namespace

SystemStatus take_reading(ReaderProbes& probes, std::uint32_t cycle, NetworkReading& network) {
    // Cycles 0, 2, 4, … read the network. Cycles 1, 3, … reuse what `network` kept from the cycle
    // before.
    if (cycle % 2 == 0) network = probes.network();
    SystemStatus status;
    status.network_name = network.name;
    status.wireless = network.wireless;
    status.signal = network.signal;
    status.connected = network.connected;
    status.internet = network.internet;
    status.has_wireless_interface = network.has_wireless_interface;
    // Without a device, `audio_device` stays absent and volume and mute keep their defaults.
    if (auto audio = probes.audio()) {
        status.audio_device = std::move(audio->name);
        status.volume = audio->volume;
        status.muted = audio->muted;
    }
    status.power = probes.power();
    return status;
}

// ---- ReaderControl ----

ReaderControl::ReaderControl() : stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ReaderControl::~ReaderControl() {
    if (stop_event_) CloseHandle(stop_event_);
}

void ReaderControl::request_stop() {
    // The flag is set before the event, so a wait that the event ends sees `stopping()` as true.
    stop_.store(true);
    if (stop_event_) SetEvent(stop_event_);
}

bool ReaderControl::wait_for_stop(std::chrono::milliseconds timeout) {
    // A stop that was already asked for returns without blocking and is not counted in `waits_`.
    if (stopping()) return true;
    ++waits_;
    if (stop_event_) WaitForSingleObject(stop_event_, static_cast<DWORD>(timeout.count()));
    else Sleep(static_cast<DWORD>(timeout.count()));
    return stopping();
}

// ---- ReaderThread ----

std::unique_ptr<ReaderThread> ReaderThread::start(ReaderOptions options) {
    if (!options.probes) options.probes = system_probes();
    std::unique_ptr<ReaderThread> thread(new ReaderThread);
    thread->control_ = std::make_shared<ReaderControl>();
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(options), thread->control_});
    ++live_readers;
    thread->handle_ = CreateThread(nullptr, 0, &reader_main, start.get(), 0, nullptr);
    if (!thread->handle_) {
        --live_readers;
        return nullptr;
    }
    // Released only after the thread started. On failure, `start` frees the options here.
    start.release();  // the thread owns it now
    return thread;
}

// Asks for the stop without waiting for it. The thread keeps the control alive through its own
// shared pointer.
ReaderThread::~ReaderThread() {
    if (control_) control_->request_stop();
    if (handle_) CloseHandle(handle_);
}

bool ReaderThread::stop(std::chrono::milliseconds bound) {
    control_->request_stop();
    if (!handle_) return true;
    // With `reader_join_bound`, a thread still stuck in a probe after 150 ms gives false and is
    // left to end by itself.
    return WaitForSingleObject(handle_, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
}

std::size_t running_readers() {
    return live_readers.load();
}

}  // namespace system_icons
