#pragma once
// What the accessibility tests share: the controls' fixture with keyboard
// focus and the accessibility server plugged in, the window's object as a
// client gets it, child VARIANTs and BSTR results.

#include <windows.h>
#include <oleacc.h>

#include <optional>
#include <string>

#include "../controls/controls_support.h"
#include "base/com_ptr.h"
#include "base/system_module.h"
#include "base/text.h"
#include "xaml/accessibility/accessibility.h"
#include "xaml/accessibility/accessible_object.h"
#include "xaml/window/focus.h"

namespace accessibility_test {

using namespace controls_test;

class AccessibilityTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // The program enters its apartment before it makes any window.
        entered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        focus::install();
        accessibility::install();
    }
    void TearDown() override {
        ControlsTest::TearDown();
        if (entered_) CoUninitialize();
    }

    // The window's object, asked for as a client asks (WM_GETOBJECT for the
    // client area, which also registers the window).
    static tlx::ComPtr<IAccessible> object_of(const HostWindowPtr& window) {
        using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
        const auto from_window = winhelpers::system_function<FromWindow>("oleacc.dll", "AccessibleObjectFromWindow");
        tlx::ComPtr<IAccessible> object;
        EXPECT_TRUE(from_window);
        if (!from_window) return object;
        const HRESULT hr = from_window(window->hwnd(), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                       reinterpret_cast<void**>(object.put()));
        EXPECT_EQ(hr, S_OK);
        return object;
    }

private:
    bool entered_ = false;
};

// The system's own standard object for a window's client area: none when
// the system lacks it. Probes of what the system does with any IAccessible
// use it, apart from the program's objects.
inline tlx::ComPtr<IAccessible> standard_client_object(HWND window) {
    using Create = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
    const auto create = winhelpers::system_function<Create>("oleacc.dll", "CreateStdAccessibleObject");
    tlx::ComPtr<IAccessible> standard;
    if (create && FAILED(create(window, OBJID_CLIENT, __uuidof(IAccessible), standard.put_void()))) standard = {};
    return standard;
}

// A white canvas named "Root" around the markup, with the resource "Face":
// a control template of a green border that shows the content.
inline std::string face_scene(std::string_view body) {
    return std::string(R"(<Canvas %ns% x:Name="Root" Background="White">
  <Canvas.Resources>
    <ControlTemplate x:Key="Face"><Border Background="Green"><ContentPresenter/></Border></ControlTemplate>
  </Canvas.Resources>)") + std::string(body) + "</Canvas>";
}

inline VARIANT child_var(std::int32_t id) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

inline VARIANT self_var() { return child_var(CHILDID_SELF); }

// A BSTR result as UTF-8, freed; "<null>" for a null BSTR.
inline std::string take_text(BSTR text) {
    if (!text) return "<null>";
    std::string out = tlx::to_utf8(std::wstring_view(text, SysStringLen(text)));
    SysFreeString(text);
    return out;
}

inline std::uint32_t id_of(const ElementPtr& e) { return accessibility::child_id(e); }

}  // namespace accessibility_test
