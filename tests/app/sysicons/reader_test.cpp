// The reader thread of the system icons: its cycles, what it hands over,
// and its stop, also while a probe is held up in a call.

#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "reader_fakes.h"

namespace system_icons_tests {

using namespace system_icons;

TEST(SystemIconsReader, NetworkIsReadOnEvenCyclesAndKeptForOddOnes) {
    FakeProbes probes;
    NetworkReading network;
    probes.set_network({"Home", 0, 0, true, true, false});
    SystemStatus first = take_reading(probes, 0, network);
    EXPECT_EQ(first.network_name, "Home");
    probes.set_network({"Work", 0, 0, true, false, false});
    SystemStatus odd = take_reading(probes, 1, network);
    EXPECT_EQ(odd.network_name, "Home");
    EXPECT_TRUE(odd.internet);
    EXPECT_EQ(probes.network_calls.load(), 1);
    EXPECT_EQ(probes.audio_calls.load(), 2);  // audio and power every cycle
    EXPECT_EQ(take_reading(probes, 2, network).network_name, "Work");
    probes.set_audio(std::nullopt);
    EXPECT_FALSE(take_reading(probes, 3, network).audio_device.has_value());
}

TEST(SystemIconsReader, HandsOverTheFirstReadingAndThenOnlyChanges) {
    SteppedReader stepped;
    ASSERT_TRUE(stepped.start());
    auto& [probes, cycles, handed, reader] = stepped;
    EXPECT_EQ(handed.count(), 1u);
    EXPECT_EQ(handed.last().audio_device, "Speakers");
    EXPECT_EQ(probes->begins.load(), 1);

    // Two cycles with nothing new hand nothing over.
    cycles.allowed += 2;
    ASSERT_TRUE(tests::wait_until([&] { return cycles.waits.load() == 3; }, 10000));
    EXPECT_EQ(handed.count(), 1u);

    // Unplugging the device shows in the next cycle.
    probes->set_audio(std::nullopt);
    ++cycles.allowed;
    ASSERT_TRUE(tests::wait_until([&] { return cycles.waits.load() == 4; }, 10000));
    ASSERT_EQ(handed.count(), 2u);
    EXPECT_FALSE(handed.last().audio_device.has_value());

    EXPECT_TRUE(reader->stop(std::chrono::milliseconds(10000)));
    EXPECT_TRUE(reader->control()->ended());
    EXPECT_EQ(probes->ends.load(), 1);
}

TEST(SystemIconsReader, AStopDuringTheWaitsEndsTheThreadAtOnce) {
    const std::size_t before = running_readers();
    const auto probes = std::make_shared<FakeProbes>();
    Handed handed;
    // The real waits: ten of 100 ms per cycle.
    auto reader = ReaderThread::start({probes, nullptr, handed.sink()});
    ASSERT_TRUE(reader);
    ASSERT_TRUE(tests::wait_until([&] { return handed.count() == 1; }, 10000));
    EXPECT_EQ(running_readers(), before + 1);
    // The stop event ends the current wait and the cycle's later ones.
    EXPECT_TRUE(reader->stop(std::chrono::milliseconds(20000)));
    EXPECT_TRUE(reader->control()->ended());
    EXPECT_EQ(running_readers(), before);
}

TEST(SystemIconsReader, WaitsAreCutShortByTheStop) {
    ReaderControl control;
    EXPECT_FALSE(control.wait_for_stop(std::chrono::milliseconds(1)));  // an ordinary wait ends by itself
    EXPECT_EQ(control.waits(), 1u);
    control.request_stop();
    EXPECT_TRUE(control.wait_for_stop(std::chrono::milliseconds(60000)));
    // Once stopped a wait returns without blocking: two hundred of them
    // would otherwise take two hundred seconds.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(control.wait_for_stop(reader_cycle_wait));
    EXPECT_EQ(control.waits(), 1u);
}

// At rest the reader wakes once a second: one wait between two readings,
// not one per tenth of a second.
TEST(SystemIconsReader, EachCycleWaitsOnce) {
    const auto probes = std::make_shared<FakeProbes>();
    Handed handed;
    auto reader = ReaderThread::start({probes, nullptr, handed.sink()});  // the real wait
    ASSERT_TRUE(reader);
    ASSERT_TRUE(tests::wait_until([&] { return probes->audio_calls.load() >= 3; }, 60000))
        << "three readings, a second apart";
    const auto control = reader->control();
    ASSERT_TRUE(reader->stop(std::chrono::milliseconds(20000)));
    // Every cycle but the last waited once; the last one's wait, if it
    // began, was ended by the stop.
    const std::uint64_t cycles = static_cast<std::uint64_t>(probes->audio_calls.load());
    EXPECT_GE(control->waits(), cycles - 1);
    EXPECT_LE(control->waits(), cycles) << "waits in " << cycles << " cycles";
}

// Each reading asks the default audio device and the network state again,
// but lists the system's audio devices only once and its networks once per
// `network_manager_uses` readings: making either object is the costly part.
TEST(SystemIconsReader, TheSystemProbesKeepTheirCostlyObjects) {
    std::uint64_t enumerators = 0, managers = 0, managers_after_their_uses = 0;
    std::thread reader([&] {
        const auto probes = system_probes();
        probes->begin();
        const std::uint64_t enumerators_before = audio_enumerators_made();
        const std::uint64_t managers_before = network_managers_made();
        for (int cycle = 0; cycle < 3; ++cycle) {
            (void)probes->audio();
            (void)probes->network();
        }
        enumerators = audio_enumerators_made() - enumerators_before;
        managers = network_managers_made() - managers_before;
        for (std::uint32_t cycle = 3; cycle <= network_manager_uses; ++cycle) (void)probes->network();
        managers_after_their_uses = network_managers_made() - managers_before;
        probes->end();
    });
    reader.join();
    EXPECT_EQ(enumerators, 1u) << "audio device enumerators made for three readings";
    EXPECT_EQ(managers, 1u) << "network list managers made for three readings";
    EXPECT_EQ(managers_after_their_uses, 2u) << "network list managers made for " << network_manager_uses + 1
                                              << " readings";
}

TEST(SystemIconsReader, AStalledCallDoesNotHoldTheStopBeyondItsBound) {
    const std::size_t before = running_readers();
    SteppedReader stepped;
    ASSERT_TRUE(stepped.start());
    auto& [probes, cycles, handed, reader] = stepped;
    probes->stall_audio = true;
    ++cycles.allowed;
    ASSERT_TRUE(tests::wait_until([&] { return probes->stalled.load(); }, 10000));

    const ULONGLONG started = GetTickCount64();
    EXPECT_FALSE(reader->stop(reader_join_bound));
    EXPECT_LT(GetTickCount64() - started, 5000u) << "the stop waited for the stalled call";
    EXPECT_FALSE(reader->control()->ended());
    const auto control = reader->control();
    reader.reset();  // the owner lets go; the thread keeps what it needs

    // Once the call returns the thread sees the flag and ends, handing
    // nothing more over.
    probes->release();
    ASSERT_TRUE(tests::wait_until([&] { return control->ended(); }, 10000));
    EXPECT_EQ(running_readers(), before);
    EXPECT_EQ(handed.count(), 1u);
    EXPECT_EQ(probes->ends.load(), 1);
}

TEST(SystemIconsReaderExit, TheProcessEndsCleanlyWhileTheReaderIsStalled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto probes = std::make_shared<FakeProbes>();
            probes->stall_audio = true;
            auto reader = ReaderThread::start({probes, nullptr, [](SystemStatus) {}});
            if (!reader || !tests::wait_until([&] { return probes->stalled.load(); }, 10000)) ExitProcess(3);
            const ULONGLONG started = GetTickCount64();
            const bool joined = reader->stop(reader_join_bound);
            const ULONGLONG waited = GetTickCount64() - started;
            // As the program ends: at once, with no static destructor
            // running under the stalled thread.
            const UINT code = joined ? 4 : waited > 5000 ? 5 : 0;
            TerminateProcess(GetCurrentProcess(), code);
            ExitProcess(code);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace system_icons_tests
