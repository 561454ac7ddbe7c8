/*
 * Shows a shell item's context menu, or runs its default command without showing one. show turns
 * the item into its child ID, asks the parent folder for an IContextMenu and passes it to run. run
 * fills a popup with the shell's entries in the shell id range and then the program's own entries
 * above that range. The popup is tracked with a hidden owner window, and a thread-local pointer
 * lets that window's procedure forward owner-draw and menu-character messages to the menu. The
 * chosen id goes to the verb handler first; an unhandled shell id is invoked through the menu with
 * the item's parent directory. When no menu is shown and it names no default command, the item is
 * opened with ShellExecuteEx.
 */
#include "shell/folders/shell_menu.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

#include <fmt/format.h>

#include "base/com_ptr.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/text.h"
#include "shell/runtime/winhelpers.h"

namespace shell_folder {

namespace {

constexpr wchar_t owner_class[] = L"Tallowin_ShellMenuOwner";
// Size of both the wide and the narrow verb buffers, in characters.
constexpr std::size_t verb_buffer = 256;

// The context menu whose popup is open on this thread (a reference of its
// own), for the owner window's procedure.
thread_local IContextMenu* current_shell_menu = nullptr;

// The new menu is referenced before the old one is released, so setting the same menu again does
// not free it in between.
void set_current_shell_menu(IContextMenu* menu) {
    if (menu) menu->AddRef();
    if (IContextMenu* old = std::exchange(current_shell_menu, menu)) old->Release();
}

bool key_down(int key) {
    // GetKeyState sets the high bit of its SHORT result while the key is down, which makes the
    // value negative.
    return GetKeyState(key) < 0;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_root(std::string_view path) {
    // "\", "C:" and "C:\" count as roots; "C:\x" does not.
    if (path.size() == 1) return is_separator(path[0]);
    if (path.size() == 2) return path[1] == ':';
    return path.size() == 3 && path[1] == ':' && is_separator(path[2]);
}

// The directory in the ANSI code page for handlers that read the 8-bit
// field; none when the code page cannot spell it.
std::optional<std::string> ansi_directory(const std::wstring& wide) {
    BOOL lossy = FALSE;
    // Passing -1 as the length makes the measured size include the terminator. The lossy flag
    // reports characters the code page had to replace.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), size, nullptr, &lossy);
    if (lossy) return std::nullopt;
    // Drops the counted terminator: "C:\A" measures 5 and is kept as 4 characters.
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

// The item's own ID, relative to its parent folder; the caller frees it.
// From IParentAndItem, or, where the shell's item lacks that interface (as
// Wine's does), the last ID of the item's absolute ID list.
PITEMID_CHILD child_id_of(IShellItem* item) {
    tlx::ComPtr<IParentAndItem> parent_and_item;
    if (SUCCEEDED(item->QueryInterface(IID_IParentAndItem, parent_and_item.put_void())) && parent_and_item) {
        PIDLIST_ABSOLUTE parent_list = nullptr;
        IShellFolder* parent = nullptr;
        PITEMID_CHILD child = nullptr;
        if (FAILED(parent_and_item->GetParentAndItem(&parent_list, &parent, &child))) return nullptr;
        // Only the child is returned, so the parent list and the folder are released here.
        CoTaskMemFree(parent_list);
        if (parent) parent->Release();
        return child;
    }
    PIDLIST_ABSOLUTE absolute = nullptr;
    if (FAILED(SHGetIDListFromObject(item, &absolute)) || !absolute) return nullptr;
    // An empty list has no last ID. The clone outlives freeing the absolute list.
    PITEMID_CHILD child = ILIsEmpty(absolute) ? nullptr : ILClone(ILFindLastID(absolute));
    CoTaskMemFree(absolute);
    return child;
}

// Tracks the popup with the hidden owner window; 0 when dismissed or when
// the owner window cannot be made.
UINT track_menu(HMENU popup, IContextMenu* menu, POINT point) {
    HWND owner = winhelpers::create_hidden_window(owner_class, &ShellItemContextMenu::owner_window_proc,
                                                  WS_POPUP, nullptr);
    if (!owner) return 0;
    // The menu must be current during TrackPopupMenuEx's modal loop, when the owner procedure
    // receives its messages. Clearing it afterwards drops the extra reference.
    set_current_shell_menu(menu);
    // With TPM_RETURNCMD the chosen id is returned instead of being posted as WM_COMMAND, and 0
    // means the menu was dismissed.
    const UINT id = static_cast<UINT>(TrackPopupMenuEx(popup, TPM_RETURNCMD, point.x, point.y, owner, nullptr));
    set_current_shell_menu(nullptr);
    DestroyWindow(owner);
    return id;
}

}  // namespace

std::uint32_t query_menu_flags(bool show_menu, bool shift_down) {
    std::uint32_t flags = CMF_EXPLORE | CMF_ITEMMENU;
    if (shift_down) flags |= CMF_EXTENDEDVERBS;
    // CMF_DEFAULTONLY lets the handler add only the default command when just that command is
    // needed.
    if (!show_menu) flags |= CMF_DEFAULTONLY;
    return flags;
}

std::uint32_t invoke_mask(bool shift_down, bool control_down) {
    // CMIC_MASK_UNICODE makes the handler read the wide fields of the extended structure, and
    // CMIC_MASK_ASYNCOK lets it return before the command finishes.
    std::uint32_t mask = CMIC_MASK_PTINVOKE | CMIC_MASK_FLAG_LOG_USAGE | CMIC_MASK_ASYNCOK | CMIC_MASK_UNICODE;
    if (shift_down) mask |= CMIC_MASK_SHIFT_DOWN;
    if (control_down) mask |= CMIC_MASK_CONTROL_DOWN;
    return mask;
}

std::string command_verb(IContextMenu* menu, std::uint32_t id) {
    // The offset is the id less one, as in the call to invoke_command in run.
    const UINT_PTR offset = id - 1;
    wchar_t wide[verb_buffer] = {};
    if (SUCCEEDED(menu->GetCommandString(offset, GCS_VERBW, nullptr, reinterpret_cast<LPSTR>(wide),
                                         verb_buffer))) {
        // The length check rejects both an empty verb and a buffer with no terminator.
        const std::size_t length = wcsnlen(wide, verb_buffer);
        if (length < verb_buffer && length > 0) return tlx::to_utf8(std::wstring_view(wide, length));
    }
    char narrow[verb_buffer] = {};
    if (SUCCEEDED(menu->GetCommandString(offset, GCS_VERBA, nullptr, narrow, verb_buffer))) {
        const std::size_t length = strnlen(narrow, verb_buffer);
        if (length < verb_buffer && length > 0) return tlx::to_utf8(tlx::to_wide(std::string_view(narrow, length)));
    }
    // With no usable verb, the id is given as decimal text, such as "7".
    return std::to_string(id);
}

std::string path_to_owned_string(std::string_view path) {
    // Text that is not valid UTF-8 is read through the wide conversion and written back as UTF-8.
    return tlx::is_valid_utf8(path) ? std::string(path) : tlx::to_utf8(tlx::to_wide(path));
}

std::optional<std::string> parent_directory(std::string_view path) {
    // A root has no parent, so "C:\" gives none.
    if (is_root(path)) return std::nullopt;
    const std::string parent = files::parent_folder(path);
    if (parent.empty()) return std::nullopt;
    return path_to_owned_string(parent);
}

}  // namespace shell_folder

using namespace shell_folder;

std::size_t ShellItemContextMenu::append_entries(HMENU menu, const std::vector<ShellMenuEntry>& entries) {
    for (const auto& entry : entries) {
        const std::wstring text = tlx::to_wide(entry.text);
        AppendMenuW(menu, entry.flags, entry.id, text.c_str());
    }
    return entries.size();
}

std::intptr_t ShellItemContextMenu::owner_window_proc(HWND window, unsigned message, std::uintptr_t wparam,
                                                      std::intptr_t lparam) {
    // Sharing takes a reference of its own, so the menu stays alive through this call even if the
    // current menu changes.
    const auto menu = tlx::ComPtr<IContextMenu>::share(current_shell_menu);
    switch (message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    // Owner-drawn items and submenus that fill in when opened are served by IContextMenu2. A
    // handled message returns 0.
    case WM_INITMENUPOPUP: {
        tlx::ComPtr<IContextMenu2> menu2;
        if (menu && SUCCEEDED(menu->QueryInterface(IID_IContextMenu2, menu2.put_void())) && menu2 &&
            SUCCEEDED(menu2->HandleMenuMsg(message, wparam, lparam)))
            return 0;
        break;
    }
    // WM_MENUCHAR needs a result value, which only IContextMenu3's HandleMenuMsg2 gives back.
    case WM_MENUCHAR: {
        tlx::ComPtr<IContextMenu3> menu3;
        LRESULT result = 0;
        if (menu && SUCCEEDED(menu->QueryInterface(IID_IContextMenu3, menu3.put_void())) && menu3 &&
            SUCCEEDED(menu3->HandleMenuMsg2(message, wparam, lparam, &result)))
            return result;
        break;
    }
    default:
        break;
    }
    // Messages the menu did not handle get the default processing.
    return DefWindowProcW(window, message, wparam, lparam);
}

void ShellItemContextMenu::invoke_command(IContextMenu* menu, std::uint32_t offset,
                                          const std::optional<std::string>& directory, MenuPoint point) {
    static_assert(sizeof(CMINVOKECOMMANDINFOEX) == 104);
    CMINVOKECOMMANDINFOEX info{};
    info.cbSize = sizeof(info);
    info.fMask = invoke_mask(key_down(VK_SHIFT), key_down(VK_CONTROL));
    // Both verb fields carry the offset as an integer resource rather than a verb string.
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.lpVerbW = MAKEINTRESOURCEW(offset);
    std::wstring wide;
    std::optional<std::string> narrow;
    // The wide directory is always set, and the narrow one only when the ANSI code page can spell
    // it. Both locals outlive InvokeCommand, because info points into them.
    if (directory) {
        wide = tlx::to_wide(*directory);
        narrow = ansi_directory(wide);
        info.lpDirectoryW = wide.c_str();
        if (narrow) info.lpDirectory = narrow->c_str();
    }
    info.nShow = SW_SHOWNORMAL;
    info.ptInvoke = POINT{point.x, point.y};
    menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

void ShellItemContextMenu::show(std::shared_ptr<ShellFolder> folder, std::shared_ptr<ShellItem> item,
                                bool show_menu, const std::vector<ShellMenuEntry>& entries,
                                const ShellMenuVerbHandler& handler) {
    if (!folder || !item) return;
    const auto shell_folder = folder->shell_folder();
    if (!shell_folder) return;
    const auto no_menu = [] { logging::log(logging::error, "ShellItemContextMenu: Error retrieving IContextMenu"); };
    const auto shell_item = item->shell_item();
    // no_menu logs the error, and returning its void result simply ends show.
    if (!shell_item) return no_menu();
    PITEMID_CHILD child = child_id_of(shell_item.get());
    if (!child) return no_menu();

    POINT point{};
    // If the cursor position cannot be read, the point is (0, 0).
    if (!GetCursorPos(&point)) point = POINT{};
    tlx::ComPtr<IContextMenu> menu;
    PCUITEMID_CHILD children[] = {child};
    const HRESULT got =
        shell_folder->GetUIObjectOf(nullptr, 1, children, IID_IContextMenu, nullptr, menu.put_void());
    // The child ID is freed once the folder has been asked, whether or not the call succeeded.
    CoTaskMemFree(child);
    if (FAILED(got) || !menu) return no_menu();
    run(menu.get(), show_menu, entries, handler, item->path(), MenuPoint{point.x, point.y});
}

void ShellItemContextMenu::run(IContextMenu* menu, bool show_menu, const std::vector<ShellMenuEntry>& entries,
                               const ShellMenuVerbHandler& handler, std::string_view item_path, MenuPoint point) {
    // Shift is read once, at the start, for the query flags.
    const bool shift = key_down(VK_SHIFT);
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    // The shell gets ids from first_shell_id to last_shell_id. Appended entries with ids above
    // last_shell_id are treated as the program's own.
    menu->QueryContextMenu(popup, 0, first_shell_id, last_shell_id, query_menu_flags(show_menu, shift));
    append_entries(popup, entries);

    // A tracked menu gives 0 when dismissed. GetMenuDefaultItem, asked by command id, gives -1
    // when there is no default.
    const UINT id = show_menu ? track_menu(popup, menu, POINT{point.x, point.y}) : GetMenuDefaultItem(popup, FALSE, 0);
    if (id != 0 && id != static_cast<UINT>(-1)) {
        // The program's own entries are answered here: the shell never saw
        // their ids and is neither asked for their verb nor told to run them.
        const bool own = id > last_shell_id;
        const std::string verb = own ? std::to_string(id) : command_verb(menu, id);
        // A handler that returns true takes the command, and the shell is not invoked.
        const bool handled = handler && handler(verb);
        if (!handled && !own) invoke_command(menu, id - 1, parent_directory(item_path), point);
    } else if (!show_menu) {
        // The menu names no default command (Wine's item menus are empty
        // when asked for the default alone): the item runs as a double
        // click in the shell runs it.
        run_item(item_path, parent_directory(item_path));
    }
    // The popup is destroyed on every path once it has been created.
    DestroyMenu(popup);
}

bool ShellItemContextMenu::run_item(std::string_view path, const std::optional<std::string>& directory) {
    const std::wstring file = tlx::to_wide(path);
    const std::wstring folder = directory ? tlx::to_wide(*directory) : std::wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_FLAG_NO_UI suppresses the shell's error dialogs; a failure is logged below instead.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.lpDirectory = directory ? folder.c_str() : nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return true;
    logging::log(logging::error,
                 fmt::format("ShellItemContextMenu: Unable to run {}: {}", path, files::system_error_text(GetLastError())));
    return false;
}
