// The accessibility server in one process: which elements are listed with
// which roles, child ids (kept, handed out again only after the counter
// went round, never to two live elements), what a child argument
// addresses, out pointers, objects that outlive their elements and
// windows, calls from other threads, the enumeration, hit tests,
// locations, focus, and the reorder and focus events.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "accessibility_support.h"
#include "support/message_loop.h"

namespace {

using namespace accessibility_test;
using accessibility::ChildTarget;
using Lines = std::vector<std::string>;

// Buttons with a green face that shows their content.
const std::string scene = face_scene(R"(
  <Button x:Name="Ok" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="10" Width="60" Height="20">
    <TextBlock Text="OK"/>
  </Button>
  <Button x:Name="Off" Template="{StaticResource Face}" IsEnabled="False" Canvas.Left="80" Canvas.Top="10"
          Width="60" Height="20"><TextBlock Text="Off"/></Button>
  <Border Canvas.Left="10" Canvas.Top="40" Width="50" Height="20"><TextBlock Text="  "/></Border>
  <TextBlock x:Name="Label" Text="Hello" Canvas.Left="10" Canvas.Top="70" Width="50" Height="20"/>
  <ListBoxItem x:Name="Item" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="100" Width="120"
               Height="30">
    <StackPanel Orientation="Horizontal">
      <Button x:Name="Inner" Template="{StaticResource Face}" Width="40" Height="20"><TextBlock Text="In"/></Button>
      <CheckBox x:Name="Tick" Template="{StaticResource Face}" Width="40" Height="20"/>
    </StackPanel>
  </ListBoxItem>
  <Button x:Name="Folded" Template="{StaticResource Face}" Visibility="Collapsed" Canvas.Left="150" Canvas.Top="10"
          Width="40" Height="20"/>
  <ToggleButton x:Name="Toggle" Template="{StaticResource Face}" Canvas.Left="150" Canvas.Top="40" Width="40"
                Height="20"/>
)");

// Falls back to the element's display form when it has no name, so unnamed listed elements still
// show in the compared lines.
std::string name_of(const ElementPtr& e) {
    const SharedText name = Element::name(e);
    return name ? *name : Element::fmt_display(e);
}

// The names of what collect_accessible lists under root, in the order it lists them.
Lines listed(const ElementPtr& root) {
    xaml::ElementList list;
    accessibility::collect_accessible(root, list);
    Lines out;
    for (const ElementPtr& e : list) out.push_back(name_of(e));
    return out;
}

class Accessibility : public AccessibilityTest {};

TEST_F(Accessibility, ListsRenderedControlsAndTextsInTreeOrderWithTheirRoles) {
    const ElementPtr root = view(scene);
    show(root);
    // The Button's text is not listed; the ListBoxItem is listed before
    // what it holds; the white-space text, the collapsed button and the
    // panels are not listed.
    EXPECT_EQ(listed(root), (Lines{"Ok", "Off", "Label", "Item", "Inner", "Tick", "Toggle"})) << dump(root);
    // Each named element is paired with the role number control_role must give it; nullopt stands
    // for an element with no control role, such as the text or the root canvas.
    const std::pair<const char*, std::optional<std::int32_t>> roles[] = {
        {"Ok", 43}, {"Item", 34}, {"Tick", 44}, {"Toggle", 43}, {"Label", std::nullopt}, {"Root", std::nullopt}};
    for (const auto& [name, role] : roles)
        EXPECT_EQ(accessibility::control_role(find(root, name)), role) << name;
}

TEST_F(Accessibility, AnElementKeepsItsIdAcrossObjectsAndUpdates) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    const std::uint32_t first = id_of(find(root, "Ok"));
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    // An update of the window and a second object must not give Ok a new id, because the id
    // belongs to the element and not to the object or the pass that drew it.
    HostWindow::update(window);
    const auto again = object_of(window);
    EXPECT_EQ(id_of(find(root, "Ok")), first);
    EXPECT_NE(id_of(find(root, "Off")), first);
    VARIANT role;
    // The id taken before the update still addresses the same button through the new object.
    ASSERT_EQ(again->get_accRole(child_var(static_cast<std::int32_t>(first)), &role), S_OK);
    EXPECT_EQ(V_I4(&role), 43);
}

