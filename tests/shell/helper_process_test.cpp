#include "support/helper_process.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Another process owns a real window that this process can see and close
// (off the screen: this test holds no lock of the desktop, and the window
// covers nothing of the tests that click or read pixels meanwhile).
TEST(HelperProcess, WindowOwnerRunsAsAnotherProcess) {
    auto started = tests::HelperProcess::start("window_owner", {"--title", "Helper \"quoted\" title", "--offscreen"});
    ASSERT_TRUE(started.ok()) << started.error().message;
    auto& helper = started.value();

    const HWND hwnd = helper.window("hwnd");
    ASSERT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    EXPECT_EQ(pid, helper.pid());
    EXPECT_NE(pid, GetCurrentProcessId());
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Helper \"quoted\" title");

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(helper.wait_exit(), 0u);
}

TEST(HelperProcess, MissingProgramIsAnError) {
    auto started = tests::HelperProcess::start("no_such_helper");
    EXPECT_FALSE(started.ok());
}

}  // namespace
