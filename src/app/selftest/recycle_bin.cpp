// The Recycle Bin through the shell: its folder (CSIDL_BITBUCKET) bound as
// IShellFolder2, each item's original folder read from the "deleted from"
// detail, and an item deleted for good through IFileOperation without
// undo, else through its context menu's "delete" verb without UI. Whether
// an item went is judged by listing the bin again, never by the calls'
// results alone.

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/selftest/recycle_bin.h"
#include "base/com_ptr.h"
#include "base/files.h"
#include "base/text.h"

namespace recycle_bin {

namespace {

// The shell allocates ID lists with the COM task allocator, so they are freed with CoTaskMemFree
// when the IdList goes away.
struct FreeIdList {
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};
using IdList = std::unique_ptr<ITEMIDLIST, FreeIdList>;

// FMTID_Displaced, PID_DISPLACED_FROM: the folder a deleted item came from.
constexpr GUID displaced_format = {0x9b174b33, 0x40ff, 0x11d2, {0xa2, 0x7e, 0x00, 0xc0, 0x4f, 0xc3, 0x08, 0x71}};
constexpr DWORD displaced_from = 2;

// For example, E_ABORT prints as "0x80004004".
std::string hresult_text(HRESULT code) {
    return fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
}

// StrRetToStrW returns a newly allocated copy, which is freed here after conversion; a failure
// gives an empty text.
std::string take_strret(STRRET& value, PCUITEMID_CHILD child) {
    wchar_t* text = nullptr;
    if (FAILED(StrRetToStrW(&value, child, &text)) || !text) return {};
    std::string out = tlx::to_utf8(text);
    CoTaskMemFree(text);
    return out;
}

struct Bin {
    IdList location;
    tlx::ComPtr<IShellFolder2> folder;
    std::string failure;
};

// `location` is kept next to the folder because delete_by_file_operation combines it with each
// child's ID list. On success `failure` stays empty.
Bin open_bin() {
    Bin bin;
    ITEMIDLIST* raw = nullptr;
    if (const HRESULT hr = SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &raw); FAILED(hr)) {
        bin.failure = "the Recycle Bin's location: " + hresult_text(hr);
        return bin;
    }
    bin.location.reset(raw);
    tlx::ComPtr<IShellFolder> desktop;
    HRESULT hr = SHGetDesktopFolder(desktop.put());
    if (SUCCEEDED(hr)) hr = desktop->BindToObject(bin.location.get(), nullptr, IID_IShellFolder2, bin.folder.put_void());
    // A call that succeeds but yields no folder is reported as E_NOINTERFACE.
    if (FAILED(hr) || !bin.folder) {
        bin.folder.reset();
        bin.failure = "the Recycle Bin folder: " + hresult_text(FAILED(hr) ? hr : E_NOINTERFACE);
    }
    return bin;
}

// The folder the item was deleted from: its property, else the text of the
// column that shows it.
std::string original_folder(IShellFolder2* bin, PCUITEMID_CHILD child) {
    SHCOLUMNID key{displaced_format, displaced_from};
    VARIANT value;
    VariantInit(&value);
    std::string folder;
    // Only a non-null BSTR counts; any other variant type falls through to the column search.
    if (SUCCEEDED(bin->GetDetailsEx(child, &key, &value)) && value.vt == VT_BSTR && value.bstrVal)
        folder = tlx::to_utf8(value.bstrVal);
    VariantClear(&value);
    if (!folder.empty()) return folder;
    // Columns are tried in order until MapColumnToSCID fails past the last one. No matching
    // column, or a failing GetDetailsOf, gives an empty folder.
    for (UINT column = 0;; ++column) {
        SHCOLUMNID shown{};
        if (FAILED(bin->MapColumnToSCID(column, &shown))) return {};
        if (shown.fmtid != displaced_format || shown.pid != displaced_from) continue;
        SHELLDETAILS details{};
        if (FAILED(bin->GetDetailsOf(child, column, &details))) return {};
        return take_strret(details.str, child);
    }
}

std::string item_name(IShellFolder2* bin, PCUITEMID_CHILD child) {
    STRRET name{};
    return SUCCEEDED(bin->GetDisplayNameOf(child, SHGDN_INFOLDER, &name)) ? take_strret(name, child) : std::string();
}

// The items of the bin that are the file at the path.
std::vector<IdList> items_of(IShellFolder2* bin, std::string_view original_path) {
    std::vector<IdList> found;
    // The file name is what follows the last slash or backslash: for "C:\\a\\b.txt" it is "b.txt",
    // and the whole path is the name when there is no slash.
    const std::string folder = files::parent_folder(original_path);
    const auto slash = original_path.find_last_of("\\/");
    const std::string_view file_name = slash == std::string_view::npos ? original_path : original_path.substr(slash + 1);
    tlx::ComPtr<IEnumIDList> items;
    // S_FALSE, which gives no enumerator, counts as failure too, hence the comparison with S_OK.
    if (bin->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items.put()) != S_OK ||
        !items)
        return found;
    ITEMIDLIST* raw = nullptr;
    while (items->Next(1, &raw, nullptr) == S_OK) {
        // Each child is owned as soon as it is taken; one that does not match is freed at the end
        // of its iteration.
        IdList child(raw);
        if (is_item_from(original_folder(bin, child.get()), item_name(bin, child.get()), folder, file_name))
            found.push_back(std::move(child));
    }
    return found;
}