// Ids go round after 2147483647; an id that a live element still holds is
// passed over, so that no two live elements ever share one.
TEST_F(Accessibility, IdsAfterTheWrapNeverAddressAnotherLiveElement) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    const ElementPtr ok = find(root, "Ok"), off = find(root, "Off"), label = find(root, "Label"),
                     item = find(root, "Item");
    // With the counter just below its top, Ok takes 0x7FFFFFFE and Off takes 0x7FFFFFFF. The next
    // id then wraps to 1, passing over 0, which addresses the window itself.
    accessibility::detail::set_next_child_id(0x7FFFFFFE);
    EXPECT_EQ(id_of(ok), 0x7FFFFFFEu);
    EXPECT_EQ(id_of(off), 0x7FFFFFFFu);
    EXPECT_EQ(id_of(label), 1u);
    // The counter comes round again while the three still live.
    accessibility::detail::set_next_child_id(0x7FFFFFFE);
    EXPECT_EQ(id_of(item), 2u);
    const std::pair<ElementPtr, std::uint32_t> owners[] = {
        {ok, 0x7FFFFFFE}, {off, 0x7FFFFFFF}, {label, 1}, {item, 2}};
    for (const auto& [element, id] : owners) {
        EXPECT_EQ(id_of(element), id) << name_of(element);
        // resolve_child must map each id back to the element that holds it, which shows that no
        // two live elements share one.
        const ChildTarget target = accessibility::resolve_child(window->hwnd(), static_cast<std::int32_t>(id));
        EXPECT_EQ(target.element, element) << name_of(element);
    }
    // Once an element is gone its id may be handed out again.
    xaml::ElementWeak gone;
    {
        const ElementPtr passing = button_on(root, 200, 100, 20, 20);
        gone = passing;
        // The button takes 5 while it lives; once it is removed and its last reference drops, the
        // same counter value is handed to Tick.
        accessibility::detail::set_next_child_id(5);
        EXPECT_EQ(id_of(passing), 5u);
        Element::remove_child(root, passing);
    }
    // The weak pointer shows that the element was freed, which is the condition for its id to be
    // handed out again.
    ASSERT_TRUE(gone.expired());
    accessibility::detail::set_next_child_id(5);
    EXPECT_EQ(id_of(find(root, "Tick")), 5u);
}

TEST_F(Accessibility, AChildArgumentAddressesTheWindowAnElementOrNothing) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    const std::int32_t ok = static_cast<std::int32_t>(id_of(find(root, "Ok")));
    const std::int32_t folded = static_cast<std::int32_t>(id_of(find(root, "Folded")));
    // The button's id written as decimal text in a BSTR must address the same button as the
    // integer does.
    BSTR number_text = SysAllocString(tlx::to_wide(std::to_string(ok)).c_str());
    BSTR word = SysAllocString(L"no number");
    LONG by_ref_value = ok;

    struct Case {
        const char* what;
        VARIANT child;
        HRESULT result;
        std::int32_t role;
    };
    // Builds a VARIANT of the given type and lets the lambda fill its value. No VariantClear
    // follows, because the two BSTRs are freed once, after every case has used them.
    auto var = [](VARTYPE type, auto set) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        set(v);
        return v;
    };
    // Each case gives what get_accRole and get_accName must both return. A child argument that
    // carries no usable id falls back to the window and answers with the window's role. A
    // reference without its pointer, or an id that is unknown, negative or held by a collapsed
    // element, is refused with E_INVALIDARG.
    const Case cases[] = {
        {"0", child_var(0), S_OK, 10},
        {"the button's id", child_var(ok), S_OK, 43},
        {"its id as text", var(VT_BSTR, [&](VARIANT& v) { V_BSTR(&v) = number_text; }), S_OK, 43},
        {"its id by reference", var(VT_I4 | VT_BYREF, [&](VARIANT& v) { V_I4REF(&v) = &by_ref_value; }), S_OK, 43},
        {"a text that is no number", var(VT_BSTR, [&](VARIANT& v) { V_BSTR(&v) = word; }), S_OK, 10},
        {"a null text", var(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = nullptr; }), S_OK, 10},
        {"empty", var(VT_EMPTY, [](VARIANT&) {}), S_OK, 10},
        {"a null object", var(VT_DISPATCH, [](VARIANT& v) { V_DISPATCH(&v) = nullptr; }), S_OK, 10},
        {"a reference without its pointer", var(VT_I4 | VT_BYREF, [](VARIANT& v) { V_I4REF(&v) = nullptr; }),
         E_INVALIDARG, 0},
        {"an id never handed out", child_var(0x7FFFFF00), E_INVALIDARG, 0},
        {"a negative id", child_var(-7), E_INVALIDARG, 0},
        {"a collapsed element's id", child_var(folded), E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        VARIANT role;
        VariantInit(&role);
        EXPECT_EQ(object->get_accRole(c.child, &role), c.result) << c.what;
        // The role is compared only on success, since no role is expected from a refused call.
        if (c.result == S_OK) {
            EXPECT_EQ(V_I4(&role), c.role) << c.what;
        }
        BSTR name = nullptr;
        EXPECT_EQ(object->get_accName(c.child, &name), c.result) << c.what;
        // SysFreeString accepts null, so a name left unset by a refused call needs no special
        // case.
        SysFreeString(name);
    }
    // The BSTRs are freed only here, after the loop, because several cases point at them.
    SysFreeString(number_text);
    SysFreeString(word);
}

