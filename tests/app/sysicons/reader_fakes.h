#pragma once
// What the system icons' tests use in place of the machine: probes that
// answer what the test sets, cycles that run one at a time as the test
// allows them, and the readings handed over.

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/sysicons/reader.h"
#include "support/message_loop.h"

namespace system_icons_tests {

using namespace system_icons;

// Probes that answer what the test sets, count their calls and can hold a
// call until released.
class FakeProbes final : public ReaderProbes {
public:
    NetworkReading network() override {
        ++network_calls;
        std::lock_guard lock(mutex_);
        return network_;
    }
    std::optional<AudioReading> audio() override {
        ++audio_calls;
        if (stall_audio.load()) {
            stalled.store(true);
            WaitForSingleObject(release_, INFINITE);
        }
        std::lock_guard lock(mutex_);
        return audio_;
    }
    std::uint64_t power() override {
        std::lock_guard lock(mutex_);
        return power_;
    }
    void begin() override { ++begins; }
    void end() override { ++ends; }

    void set_audio(std::optional<AudioReading> audio) {
        std::lock_guard lock(mutex_);
        audio_ = std::move(audio);
    }
    void set_network(NetworkReading network) {
        std::lock_guard lock(mutex_);
        network_ = std::move(network);
    }
    void set_power(std::uint64_t power) {
        std::lock_guard lock(mutex_);
        power_ = power;
    }
    void release() { SetEvent(release_); }

    FakeProbes() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~FakeProbes() override { CloseHandle(release_); }

    std::atomic<int> network_calls{0}, audio_calls{0}, begins{0}, ends{0};
    std::atomic<bool> stall_audio{false}, stalled{false};

private:
    std::mutex mutex_;
    NetworkReading network_;
    std::optional<AudioReading> audio_ = AudioReading{"Speakers", 40, false};
    std::uint64_t power_ = pack_power(0, false, no_battery);
    HANDLE release_;
};

// Cycles that run one at a time as the test allows them.
struct SteppedCycles {
    std::atomic<int> allowed{0};
    std::atomic<int> waits{0};
    std::function<void(ReaderControl&)> wait() {
        return [this](ReaderControl& control) {
            ++waits;
            while (!control.stopping()) {
                int n = allowed.load();
                if (n > 0 && allowed.compare_exchange_weak(n, n - 1)) return;
                control.wait_for_stop(std::chrono::milliseconds(5));
            }
        };
    }
};

// Readings handed over, as the thread hands them.
struct Handed {
    std::mutex mutex;
    std::vector<SystemStatus> readings;
    std::function<void(SystemStatus)> sink() {
        return [this](SystemStatus status) {
            std::lock_guard lock(mutex);
            readings.push_back(std::move(status));
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return readings.size();
    }
    SystemStatus last() {
        std::lock_guard lock(mutex);
        return readings.back();
    }
    std::optional<SystemStatus> at(std::size_t index) {
        std::lock_guard lock(mutex);
        if (index >= readings.size()) return std::nullopt;
        return readings[index];
    }
};

// A reader over fake probes whose cycles the test steps, started and past
// its first reading.
struct SteppedReader {
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    SteppedCycles cycles;
    Handed handed;
    std::unique_ptr<ReaderThread> reader;

    bool start() {
        reader = ReaderThread::start({probes, cycles.wait(), handed.sink()});
        return reader && tests::wait_until([&] { return cycles.waits.load() == 1; }, 10000);
    }
};

}  // namespace system_icons_tests
