// The recent documents of a task button's program: the application ids
// tried, the walk over the shell's list, the menu's section, and which
// names are opened, how, or refused.

#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "app/presentation/app_types.h"
#include "app/tasks/recent_docs.h"
#include "base/com_ptr.h"
#include "base/text.h"
#include "support/desktop_lock.h"
#include "support/temp_dir.h"
#include "../presentation/shown_menu.h"
#include "task_controls_support.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/menu.h"
#include "xaml/types/property_ids.h"

namespace {

using recent_docs::DocumentFacts;
using recent_docs::Launch;
using recent_docs::RecentItem;
using recent_docs::WindowFacts;
using Strings = std::vector<std::string>;

// Each known folder pairs an id with its path; the second path ends in a backslash, so matching
// must ignore a trailing separator.
const std::vector<recent_docs::KnownFolder> folders{
    {"{6D809377-6AF0-444B-8957-A3773F02200E}", "C:\\Program Files"},
    {"{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}", "C:\\Program Files (x86)\\"},
    {"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}", "C:\\Users\\me\\AppData\\Local"},
};

// The path of a program below a known folder is also tried as that folder's id followed by the
// rest of the path. For example, "C:\Program Files\Vendor\app.exe" first gives
// "{6D809377-…}\Vendor\app.exe" and then the full path itself.
TEST(RecentDocs, CandidatesRunFromTheOwnIdToTheFullPath) {
    // One window's facts and the candidate ids expected for it, in the order they are tried.
    struct Case {
        const char* what;
        WindowFacts facts;
        Strings expected;
    };
    // The facts are given as own id, process id, executable path and whether the window is a
    // hosted store app. A hosted store app yields its own id alone, never a path. "C:\Program
    // Files Extra" does not match "C:\Program Files" because no separator follows the shared
    // beginning. The folder itself, with nothing below it, yields only its own path.
    const Case cases[] = {
        {"a classic program below the program files folder",
         {"", "", "C:\\Program Files\\Vendor\\app.exe", false},
         {"{6D809377-6AF0-444B-8957-A3773F02200E}\\Vendor\\app.exe", "C:\\Program Files\\Vendor\\app.exe"}},
        {"folders are compared without regard to case; a trailing backslash does not count",
         {"", "", "c:\\program files (X86)\\Old\\old.exe", false},
         {"{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}\\Old\\old.exe", "c:\\program files (X86)\\Old\\old.exe"}},
        {"a folder of the same beginning is no match",
         {"", "", "C:\\Program Files Extra\\x.exe", false},
         {"C:\\Program Files Extra\\x.exe"}},
        {"the window's own id first",
         {"Vendor.App", "Process.Id", "C:\\Users\\me\\AppData\\Local\\Vendor\\app.exe", false},
         {"Vendor.App", "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}\\Vendor\\app.exe",
          "C:\\Users\\me\\AppData\\Local\\Vendor\\app.exe"}},
        {"else the process's", {"", "Process.Id", "D:\\tools\\t.exe", false}, {"Process.Id", "D:\\tools\\t.exe"}},
        {"Explorer", {"", "", "C:\\Windows\\Explorer.EXE", false}, {"Microsoft.Windows.Explorer", "C:\\Windows\\Explorer.EXE"}},
        {"a hosted store app: its id only", {"Store.App!Main", "", "C:\\Windows\\System32\\ApplicationFrameHost.exe", true},
         {"Store.App!Main"}},
        {"an id equal to the path is tried once", {"D:\\a.exe", "", "D:\\a.exe", false}, {"D:\\a.exe"}},
        {"nothing known", {"", "", "", false}, {}},
        {"exactly the folder itself is no program in it", {"", "", "C:\\Program Files\\", false}, {"C:\\Program Files\\"}},
    };
    // The case's description is printed with any failure, so a broken row can be found among the
    // rest.
    for (const Case& c : cases) EXPECT_EQ(recent_docs::app_id_candidates(c.facts, folders), c.expected) << c.what;
}

// At most 12 items from however many, in order; an item that fails is
// skipped without ending the walk.
TEST(RecentDocs, TheWalkKeepsTwelveAndSkipsFailingItems) {
    // Counts the callback's calls, to show the walk stops as soon as it has enough items.
    std::size_t asked = 0;
    // The walk is offered 40 indices and asks the callback for each item in turn, up to the limit.
    const auto items = recent_docs::walk_items(40, [&](std::size_t i) -> std::optional<RecentItem> {
        ++asked;
        // Index 1 fails, so the kept items are doc0 and doc2 through doc12: twelve items from
        // thirteen indices asked, 0 to 12.
        if (i == 1) return std::nullopt;
        return RecentItem{"doc" + std::to_string(i), "C:\\d\\" + std::to_string(i)};
    });
    // most_items is the cap of twelve named in the comment above this test.
    ASSERT_EQ(items.size(), recent_docs::most_items);
    EXPECT_EQ(items.front().display_name, "doc0");
    EXPECT_EQ(items[1].display_name, "doc2");
    // The last kept item is doc12, not doc11, because the failed index did not use up a place.
    EXPECT_EQ(items.back().display_name, "doc12");
    EXPECT_EQ(asked, 13u) << "no index asked for beyond the twelfth item";
    // A list of zero items yields nothing.
    EXPECT_TRUE(recent_docs::walk_items(0, [](std::size_t) { return std::optional<RecentItem>(); }).empty());
}

// Accepted are absolute drive paths, and share paths with a server, a share and at least one name
// below the share.
TEST(RecentDocs, APathIsOnlyADriveOrShareName) {
    for (const char* name : {"C:\\docs\\a.txt", "z:\\a", "\\\\server\\share\\a.txt", "\\\\srv\\s\\d\\e.doc"})
        EXPECT_TRUE(recent_docs::is_plain_path(name)) << name;
    // Rejected are empty text, a bare drive, a drive root, a drive-relative or relative name, and
    // URLs or other protocols. Also rejected are shell namespace names, "\\?\" and "\\.\" device
    // paths, a server or share with nothing below it, and three leading backslashes. A colon after
    // the drive, as in a stream name or inside a folder, is refused too, as is a digit in place of
    // a drive letter.
    for (const char* name :
         {"", "C:", "C:\\", "C:a.txt", "docs\\a.txt", "https://example.org/a.txt", "file:///C:/a.txt",
          "mailto:me@example.org", "ms-settings:display", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}",
          "shell:AppsFolder\\x", "\\\\?\\C:\\a.txt", "\\\\.\\pipe\\x", "\\\\server", "\\\\server\\share",
          "\\\\server\\share\\", "\\\\\\x\\y\\z", "C:\\a.txt:evil.exe", "C:\\a:b\\c.txt", "1:\\a.txt"})
        EXPECT_FALSE(recent_docs::is_plain_path(name)) << name;
}