// Null out pointers, from a caller that breaks the rules, are refused
// before anything is written.
TEST_F(Accessibility, NullOutPointersAreRefused) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    IAccessible* a = object.get();
    tlx::ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(a->QueryInterface(IID_IEnumVARIANT, items.put_void()), S_OK);
    const VARIANT ok = child_var(static_cast<std::int32_t>(id_of(find(root, "Ok"))));
    long number = 0;
    BSTR text = nullptr;
    // Every call runs while the array is built, each with exactly one null out pointer; the first
    // member of each pair names the call in the failure message.
    const std::pair<const char*, HRESULT> results[] = {
        {"QueryInterface", a->QueryInterface(IID_IUnknown, nullptr)},
        {"QueryInterface with a null IID", a->QueryInterface(*static_cast<const IID*>(nullptr), nullptr)},
        {"GetTypeInfoCount", a->GetTypeInfoCount(nullptr)},
        {"get_accParent", a->get_accParent(nullptr)},
        {"get_accChildCount", a->get_accChildCount(nullptr)},
        {"get_accChild", a->get_accChild(ok, nullptr)},
        {"get_accName", a->get_accName(ok, nullptr)},
        {"get_accValue", a->get_accValue(ok, nullptr)},
        {"get_accDescription", a->get_accDescription(ok, nullptr)},
        {"get_accRole", a->get_accRole(ok, nullptr)},
        {"get_accState", a->get_accState(ok, nullptr)},
        {"get_accHelp", a->get_accHelp(ok, nullptr)},
        {"get_accHelpTopic file", a->get_accHelpTopic(nullptr, ok, &number)},
        {"get_accHelpTopic topic", a->get_accHelpTopic(&text, ok, nullptr)},
        {"get_accKeyboardShortcut", a->get_accKeyboardShortcut(ok, nullptr)},
        {"get_accFocus", a->get_accFocus(nullptr)},
        {"get_accSelection", a->get_accSelection(nullptr)},
        {"get_accDefaultAction", a->get_accDefaultAction(ok, nullptr)},
        {"accLocation left", a->accLocation(nullptr, &number, &number, &number, ok)},
        {"accLocation top", a->accLocation(&number, nullptr, &number, &number, ok)},
        {"accLocation width", a->accLocation(&number, &number, nullptr, &number, ok)},
        {"accLocation height", a->accLocation(&number, &number, &number, nullptr, ok)},
        {"accNavigate", a->accNavigate(NAVDIR_NEXT, ok, nullptr)},
        {"accHitTest", a->accHitTest(20, 20, nullptr)},
        {"Next", items->Next(2, nullptr, nullptr)},
        {"Clone", items->Clone(nullptr)},
    };
    for (const auto& [what, result] : results) EXPECT_EQ(result, E_POINTER) << what;
    // A count of nothing needs no array.
    ULONG fetched = 9;
    // With a count of 0, Next may take a null array, but it must still write 0 to fetched,
    // replacing the 9 set before.
    EXPECT_EQ(items->Next(0, nullptr, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
}

// An object outlives the elements and the window it was made for: it
// answers E_INVALIDARG for them and touches nothing that went.
TEST_F(Accessibility, AnObjectThatOutlivesItsElementsAndWindowAnswersInvalid) {
    ElementPtr root = view(scene);
    const HostWindowPtr window = open(root);
    place_window(window, 0, 0, 300, 200);
    settle(window);
    tlx::ComPtr<IAccessible> object = object_of(window);
    ASSERT_TRUE(object);
    tlx::ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(object->QueryInterface(IID_IEnumVARIANT, items.put_void()), S_OK);
    const std::int32_t ok = static_cast<std::int32_t>(id_of(find(root, "Ok")));

    // An element is freed while the client holds its id.
    xaml::ElementWeak gone;
    std::int32_t gone_id = 0;
    {
        const ElementPtr passing = button_on(root, 200, 100, 20, 20);
        settle(window);
        gone = passing;
        gone_id = static_cast<std::int32_t>(id_of(passing));
        BSTR role_name = nullptr;
        // While the button lives its id answers normally, which shows that the id was valid before
        // the element went.
        EXPECT_EQ(object->get_accDefaultAction(child_var(gone_id), &role_name), S_OK);
        EXPECT_EQ(take_text(role_name), "Press");
        Element::remove_child(root, passing);
    }
    ASSERT_TRUE(gone.expired());
    settle(window);
    BSTR name = nullptr;
    // After the removal the same id is refused, and the out BSTR stays null.
    EXPECT_EQ(object->get_accName(child_var(gone_id), &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);

    // Destroying the window, dropping the last reference to the root and dispatching pending
    // messages leaves the object nothing to address. Every call after this point, the enumerator's
    // Next included, must report failure.
    HostWindow::destroy(window);
    root = nullptr;
    tests::pump_pending();
    long count = -1;
    EXPECT_EQ(object->get_accChildCount(&count), E_INVALIDARG);
    EXPECT_EQ(object->get_accName(child_var(ok), &name), E_INVALIDARG);
    long l, t, w, h;
    EXPECT_EQ(object->accLocation(&l, &t, &w, &h, child_var(ok)), E_INVALIDARG);
    VARIANT hit;
    EXPECT_EQ(object->accHitTest(20, 20, &hit), E_INVALIDARG);
    EXPECT_EQ(object->accDoDefaultAction(child_var(ok)), E_INVALIDARG);
    VARIANT got[2];
    ULONG fetched = 7;
    // The enumerator answers S_FALSE with nothing fetched, and sets fetched to 0 over the 7 it
    // held.
    EXPECT_EQ(items->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

// The object answers on its UI thread only: it offers no free-threaded
// marshaling, a raw pointer used on another thread is refused before the
// tree is touched, and a marshalled pointer brings the call to the UI
// thread.
// What another thread gets when it unmarshals the system's own standard
// object of a window of the test's own: whether this system has a proxy for
// IAccessible, asked apart from the program's object.
HRESULT standard_object_on_another_thread() {
    // Marshals the system's standard object of a probe window to a multithreaded worker and
    // returns what unmarshalling gave there. The caller treats REGDB_E_IIDNOTREG or E_NOINTERFACE
    // as a system that has no IAccessible proxy at all.
    const HWND probe =
        CreateWindowExW(0, L"STATIC", L"Probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const tlx::ComPtr<IAccessible> standard = standard_client_object(probe);
    HRESULT result = E_FAIL;
    IStream* stream = nullptr;
    if (standard && SUCCEEDED(CoMarshalInterThreadInterfaceInStream(__uuidof(IAccessible), standard.get(), &stream))) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IAccessible* proxy = nullptr;
            // CoGetInterfaceAndReleaseStream releases the stream whether or not it succeeds, so
            // the stream needs no Release of its own.
            result = CoGetInterfaceAndReleaseStream(stream, __uuidof(IAccessible), reinterpret_cast<void**>(&proxy));
            if (proxy) proxy->Release();
            CoUninitialize();
            done = true;
        });
        // Calls of the proxy arrive as messages of this thread's apartment.
        tests::pump_until([&] { return done.load(); }, 60000);
        worker.join();
    }
    DestroyWindow(probe);
    return result;
}

TEST_F(Accessibility, CallsFromAnotherThreadAreRefusedOrBroughtToTheUiThread) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    // None of these interfaces may be offered, and each refusal must also null the out pointer,
    // which starts out nonzero.
    const IID not_offered[] = {IID_IMarshal, __uuidof(IAgileObject), IID_IStdMarshalInfo};
    for (const IID& iid : not_offered) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }

    const VARIANT ok = child_var(static_cast<std::int32_t>(id_of(find(root, "Ok"))));
    std::vector<HRESULT> raw;
    // The raw pointer is used on a plain thread that entered no apartment. Every call there must
    // return RPC_E_WRONG_THREAD. The QueryInterface for the enumerator must still succeed, since a
    // null enumerator records E_FAIL and fails the check.
    std::thread([&] {
        IAccessible* a = object.get();
        long count = 0;
        BSTR name = nullptr;
        VARIANT v;
        long l, t, w, h;
        tlx::ComPtr<IEnumVARIANT> items;
        a->QueryInterface(IID_IEnumVARIANT, items.put_void());
        raw = {a->get_accChildCount(&count),
               a->get_accName(ok, &name),
               a->get_accRole(ok, &v),
               a->get_accState(ok, &v),
               a->get_accFocus(&v),
               a->accHitTest(20, 20, &v),
               a->accLocation(&l, &t, &w, &h, ok),
               a->accSelect(SELFLAG_TAKEFOCUS, ok),
               a->accDoDefaultAction(ok),
               items ? items->Next(1, &v, nullptr) : E_FAIL,
               items ? items->Reset() : E_FAIL};
    }).join();
    for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i], RPC_E_WRONG_THREAD) << "call " << i;

    // The marshalled half runs only where the system can proxy IAccessible. The probe uses the
    // system's standard object, so a skip reflects the system rather than the program's object.
    if (const HRESULT standard = standard_object_on_another_thread();
        standard == REGDB_E_IIDNOTREG || standard == E_NOINTERFACE)
        GTEST_SKIP() << "no proxy for IAccessible in this system, not even for its own standard object: " << std::hex
                     << standard;
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(__uuidof(IAccessible), object.get(), &stream), S_OK);
    std::atomic<bool> done{false};
    HRESULT unmarshalled = E_FAIL, counted = E_FAIL, named = E_FAIL;
    long count = 0;
    std::string name;
    // The proxy's calls complete only while this thread dispatches messages, so the worker is
    // joined only after pump_until has returned.
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IAccessible* proxy = nullptr;
        unmarshalled = CoGetInterfaceAndReleaseStream(stream, __uuidof(IAccessible), reinterpret_cast<void**>(&proxy));
        if (proxy) {
            counted = proxy->get_accChildCount(&count);
            BSTR text = nullptr;
            named = proxy->get_accName(ok, &text);
            name = take_text(text);
            proxy->Release();
        }
        CoUninitialize();
        done = true;
    });
    // The calls arrive as messages of this thread's apartment.
    const bool finished = tests::pump_until([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_EQ(unmarshalled, S_OK);
    EXPECT_EQ(counted, S_OK);
    // Seven is the number of elements the scene lists, as the first test shows.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(named, S_OK);
    EXPECT_EQ(name, "OK");
}

TEST_F(Accessibility, EnumerationTakesASnapshotAndClonesContinueWhereTheyWere) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    tlx::ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(object->QueryInterface(IID_IEnumVARIANT, items.put_void()), S_OK);
    // window_child_ids gives the server's list in enumeration order; it is the expected sequence
    // for every Next below.
    const auto ids = accessibility::window_child_ids(window->hwnd());
    ASSERT_EQ(ids.size(), 7u);

    // Skip before any Next takes no snapshot.
    EXPECT_EQ(items->Skip(1), S_FALSE);
    VARIANT got[3];
    ULONG fetched = 0;
    ASSERT_EQ(items->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(V_I4(&got[0]), static_cast<LONG>(ids[0]));
    ASSERT_EQ(items->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(V_I4(&got[0]), static_cast<LONG>(ids[1]));

    tlx::ComPtr<IEnumVARIANT> copy;
    // The clone starts where the original stood, after two ids, and then moves on its own; the
    // original's next id is still ids[2].
    ASSERT_EQ(items->Clone(copy.put()), S_OK);
    ASSERT_EQ(copy->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(V_I4(&got[0]), static_cast<LONG>(ids[2]));
    ASSERT_EQ(items->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(V_I4(&got[0]), static_cast<LONG>(ids[2])) << "the clone moved the original";

    // The snapshot stays as it was taken; Reset takes the tree as it is.
    Element::set_property_by_name(find(root, "Label"), "Visibility", Value::enumeration(EnumType::Visibility, 2));
    settle(window);
    // The original's snapshot still holds all seven ids. It stood at 3, Skip(3) brings it to 6,
    // Next(3) yields only ids[6] with S_FALSE, and a further Skip(5) finds nothing left.
    EXPECT_EQ(items->Skip(3), S_OK);
    EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(V_I4(&got[0]), static_cast<LONG>(ids[6]));
    EXPECT_EQ(items->Skip(5), S_FALSE);
    // Reset takes a new snapshot without the hidden label, so the third id is now ids[3], the
    // element that followed it.
    ASSERT_EQ(items->Reset(), S_OK);
    ASSERT_EQ(items->Next(3, got, &fetched), S_OK);
    EXPECT_EQ(V_I4(&got[2]), static_cast<LONG>(ids[3])) << "the hidden label is still listed";
}

TEST_F(Accessibility, HitTestsLocationsAndFocusNameTheNearestListedElement) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    // The window is placed at (30, 40), 300 by 200, so screen points are the scene's points plus
    // that offset.
    place_window(window, 30, 40, 300, 200);
    settle(window);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    const std::int32_t ok = static_cast<std::int32_t>(id_of(find(root, "Ok")));
    const std::int32_t item = static_cast<std::int32_t>(id_of(find(root, "Item")));

    long l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(object->accLocation(&l, &t, &w, &h, child_var(ok)), S_OK);
    // Ok lies at (10, 10), 60 by 20, in the scene, so at 100 % it lies at (40, 50) on the screen.
    EXPECT_EQ((std::vector<long>{l, t, w, h}), (std::vector<long>{40, 50, 60, 20}));
    ASSERT_EQ(object->accLocation(&l, &t, &w, &h, self_var()), S_OK);
    EXPECT_EQ((std::vector<long>{l, t, w, h}), (std::vector<long>{30, 40, 300, 200}));

    struct Hit {
        const char* what;
        long x, y;
        VARTYPE type;
        std::int32_t id;
    };
    // (70, 60) falls on the button's text, which is not listed, so the hit names the button. (280,
    // 220) falls on nothing listed and gives 0, the window. (155, 165) is scene point (125, 125):
    // inside Item, which spans 10 to 130, but past both its children, which stack from 10 to 90.
    const Hit hits[] = {
        {"the text inside the button", 30 + 40, 40 + 20, VT_I4, ok},
        {"the window's background", 30 + 250, 40 + 180, VT_I4, 0},
        {"the item around its panel", 30 + 125, 40 + 125, VT_I4, item},
    };
    for (const Hit& hit : hits) {
        VARIANT got;
        ASSERT_EQ(object->accHitTest(hit.x, hit.y, &got), S_OK) << hit.what;
        EXPECT_EQ(V_VT(&got), hit.type) << hit.what;
        if (V_VT(&got) == VT_I4) {
            EXPECT_EQ(V_I4(&got), hit.id) << hit.what;
        }
    }

    // Nothing has the focus at first, so get_accFocus gives VT_EMPTY. After accSelect with
    // SELFLAG_TAKEFOCUS the focus module reports Ok, and get_accFocus names its id.
    VARIANT focused;
    ASSERT_EQ(object->get_accFocus(&focused), S_OK);
    EXPECT_EQ(V_VT(&focused), VT_EMPTY);
    ASSERT_EQ(object->accSelect(SELFLAG_TAKEFOCUS, child_var(ok)), S_OK);
    EXPECT_EQ(focus::focused_element(root), find(root, "Ok"));
    ASSERT_EQ(object->get_accFocus(&focused), S_OK);
    EXPECT_EQ(V_VT(&focused), VT_I4);
    EXPECT_EQ(V_I4(&focused), ok);
}

// Locations are in screen pixels at the window's scale, rounded half away
// from zero; the window itself is its window rectangle, whatever the scale.
TEST_F(Accessibility, LocationsAreScreenPixelsAtTheWindowsScale) {
    struct Case {
        const char* what;
        WORD dpi;
        const char* element;    // null for the window itself
        std::vector<long> box;  // left, top, width, height
    };
    // At 150 %, Ok at (10, 10), 60 by 20, becomes (15, 15), 90 by 30. Label at (10, 70), 50 by 20,
    // becomes (15, 105), 75 by 30.
    const Case cases[] = {
        {"a button at 100 %", 96, "Ok", {30 + 10, 40 + 10, 60, 20}},
        {"a button at 150 %", 144, "Ok", {30 + 15, 40 + 15, 90, 30}},
        {"a text at 150 %", 144, "Label", {30 + 15, 40 + 105, 75, 30}},
        // "Odd", at (11, 7) and 61 x 21, lies at 16.5, 10.5 with 91.5 x 31.5
        // pixels in the window.
        {"a button on half pixels at 150 %", 144, "Odd", {30 + 17, 40 + 11, 92, 32}},
        {"the window at 150 %", 144, nullptr, {30, 40, 300, 200}},
    };
    for (const Case& c : cases) {
        // Each case builds its own scene and window and destroys the window at the end, so no
        // scale carries over to the next case.
        const ElementPtr root = view(scene);
        const ElementPtr odd = button_on(root, 11, 7, 61, 21);
        const HostWindowPtr window = show(root);
        // The window is placed after the scale change, so the expected window rectangle is the
        // same 300 by 200 in every case.
        send(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), 0);
        place_window(window, 30, 40, 300, 200);
        settle(window);
        // The scale is dpi / 96, exactly 1.0 or 1.5 here, so an exact comparison of doubles holds.
        ASSERT_EQ(window->state()->scale, c.dpi / 96.0) << c.what;
        const auto object = object_of(window);
        ASSERT_TRUE(object) << c.what;
        ElementPtr element;
        // "Odd" is the button made for each case, not an element found by its name.
        if (c.element) element = std::string_view(c.element) == "Odd" ? odd : find(root, c.element);
        const VARIANT child = element ? child_var(static_cast<std::int32_t>(id_of(element))) : self_var();
        long l = 0, t = 0, w = 0, h = 0;
        ASSERT_EQ(object->accLocation(&l, &t, &w, &h, child), S_OK) << c.what;
        EXPECT_EQ((std::vector<long>{l, t, w, h}), c.box) << c.what;
        HostWindow::destroy(window);
    }
}

// A hit test takes a screen point to the window's logical units: at 150 %
// a point can lie over another element than the same numbers unscaled.
TEST_F(Accessibility, HitTestsAtTheWindowsScale) {
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    send(window, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    place_window(window, 30, 40, 300, 200);
    settle(window);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    const std::int32_t ok = static_cast<std::int32_t>(id_of(find(root, "Ok")));
    const std::int32_t off = static_cast<std::int32_t>(id_of(find(root, "Off")));
    // "Ok" lies at (45, 55) to (135, 85) on the screen, "Off" at (150, 55)
    // to (240, 85); unscaled, "Off" would start at 110 and end at 170.
    const struct {
        const char* what;
        long x, y;
        std::int32_t id;
    } hits[] = {
        {"Ok's right end, where Off would lie unscaled", 30 + 100, 40 + 20, ok},
        {"Off's right end, beyond it unscaled", 30 + 200, 40 + 30, off},
        {"below both", 30 + 100, 40 + 50, 0},
    };
    // (130, 60) on the screen is 100 pixels into the window, or 66.7 logical units, so it lies
    // inside Ok (10 to 70); unscaled it would lie inside Off (80 to 140). (230, 70) gives 133.3,
    // inside Off, where 200 would lie beyond it. A y of 50 pixels gives 33.3, below both buttons,
    // which span 10 to 30.
    for (const auto& hit : hits) {
        VARIANT got;
        ASSERT_EQ(object->accHitTest(hit.x, hit.y, &got), S_OK) << hit.what;
        ASSERT_EQ(V_VT(&got), VT_I4) << hit.what;
        EXPECT_EQ(V_I4(&got), hit.id) << hit.what;
    }
}

// A client that reads the name of every child of a list of 4,000 items:
// each read looks at the child's ancestors only, and handing out the ids
// drops those of gone elements in linear time overall.
TEST_F(Accessibility, ReadingEveryNameOfALongListCostsLinearWork) {
    const ElementPtr root = view(R"(<Canvas %ns%>
  <Canvas.Resources>
    <Style TargetType="ListBoxItem">
      <Setter Property="Height" Value="20"/>
      <Setter Property="Template">
        <Setter.Value><ControlTemplate TargetType="ListBoxItem"><Border Background="Blue"><ContentPresenter/></Border></ControlTemplate></Setter.Value>
      </Setter>
    </Style>
  </Canvas.Resources>
  <ListBox x:Name="List" Width="200"/>
</Canvas>)");
    const ElementPtr list = find(root, "List");
    // Setting 4,000 strings as ItemsSource makes the list hold one item per string, each named by
    // its text.
    ValueList items;
    for (int i = 0; i < 4000; ++i) items.push_back(Value::string("item " + std::to_string(i)));
    set_local(list, "ItemsSource", Value::array(items));
    const HostWindowPtr window = show(root);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    // The element count and the deepest ancestor chain bound the allowed work: one full walk, plus
    // one climb of at most that depth for each id.
    std::size_t elements = 0, deepest = 0;
    Element::visit_subtree(root, [&](const ElementPtr& e) {
        ++elements;
        std::size_t depth = 0;
        for (ElementPtr up = e; up; up = Element::parent(up)) ++depth;
        deepest = std::max(deepest, depth);
    });

    // The counters are zeroed just before the reads, so only window_child_ids and the name reads
    // are counted.
    accessibility::detail::counters() = {};
    const auto ids = accessibility::window_child_ids(window->hwnd());
    ASSERT_GE(ids.size(), 4000u);
    std::size_t named = 0;
    for (const std::uint32_t id : ids) {
        BSTR name = nullptr;
        ASSERT_EQ(object->get_accName(child_var(static_cast<std::int32_t>(id)), &name), S_OK);
        if (take_text(name).starts_with("item ")) ++named;
    }
    // Every child of the window must be a list item whose name is its string.
    EXPECT_EQ(named, ids.size());
    const auto work = accessibility::detail::counters();
    EXPECT_LE(work.elements_visited, elements + ids.size() * deepest) << elements << " elements, " << deepest << " deep";
    // The id table's purge and keep steps must stay within eight per id plus a constant 256,
    // rather than growing with the ids times the entries.
    EXPECT_LE(work.entries_purged_or_kept, 8 * ids.size() + 256);
}

// Clients hear of a changed child list of a window they asked for, and of
// the focus moving to one of its elements.
TEST_F(Accessibility, ReorderAndFocusEventsReachClientsOfRegisteredWindows) {
    // These are static because the event callback is a captureless lambda turned into a function
    // pointer, which reaches the test's state only through statics.
    static std::vector<std::pair<DWORD, LONG>> seen;
    static HWND watched = nullptr;
    seen.clear();
    const ElementPtr root = view(scene);
    const HostWindowPtr window = show(root);
    watched = window->hwnd();
    const HWINEVENTHOOK hook = SetWinEventHook(
        EVENT_OBJECT_REORDER, EVENT_OBJECT_FOCUS, nullptr,
        [](HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
            // Only the watched window's client object is recorded, and only reorder and focus
            // events, so events of other windows in this process are left out.
            if (hwnd == watched && object == OBJID_CLIENT && (event == EVENT_OBJECT_REORDER || event == EVENT_OBJECT_FOCUS))
                seen.emplace_back(event, child);
        },
        GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_TRUE(hook) << GetLastError();
    auto changes = [&](auto&& change) {
        seen.clear();
        change();
        settle(window);
        // Pumping a further 300 ms with a condition that is never true lets late out-of-context
        // events arrive before the list is read.
        tests::pump_until([] { return false; }, 300);
        return seen;
    };
    using Events = std::vector<std::pair<DWORD, LONG>>;

    // Not asked for yet: nothing is walked or told.
    const auto toggle = find(root, "Toggle");
    const Value collapsed = Value::enumeration(EnumType::Visibility, 2);
    // No client has asked for the window's object yet, so hiding the toggle sends no event.
    EXPECT_EQ(changes([&] { Element::set_property_by_name(toggle, "Visibility", collapsed); }), Events{});
    ASSERT_TRUE(object_of(window));
    EXPECT_EQ(changes([&] { HostWindow::update(window); }), (Events{{EVENT_OBJECT_REORDER, CHILDID_SELF}}))
        << "the first list after registering differs from the empty one stored";
    // A second update with nothing changed sends nothing. Showing the toggle again with value 0
    // changes the list and sends one reorder for the window.
    EXPECT_EQ(changes([&] { HostWindow::update(window); }), Events{});
    EXPECT_EQ(changes([&] { Element::set_property_by_name(toggle, "Visibility", Value::enumeration(EnumType::Visibility, 0)); }),
              (Events{{EVENT_OBJECT_REORDER, CHILDID_SELF}}));
    const std::int32_t item = static_cast<std::int32_t>(id_of(find(root, "Item")));
    // The focus event names the first listed element that holds the
    // focused one: the item around the check box.
    EXPECT_EQ(changes([&] { focus::set_focus(find(root, "Tick")); }), (Events{{EVENT_OBJECT_FOCUS, item}}));
    UnhookWinEvent(hook);
}

}  // namespace
