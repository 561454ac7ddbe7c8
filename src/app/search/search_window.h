#pragma once
// The window search ("Tallowin.SearchWindow", view "SearchWindow.xaml", in a
// tool window of the class "Tallowin_SearchWindow"): at most one per UI
// thread, centred on the cursor's screen a third of the way down. It lists
// the windows the tasks service shows in the taskbar, most recently active
// first, then those the virtual desktops keep hidden on other desktops;
// each row shows the program's icon, the title and, when there are several
// desktops or monitors, where the window is. It filters them by the typed
// words (title and program name), shows twelve rows at a time with the
// status under them, and brings the chosen window forward (Enter or a
// click), switching to its desktop first, then closes; Escape and losing
// activation close it too. The list is rebuilt whenever the text changes.
// UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xaml/tree/tree.h"

struct AppServices;
namespace host {
class HostWindow;
using HostWindowPtr = xaml::Rc<HostWindow>;
}  // namespace host
typedef struct HWND__* HWND;

namespace search_window {

// Opens the search window, or brings the open one forward with its text
// and list kept.
void show(const std::shared_ptr<AppServices>& services);
// Sends the open search window WM_CLOSE.
void close_open();

// For tests and the self-tests: the open window's handle, the titles of
// the rows shown, the status text ("" while hidden), and typing and Enter.
HWND open_window();
std::vector<std::string> result_titles();
// The open window's root element and host window, for captures.
struct OpenView {
    xaml::ElementPtr root;
    host::HostWindowPtr window;
};
std::optional<OpenView> open_view();
std::string status_text();
void set_search_text(const std::string& text);
void activate_selected();
// The labels at the right of a row, from 0-based numbers: "Desktop N"
// when the desktop is given, "Monitor N" when the monitor is, joined with
// ", ".
std::string detail_text(std::optional<std::size_t> desktop, std::optional<std::size_t> monitor);
// For tests: the rows shown, with what they show.
struct ShownRow {
    std::string title;
    std::string program;  // the text besides the title that the row is found by
    std::string detail;
    bool has_icon = false;  // the row's image has a source
};
std::vector<ShownRow> shown_row_details();
// How many icons of windows on other desktops the thread has read.
std::uint64_t hidden_icon_reads();
// Where the window would stand on a work area (logical units of its
// scale): centred across, a third of the free height down.
std::pair<double, double> placement(double work_left, double work_top, double work_width, double work_height,
                                    double scale, double width, double height);

}  // namespace search_window