// Only the last name's type counts: "dir.txt\run.wsf" is a script, "dir.exe\notes.txt" is not.
// Trailing dots and spaces are ignored. Case does not matter. Types from the given list match
// whole, so ".custom2" does not match ".CUSTOM". ".exe" and the script types match even though the
// given list omits them.
TEST(RecentDocs, ProgramsAndScriptsAreKnownByTheirType) {
    for (const char* name : {"C:\\a.exe", "C:\\a.EXE", "C:\\a.bat", "C:\\a.cmd", "C:\\x.vbs", "C:\\x.js", "C:\\x.ps1",
                             "C:\\x.hta", "C:\\x.lnk", "C:\\x.url", "C:\\x.msi", "C:\\x.scr", "C:\\x.reg",
                             "C:\\a.exe.", "C:\\a.exe . .", "C:\\dir.txt\\run.wsf", "C:\\x.custom"})
        EXPECT_TRUE(recent_docs::is_executable_type(name, ".COM;.CUSTOM")) << name;
    for (const char* name : {"C:\\a.txt", "C:\\report.docx", "C:\\dir.exe\\notes.txt", "C:\\noextension",
                             "C:\\a.exe.txt", "C:\\x.custom2"})
        EXPECT_FALSE(recent_docs::is_executable_type(name, ".COM;.CUSTOM")) << name;
}

