// The message-box helper: the reading order of the language, captions from
// menu texts without their access keys, and a real box on the screen.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/presentation/message_box.h"
#include "base/text.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "xaml/styling/resources.h"

namespace {

using xaml::Value;

class MessageBoxTest : public testing::Test {
public:
    void SetUp() override {
        saved_ = resources::application_resources();
        tree::set_application_resources(xaml::ResourceDictionary::create());
    }
    void TearDown() override {
        message_box::set_presenter(nullptr);
        tree::set_application_resources(saved_);
    }

    static void add(std::string_view key, Value value) {
        xaml::ResourceDictionary::insert(resources::application_resources(), xaml::ResourceKey::from_name(key),
                                         std::move(value));
    }
    static void set_direction(std::uint8_t member) {
        add("flow_direction", Value::enumeration(xaml::EnumType::FlowDirection, member));
    }

    struct Shown {
        HWND owner;
        std::wstring text, caption;
        std::uint32_t flags;
    };
    std::vector<Shown> record_boxes(int answer = IDOK) {
        shown_.clear();
        message_box::set_presenter([this, answer](HWND owner, const std::wstring& text, const std::wstring& caption,
                                                  std::uint32_t flags) {
            shown_.push_back({owner, text, caption, flags});
            return answer;
        });
        return {};
    }

    std::vector<Shown> shown_;

private:
    xaml::DictionaryPtr saved_;
};

TEST(MessageBoxCaption, AccessKeysRemoved) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_Quick Launch", "Quick Launch"},
        {"Хуткі _запуск", "Хуткі запуск"},
        {"\xC4\x80_tr\xC4\x81 palai\xC5\xA1" "ana", "\xC4\x80tr\xC4\x81 palai\xC5\xA1" "ana"},  // Ātrā palaišana
        {"クイック起動(_Q)", "クイック起動"},
        {"빠른 실행(_Q)", "빠른 실행"},
        {"เปิดใช้ด่วน(_Q)", "เปิดใช้ด่วน"},
        {"Desktop (_D) tools", "Desktop tools"},
        {"a__b", "a_b"},
        {"(__)", "(_)"},
        {"(_Q", "(Q"},
        {"(_)", "()"},
        {"trailing_", "trailing"},
        {"_", ""},
        {"", ""},
        {"no marks", "no marks"},
    };
    for (const auto& [text, caption] : cases) EXPECT_EQ(message_box::without_access_keys(text), caption) << text;
}

TEST_F(MessageBoxTest, CaptionsAndTextsFromTheDictionary) {
    EXPECT_EQ(message_box::caption_text("quick_launch", "_Quick Launch"), "Quick Launch");
    add("quick_launch", Value::string("クイック起動(_Q)"));
    EXPECT_EQ(message_box::caption_text("quick_launch", "_Quick Launch"), "クイック起動");

    record_boxes(IDYES);
    add("question", Value::string("Really?"));
    EXPECT_EQ(message_box::show_keys(nullptr, "question", "Sure?", "quick_launch", "Quick Launch", MB_YESNO), IDYES);
    EXPECT_EQ(message_box::show_keys(nullptr, "missing", "Sure?", "missing", "_Fallback", MB_OK), IDYES);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].text, L"Really?");
    EXPECT_EQ(shown_[0].caption, tlx::to_wide("クイック起動"));
    EXPECT_EQ(shown_[0].flags, static_cast<std::uint32_t>(MB_YESNO));
    EXPECT_EQ(shown_[1].text, L"Sure?");
    EXPECT_EQ(shown_[1].caption, L"Fallback");
}

