// The system's folder dialog.

#include "app/properties/folder_picker.h"

#include <windows.h>
#include <shobjidl.h>

#include "app/toolbars/toolbar.h"
#include "base/com_ptr.h"
#include "base/text.h"

namespace folder_picker {

std::optional<std::string> pick_folder(HWND owner, std::string_view title, std::string_view start_folder) {
    tlx::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.put()))) ||
        !dialog)
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    // The existing options are kept. FOS_PICKFOLDERS makes the dialog pick folders, and
    // FOS_FORCEFILESYSTEM limits it to items with a file-system path, which GetDisplayName below
    // needs.
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM)))
        return std::nullopt;
    if (!title.empty()) dialog->SetTitle(tlx::to_wide(title).c_str());
    if (!start_folder.empty()) {
        tlx::ComPtr<IShellItem> folder;
        // Environment variables in the start folder are expanded first. If no shell item can be
        // made from the path, the dialog opens at its default place.
        const std::wstring path = tlx::to_wide(toolbar::expand_environment(start_folder));
        if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(folder.put()))) &&
            folder)
            dialog->SetFolder(folder.get());
    }
    // Show also fails when the user cancels, and that gives none.
    if (FAILED(dialog->Show(owner))) return std::nullopt;
    tlx::ComPtr<IShellItem> result;
    if (FAILED(dialog->GetResult(result.put())) || !result) return std::nullopt;
    PWSTR name = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return std::nullopt;
    const std::wstring text(name);
    CoTaskMemFree(name);
    // A path with an unpaired surrogate has no faithful UTF-8 form, so none is returned.
    if (tlx::has_unpaired_surrogate(text)) return std::nullopt;
    return tlx::to_utf8(text);
}

}  // namespace folder_picker
