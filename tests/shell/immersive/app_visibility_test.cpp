/*
 * Tests the sink that app_visibility::create_sink returns, checking its COM behavior through raw
 * interface calls. The sink answers one identity for IUnknown and the inspectable id, and it
 * counts its references. app_visibility::live_sinks goes up at creation and back down only when
 * the last reference is released. A weak reference obtained from the sink resolves while the sink
 * lives and yields null afterwards, without keeping the sink alive. Launcher visibility reported
 * through the events interface is read back through app_visibility::launcher_visible, separately
 * on each thread.
 */
#include "shell/immersive/app_visibility.h"

#include <windows.h>
#include <inspectable.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "support/message_loop.h"

namespace {

// {AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}
const GUID inspectable_id = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// {00000037-0000-0000-C000-000000000046}
const GUID weak_reference_id = {0x00000037, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000038-0000-0000-C000-000000000046}
const GUID weak_reference_source_id = {0x00000038, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace

// The weak-reference interfaces by their slots (the headers lack them).
struct TestWeakReference : IUnknown {
    // Calls through these structs land on vtable slots in declaration order, after the three
    // IUnknown slots, so the order of these methods must stay as it is.
    virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID iid, IInspectable** object) = 0;
};
struct TestWeakReferenceSource : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetWeakReference(TestWeakReference** reference) = 0;
};

namespace {

// The out pointer starts non-null so that a failing query which leaves it untouched is caught. A
// successful answer returns a pointer that holds a reference the test must release.
void* query(IUnknown* object, const GUID& iid, HRESULT expected = S_OK) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(iid, &out), expected);
    if (expected != S_OK) {
        EXPECT_EQ(out, nullptr);
    }
    return out;
}

