/*
 * Writes .lnk files under the first free name in a folder. `create` tries "stem.lnk" and then
 * numbered names, claims each candidate by creating an empty file exclusively with `claim`, and
 * then `save` writes the shell link into that file. The caller's `LinkSetup` sets the link's
 * target between creating the link object and saving it. `create_for_drop` and `drop_name` apply
 * this to dropped files, and `describe` turns an HRESULT into text for the log.
 */
#include "app/toolbars/shortcuts.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fmt/format.h>

#include "base/com_ptr.h"
#include "base/text.h"

namespace shortcuts {

namespace {

// Claims the path by creating it; S_FALSE when something of that name is
// there already.
long claim(const std::wstring& path) {
    // This is only a quick pre-check; the exclusive create below is what settles a race for the
    // name.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return S_FALSE;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // `CREATE_NEW` fails when the file has appeared in the meantime; that error is treated as
        // a taken name rather than a failure.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return S_FALSE;
        return HRESULT_FROM_WIN32(error);
    }
    CloseHandle(file);
    return S_OK;
}

// Each step's failing HRESULT is returned unchanged; the link target is set by the caller's setup
// before `IPersistFile::Save` writes over the claimed empty file.
long save(const std::wstring& path, const LinkSetup& setup) {
    tlx::ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.put()));
    if (FAILED(hr)) return hr;
    hr = setup(link.get());
    if (FAILED(hr)) return hr;
    tlx::ComPtr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()));
    if (FAILED(hr)) return hr;
    if (!file) return E_POINTER;
    return file->Save(path.c_str(), TRUE);
}

}  // namespace

// Tries `max_numbered_names` + 1 names, attempt 0 being the bare stem. Example: stem "App" with a
// first number of 2 gives "App.lnk", "App (2).lnk", "App (3).lnk" and so on. A taken name moves on
// to the next; any other claim error stops with that code. When every name is taken, the result is
// `ERROR_FILE_EXISTS` with the last path tried.
Outcome create(std::string_view folder, std::string_view stem, std::uint32_t first_number, const LinkSetup& setup) {
    std::string base(folder);
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    Outcome outcome;
    for (std::uint32_t attempt = 0; attempt <= max_numbered_names; ++attempt) {
        outcome.path = attempt == 0 ? fmt::format("{}\\{}.lnk", base, stem)
                                    : fmt::format("{}\\{} ({}).lnk", base, stem, first_number + attempt - 1);
        const std::wstring wide = tlx::to_wide(outcome.path);
        const long claimed = claim(wide);
        if (claimed == S_FALSE) continue;
        if (FAILED(claimed)) {
            outcome.code = claimed;
            return outcome;
        }
        outcome.code = save(wide, setup);
        // A failed save deletes the claimed empty file, so it neither holds the name nor lies in
        // the folder as a broken shortcut.
        if (FAILED(outcome.code)) DeleteFileW(wide.c_str());
        return outcome;
    }
    outcome.code = HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    return outcome;
}

// Examples: "C:\Docs\report.final.pdf" gives "report.final", "C:\Docs\" gives "Docs", and a drive
// root "D:\" gives an empty name.
std::string drop_name(std::string_view path) {
    std::string_view rest = path;
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
    const auto slash = rest.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name.size() == 2 && name[1] == ':') return std::string();
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

Outcome create_for_drop(std::string_view folder, std::string_view dropped) {
    const std::wstring target = tlx::to_wide(dropped);
    return create(folder, drop_name(dropped), 1, [&](IShellLinkW* link) { return link->SetPath(target.c_str()); });
}

// Gets the system message text for the code, strips trailing CR, LF and spaces, and falls back to
// "unknown error"; the code is then appended as eight hex digits.
std::string describe(long code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length && buffer ? tlx::to_utf8(std::wstring_view(buffer, length)) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "unknown error";
    return fmt::format("{} (0x{:08x})", text, static_cast<std::uint32_t>(code));
}

}  // namespace shortcuts
