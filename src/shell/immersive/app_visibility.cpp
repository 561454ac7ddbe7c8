/*
 * Provides the COM callback object that records start-menu visibility changes in a thread-local
 * flag and supports weak references to itself. The sink's strong count lives in a shared Lifetime
 * record that each WeakReference also holds, so a weak reference can outlive the sink and still
 * tell from the count whether resolving is allowed. Resolve raises the count only while it is
 * above zero, queries the sink, then drops that temporary reference. LauncherVisibilityChange
 * writes the flag that launcher_visible reads, and sinks_alive counts sinks constructed and not
 * yet destroyed.
 */
#include "shell/immersive/app_visibility.h"

#include <windows.h>
#include <inspectable.h>
#include <shobjidl.h>

#include <atomic>
#include <memory>
#include <new>

namespace app_visibility {

// The weak-reference interfaces of COM (declared here: the headers lack
// them), with external linkage so that calls through them are never
// assumed impossible.
struct IWeakReference : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID iid, IInspectable** object) = 0;
};
struct IWeakReferenceSource : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) = 0;
};

namespace {

// {AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}
constexpr GUID iid_inspectable = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// {00000037-0000-0000-C000-000000000046}
constexpr GUID iid_weak_reference = {0x00000037, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000038-0000-0000-C000-000000000046}
constexpr GUID iid_weak_reference_source = {0x00000038, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// -1 unset, 0 false, 1 true; the user-interface thread's own.
thread_local signed char launcher_flag = -1;

// Process-wide, unlike the per-thread flag: raised in Sink's constructor, lowered in its
// destructor, read by live_sinks.
std::atomic<long> sinks_alive{0};

class Sink;

// What a weak reference holds: the strong count and the object, which may
// be resolved only while the count is above 0.
struct Lifetime {
    // Starts at 1 for the reference create_sink hands out; once it reaches 0 it never rises again,
    // because try_add_strong refuses 0.
    std::atomic<ULONG> strong{1};
    // Once the count reaches 0 this points at a deleted sink, so only the count guards its use.
    Sink* object = nullptr;

    // Adds a strong reference unless the object is already gone.
    bool try_add_strong() {
        // On a failed exchange `count` is reloaded, so a racing Release that drops it to 0 ends
        // the loop with false instead of reviving the sink; a count of 2 becomes 3.
        ULONG count = strong.load();
        while (count != 0)
            if (strong.compare_exchange_weak(count, count + 1)) return true;
        return false;
    }
};

// Keeps its own reference count apart from the sink's; its share of the Lifetime keeps the strong
// count readable after the sink is deleted.
class WeakReference final : public IWeakReference {
public:
    explicit WeakReference(std::shared_ptr<Lifetime> lifetime) : lifetime_(std::move(lifetime)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != iid_weak_reference) return E_NOINTERFACE;
        *out = static_cast<IWeakReference*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        // Frees only this reference and its share of the Lifetime; the sink is not touched.
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Resolve(REFIID iid, IInspectable** object) override;

private:
    std::shared_ptr<Lifetime> lifetime_;
    std::atomic<ULONG> count_{1};
};

// IInspectable is the identity; IAppVisibilityEvents and the weak-reference
// source are further interfaces of the same object.
class Sink final : public IInspectable, public IAppVisibilityEvents, public IWeakReferenceSource {
public:
    // The Lifetime starts with a strong count of 1, matching the single reference create_sink
    // returns.
    Sink() : lifetime_(std::make_shared<Lifetime>()) {
        lifetime_->object = this;
        ++sinks_alive;
    }
    ~Sink() { --sinks_alive; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown answers with the IInspectable base, so every IUnknown query yields the same
        // identity pointer.
        if (iid == IID_IUnknown || iid == iid_inspectable)
            *out = static_cast<IInspectable*>(this);
        else if (iid == IID_IAppVisibilityEvents)
            *out = static_cast<IAppVisibilityEvents*>(this);
        else if (iid == iid_weak_reference_source)
            *out = static_cast<IWeakReferenceSource*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // All three interfaces share lifetime_->strong, the same count that Resolve raises.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++lifetime_->strong; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --lifetime_->strong;
        if (left == 0) delete this;
        return left;
    }

    // IInspectable
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        if (!count || !iids) return E_POINTER;
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        if (!level) return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }

    // IAppVisibilityEvents
    HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR, MONITOR_APP_VISIBILITY,
                                                            MONITOR_APP_VISIBILITY) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL visible) override {
        set_launcher_visible(visible != FALSE);
        return S_OK;
    }

    // IWeakReferenceSource
    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) override {
        if (!reference) return E_POINTER;
        *reference = new (std::nothrow) WeakReference(lifetime_);
        return *reference ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<Lifetime> lifetime_;
};

HRESULT WeakReference::Resolve(REFIID iid, IInspectable** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A sink that is already gone gives S_OK with a null object, not an error.
    if (!lifetime_->try_add_strong()) return S_OK;  // gone: a null object
    Sink* sink = lifetime_->object;
    const HRESULT hr = sink->QueryInterface(iid, reinterpret_cast<void**>(object));
    // Drops the reference taken by try_add_strong; on success, the one QueryInterface added
    // belongs to the caller.
    sink->Release();
    return hr;
}

}  // namespace

IAppVisibilityEvents* create_sink() {
    // The cast selects the IAppVisibilityEvents base of the multiply inherited Sink, adjusting the
    // pointer.
    return static_cast<IAppVisibilityEvents*>(new Sink());
}

std::optional<bool> launcher_visible() {
    // -1 means the flag was never set on this thread.
    if (launcher_flag < 0) return std::nullopt;
    return launcher_flag != 0;
}

void set_launcher_visible(bool visible) {
    launcher_flag = visible ? 1 : 0;
}

long live_sinks() {
    return sinks_alive.load();
}

}  // namespace app_visibility
