#pragma once
// A window with a kept GDI-compatible Direct2D target, in which the
// benchmarks' floors draw with raw Direct2D and present what they drew the
// plainest way, for figures to be compared with the engine's frames.

#include <windows.h>
#include <d2d1_1.h>
#include <dxgi.h>

#include <functional>

#include "base/com_ptr.h"
#include "base/pixel_rect.h"
#include "xaml/render/device.h"

namespace {

D2D1_RECT_F dips(const tlx::PixelRect& r, double scale) {
    return D2D1::RectF(static_cast<float>(r.left / scale), static_cast<float>(r.top / scale),
                       static_cast<float>(r.right / scale), static_cast<float>(r.bottom / scale));
}

// A window of a given size with a kept GDI-compatible target, in which the
// floors draw one rectangle and present it alone: a layered window, given
// what was drawn as a layered window is, or a plain one, given it as a plain
// window's pixels are (copied into its client area).
class RawWindow {
public:
    enum class Kind { layered, plain };

    RawWindow(int width, int height, double scale, Kind kind = Kind::layered)
        : width_(width), height_(height), scale_(scale), layered_(kind == Kind::layered) {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixBenchRaw";
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW((layered_ ? WS_EX_LAYERED : 0) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                wc.lpszClassName, L"floor", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                wc.hInstance, nullptr);
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        context_ = render::Renderer::current()->context;
        const float dpi = static_cast<float>(96 * scale);
        const D2D1_BITMAP_PROPERTIES1 properties{
            {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, dpi, dpi,
            static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_GDI_COMPATIBLE), nullptr};
        context_->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &properties, target_.put());
        // The whole window once, as a program shows its first frame.
        draw({0, 0, width, height}, [](ID2D1DeviceContext*, const D2D1_RECT_F&) {});
    }
    ~RawWindow() {
        target_ = nullptr;
        DestroyWindow(hwnd_);
    }
    RawWindow(const RawWindow&) = delete;
    RawWindow& operator=(const RawWindow&) = delete;

    ID2D1DeviceContext* context() const { return context_.get(); }
    bool ok() const { return hwnd_ && target_; }

    // Draws within the rectangle (device pixels) and presents it alone.
    void draw(const tlx::PixelRect& rect, const std::function<void(ID2D1DeviceContext*, const D2D1_RECT_F&)>& paint) {
        ID2D1DeviceContext* c = context_.get();
        const float dpi = static_cast<float>(96 * scale_);
        c->SetTarget(target_.get());
        c->SetDpi(dpi, dpi);
        c->BeginDraw();
        c->SetTransform(D2D1::IdentityMatrix());
        const D2D1_RECT_F area = dips(rect, scale_);
        c->PushAxisAlignedClip(area, D2D1_ANTIALIAS_MODE_ALIASED);
        c->Clear(D2D1::ColorF(0, 0, 0, 0));
        paint(c, area);
        c->PopAxisAlignedClip();
        c->EndDraw();
        c->SetTarget(nullptr);
        tlx::ComPtr<IDXGISurface> surface;
        tlx::ComPtr<IDXGISurface1> surface1;
        HDC dc = nullptr;
        if (FAILED(target_->GetSurface(surface.put())) ||
            FAILED(surface->QueryInterface(__uuidof(IDXGISurface1), surface1.put_void())) ||
            FAILED(surface1->GetDC(FALSE, &dc)))
            return;
        if (layered_) {
            SIZE size{width_, height_};
            POINT origin{0, 0};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            const RECT dirty{rect.left, rect.top, rect.right, rect.bottom};
            UPDATELAYEREDWINDOWINFO info{sizeof info, nullptr, nullptr, &size, dc, &origin, 0, &blend, ULW_ALPHA, &dirty};
            UpdateLayeredWindowIndirect(hwnd_, &info);
        } else if (HDC window = GetDC(hwnd_)) {
            BitBlt(window, rect.left, rect.top, rect.width(), rect.height(), dc, rect.left, rect.top, SRCCOPY);
            ReleaseDC(hwnd_, window);
        }
        surface1->ReleaseDC(nullptr);
    }

private:
    int width_, height_;
    double scale_;
    bool layered_;
    HWND hwnd_ = nullptr;
    tlx::ComPtr<ID2D1DeviceContext> context_;
    tlx::ComPtr<ID2D1Bitmap1> target_;
};

}  // namespace
