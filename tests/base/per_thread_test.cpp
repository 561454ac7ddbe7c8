/*
 * Checks that tlx::PerThread gives each thread its own record, made on the first get() and
 * returned again by later calls on that thread. It also checks that the record is destroyed when
 * its thread ends, and that get() returns null while the record is being destroyed.
 */
#include "base/per_thread.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/message_loop.h"

namespace {

struct Record;
// These are globals because the Record destructor has no other way to reach the container or the
// event list.
tlx::PerThread<Record>* g_records = nullptr;
std::vector<std::string>* g_events = nullptr;

struct Record {
    int value = 0;
    ~Record() {
        // Code run while the record goes finds none.
        g_events->push_back(g_records->get() == nullptr ? "released, none left" : "still reachable");
    }
};

TEST(PerThread, EachThreadGetsItsOwnRecordReleasedWhenItEnds) {
    std::vector<std::string> events;
    g_events = &events;
    g_records = new tlx::PerThread<Record>();
    Record* first = nullptr;
    Record* second = nullptr;
    tests::run_on_new_thread([&] {
        first = g_records->get();
        first->value = 1;
        EXPECT_EQ(g_records->get(), first);
        events.push_back("first thread ends");
    });
    tests::run_on_new_thread([&] {
        second = g_records->get();
        EXPECT_EQ(second->value, 0) << "a fresh record";
        events.push_back("second thread ends");
    });
    // This order shows that each record is released as its thread ends, before the next thread
    // starts, and each time no record is reachable.
    EXPECT_EQ(events, (std::vector<std::string>{"first thread ends", "released, none left",
                                                 "second thread ends", "released, none left"}));
    tests::run_on_new_thread([&] {});  // a thread that never asked makes no record
    EXPECT_EQ(events.size(), 4u);
    g_events = nullptr;
}

}  // namespace
