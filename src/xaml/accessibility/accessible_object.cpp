/*
 * Serves MSAA clients of a host window's client area through one COM object that implements both
 * IAccessible and IEnumVARIANT. Almost every call first checks that it runs on the thread that
 * created the object. It then turns the child VARIANT into an id with `child_number` and resolves
 * that id with `resolve_child` into either the window itself or a listed element. Answers are read
 * from the live tree through the area's element functions. The enumerator keeps a list of child
 * ids and a cursor: `Next` builds the list the first time it runs, `Reset` builds it again, and
 * `Clone` copies both the list and the cursor.
 */
#include "xaml/accessibility/accessible_object.h"

#include <windows.h>
#include <oleacc.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/system_module.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/accessibility/accessibility.h"
#include "xaml/accessibility/accessibility_internal.h"
#include "xaml/accessibility/properties.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"
#include "xaml/window/mouse_input.h"

namespace accessibility {

using xaml::Element;
using xaml::ElementList;
using xaml::ElementPtr;

namespace {

// A child VARIANT as an id: integers and texts that convert, others 0.
// A by-reference VARIANT without its pointer is refused; objects are not
// asked to convert themselves (that would run the caller's code inside
// ours).
std::optional<std::int32_t> child_number(const VARIANT& child) {
    const VARTYPE type = V_VT(&child);
    // A by-reference VARIANT with a null pointer gives nullopt, which `resolve` turns into
    // E_INVALIDARG. Every other VARIANT that cannot be used gives 0, and `resolve_child` takes 0
    // as the window itself.
    if ((type & VT_BYREF) && !V_BYREF(&child)) return std::nullopt;
    const VARTYPE base = type & VT_TYPEMASK;
    // Objects, nested VARIANTs, arrays and records become 0 without being converted, so such a
    // child addresses the window.
    if (base == VT_DISPATCH || base == VT_UNKNOWN || base == VT_VARIANT || (type & VT_ARRAY) || base == VT_RECORD)
        return 0;
    // A null BSTR, held directly or by reference, becomes 0 before VariantChangeType can see it.
    if (type == VT_BSTR && !V_BSTR(&child)) return 0;
    if (type == (VT_BSTR | VT_BYREF) && !*V_BSTRREF(&child)) return 0;
    VARIANT converted;
    VariantInit(&converted);
    // A text that does not parse as a number fails here and also gives 0. The result is a plain
    // VT_I4, which holds nothing that would need clearing.
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&child), 0, VT_I4))) return 0;
    return V_I4(&converted);
}

