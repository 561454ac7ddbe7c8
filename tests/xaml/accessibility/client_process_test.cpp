// A screen reader in another process (tests/helpers/msaa_client) reads a
// real host window through the system's marshalling: the calls arrive on
// this thread while it dispatches its messages.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "accessibility_support.h"
#include "support/helper_process.h"

namespace {

using namespace accessibility_test;

const std::string client_scene = face_scene(R"(
  <Button x:Name="Ok" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="10" Width="60" Height="20">
    <TextBlock Text="OK"/>
  </Button>
  <Button x:Name="Off" Template="{StaticResource Face}" IsEnabled="False" Canvas.Left="80" Canvas.Top="10"
          Width="60" Height="20"><TextBlock Text="Off"/></Button>
  <TextBlock x:Name="Label" Text="Hello" Canvas.Left="10" Canvas.Top="40" Width="50" Height="20"/>
  <Button x:Name="Later" Template="{StaticResource Face}" Visibility="Collapsed" Canvas.Left="10" Canvas.Top="70"
          Width="60" Height="20"/>
)");

class ClientProcess : public AccessibilityTest {};

// A window of the test's own that answers a reader with the system's own
// standard object, marshalled as any window's answer is.
LRESULT CALLBACK standard_object_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    using Answer = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
    const auto answer = winhelpers::system_function<Answer>("oleacc.dll", "LresultFromObject");
    if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == static_cast<LONG>(OBJID_CLIENT) && answer)
        if (const tlx::ComPtr<IAccessible> standard = standard_client_object(hwnd))
            return answer(IID_IAccessible, wparam, standard.get());
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// What AccessibleObjectFromWindow gives a reader in another process for
// that window ("0x00000000" when the system hands it an IAccessible): the
// same reader, apart from the program's object (Wine's proxy answers
// IUnknown but not IAccessible).
std::string standard_object_for_another_process() {
    WNDCLASSW type{};
    type.lpfnWndProc = &standard_object_window;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TallowixStandardObjectProbe";
    RegisterClassW(&type);
    const HWND probe = CreateWindowExW(0, type.lpszClassName, L"Probe", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                       type.hInstance, nullptr);
    if (!probe) return "no probe window";
    auto reader = tests::HelperProcess::start_serving(
        "msaa_client", {"--window", fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(probe)), "--list"},
        120000);
    const std::string given =
        reader.ok() ? reader->value("object").value_or("no answer") : "no reader: " + reader.error().message;
    DestroyWindow(probe);
    return given;
}

TEST_F(ClientProcess, AScreenReaderInAnotherProcessReadsAndUsesTheWindow) {
    const ElementPtr root = view(client_scene);
    const HostWindowPtr window = show(root);
    place_window(window, 20, 30, 300, 200);
    settle(window);
    // Clicking OK shows another button: the child list changes.
    int clicks = 0;
    Element::add_handler(find(root, "Ok"), "Click", [&](const ElementPtr&, EventArgs&) {
        ++clicks;
        Element::set_property_by_name(find(root, "Later"), "Visibility", Value::enumeration(EnumType::Visibility, 0));
    });

    auto helper = tests::HelperProcess::start_serving(
        "msaa_client",
        {"--window", fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(window->hwnd())), "--button", "OK",
         "--disabled", "Off"},
        120000);
    ASSERT_TRUE(helper.ok()) << helper.error().message;
    const auto value = [&](const char* key) { return helper->value(key).value_or("<missing>"); };

    // The enumeration, through IAccessible or else through the object's
    // IUnknown.
    ASSERT_EQ(value("enum"), "0x00000000") << "object " << value("object") << ", unknown " << value("unknown");
    const auto ids = accessibility::window_child_ids(window->hwnd());
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(value("first"), std::to_string(ids[0]));
    EXPECT_EQ(value("second"), std::to_string(ids[1]));
    EXPECT_EQ(value("clone_next"), std::to_string(ids[2]));
    EXPECT_EQ(value("third"), std::to_string(ids[2]));
    // A null array fails, whichever side refuses it (the proxy, or the
    // object).
    const auto failed = [](const std::string& hr) { return hr.size() == 10 && hr[2] >= '8'; };
    EXPECT_TRUE(failed(value("null_next"))) << value("null_next");

    if (const std::string standard = standard_object_for_another_process(); standard != "0x00000000")
        GTEST_SKIP() << "the system hands no IAccessible to another process, not even its own standard object: "
                     << standard;
    ASSERT_EQ(value("object"), "0x00000000") << "AccessibleObjectFromWindow failed; the object's IUnknown answered "
                                                "IAccessible with "
                                             << value("unknown_as_accessible");

    EXPECT_EQ(value("count_result"), "0x00000000");
    EXPECT_EQ(value("count"), "3");
    const std::string ok = std::to_string(id_of(find(root, "Ok")));
    EXPECT_EQ(value("button_id"), ok);
    EXPECT_EQ(value("button_role"), "43");
    EXPECT_EQ(value("location"), "0x00000000");
    EXPECT_EQ(value("hit_id"), ok);
    EXPECT_EQ(value("disabled_action"), "0x80070057");
    EXPECT_EQ(value("button_action"), "0x00000000");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(value("reorder"), "1");
    for (const char* key : {"null_count", "null_name", "null_location"})
        EXPECT_TRUE(failed(value(key))) << key << " gave " << value(key);
}

}  // namespace
