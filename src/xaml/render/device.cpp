// The thread's renderer, device loss and the graphics owner.

#include "xaml/render/device.h"

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wincodec.h>

#include <fmt/format.h>

#include <utility>

#include "base/system_module.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/render/border_geometry.h"
#include "xaml/render/hooks.h"
#include "xaml/render/render_internal.h"

namespace render {

namespace detail {

// Each thread gets its own GraphicsState, so the renderer, flags, loss times, generation and
// counters read by every function below are never seen by another thread.
GraphicsState& state() {
    static auto* states = new tlx::PerThread<GraphicsState>();  // lives as long as the process
    return states->get_or_leaked();
}

// Counts the layer in the thread's counters, then pushes a layer bounded by `bounds` with the
// given opacity and optional opacity mask, with no geometric mask and an identity mask transform;
// each call must be matched by a PopLayer on the same context.
void push_layer(ID2D1DeviceContext* context, const D2D1_RECT_F& bounds, float opacity, ID2D1Brush* mask,
                D2D1_LAYER_OPTIONS1 options) {
    ++state().counters.layers;
    const D2D1_LAYER_PARAMETERS1 parameters{bounds, nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                            D2D1::IdentityMatrix(), opacity, mask, options};
    context->PushLayer(&parameters, nullptr);
}

}  // namespace detail

using detail::state;

namespace {

// Losses at most this many milliseconds apart count as repeated.
constexpr std::uint32_t loss_window_ms = 59'999;

// The message reads "step: HRESULT(0x...) system text", so the fatal report names both the failing
// step and the system's description of the code.
[[noreturn]] void step_failed(const char* step, HRESULT hr) {
    fatal::fatal_error(fmt::format("{}: {} {}", step, hresult_text(hr),
                                   files::system_message(static_cast<std::uint32_t>(hr))));
}

// Ends the process unless the step succeeded and made its object; a call
// that reports success without one failed all the same (E_POINTER).
void require(const char* step, HRESULT hr, const void* made) {
    if (FAILED(hr)) step_failed(step, hr);
    if (!made) step_failed(step, E_POINTER);
}

// d3d11 and d2d1 are no known DLLs: their entry points come from the system
// folder only.
using D3d11CreateDeviceFn = decltype(&D3D11CreateDevice);
using D2d1CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);

// Reports the outcome through `hr` as well as the result, so that the caller can name the cause
// when every attempt fails. The entry point is looked up once per process; BGRA support is
// requested because Direct2D needs it to draw on the device.
tlx::ComPtr<ID3D11Device> create_d3d_device(D3D_DRIVER_TYPE driver, HRESULT& hr) {
    tlx::ComPtr<ID3D11Device> device;
    static const auto create = winhelpers::system_function<D3d11CreateDeviceFn>("d3d11.dll", "D3D11CreateDevice");
    if (!create) {
        hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    hr = create(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                device.put(), nullptr, nullptr);
    // A success that produced no device is turned into E_FAIL, so `hr` and the null result always
    // agree.
    if (SUCCEEDED(hr) && !device) hr = E_FAIL;
    return SUCCEEDED(hr) ? device : nullptr;
}

// A tick source set for tests takes precedence; otherwise GetTickCount is used, which wraps
// around, and that wrap is why device_lost subtracts in unsigned arithmetic.
std::uint32_t now_ticks() {
    const auto ticks = state().ticks;
    return ticks ? ticks() : GetTickCount();
}

}  // namespace

std::string hresult_text(Hresult hr) { return fmt::format("HRESULT(0x{:08X})", static_cast<std::uint32_t>(hr)); }

// Compares as unsigned 32-bit values, so the `long` HRESULT and the error macros match whatever
// their signedness.
bool is_device_loss(Hresult hr) {
    const auto code = static_cast<std::uint32_t>(hr);
    return code == static_cast<std::uint32_t>(DXGI_ERROR_DEVICE_REMOVED) ||
           code == static_cast<std::uint32_t>(DXGI_ERROR_DEVICE_HUNG) ||
           code == static_cast<std::uint32_t>(DXGI_ERROR_DEVICE_RESET) ||
           code == static_cast<std::uint32_t>(D2DERR_RECREATE_TARGET);
}

Renderer::Renderer() = default;

// Releases each object before the one it was made from (context before device, devices before
// factory), and leaves the COM apartment only after all of them are gone.
Renderer::~Renderer() {
    wic_factory.reset();
    spare_contexts.clear();
    context.reset();
    d2d_device.reset();
    d3d_device.reset();
    factory.reset();
    if (entered_apartment_) CoUninitialize();
}

// Builds the chain in order: factory, Direct3D device, its DXGI interface, Direct2D device,
// context, then WIC factory. Any failed step is fatal, and the new renderer is stored in the
// thread's state only after every step succeeded.
std::shared_ptr<Renderer> Renderer::current() {
    detail::GraphicsState& s = state();
    if (s.renderer) return s.renderer;
    if (!s.owned) fatal::fatal_error("Renderer: the thread's graphics have no owner");

    auto made = std::make_shared<Renderer>();
    // Each successful entry is left again by the renderer's destructor.
    made->entered_apartment_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    const D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
    static const auto create_factory =
        winhelpers::system_function<D2d1CreateFactoryFn>("d2d1.dll", "D2D1CreateFactory");
    HRESULT hr = create_factory ? create_factory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1),
                                                 &options, made->factory.put_void())
                                : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    require("D2D factory", hr, made->factory.get());

    // With software rendering on or forced, WARP is used directly; otherwise hardware is tried
    // first with a fallback to WARP. When both fail, `hr` holds the WARP attempt's result for the
    // fatal report.
    if (s.software || s.software_forced) {
        made->d3d_device = create_d3d_device(D3D_DRIVER_TYPE_WARP, hr);
        made->driver = Driver::warp;
    } else {
        made->d3d_device = create_d3d_device(D3D_DRIVER_TYPE_HARDWARE, hr);
        if (!made->d3d_device) {
            made->d3d_device = create_d3d_device(D3D_DRIVER_TYPE_WARP, hr);
            made->driver = Driver::warp;
        }
    }
    if (!made->d3d_device) step_failed("D3D11 device", hr);

    tlx::ComPtr<IDXGIDevice> dxgi;
    hr = made->d3d_device->QueryInterface(__uuidof(IDXGIDevice), dxgi.put_void());
    require("DXGI device", hr, dxgi.get());

    hr = made->factory->CreateDevice(dxgi.get(), made->d2d_device.put());
    require("D2D device", hr, made->d2d_device.get());

    hr = made->d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, made->context.put());
    require("D2D context", hr, made->context.get());

    hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          made->wic_factory.put_void());
    require("WIC factory", hr, made->wic_factory.get());

    // After the swap `made` holds the previous, null pointer.
    std::swap(s.renderer, made);
    return s.renderer;
}