// Each case gives a document name, the program, the document's facts and the expected way of
// opening.
TEST(RecentDocs, TheDecisionOpensOnlyDocumentsAndGivesThemToTheProgramOnlyAsTheirHandler) {
    const std::string editor = "C:\\Program Files\\Ed\\ed.exe";
    // The facts are exists, directory, reparse point and the type's handler. This handler differs
    // from the editor's path only in case, and still counts as the editor.
    const DocumentFacts file{true, false, false, "c:\\program files\\ed\\ED.EXE"};
    const DocumentFacts other_handler{true, false, false, "C:\\Windows\\notepad.exe"};
    const DocumentFacts no_handler{true, false, false, ""};
    // All facts default to empty, so the document does not exist.
    const DocumentFacts missing{};
    const DocumentFacts folder{true, true, false, ""};
    // A reparse point is refused even when the program handles its type.
    const DocumentFacts link{true, false, true, "c:\\program files\\ed\\ed.exe"};
    struct Case {
        const char* what;
        const char* name;
        std::string program;
        DocumentFacts facts;
        Launch expected;
    };
    // The type checks run before the handler is consulted. An executable or script is refused even
    // when its handler is the program, and a folder goes to the shell whatever the program.
    const Case cases[] = {
        {"the program is the type's handler", "C:\\d\\a.txt", editor, file, Launch::with_program},
        {"another program handles the type", "C:\\d\\a.txt", editor, other_handler, Launch::with_shell},
        {"no handler known", "C:\\d\\a.txt", editor, no_handler, Launch::with_shell},
        {"a script host is no handler of a document", "C:\\d\\a.txt", "C:\\Windows\\System32\\wscript.exe", other_handler,
         Launch::with_shell},
        {"a script is never opened", "C:\\d\\run.vbs", "C:\\Windows\\System32\\wscript.exe",
         {true, false, false, "C:\\Windows\\System32\\wscript.exe"}, Launch::refuse},
        {"a program is never started", "C:\\d\\setup.exe", editor, file, Launch::refuse},
        {"nor one with trailing dots", "C:\\d\\setup.exe..", editor, file, Launch::refuse},
        {"a type of PATHEXT", "C:\\d\\tool.custom", editor, file, Launch::refuse},
        {"a missing document", "C:\\d\\gone.txt", editor, missing, Launch::refuse},
        {"a link or junction", "C:\\d\\a.txt", editor, link, Launch::refuse},
        {"a web address", "https://example.org/a.txt", editor, file, Launch::refuse},
        {"a protocol handler", "ms-settings:display", editor, file, Launch::refuse},
        {"a shell namespace item", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", editor, file, Launch::refuse},
        {"a folder opens in a folder window", "C:\\d\\sub", editor, folder, Launch::with_shell},
        {"Explorer is never given a document", "C:\\d\\a.txt", "C:\\Windows\\explorer.exe",
         {true, false, false, "C:\\Windows\\explorer.exe"}, Launch::with_shell},
        {"nor a packaged program",
         "C:\\d\\a.txt", "C:\\Program Files\\WindowsApps\\V.App_1.0\\app.exe",
         {true, false, false, "C:\\Program Files\\WindowsApps\\V.App_1.0\\app.exe"}, Launch::with_shell},
        {"a store app's frame: no program", "C:\\d\\a.txt", "", file, Launch::with_shell},
        {"a document on a share", "\\\\srv\\share\\a.txt", editor, file, Launch::with_program},
    };
    // The fourth argument takes the place of PATHEXT, adding ".CUSTOM" to the types treated as
    // programs.
    for (const Case& c : cases)
        EXPECT_EQ(recent_docs::launch_decision(c.name, c.program, c.facts, ".COM;.EXE;.CUSTOM"), c.expected) << c.what;
}

// document_facts fills exists, directory and reparse point from the real file system; a missing
// path gives exists false.
TEST(RecentDocs, TheFactsComeFromTheFileSystem) {
    tests::TempDir dir;
    const std::string file = dir.file("note.txt");
    ASSERT_TRUE(tests::write_file(file, "x"));
    const DocumentFacts facts = recent_docs::document_facts(file);
    EXPECT_TRUE(facts.exists);
    EXPECT_FALSE(facts.directory);
    EXPECT_FALSE(facts.reparse_point);
    const DocumentFacts folder = recent_docs::document_facts(dir.path());
    EXPECT_TRUE(folder.exists && folder.directory);
    EXPECT_FALSE(recent_docs::document_facts(dir.file("gone.txt")).exists);
}

// Every underscore is doubled, so "my_file__x.txt" becomes "my__file____x.txt" and each underscore
// shows as written.
TEST(RecentDocs, AHeaderShowsEveryUnderscore) {
    EXPECT_EQ(app_types::literal_menu_header("my_file__x.txt"), "my__file____x.txt");
    EXPECT_EQ(app_types::literal_menu_header("plain"), "plain");
}

// What opening asked of the system, recorded; the program can be made to
// fail to start.
struct Calls {
    // Each start as "program arguments", in call order.
    Strings started;
    // Each name handed to the shell's open, in call order.
    Strings opened;
    // The result start returns, so a test can make starting fail.
    bool start_works = true;
};

// Installs, for the calling thread only, an environment whose open and start only record what they
// were asked. Both lambdas share the returned Calls, which stays alive as long as either does.
// Each test that calls this resets the environment before it ends.
std::shared_ptr<Calls> record_calls() {
    auto calls = std::make_shared<Calls>();
    task_env::Environment environment;
    environment.open = [calls](std::string_view file) {
        calls->opened.emplace_back(file);
        // Opening always reports success, so the shell path never fails here.
        return true;
    };
    environment.start = [calls](std::string_view program, std::string_view arguments) {
        calls->started.push_back(std::string(program) + " " + std::string(arguments));
        return calls->start_works;
    };
    task_env::set_environment_for_thread(environment);
    return calls;
}

// The trailing empty list adds no types, yet the built-in script types are still refused.
TEST(RecentDocs, ADocumentGoesToTheProgramThatHandlesItsTypeOrElseToTheShell) {
    const auto calls = record_calls();
    const std::string program = "C:\\Program Files\\Ed\\ed.exe";
    const std::string document = "C:\\d\\a b.txt";
    const DocumentFacts handled{true, false, false, program};
    EXPECT_EQ(recent_docs::open_document(document, program, handled, ""), Launch::with_program);
    // The document is passed quoted, since it contains a space: ed.exe "C:\d\a b.txt".
    EXPECT_EQ(calls->started, (Strings{program + " \"" + document + "\""}));
    EXPECT_TRUE(calls->opened.empty());
    // The program cannot be started: the shell opens it after all.
    calls->start_works = false;
    // A failed start falls back to the shell. The second entry in started shows the start was
    // tried first.
    EXPECT_EQ(recent_docs::open_document(document, program, handled, ""), Launch::with_shell);
    EXPECT_EQ(calls->started.size(), 2u);
    EXPECT_EQ(calls->opened, (Strings{document}));
    // A script, whoever handles it: neither.
    EXPECT_EQ(recent_docs::open_document("C:\\d\\x.js", program, handled, ""), Launch::refuse);
    EXPECT_EQ(calls->started.size(), 2u);
    EXPECT_EQ(calls->opened.size(), 1u);
    // Restores the real environment for later tests on this thread.
    task_env::set_environment_for_thread({});
}

// The real files: a document of a type nothing handles goes to the shell,
// scripts, web addresses and missing files to nothing.
TEST(RecentDocs, OpeningAFileLooksAtTheFileItself) {
    // These are real files, so document_facts and the type's handler come from the system, not
    // from given facts.
    tests::TempDir dir;
    const std::string document = dir.file("a.tallowixdoc");
    const std::string script = dir.file("b.cmd");
    ASSERT_TRUE(tests::write_file(document, "x"));
    ASSERT_TRUE(tests::write_file(script, "echo"));
    const auto calls = record_calls();
    // No program is registered for the made-up ".tallowixdoc" type, so the shell opens it rather
    // than the editor.
    EXPECT_EQ(recent_docs::open_recent_item(document, "C:\\Program Files\\Ed\\ed.exe"), Launch::with_shell);
    EXPECT_EQ(calls->opened, (Strings{document}));
    EXPECT_TRUE(calls->started.empty());
    // A .cmd file is refused even when the program is cmd.exe.
    EXPECT_EQ(recent_docs::open_recent_item(script, "C:\\Windows\\System32\\cmd.exe"), Launch::refuse);
    EXPECT_EQ(recent_docs::open_recent_item("https://example.org/x", ""), Launch::refuse);
    EXPECT_EQ(recent_docs::open_recent_item(dir.file("missing.txt"), ""), Launch::refuse);
    // Only the first document reached the shell; nothing was ever started.
    EXPECT_EQ(calls->opened.size(), 1u);
    EXPECT_TRUE(calls->started.empty());
    task_env::set_environment_for_thread({});
}

// Where the system keeps no recent-document lists (Wine has none), the
// section stays collapsed.
using RecentSection = tests::TaskControls;

// Whether the shell lists recent documents for any of the application ids,
// asked of it directly, apart from the program.
bool shell_lists_documents_of(const std::vector<std::string>& app_ids) {
    // Each id is asked in turn. An id whose list object cannot be made or given the id is skipped,
    // and the first id with a non-empty recent list answers true.
    for (const std::string& id : app_ids) {
        tlx::ComPtr<IApplicationDocumentLists> lists;
        if (FAILED(CoCreateInstance(CLSID_ApplicationDocumentLists, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IApplicationDocumentLists, lists.put_void())) ||
            FAILED(lists->SetAppID(tlx::to_wide(id).c_str())))
            continue;
        tlx::ComPtr<IObjectArray> items;
        UINT count = 0;
        if (SUCCEEDED(lists->GetList(ADLT_RECENT, 0, IID_IObjectArray, items.put_void())) && items &&
            SUCCEEDED(items->GetCount(&count)) && count > 0)
            return true;
    }
    return false;
}

TEST_F(RecentSection, WithoutDocumentsTheEntryAndItsSeparatorStayCollapsed) {
    tests::TaskBar bar(look, tests::service_listing({A(1)}));
    const xaml::ElementPtr button = bar.buttons().at(0);
    ASSERT_TRUE(popup::context_menu_of(tests::part(button, "AppButton")));
    // The candidates come from the button's own window and the system's real known folders; the
    // last one is always the helper's full path.
    const std::vector<std::string> candidates = recent_docs::app_id_candidates(
        recent_docs::facts_of(*xaml::Element::attachment<TaskButton>(button)->window), recent_docs::known_folders());
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.back(), program_alpha().path);
    // The collapsed result can only be checked where the shell really holds no documents for these
    // ids.
    if (shell_lists_documents_of(candidates)) GTEST_SKIP() << "the system lists recent documents of the helper";
    EXPECT_TRUE(recent_docs::recent_items(candidates).empty());
    // Shown before, from an earlier opening.
    for (const char* name : {"RecentMenuItem", "RecentSeparator"})
        xaml::Element::set_value(tests::part(button, name), xaml::PropertyIds::get().ui_element_visibility,
                                 xaml::layer::local, xaml::Value::enumeration(xaml::EnumType::Visibility, 0));
    // With no documents found, the entry and its separator become collapsed.
    recent_docs::fill_recent_section(button);
    for (const char* name : {"RecentMenuItem", "RecentSeparator"})
        EXPECT_EQ(tests::value_of(tests::part(button, name), "Visibility").to_text(), "Collapsed") << name;
    // Closing the menus keeps later tests from starting with a menu open.
    popup::close_context_menus();
}

