// The test runner's check for what a test leaves behind (support/leftovers.h).

#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/helper_process.h"
#include "support/leftovers.h"
#include "support/message_loop.h"

namespace {

// A hidden top-level window of this thread, destroyed with the object.
class LeftoverProbeWindow {
public:
    // The window is never shown, since WS_VISIBLE is not passed. If creation fails, window_ stays
    // null, and each test checks get() before relying on the window.
    LeftoverProbeWindow(const wchar_t* class_name, const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name;
        RegisterClassW(&wc);  // fails harmlessly when a system class or registered before
        window_ = CreateWindowExW(0, class_name, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~LeftoverProbeWindow() { close(); }
    LeftoverProbeWindow(const LeftoverProbeWindow&) = delete;
    LeftoverProbeWindow& operator=(const LeftoverProbeWindow&) = delete;
    HWND get() const { return window_; }
    // Nulling window_ makes a later close, or the destructor after an explicit close, do nothing
    // rather than destroy the handle a second time.
    void close() {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

private:
    HWND window_ = nullptr;
};

// Puts each thing's text on its own line. An empty list gives an empty string, which the
// device-window test compares against.
std::string leftover_texts(const std::vector<tests::LeftThing>& things) {
    std::string out;
    for (const tests::LeftThing& thing : things) out += thing.text + "\n";
    return out;
}

const testing::TestInfo& this_test() {
    return *testing::UnitTest::GetInstance()->current_test_info();
}

// Both windows and the still-running helper must appear in the difference from the first snapshot,
// each described by class, title and owning process with its pid.
TEST(LeftoverCheck, NamesTheWindowsAndHelpersThatCameAndNothingOnceTheyWent) {
    const std::vector<tests::LeftThing> before = tests::leftover_snapshot();
    LeftoverProbeWindow own(L"LeftoverProbeOwn", L"own probe");
    ASSERT_TRUE(own.get());
    auto helper = tests::HelperProcess::start(
        "window_owner", {"--title", "helper probe", "--class", "LeftoverProbeHelper", "--hidden"});
    ASSERT_TRUE(helper) << helper.error().message;

    // The last argument decides whether a window like a kept graphics device window is counted. As
    // the device-window test below shows, with true it is not counted.
    const std::string left = leftover_texts(tests::left_since(before, tests::leftover_snapshot(), true));
    EXPECT_NE(left.find("window of class \"LeftoverProbeOwn\" titled \"own probe\" of this process"), std::string::npos)
        << left;
    EXPECT_NE(left.find("window of class \"LeftoverProbeHelper\" titled \"helper probe\" of window_owner.exe (pid " +
                        std::to_string(helper->pid()) + ")"),
              std::string::npos)
        << left;
    EXPECT_NE(left.find("helper process "), std::string::npos) << left;
    EXPECT_NE(left.find("window_owner.exe (pid " + std::to_string(helper->pid()) + "), still running"),
              std::string::npos)
        << left;

    own.close();
    helper->terminate();
    std::vector<tests::LeftThing> still;
    // Destroying the window and ending the helper do not take effect in the snapshot at once, so
    // the check is polled with 20000 as the limit. The last non-empty result is kept for the
    // failure message.
    EXPECT_TRUE(tests::pump_until(
        [&] { return (still = tests::left_since(before, tests::leftover_snapshot(), true)).empty(); }, 20000))
        << "still there:\n"
        << leftover_texts(still);
}

// The graphics device's window a suite's fixture keeps from test to test
// passes a test's check, not the suite's.
TEST(LeftoverCheck, TheDeviceWindowASuiteKeepsCountsOnlyAtTheSuitesEnd) {
    const std::vector<tests::LeftThing> before = tests::leftover_snapshot();
    // The system class "Static" is used, so RegisterClassW fails as the existing note allows. Only
    // the title marks this window as a device window.
    LeftoverProbeWindow device(L"Static", L"DXGI device window");
    ASSERT_TRUE(device.get());
    const auto now = tests::leftover_snapshot();
    EXPECT_EQ(leftover_texts(tests::left_since(before, now, true)), "");
    EXPECT_NE(leftover_texts(tests::left_since(before, now, false)).find("DXGI device window"), std::string::npos);
}

// The listener fails the test that left a window, naming it, and passes one
// that closed what it opened.
TEST(LeftoverCheck, TheListenerFailsOnlyTheTestThatLeftAWindow) {
    // The listener is driven by hand with the running test's info, so it judges only the windows
    // made between OnTestStart and OnTestEnd. EXPECT_NONFATAL_FAILURE absorbs the failure it
    // reports.
    tests::LeftoverCheck check(200);
    check.OnTestStart(this_test());
    LeftoverProbeWindow kept(L"LeftoverProbeKept", L"kept probe");
    ASSERT_TRUE(kept.get());
    EXPECT_NONFATAL_FAILURE(check.OnTestEnd(this_test()),
                            "window of class \"LeftoverProbeKept\" titled \"kept probe\" of this process");
    // Closed before the second round starts, so the kept window cannot show up in the check that
    // is meant to pass.
    kept.close();

    check.OnTestStart(this_test());
    {
        // The inner scope destroys the window before OnTestEnd. Reusing the class name only makes
        // RegisterClassW fail harmlessly.
        const LeftoverProbeWindow closed(L"LeftoverProbeKept", L"closed probe");
        ASSERT_TRUE(closed.get());
    }
    check.OnTestEnd(this_test());  // a failure here fails this test
}

}  // namespace