// Right-to-left languages read their boxes from the right; the others and a
// dictionary without the key do not.
TEST_F(MessageBoxTest, ReadingOrderOfTheLanguage) {
    record_boxes();
    const std::uint32_t flags = MB_OK | MB_ICONWARNING;
    const std::uint32_t rtl = MB_RTLREADING | MB_RIGHT;
    message_box::show(nullptr, "a", "b", flags);
    set_direction(0);
    message_box::show(nullptr, "a", "b", flags);
    set_direction(1);
    EXPECT_TRUE(message_box::right_to_left());
    message_box::show(nullptr, "a", "b", flags);
    add("flow_direction", Value::string("RightToLeft"));
    message_box::show(nullptr, "a", "b", flags);
    ASSERT_EQ(shown_.size(), 4u);
    EXPECT_EQ(shown_[0].flags, flags);
    EXPECT_EQ(shown_[1].flags, flags);
    EXPECT_EQ(shown_[2].flags, flags | rtl);
    EXPECT_EQ(shown_[3].flags, flags);
    EXPECT_EQ(message_box::with_reading_order(MB_OK, true), static_cast<std::uint32_t>(MB_RTLREADING | MB_RIGHT));
}

// What a real box on the screen showed: its text, whether it reads from the
// right, and the button that closed it.
struct ShownBox {
    bool found = false;
    std::wstring text;
    bool right_to_left = false;
    int answer = 0;
};

// Shows a box with `show` (given the caption) and answers it with No once
// it is on the screen.
ShownBox real_box(const std::function<int(const std::wstring& caption)>& show) {
    const std::wstring caption = L"Tallowix test box " + std::to_wstring(GetCurrentProcessId());
    ShownBox shown;
    std::atomic<bool> found = false;
    std::thread closer([&] {
        HWND box = nullptr;
        tests::wait_until([&] { return (box = FindWindowW(L"#32770", caption.c_str())) != nullptr; }, 30000);
        if (!box) return;
        wchar_t buffer[256] = {};
        GetDlgItemTextW(box, 0xFFFF, buffer, 256);
        shown.text = buffer;
        const LONG_PTR ex_style = GetWindowLongPtrW(box, GWL_EXSTYLE);
        const LONG_PTR label_style = GetWindowLongPtrW(GetDlgItem(box, 0xFFFF), GWL_STYLE);
        shown.right_to_left =
            (ex_style & (WS_EX_RTLREADING | WS_EX_RIGHT | WS_EX_LAYOUTRTL)) != 0 || (label_style & SS_RIGHT) != 0;
        found = true;
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    shown.answer = show(caption);
    closer.join();
    shown.found = found;
    return shown;
}

// A real box: its texts reach the window, and the button chosen comes back.
TEST_F(MessageBoxTest, RealBoxShowsTheTextsAndGivesTheAnswer) {
    // The box takes the foreground while it is shown.
    const tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    set_direction(1);
    const ShownBox shown = real_box(
        [](const std::wstring& caption) { return message_box::show(nullptr, "שלום עולם", tlx::to_utf8(caption), MB_YESNO); });
    ASSERT_TRUE(shown.found) << "no box appeared";
    EXPECT_EQ(shown.answer, IDNO);
    EXPECT_EQ(shown.text, tlx::to_wide("שלום עולם"));
}

// In a right-to-left language the real box reads from the right, where the
// system's boxes follow MB_RTLREADING and MB_RIGHT at all (asked first with
// a box of the system's own; Wine shows every box left to right).
TEST_F(MessageBoxTest, RealBoxReadsFromTheRightInARightToLeftLanguage) {
    const tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    const ShownBox probe = real_box([](const std::wstring& caption) {
        return MessageBoxW(nullptr, L"probe", caption.c_str(), MB_YESNO | MB_RTLREADING | MB_RIGHT);
    });
    ASSERT_TRUE(probe.found) << "no box of the system's appeared";
    if (!probe.right_to_left) GTEST_SKIP() << "this system ignores MB_RTLREADING and MB_RIGHT in message boxes";
    set_direction(1);
    const ShownBox shown = real_box(
        [](const std::wstring& caption) { return message_box::show(nullptr, "שלום עולם", tlx::to_utf8(caption), MB_YESNO); });
    ASSERT_TRUE(shown.found) << "no box appeared";
    EXPECT_TRUE(shown.right_to_left);
}

}  // namespace
