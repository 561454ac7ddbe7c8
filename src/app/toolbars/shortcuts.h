#pragma once
// Shortcut files (.lnk) that the toolbars write: one for a file dropped on
// a toolbar, one for a pinned program. A shortcut takes the first free name
// of "name.lnk", "name (n).lnk" ...: the name is claimed by creating the
// file exclusively before the shortcut is saved into it, so a writer racing
// for the same name never overwrites another's file, and the search gives
// up after a bounded number of names.
//
// UI thread (COM initialised on it).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>


struct IShellLinkW;

namespace shortcuts {

// How many numbered names are tried before giving up.
inline constexpr std::uint32_t max_numbered_names = 1000;

// What a write gave: the shortcut's path and S_OK, or the path tried last
// (empty before any) and the failing call's HRESULT.
struct Outcome {
    std::string path;
    long code = 0;
    explicit operator bool() const { return code >= 0; }
};

// Sets what the shortcut points at; an HRESULT.
using LinkSetup = std::function<long(IShellLinkW* link)>;

// Writes a shortcut in the folder named `stem`.lnk, else `stem` (n).lnk
// with n counting from `first_number`.
Outcome create(std::string_view folder, std::string_view stem, std::uint32_t first_number,
                                         const LinkSetup& setup);

// The shortcut for a dropped file: named after its final component without
// its last extension, pointing at the path as given, numbered from 1.
Outcome create_for_drop(std::string_view folder, std::string_view dropped);

// The name of a dropped path's shortcut: its final component without the
// last extension (a name whose only dot leads stays whole).
std::string drop_name(std::string_view path);

// "message (0x...)" for an HRESULT.
std::string describe(long code);

}  // namespace shortcuts