bool has_renderer() { return state().renderer != nullptr; }

// Holds its own reference, so the renderer outlives the reset that device_lost triggers.
// GetDeviceRemovedReason succeeds while the device is still usable.
bool check_device() {
    const std::shared_ptr<Renderer> renderer = state().renderer;
    if (!renderer) return false;
    const HRESULT hr = renderer->d3d_device->GetDeviceRemovedReason();
    if (SUCCEEDED(hr)) return false;
    device_lost(hr);
    return true;
}

// Drops loss times older than the window, then counts the rest. Example: losses at 0, 10,000 and
// 20,000 ms give `earlier` = 2 on the third call and force software. A third loss at 70,000 ms
// finds 0 and 10,000 expired (70,000 and 60,000 apart), so `earlier` = 0.
void device_lost(Hresult hr) {
    detail::GraphicsState& s = state();
    const std::uint32_t now = now_ticks();
    std::erase_if(s.loss_times, [now](std::uint32_t t) { return static_cast<std::uint32_t>(now - t) > loss_window_ms; });
    const std::size_t earlier = s.loss_times.size();
    s.loss_times.push_back(now);
    if (earlier >= 2 && !s.software && !s.software_forced) {
        s.software_forced = true;
        logging::log(logging::warning,
                     fmt::format("Renderer: the graphics device was lost repeatedly ({}); using software rendering",
                                 hresult_text(hr)));
    } else {
        logging::log(logging::warning,
                     fmt::format("Renderer: the graphics device was lost ({}); recreating it", hresult_text(hr)));
    }
    reset_device();
}

// Listeners run first, while the renderer still exists, so they can release what they made on it.
// The renderer is moved into a local and released when this function returns. The generation is
// raised so that kept objects see they are stale.
void reset_device() {
    for (const auto listener : hooks().device_reset_listeners) listener();
    clear_figure_cache();
    std::shared_ptr<Renderer> dropped;
    std::swap(dropped, state().renderer);
    ++state().generation;
    if (hooks().schedule_render_all) {
        // The redraw is posted rather than run here. The hook is read again when the task runs, so
        // a hook cleared in the meantime is not called.
        dispatcher::post([] {
            if (const auto redraw = hooks().schedule_render_all) redraw();
        });
    }
}

// An unchanged setting returns early and does not reset the device.
void set_software_rendering(bool on) {
    if (state().software == on) return;
    state().software = on;
    reset_device();
}

bool software_rendering() { return state().software; }

bool software_forced() { return state().software_forced; }

std::uint64_t device_generation() { return state().generation; }

void purge_window_caches() {
    if (const auto purge = hooks().purge_window_caches) purge();
}

// A second owner on the same thread is fatal.
ThreadGraphics::ThreadGraphics() {
    if (state().owned) fatal::fatal_error("Renderer: the thread's graphics have an owner already");
    state().owned = true;
}

// Mirrors reset_device without the redraw. Clearing `owned` makes any later Renderer::current call
// fatal until a new owner exists; references to the renderer held elsewhere keep it alive until
// they are released.
ThreadGraphics::~ThreadGraphics() {
    for (const auto listener : hooks().shutdown_listeners) listener();
    clear_figure_cache();
    std::shared_ptr<Renderer> dropped;
    std::swap(dropped, state().renderer);
    ++state().generation;
    state().owned = false;
}

// A null pointer makes now_ticks fall back to GetTickCount.
void set_tick_source(std::uint32_t (*ticks)()) { state().ticks = ticks; }

Counters& counters() { return state().counters; }

}  // namespace render