TEST(AppVisibilitySink, ComIdentity) {
    const long before = app_visibility::live_sinks();
    IAppVisibilityEvents* events = app_visibility::create_sink();
    EXPECT_EQ(app_visibility::live_sinks(), before + 1);

    auto* identity = static_cast<IUnknown*>(query(events, IID_IUnknown));
    auto* inspectable = static_cast<IUnknown*>(query(events, inspectable_id));
    EXPECT_EQ(identity, inspectable);  // the identity interface is IInspectable
    auto* again = static_cast<IAppVisibilityEvents*>(query(identity, IID_IAppVisibilityEvents));
    EXPECT_EQ(again, events);
    EXPECT_EQ(query(again, IID_IUnknown), identity);  // back to the same identity

    auto* source = static_cast<TestWeakReferenceSource*>(query(events, weak_reference_source_id));
    auto* source_again = static_cast<TestWeakReferenceSource*>(query(identity, weak_reference_source_id));
    EXPECT_EQ(source, source_again);
    EXPECT_EQ(query(source, IID_IUnknown), identity);

    query(events, IID_IDispatch, E_NOINTERFACE);
    query(events, IID_IAppVisibility, E_NOINTERFACE);
    // A null out pointer is refused with E_POINTER and adds no reference, so it is not among the
    // seven counted below.
    EXPECT_EQ(events->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // Every successful answer added a reference: 7 answers and the first.
    ULONG left = 0;
    for (int i = 0; i < 7; ++i) left = events->Release();
    EXPECT_EQ(left, 1u);
    // With one reference left the sink still counts as live; only the final Release frees it.
    EXPECT_EQ(app_visibility::live_sinks(), before + 1);
    EXPECT_EQ(events->Release(), 0u);
    EXPECT_EQ(app_visibility::live_sinks(), before);
}

TEST(AppVisibilitySink, WeakReferenceResolvesOnlyWhileTheSinkLives) {
    const long before = app_visibility::live_sinks();
    IAppVisibilityEvents* events = app_visibility::create_sink();
    auto* source = static_cast<TestWeakReferenceSource*>(query(events, weak_reference_source_id));
    TestWeakReference* weak = nullptr;
    ASSERT_EQ(source->GetWeakReference(&weak), S_OK);
    ASSERT_NE(weak, nullptr);
    EXPECT_EQ(source->GetWeakReference(nullptr), E_POINTER);
    // This query adds a reference to the weak reference, which the next line drops, leaving only
    // the one from GetWeakReference.
    EXPECT_EQ(query(weak, weak_reference_id), weak);
    weak->Release();
    // After this line the sink holds only its creation reference, so the Release further down must
    // reach zero.
    source->Release();

    IInspectable* resolved = nullptr;
    ASSERT_EQ(weak->Resolve(IID_IAppVisibilityEvents, &resolved), S_OK);
    EXPECT_EQ(static_cast<void*>(resolved), static_cast<void*>(events));
    resolved->Release();
    EXPECT_EQ(weak->Resolve(IID_IDispatch, &resolved), E_NOINTERFACE);
    EXPECT_EQ(resolved, nullptr);

    EXPECT_EQ(events->Release(), 0u);  // the weak reference does not keep it
    EXPECT_EQ(app_visibility::live_sinks(), before);
    // The seed is non-null so the test can see that resolving a dead sink still succeeds but
    // writes null.
    resolved = reinterpret_cast<IInspectable*>(1);
    EXPECT_EQ(weak->Resolve(IID_IAppVisibilityEvents, &resolved), S_OK);
    EXPECT_EQ(resolved, nullptr);
    EXPECT_EQ(weak->Release(), 0u);
}

TEST(AppVisibilitySink, InspectableAnswers) {
    IAppVisibilityEvents* events = app_visibility::create_sink();
    auto* inspectable = static_cast<IInspectable*>(query(events, inspectable_id));
    // The seed values are non-zero so the test can see that GetIids writes an empty list rather
    // than leaving them alone.
    ULONG count = 7;
    IID* iids = reinterpret_cast<IID*>(1);
    EXPECT_EQ(inspectable->GetIids(&count, &iids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(iids, nullptr);
    HSTRING name = reinterpret_cast<HSTRING>(1);
    EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
    EXPECT_EQ(name, nullptr);
    TrustLevel level = FullTrust;
    EXPECT_EQ(inspectable->GetTrustLevel(&level), S_OK);
    EXPECT_EQ(level, BaseTrust);
    EXPECT_EQ(inspectable->GetIids(nullptr, &iids), E_POINTER);
    EXPECT_EQ(inspectable->GetRuntimeClassName(nullptr), E_POINTER);
    EXPECT_EQ(inspectable->GetTrustLevel(nullptr), E_POINTER);
    inspectable->Release();
    EXPECT_EQ(events->Release(), 0u);
}

TEST(AppVisibilitySink, LauncherVisibilityIsKeptPerThread) {
    // A fresh thread starts with the visibility unset, and anything it stores does not reach other
    // tests.
    tests::run_on_new_thread([] {
        IAppVisibilityEvents* events = app_visibility::create_sink();
        EXPECT_EQ(app_visibility::launcher_visible(), std::nullopt);  // unset at thread start
        struct Step {
            BOOL visible;
            bool expected;
        };
        // Any non-zero BOOL counts as visible, so 7 and -1 both read back as true.
        for (const Step step : {Step{TRUE, true}, Step{FALSE, false}, Step{7, true}, Step{0, false}, Step{-1, true}}) {
            EXPECT_EQ(events->LauncherVisibilityChange(step.visible), S_OK);
            EXPECT_EQ(app_visibility::launcher_visible(), step.expected) << step.visible;
        }
        // A monitor change leaves the launcher value alone, so it stays true from the -1 step.
        EXPECT_EQ(events->AppVisibilityOnMonitorChanged(nullptr, MAV_NO_APP_VISIBLE, MAV_APP_VISIBLE), S_OK);
        EXPECT_EQ(app_visibility::launcher_visible(), true);
        // A second new thread still sees no value, which shows that the value is kept per thread.
        tests::run_on_new_thread([] { EXPECT_EQ(app_visibility::launcher_visible(), std::nullopt); });
        events->Release();
    });
}

}  // namespace