// The documents as the menu shows them: "Recent items" opens a submenu
// window with a row per document, in order, each with its name drawn.
TEST_F(RecentSection, TheSubmenuShowsARowPerDocument) {
    // The open menus' low-level mouse hook sees every program's input, and a
    // real click elsewhere closes them.
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    // The documents exist on disk, since rows refer to real files.
    tests::TempDir dir;
    // The underscore in the first name checks that the header doubles it.
    const std::vector<RecentItem> documents{{"first_note.txt", dir.file("first_note.txt")},
                                            {"Second note.txt", dir.file("Second note.txt")}};
    for (const RecentItem& document : documents) ASSERT_TRUE(tests::write_file(document.parsing_name, "x"));
    tests::TaskBar bar(look, tests::service_listing({A(1)}));
    const xaml::ElementPtr button = bar.buttons().at(0);
    const xaml::ElementPtr app_button = tests::part(button, "AppButton");
    const xaml::ElementPtr menu = popup::context_menu_of(app_button);
    ASSERT_TRUE(menu);
    // The documents are given directly; no program is named.
    recent_docs::show_recent_items(button, documents, "");
    const xaml::ElementPtr recent = tests::part(button, "RecentMenuItem");
    ASSERT_TRUE(recent);
    EXPECT_EQ(tests::value_of(recent, "Visibility").to_text(), "Visible");
    const std::vector<xaml::ElementPtr> entries = tests::menu_entries(recent);
    // The headers are the display names with each underscore doubled, in the given order.
    EXPECT_EQ(tests::menu_headers(entries), (Strings{"first__note.txt", "Second note.txt"}));

    // The submenu can only open once its outer menu is open and the "Recent items" entry is
    // highlighted.
    popup::open_context_menu(app_button, menu);
    ASSERT_EQ(popup::open_context_menus().size(), 1u);
    const auto outer = popup::open_context_menus()[0];
    popup::PopupWindow::set_highlight(outer, recent);
    ASSERT_TRUE(popup::enter_submenu(outer));
    const auto menus = popup::open_context_menus();
    ASSERT_EQ(menus.size(), 2u);
    // The submenu is placed against the "Recent items" entry it came from.
    EXPECT_EQ(menus[1]->placement_target(), recent);
    RECT window{};
    ASSERT_TRUE(GetWindowRect(menus[1]->host()->hwnd(), &window));
    EXPECT_TRUE(IsWindowVisible(menus[1]->host()->hwnd()));
    // Each row's name must be drawn inside the submenu window's screen rectangle.
    tests::expect_entries_shown(entries, window);
    popup::close_context_menus();
}

}  // namespace