HRESULT delete_by_file_operation(const Bin& bin, PCUITEMID_CHILD child) {
    // The item from its full ID list (Wine has no SHCreateItemWithParent).
    const IdList full(ILCombine(bin.location.get(), child));
    // ILCombine returning null is treated as an allocation failure.
    if (!full) return E_OUTOFMEMORY;
    tlx::ComPtr<IShellItem> item;
    HRESULT hr = SHCreateItemFromIDList(full.get(), IID_IShellItem, item.put_void());
    tlx::ComPtr<IFileOperation> operation;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOperation,
                              operation.put_void());
    // No FOF_ALLOWUNDO: from the bin, a delete is for good.
    if (SUCCEEDED(hr)) hr = operation->SetOperationFlags(FOF_NO_UI);
    if (SUCCEEDED(hr)) hr = operation->DeleteItem(item.get(), nullptr);
    if (SUCCEEDED(hr)) hr = operation->PerformOperations();
    BOOL aborted = FALSE;
    // PerformOperations can succeed even though an operation was aborted; that case becomes
    // E_ABORT so purge falls back to the verb.
    if (SUCCEEDED(hr) && SUCCEEDED(operation->GetAnyOperationsAborted(&aborted)) && aborted) hr = E_ABORT;
    return hr;
}

// The verb is invoked by name, so the menu ids (1 to 0x7FFF) are never used. The temporary menu is
// destroyed on every path once it has been created.
HRESULT delete_by_verb(IShellFolder2* bin, PCUITEMID_CHILD child) {
    tlx::ComPtr<IContextMenu> menu;
    PCUITEMID_CHILD children[] = {child};
    HRESULT hr = bin->GetUIObjectOf(nullptr, 1, children, IID_IContextMenu, nullptr, menu.put_void());
    if (FAILED(hr)) return hr;
    const HMENU popup = CreatePopupMenu();
    if (!popup) return HRESULT_FROM_WIN32(GetLastError());
    hr = menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL);
    if (SUCCEEDED(hr)) {
        CMINVOKECOMMANDINFO command{};
        command.cbSize = sizeof command;
        command.fMask = CMIC_MASK_FLAG_NO_UI;
        command.lpVerb = "delete";
        command.nShow = SW_HIDE;
        hr = menu->InvokeCommand(&command);
    }
    DestroyMenu(popup);
    return hr;
}

}  // namespace

std::size_t count_items(std::string_view original_path) {
    const Bin bin = open_bin();
    // A bin that cannot be opened gives 0, the same answer as an empty bin.
    return bin.folder ? items_of(bin.folder.get(), original_path).size() : 0;
}

PurgeResult purge(std::string_view original_path) {
    PurgeResult result;
    const Bin bin = open_bin();
    if (!bin.folder) {
        result.failure = bin.failure;
        return result;
    }
    const std::vector<IdList> items = items_of(bin.folder.get(), original_path);
    result.found = items.size();
    std::vector<std::string> failures;
    // Each item tries the file operation first; the verb is tried only when that fails, and both
    // results go into one failure text.
    for (const IdList& child : items) {
        const HRESULT by_operation = delete_by_file_operation(bin, child.get());
        if (SUCCEEDED(by_operation)) continue;
        const HRESULT by_verb = delete_by_verb(bin.folder.get(), child.get());
        failures.push_back(fmt::format("IFileOperation {}, the \"delete\" verb {}", hresult_text(by_operation),
                                       hresult_text(by_verb)));
    }
    const std::size_t left = items_of(bin.folder.get(), original_path).size();
    // Counted by listing the bin again: 3 found and 1 left gives 2 deleted. If more are left than
    // were found, 0 are counted as deleted.
    result.deleted = left < result.found ? result.found - left : 0;
    if (left > 0) {
        // Items remain although no call failed, so the text says the shell reported the delete as
        // done.
        if (failures.empty()) failures.push_back("the shell reported the delete as done");
        result.failure = fmt::format("{} item(s) still in the Recycle Bin ({})", left, fmt::join(failures, "; "));
    }
    return result;
}

}  // namespace recycle_bin
