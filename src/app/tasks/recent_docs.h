#pragma once
// The recent documents of a task button's program, as Windows keeps them
// for jump lists per application id, and opening one again from the
// button's menu ("Recent items").
//
// The ids tried, in order: the window's own application id (else its
// process's, else "Microsoft.Windows.Explorer" for Explorer), the program's
// path relative to a known folder ("{FOLDERID}\Vendor\app.exe"), then its
// full path; the first with documents gives at most 12 of them.
//
// The lists can be written by any program of the user, so a name from them
// opens only when it is an existing file (or folder) on a drive or network
// share, never a program or script (by its type), and goes to the program
// of the button only when that program is the registered handler of the
// file's type; otherwise the shell opens it with that handler.
//
// UI thread (COM initialised on it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xaml/tree/tree.h"

class ApplicationWindow;

namespace recent_docs {

struct RecentItem {
    std::string display_name;
    std::string parsing_name;
    bool operator==(const RecentItem&) const = default;
};

inline constexpr std::size_t most_items = 12;

// A known folder: its id as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and
// its path.
struct KnownFolder {
    std::string id;
    std::string path;
};

// What the candidates are made from.
struct WindowFacts {
    std::string own_app_id;      // the window's own application id
    std::string process_app_id;  // its process's
    std::string process_path;
    bool frame_host = false;  // a hosted store app: its path is not used
};

// The application ids to try for a window, in order, without duplicates.
std::vector<std::string> app_id_candidates(const WindowFacts& facts, const std::vector<KnownFolder>& folders);

// The known folders searched, in order, with their paths on this machine
// (folders without one are left out).
std::vector<KnownFolder> known_folders();
// The facts of a window; its process's id through GetApplicationUserModelId
// where the system has it.
WindowFacts facts_of(ApplicationWindow& window);

// The shell's recent documents of the first candidate that has any; at
// most 12.
std::vector<RecentItem> recent_items(const std::vector<std::string>& candidates);
// How many items one list yields at most, walking the shell's array
// (`next` gives the item at an index, none to skip it).
template <class Next>
std::vector<RecentItem> walk_items(std::size_t count, Next&& next) {
    std::vector<RecentItem> items;
    for (std::size_t i = 0; i < count && items.size() < most_items; ++i)
        if (std::optional<RecentItem> item = next(i)) items.push_back(std::move(*item));
    return items;
}

// ---- opening ----

enum class Launch : std::uint8_t {
    refuse,        // not opened at all
    with_program,  // the program, the path in quotes as its argument
    with_shell,    // the shell, with the type's own handler
};

// What the system says of a document.
struct DocumentFacts {
    bool exists = false;
    bool directory = false;
    bool reparse_point = false;  // a link or other name surrogate
    // The program registered to open the file's type; empty when none.
    std::string type_handler;
};

// A local or network path in full: "X:\..." or "\\server\share\...";
// neither a device path ("\\?\", "\\.\") nor anything with a stream or a
// second colon.
bool is_plain_path(std::string_view name);
// A type that runs code when opened (programs, scripts, shortcuts,
// installers, ...; also every type in `path_ext`, the PATHEXT list),
// judged on the name as the system reads it (trailing dots and blanks
// dropped).
bool is_executable_type(std::string_view name, std::string_view path_ext);

Launch launch_decision(std::string_view parsing_name, std::string_view program_path, const DocumentFacts& facts,
                       std::string_view path_ext);

DocumentFacts document_facts(std::string_view parsing_name);

// Opens the document as `launch_decision` says (the 0xE8 key first); a
// program that cannot be started gives way to the shell. What was done.
Launch open_document(std::string_view parsing_name, std::string_view program_path, const DocumentFacts& facts,
                     std::string_view path_ext);
// The same with the facts of the file system and the PATHEXT of the
// program's environment.
Launch open_recent_item(std::string_view parsing_name, std::string_view program_path);

// The "Recent items" submenu of a task button's menu: its documents, or
// the entry and its separator collapsed.
void fill_recent_section(const xaml::ElementPtr& button_element);
// The same with the documents given: an entry per document, each opened
// with the program (a path, or empty for the shell only).
void show_recent_items(const xaml::ElementPtr& button_element, const std::vector<RecentItem>& documents,
                       const std::string& program);

}  // namespace recent_docs
