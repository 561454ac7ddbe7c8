#pragma once
// The thread's graphics device: the `Renderer` (Direct2D factory, Direct3D 11
// device, Direct2D device, the one device context and the WIC factory) with
// which one UI thread draws every tree, one after the other; device loss,
// the switch to the software rasteriser after repeated losses, and the
// thread's graphics owner.
//
// Everything here belongs to the calling thread; nothing is shared between
// threads. The renderer is made on first use while the thread has a live
// `ThreadGraphics` owner, and goes when a reset or the owner drops it and
// the last reference held elsewhere is released. Objects made on a device
// remember the device generation they were made under and are made again
// when it differs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/com_ptr.h"

struct ID2D1Factory1;
struct ID3D11Device;
struct ID2D1Device;
struct ID2D1DeviceContext;
struct IWICImagingFactory;

namespace render {

// An HRESULT, without <windows.h>.
using Hresult = long;

// "HRESULT(0x887A0005)".
std::string hresult_text(Hresult hr);
// DXGI_ERROR_DEVICE_REMOVED, _HUNG, _RESET and D2DERR_RECREATE_TARGET.
bool is_device_loss(Hresult hr);

enum class Driver : std::uint8_t { hardware, warp };

class Renderer {
public:
    // The thread's renderer, made first when there is none. A failure while
    // making it is fatal, with the failing step's name ("D2D factory",
    // "D3D11 device", "DXGI device", "D2D device", "D2D context", "WIC
    // factory"); so is a call on a thread without a live `ThreadGraphics`.
    static std::shared_ptr<Renderer> current();

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Released before the apartment below is left.
    tlx::ComPtr<ID2D1Factory1> factory;
    tlx::ComPtr<ID3D11Device> d3d_device;
    tlx::ComPtr<ID2D1Device> d2d_device;
    tlx::ComPtr<ID2D1DeviceContext> context;
    tlx::ComPtr<IWICImagingFactory> wic_factory;
    // Device contexts of `d2d_device` kept for drawing offscreen pictures
    // (not in use); they go with the renderer.
    std::vector<tlx::ComPtr<ID2D1DeviceContext>> spare_contexts;
    Driver driver = Driver::hardware;

private:
    // Whether making the renderer entered the thread's COM apartment (once
    // more); the destructor leaves it after the objects above are released.
    bool entered_apartment_ = false;
};

// Whether the thread has a renderer now.
bool has_renderer();
// When the thread has a renderer, asks its device whether it was removed; a
// failure goes to `device_lost` and gives true. Never makes a renderer.
bool check_device();
// Counts the loss, switches the thread to the software rasteriser after the
// third loss within 60,000 ms (unless software rendering is on anyway), logs
// a warning and resets the device.
void device_lost(Hresult hr);
// Empties the caches of objects made on the device, drops the renderer,
// raises the device generation and posts a redraw of every window.
void reset_device();
// The mirror of the UseSoftwareRendering setting; a change resets the device.
void set_software_rendering(bool on);
bool software_rendering();
// Set after repeated losses; stays set while the thread lives.
bool software_forced();
// 1 at start, raised by every reset.
std::uint64_t device_generation();
// Drops the image-cache entries of in-memory images that no longer exist
// (posted after a window is destroyed).
void purge_window_caches();

// The one owner of the thread's graphics: while it lives the thread may
// draw; its destruction releases the renderer and, through the shutdown
// listeners, the COM objects other areas keep for the thread. The
// application makes it after entering the thread's COM apartment and
// destroys it before leaving it. A thread has at most one at a time.
class ThreadGraphics {
public:
    ThreadGraphics();
    ~ThreadGraphics();
    ThreadGraphics(const ThreadGraphics&) = delete;
    ThreadGraphics& operator=(const ThreadGraphics&) = delete;
};

// What the device-loss handler reads as the time in milliseconds; none
// restores GetTickCount. For tests, which must not wait a minute.
void set_tick_source(std::uint32_t (*ticks)());

}  // namespace render