// An empty text is no text (a null BSTR).
HRESULT give_text(const std::string& text, BSTR* out) {
    *out = nullptr;
    // The caller gets S_OK with a null BSTR, not an allocated string.
    if (text.empty()) return S_OK;
    // Converts UTF-8 to UTF-16. The length is passed explicitly, so SysAllocStringLen copies
    // exactly `wide.size()` units.
    const std::wstring wide = tlx::to_wide(text);
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Writes the type and the value without clearing what was there before. Each caller runs
// VariantInit on the VARIANT first.
void give_i4(VARIANT* out, std::int32_t value) {
    V_VT(out) = VT_I4;
    V_I4(out) = value;
}

// Rounded half away from zero and saturated to 32 bits; NaN gives 0.
long screen_pixels(double v) {
    if (std::isnan(v)) return 0;
    // For example, 2.5 gives 3, -2.5 gives -3, and 1e12 saturates to 2147483647.
    const double rounded = std::round(v);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<long>(rounded);
}

// One object per WM_GETOBJECT answer or per Clone. Child id 0 is the window and any other id is an
// element's `child_id`. The object holds only the window handle, the creator's thread, a reference
// count and the enumerator's state.
class AccessibleObject final : public IAccessible, public IEnumVARIANT {
public:
    // When no snapshot is given, the first `Next` takes one. `Clone` passes its own snapshot and
    // cursor.
    explicit AccessibleObject(HWND window, std::optional<std::vector<std::uint32_t>> snapshot = std::nullopt,
                              std::size_t cursor = 0)
        : window_(window), thread_(GetCurrentThreadId()), snapshot_(std::move(snapshot)), cursor_(cursor) {}

    // ---- IUnknown ----
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A caller in this process may pass a null reference; keep the
        // compiler from assuming that it cannot.
        const IID* wanted = &iid;
        // The empty asm statement tells the compiler that `wanted` may have changed, so the null
        // test below is not folded away.
        asm("" : "+r"(wanted));
        if (!wanted) return E_POINTER;
        // IUnknown is always handed out through the IAccessible base, so every query for it gives
        // the same pointer. IEnumVARIANT is a different base and has a different address.
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(static_cast<IAccessible*>(this));
        } else if (iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
        } else if (iid == IID_IEnumVARIANT) {
            *out = static_cast<IEnumVARIANT*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count reaching 0 deletes the object. The destructor is private, so Release is the
        // only way to end it.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // ---- IDispatch ----
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // ---- IAccessible: structure ----
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        // The thread check comes before any tree or registry access, because the child ids and the
        // window registry are thread-local.
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
        const auto from_window = winhelpers::system_function<FromWindow>("oleacc.dll", "AccessibleObjectFromWindow");
        if (!from_window) return E_FAIL;
        // The parent is the standard window object that oleacc builds for OBJID_WINDOW, so the
        // parent comes from oleacc and not from this object.
        return from_window(window_, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch, reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        const auto host = host::host_window_by_hwnd(window_);
        if (!host) return E_INVALIDARG;
        ElementList list;
        // Walks the whole tree on every call. The count matches the length of `window_child_ids`
        // for the same tree.
        collect_accessible((*host)->root(), list);
        *count = static_cast<long>(list.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
        if (!child) return E_POINTER;
        *child = nullptr;
        // Children are addressed by id through this object, so no separate child object is handed
        // out.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        const auto host = host::host_window_by_hwnd(window_);
        if (!host) return E_INVALIDARG;
        const ElementPtr focused = focus::focused_element((*host)->root());
        if (!focused) return S_OK;
        // A focused element that is not listed reports its nearest listed ancestor. When there is
        // none, it reports 0, which is the window.
        give_i4(out, listed_id_at_or_above(*host, focused));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        // No selection is reported: VT_EMPTY with S_OK.
        return on_owner_thread() ? S_OK : RPC_E_WRONG_THREAD;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT child) override {
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        // The selection flags are ignored. For the window target the element is null, so nothing
        // is focused.
        if (target.element) focus::set_focus(target.element);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        const auto host = host::host_window_by_hwnd(window_);
        if (!host) return E_INVALIDARG;
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        // Child 0 gets the window's full rectangle from GetWindowRect, in screen pixels.
        if (!target.element) {
            RECT r{};
            GetWindowRect(window_, &r);
            *left = r.left;
            *top = r.top;
            *width = r.right - r.left;
            *height = r.bottom - r.top;
            return S_OK;
        }
        // An element's box; a Hyperlink's is the box around its text (all
        // its lines) in the TextBlock that shows it.
        ElementPtr drawn = target.element;
        std::vector<xaml::Rect> boxes;
        if (auto link = detail::link_boxes(target.element)) {
            drawn = std::move(link->text);
            boxes = std::move(link->boxes);
        }
        // With no text boxes, falls back to the element's render size at its own origin.
        if (boxes.empty()) {
            const xaml::Size size = Element::layout(drawn)->render_size;
            boxes.push_back({0, 0, size.width, size.height});
        }
        // Takes the union of the screen positions of both corners of every box. For example, link
        // pieces (0,0,50,10) and (0,10,30,10) span from (0,0) to (50,20) before they are mapped to
        // the screen.
        double x1 = std::numeric_limits<double>::infinity(), y1 = x1, x2 = -x1, y2 = -x1;
        for (const xaml::Rect& box : boxes) {
            for (const xaml::Point corner : {xaml::Point{box.x, box.y}, xaml::Point{box.x + box.width, box.y + box.height}}) {
                const xaml::Point p = host::HostWindow::to_screen(*host, drawn, corner);
                x1 = std::min(x1, p.x);
                y1 = std::min(y1, p.y);
                x2 = std::max(x2, p.x);
                y2 = std::max(y2, p.y);
            }
        }
        *left = screen_pixels(x1);
        *top = screen_pixels(y1);
        *width = screen_pixels(x2 - x1);
        *height = screen_pixels(y2 - y1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long, VARIANT, VARIANT* end) override {
        if (!end) return E_POINTER;
        VariantInit(end);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        const auto host = host::host_window_by_hwnd(window_);
        if (!host) return E_INVALIDARG;
        POINT p{x, y};
        // Converts screen pixels to client pixels, then divides by the host's scale to get layout
        // units. For example, at scale 1.5 the client point (150,30) tests at (100,20).
        ScreenToClient(window_, &p);
        const double scale = (*host)->state()->scale;
        const double lx = p.x / scale, ly = p.y / scale;
        const ElementPtr hit = Element::hit_test((*host)->root(), lx, ly, xaml::Matrix::identity());
        if (!hit) return S_OK;
        // On a text, from the link whose text is under the point.
        const ElementPtr link = host::hyperlink_at(hit, lx, ly);
        // A Hyperlink under the point is preferred over the text that shows it, then mapped up to
        // the nearest listed element.
        give_i4(out, listed_id_at_or_above(*host, link ? link : hit));
        return S_OK;
    }

    // ---- IAccessible: properties ----
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        if (target.element) return give_text(accessible_name(target.element), name);
        wchar_t text[256]{};
        // The window's name is its title, at most 255 characters plus the terminating NUL.
        GetWindowTextW(window_, text, 256);
        return give_text(tlx::to_utf8_until_nul(text, 256), name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return element_text(child, value, &value_text);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (!description) return E_POINTER;
        *description = nullptr;
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        if (!target.element) return S_OK;
        std::string tip = tooltip_text(target.element);
        // No description is given when the tooltip repeats the name, so a reader does not hear the
        // same text twice.
        if (tip == accessible_name(target.element)) return S_OK;
        return give_text(tip, description);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        VariantInit(role);
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        // A listed element without a control role, such as a TextBlock that is not blank, reports
        // static text. The window reports client.
        give_i4(role, target.element ? control_role(target.element).value_or(role_static_text) : role_client);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_POINTER;
        VariantInit(state);
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        give_i4(state, target.element ? static_cast<std::int32_t>(state_bits(target.element)) : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
        if (!help) return E_POINTER;
        *help = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (!file || !topic) return E_POINTER;
        *file = nullptr;
        *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return element_text(child, shortcut, &keyboard_shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return element_text(child, action, [](const ElementPtr& element) -> std::optional<std::string> {
            // Copies `default_action`'s result into an owned string, so `element_text` can hand it
            // to `give_text`.
            const auto text = default_action(element);
            return text ? std::optional<std::string>(*text) : std::nullopt;
        });
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        if (!target.element) return S_FALSE;
        // A disabled element is refused now, at call time. Its state is not looked at again when
        // the posted action runs.
        if (!Element::get_value(target.element, xaml::PropertyIds::get().ui_element_is_enabled).is_true())
            return E_INVALIDARG;
        // The click runs later from the thread's queue, never inside the
        // client's call.
        dispatcher::post([element = target.element, window = window_] { do_default_action(element, window); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

    // ---- IEnumVARIANT ----
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (count > 0 && !items) return E_POINTER;
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        // Only the first `Next` after creation takes the snapshot. Tree changes after that are not
        // seen until `Reset`.
        if (!snapshot_) {
            std::vector<std::uint32_t> ids = window_child_ids(window_);
            snapshot_ = std::move(ids);
            cursor_ = 0;
        }
        ULONG copied = 0;
        while (copied < count && cursor_ < snapshot_->size()) {
            VariantInit(&items[copied]);
            give_i4(&items[copied], static_cast<std::int32_t>((*snapshot_)[cursor_]));
            ++cursor_;
            ++copied;
        }
        if (fetched) *fetched = copied;
        // S_FALSE when fewer ids than asked for are left. For example, with 5 ids, cursor 3 and
        // count 4, two ids are copied and fetched is 2.
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        // Before any `Next` or `Reset` there is no snapshot, so the length is 0. Any positive
        // count then returns S_FALSE and the cursor stays at 0.
        const std::size_t length = snapshot_ ? snapshot_->size() : 0;
        // The sum is taken in 64 bits so that a large count cannot wrap the cursor before it is
        // clamped.
        const std::uint64_t wanted = static_cast<std::uint64_t>(cursor_) + count;
        cursor_ = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, length));
        return wanted > length ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        std::vector<std::uint32_t> ids = window_child_ids(window_);
        snapshot_ = std::move(ids);
        cursor_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        // The copy starts with a count of 1. QueryInterface adds one, and the Release below drops
        // the first, leaving `*out` as the only reference.
        auto* copy = new AccessibleObject(window_, snapshot_, cursor_);
        const HRESULT hr = copy->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(out));
        copy->Release();
        return SUCCEEDED(hr) && !*out ? E_POINTER : hr;
    }

private:
    ~AccessibleObject() = default;

    bool on_owner_thread() const { return GetCurrentThreadId() == thread_; }

    // The element or window the child argument addresses; its error
    // otherwise.
    HRESULT resolve(const VARIANT& child, ChildTarget& target) const {
        // Every method that resolves a child gets its thread check from here.
        if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
        const auto id = child_number(child);
        if (!id) return E_INVALIDARG;
        target = resolve_child(window_, *id);
        // An id that has no live element, or whose element is not listed now, gives E_INVALIDARG.
        return target.kind == ChildTarget::Kind::invalid ? E_INVALIDARG : S_OK;
    }

    // A text only elements have: S_FALSE for the window itself and for
    // elements without one.
    template <class Read>
    HRESULT element_text(const VARIANT& child, BSTR* out, Read read) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        ChildTarget target;
        if (const HRESULT bad = resolve(child, target); bad != S_OK) return bad;
        if (!target.element) return S_FALSE;
        const std::optional<std::string> text = read(target.element);
        return text ? give_text(*text, out) : S_FALSE;
    }

    // The child id of the nearest accessible element at or above the
    // element; 0 (the window itself) when there is none.
    static std::int32_t listed_id_at_or_above(const host::HostWindowPtr& host, const ElementPtr& element) {
        // `child_id` gives the listed element its id if it has none yet, so a focus or hit result
        // can hand out a new id.
        const ElementPtr listed = accessibility::listed_at_or_above(host->hwnd(), element);
        return listed ? static_cast<std::int32_t>(child_id(listed)) : 0;
    }

    const HWND window_;
    const DWORD thread_;
    // Starts at 1, the reference that `create_accessible_object` or `Clone` hands to its caller.
    std::atomic<ULONG> references_{1};
    // Touched on the owner thread only.
    std::optional<std::vector<std::uint32_t>> snapshot_;
    std::size_t cursor_ = 0;
};

}  // namespace

// The caller owns the returned reference and must Release it, as `answer_client_object` does after
// LresultFromObject.
IAccessible* create_accessible_object(HWND window) { return new AccessibleObject(window); }

}  // namespace accessibility
