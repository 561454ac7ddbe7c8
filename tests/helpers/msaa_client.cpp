// An MSAA client in a process of its own, as a screen reader is: takes a
// window's client object with AccessibleObjectFromWindow and reports what
// it finds.
//
//   msaa_client --window <hwnd> --button <name> --disabled <name>
//   msaa_client --window <hwnd> --list
//
// Reports "object" (the HRESULT of AccessibleObjectFromWindow); when that
// fails, "unknown" (ObjectFromLresult for IUnknown of the window's answer)
// and "unknown_as_accessible" (its QueryInterface for IAccessible), and
// the enumeration below is read through that IUnknown. Then "count";
// for the child named by --button its "button_id", "button_role" and the
// id a hit test at its centre gives ("hit_id"); the ids of the first three
// children ("first", "second", "third"), what a clone taken after two of
// them gives next ("clone_next") and Next without an array ("null_next");
// the HRESULTs of the default action
// on the disabled child ("disabled_action") and on the button
// ("button_action"); the HRESULTs of calls with null out pointers
// ("null_count", "null_name", "null_location"); and "reorder"
// 1 when a reorder event of the window came within 30 seconds of the
// button's default action. Every HRESULT is written as 0x%08x.
//
// With --list it only reads every child in the enumeration's order, as a
// screen reader walking the window does: "children" (how many) and, for
// the n-th from 0, "child.<n>" = its role number, a blank and its name
// (n written with five digits, so that the report lists them in order).

#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "helper_common.h"

namespace {

HWND watched = nullptr;
bool reordered = false;

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG, DWORD, DWORD) {
    if (event == EVENT_OBJECT_REORDER && hwnd == watched && object == OBJID_CLIENT) reordered = true;
}

std::string hr_text(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lx", static_cast<unsigned long>(hr));
    return buffer;
}

VARIANT child(LONG id) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

std::string name_of(IAccessible* object, LONG id) {
    BSTR name = nullptr;
    if (FAILED(object->get_accName(child(id), &name)) || !name) return {};
    std::string out = tlx::to_utf8(std::wstring_view(name, SysStringLen(name)));
    SysFreeString(name);
    return out;
}

// The next id of the enumeration, or -1.
LONG next_id(IEnumVARIANT* items) {
    VARIANT v;
    VariantInit(&v);
    ULONG fetched = 0;
    if (items->Next(1, &v, &fetched) != S_OK || fetched != 1 || V_VT(&v) != VT_I4) return -1;
    return V_I4(&v);
}

// The object's enumeration: the ids of the first three children, a clone
// taken after two of them, and Next without an array.
void enumerate(IEnumVARIANT* items, std::map<std::string, std::string>& report) {
    items->Reset();
    report["first"] = std::to_string(next_id(items));
    report["second"] = std::to_string(next_id(items));
    IEnumVARIANT* copy = nullptr;
    report["clone"] = hr_text(items->Clone(&copy));
    if (copy) {
        report["clone_next"] = std::to_string(next_id(copy));
        copy->Release();
    }
    report["third"] = std::to_string(next_id(items));
    report["null_next"] = hr_text(items->Next(2, nullptr, nullptr));
}

// The window's object as IUnknown, taken from its answer to WM_GETOBJECT.
IUnknown* object_from_answer(std::map<std::string, std::string>& report) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(watched, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_BLOCK, 30000, &answer);
    IUnknown* taken = nullptr;
    const HRESULT hr = ObjectFromLresult(static_cast<LRESULT>(answer), IID_IUnknown, 0, reinterpret_cast<void**>(&taken));
    report["unknown"] = hr_text(hr);
    IAccessible* accessible = nullptr;
    if (taken) {
        report["unknown_as_accessible"] =
            hr_text(taken->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&accessible)));
        if (accessible) accessible->Release();
    }
    return taken;
}

void check_accessible(const helper::Args& args, IAccessible* object, std::map<std::string, std::string>& report) {
    long count = 0;
    report["count_result"] = hr_text(object->get_accChildCount(&count));
    report["count"] = std::to_string(count);

    IEnumVARIANT* items = nullptr;
    object->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items));
    LONG button = 0, disabled = 0;
    if (items) {
        for (LONG id; (id = next_id(items)) > 0;) {
            const std::string name = name_of(object, id);
            if (name == args.option("--button")) button = id;
            if (name == args.option("--disabled")) disabled = id;
        }
        items->Release();
    }
    report["button_id"] = std::to_string(button);
    VARIANT role;
    VariantInit(&role);
    if (button && SUCCEEDED(object->get_accRole(child(button), &role)) && V_VT(&role) == VT_I4)
        report["button_role"] = std::to_string(V_I4(&role));

    long left = 0, top = 0, width = 0, height = 0;
    report["location"] = hr_text(object->accLocation(&left, &top, &width, &height, child(button)));
    VARIANT hit;
    VariantInit(&hit);
    report["hit"] = hr_text(object->accHitTest(left + width / 2, top + height / 2, &hit));
    report["hit_id"] = V_VT(&hit) == VT_I4 ? std::to_string(V_I4(&hit)) : "none";

    report["null_count"] = hr_text(object->get_accChildCount(nullptr));
    report["null_name"] = hr_text(object->get_accName(child(button), nullptr));
    report["null_location"] = hr_text(object->accLocation(nullptr, nullptr, nullptr, nullptr, child(button)));

    report["disabled_action"] = hr_text(object->accDoDefaultAction(child(disabled)));

    DWORD pid = 0;
    GetWindowThreadProcessId(watched, &pid);
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_REORDER, nullptr, &on_event, pid, 0, WINEVENT_OUTOFCONTEXT);
    report["button_action"] = hr_text(object->accDoDefaultAction(child(button)));
    const DWORD start = GetTickCount();
    while (!reordered && GetTickCount() - start < 30000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    report["reorder"] = reordered ? "1" : "0";
    if (hook) UnhookWinEvent(hook);
}

void list_children(IAccessible* object, std::map<std::string, std::string>& report) {
    IEnumVARIANT* items = nullptr;
    object->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items));
    int n = 0;
    if (items) {
        items->Reset();
        for (LONG id; (id = next_id(items)) > 0; ++n) {
            VARIANT role;
            VariantInit(&role);
            std::string role_text = "?";
            if (SUCCEEDED(object->get_accRole(child(id), &role)) && V_VT(&role) == VT_I4)
                role_text = std::to_string(V_I4(&role));
            char key[32];
            std::snprintf(key, sizeof key, "child.%05d", n);
            report[key] = role_text + " " + name_of(object, id);
        }
        items->Release();
    }
    report["children"] = std::to_string(n);
}

void run(const helper::Args& args, std::map<std::string, std::string>& report) {
    watched = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(args.option("--window"), nullptr, 0)));
    IAccessible* object = nullptr;
    const HRESULT got = AccessibleObjectFromWindow(watched, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                   reinterpret_cast<void**>(&object));
    report["object"] = hr_text(got);
    if (args.flag("--list")) {
        if (object) {
            list_children(object, report);
            object->Release();
        }
        return;
    }
    IUnknown* unknown = object;
    if (unknown) {
        unknown->AddRef();
    } else {
        unknown = object_from_answer(report);
    }
    if (unknown) {
        IEnumVARIANT* items = nullptr;
        report["enum"] = hr_text(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)));
        if (items) {
            enumerate(items, report);
            items->Release();
        }
        unknown->Release();
    }
    if (object) {
        check_accessible(args, object, report);
        object->Release();
    }
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::map<std::string, std::string> report;
    run(args, report);
    helper::report_ready(args, report);
    CoUninitialize();
    return 0;
}
