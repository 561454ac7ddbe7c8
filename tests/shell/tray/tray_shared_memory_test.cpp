/*
 * Checks that a block allocated for this process keeps its bytes across locks, so a write made
 * under one lock reads back under the next, and that null handles and pointers are refused.
 */
#include "shell/tray/tray_shared_memory.h"

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(SharedMemory, BlocksCarryBytesBetweenLocks) {
    const DWORD pid = GetCurrentProcessId();
    const char initial[8] = "appbar!";
    HANDLE block = tray::shared_memory::alloc(initial, sizeof initial, pid);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<char*>(tray::shared_memory::lock(block, pid));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, initial, sizeof initial), 0);
    bytes[0] = 'A';
    EXPECT_TRUE(tray::shared_memory::unlock(bytes));
    bytes = static_cast<char*>(tray::shared_memory::lock(block, pid));
    ASSERT_NE(bytes, nullptr);
    // The write made under the first lock survives, and the copied terminating zero of initial
    // ends the string.
    EXPECT_EQ(std::string(bytes), "Appbar!");
    EXPECT_TRUE(tray::shared_memory::unlock(bytes));
    EXPECT_TRUE(tray::shared_memory::free(block, pid));

    EXPECT_EQ(tray::shared_memory::lock(nullptr, pid), nullptr);
    EXPECT_FALSE(tray::shared_memory::unlock(nullptr));
}

}  // namespace
