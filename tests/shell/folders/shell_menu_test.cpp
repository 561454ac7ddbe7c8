#include "shell/folders/shell_menu.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/com_ptr.h"
#include "base/text.h"
#include "folder_fixture.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "../ui_thread.h"

namespace {

TEST(ShellMenu, ParentDirectories) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir"},
        {"C:\\file.txt", "C:\\"},
        {"C:\\", std::nullopt},
        {"C:", std::nullopt},
        {"\\", std::nullopt},
        {"::{20d04fe0-3aea-1069-a2d8-08002b30309d}", std::nullopt},
        {"C:\\d\xc3\xa9j\xc3\xa0\\\xe2\x98\x83.txt", "C:\\d\xc3\xa9j\xc3\xa0"},
        {"\\\\server\\share\\file", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_folder::parent_directory(c.path), c.expected) << c.path;
    EXPECT_EQ(shell_folder::path_to_owned_string("C:\\a\xff"), "C:\\a\xef\xbf\xbd");
}

TEST(ShellMenu, Flags) {
    EXPECT_EQ(shell_folder::query_menu_flags(true, false), 0x84u);
    EXPECT_EQ(shell_folder::query_menu_flags(true, true), 0x184u);
    EXPECT_EQ(shell_folder::query_menu_flags(false, false), 0x85u);
    EXPECT_EQ(shell_folder::query_menu_flags(false, true), 0x185u);
    EXPECT_EQ(shell_folder::invoke_mask(false, false), 0x24104000u);
    EXPECT_EQ(shell_folder::invoke_mask(true, false), 0x34104000u);
    EXPECT_EQ(shell_folder::invoke_mask(false, true), 0x64104000u);
    EXPECT_EQ(shell_folder::invoke_mask(true, true), 0x74104000u);
}

// A shell extension's menu as far as the program talks to it: scripted
// command strings, and a record of the command it was told to run.
class FakeMenu final : public IContextMenu {
public:
    struct Answer {
        HRESULT result = E_FAIL;
        std::string bytes;  // copied into the buffer as they stand
    };
    Answer wide_verb, narrow_verb;
    std::vector<UINT_PTR> asked;

    bool invoked = false;
    DWORD cb_size = 0, mask = 0;
    UINT_PTR verb_a = 0, verb_w = 0;
    std::optional<std::string> directory_a;
    std::optional<std::wstring> directory_w;
    int show = 0;
    POINT point{};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IContextMenu) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // One shell command, "&Open", under the first id.
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT first, UINT, UINT) override {
        InsertMenuW(menu, index, MF_BYPOSITION | MF_STRING, first, L"&Open");
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
    }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        invoked = true;
        const auto* ex = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
        cb_size = ex->cbSize;
        mask = ex->fMask;
        verb_a = reinterpret_cast<UINT_PTR>(ex->lpVerb);
        verb_w = reinterpret_cast<UINT_PTR>(ex->lpVerbW);
        if (ex->lpDirectory) directory_a = ex->lpDirectory;
        if (ex->lpDirectoryW) directory_w = ex->lpDirectoryW;
        show = ex->nShow;
        point = ex->ptInvoke;
        return E_FAIL;  // ignored by the caller
    }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR id, UINT type, UINT*, CHAR* name, UINT size) override {
        asked.push_back(id);
        const Answer& answer = type == GCS_VERBW ? wide_verb : narrow_verb;
        const std::size_t bytes = type == GCS_VERBW ? size * 2 : size;
        std::memcpy(name, answer.bytes.data(), std::min(bytes, answer.bytes.size()));
        return answer.result;
    }
};

std::string utf16_bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

TEST(ShellMenu, CommandVerbs) {
    struct Case {
        const char* label;
        FakeMenu::Answer wide, narrow;
        std::string expected;
    };
    const std::string full_wide(512, 'x');  // 256 characters without a NUL
    const Case cases[] = {
        {"wide verb", {S_OK, utf16_bytes(L"open")}, {S_OK, std::string("edit\0", 5)}, "open"},
        {"wide verb with a lone surrogate", {S_OK, utf16_bytes(std::wstring(L"a") + wchar_t(0xDC00))}, {}, "a\xef\xbf\xbd"},
        {"narrow verb after a failed wide one", {E_FAIL, {}}, {S_OK, std::string("\xc3\xa9" "dit\0", 6)}, "\xc3\xa9" "dit"},
        {"narrow verb after an empty wide one", {S_OK, utf16_bytes(L"")}, {S_OK, std::string("print\0", 6)}, "print"},
        {"wide text without a NUL counts as empty", {S_OK, full_wide}, {S_OK, std::string("x\0", 2)}, "x"},
        {"invalid narrow bytes", {E_FAIL, {}}, {S_OK, std::string("a\xff\0", 3)}, "a\xef\xbf\xbd"},
        {"no verb at all: the id", {E_FAIL, {}}, {E_FAIL, {}}, "17"},
        {"empty verbs: the id", {S_OK, utf16_bytes(L"")}, {S_OK, std::string("\0", 1)}, "17"},
    };
    for (const auto& c : cases) {
        FakeMenu menu;
        menu.wide_verb = c.wide;
        menu.narrow_verb = c.narrow;
        EXPECT_EQ(shell_folder::command_verb(&menu, 17), c.expected) << c.label;
        for (const auto offset : menu.asked) EXPECT_EQ(offset, 16u) << c.label;
    }
}

TEST(ShellMenu, InvokeCommandPassesTheDirectoryAsUtf16) {
    struct Case {
        std::optional<std::string> directory;
        std::optional<std::wstring> wide;
        std::optional<std::string> narrow;  // in the ANSI code page (1252 here)
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"C:\\", L"C:\\", "C:\\"},
        {"C:\\d\xc3\xa9j\xc3\xa0", L"C:\\d\x00e9j\x00e0", "C:\\d\xe9j\xe0"},
        // The code page cannot spell it: only the UTF-16 field carries it.
        {"C:\\\xe2\x98\x83", L"C:\\\x2603", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeMenu menu;
        ShellItemContextMenu::invoke_command(&menu, 29999, c.directory, MenuPoint{12, -4});
        ASSERT_TRUE(menu.invoked);
        EXPECT_EQ(menu.cb_size, 104u);
        EXPECT_EQ(menu.mask & 0x24104000u, 0x24104000u);
        EXPECT_EQ(menu.verb_a, 29999u);
        EXPECT_EQ(menu.verb_w, 29999u);
        EXPECT_EQ(menu.directory_w, c.wide);
        EXPECT_EQ(menu.directory_a, c.narrow);
        EXPECT_EQ(menu.show, SW_SHOWNORMAL);
        EXPECT_EQ(menu.point.x, 12);
        EXPECT_EQ(menu.point.y, -4);
    }
}

// Operates a menu of this thread from a timer once it is open: runs `first`,
// then types the mnemonic of an entry (none: dismisses the menu).
class WhenMenuOpens {
public:
    explicit WhenMenuOpens(wchar_t mnemonic, std::function<void()> first = {}) {
        timer_ = dispatcher::set_timer(50, true, [this, mnemonic, first = std::move(first)] {
            HWND popup = FindWindowW(L"#32768", nullptr);
            if (sent_ || !popup || !IsWindowVisible(popup)) return;
            sent_ = true;
            owner_seen = FindWindowW(L"Tallowin_ShellMenuOwner", nullptr) != nullptr;
            if (first) first();
            if (mnemonic)
                PostMessageW(popup, WM_CHAR, mnemonic, 0);  // after whatever `first` posted
            else
                EndMenu();
        });
    }
    ~WhenMenuOpens() { dispatcher::kill_timer(timer_); }
    WhenMenuOpens(const WhenMenuOpens&) = delete;
    WhenMenuOpens& operator=(const WhenMenuOpens&) = delete;

    bool owner_seen = false;

private:
    dispatcher::TimerId timer_ = 0;
    bool sent_ = false;
};

// A real folder's item menu, operated from a timer while it is open.
struct MenuFixture : tests::OneFileFolder {
    std::vector<std::string> verbs;
    bool handled = true;
    bool owner_seen = false;

    ShellMenuVerbHandler handler() {
        return [this](const std::string& verb) {
            verbs.push_back(verb);
            return handled;
        };
    }

    // Shows the menu and, once it is open, types the mnemonic of an entry
    // (none: dismisses the menu).
    void show_and_choose(wchar_t mnemonic, const std::vector<ShellMenuEntry>& entries) {
        WhenMenuOpens chooser(mnemonic);
        ShellItemContextMenu::show(folder, item, true, entries, handler());
        owner_seen = chooser.owner_seen;
    }
};

const std::vector<ShellMenuEntry> toolbar_entries = {{"", MF_SEPARATOR, 0}, {"&Zed folder", 0, 30002}};

TEST(ShellMenuOnFolders, ChosenShellCommandReachesTheHandlerByVerb) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    tests::on_ui_thread([] {
        MenuFixture f;
        tests::LogCapture log;
        f.show_and_choose(L'o', toolbar_entries);  // the shell's "&Open"
        EXPECT_EQ(f.verbs, (std::vector<std::string>{"open"}));
        EXPECT_TRUE(f.owner_seen);
        EXPECT_EQ(FindWindowW(L"Tallowin_ShellMenuOwner", nullptr), nullptr);  // gone with the menu
        EXPECT_TRUE(log.texts().empty());
    });
}

TEST(ShellMenuOnFolders, OwnEntryReachesTheHandlerByItsId) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    tests::on_ui_thread([] {
        MenuFixture f;
        f.handled = false;  // not handled: still never handed to the shell
        f.show_and_choose(L'z', toolbar_entries);
        EXPECT_EQ(f.verbs, (std::vector<std::string>{"30002"}));
    });
}

// The menu's modal loop runs the folder's changes: one that takes the item
// out of its folder (and out of the caller's copy of the list) does not free
// it while the menu still needs it.
TEST(ShellMenuOnFolders, ItemRemovedWhileTheMenuIsOpenLivesUntilItCloses) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    tests::on_ui_thread([] {
        MenuFixture f;
        ShellItemList shown = f.folder->items();  // the caller's copy, rebuilt on every change
        f.folder->subscribe([&] { shown = f.folder->items(); });
        std::weak_ptr<ShellItem> weak = f.item;
        f.item.reset();
        bool alive_in_handler = false;
        WhenMenuOpens chooser(L'z', [&] {
            shell_folder::FolderChange change;
            change.kind = shell_folder::FolderChangeKind::Deleted;
            change.item_path = f.dir.file("a.txt");
            change.folder = f.folder->identity();
            change.watcher = f.folder->watcher_generation();
            dispatcher::post_from_any_thread([change] { ShellFolder::apply_change(change); });
        });
        ShellItemContextMenu::show(f.folder, shown.at(0), true, toolbar_entries, [&](const std::string& verb) {
            f.verbs.push_back(verb);
            alive_in_handler = !weak.expired();
            return true;
        });
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(f.verbs, (std::vector<std::string>{"30002"}));
        EXPECT_TRUE(alive_in_handler);
        EXPECT_TRUE(weak.expired());  // released once the menu is done with it
    });
}

// The program's own entries never reach the shell: neither their verb is
// asked for nor are they run, whether the handler takes them or not. A shell
// command the handler leaves is run.
TEST(ShellMenuOnFolders, OwnEntriesNeverReachTheShell) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    tests::on_ui_thread([] {
        struct Case {
            const char* label;
            wchar_t mnemonic;
            bool handled;
            std::vector<std::string> verbs;
            bool invoked;
        };
        const Case cases[] = {
            {"own entry, handled", L'z', true, {"30002"}, false},
            {"own entry, left", L'z', false, {"30002"}, false},
            {"shell command, handled", L'o', true, {"open"}, false},
            {"shell command, left", L'o', false, {"open"}, true},
        };
        for (const auto& c : cases) {
            FakeMenu menu;
            menu.wide_verb = {S_OK, utf16_bytes(L"open")};
            std::vector<std::string> verbs;
            WhenMenuOpens chooser(c.mnemonic);
            ShellItemContextMenu::run(&menu, true, toolbar_entries,
                                      [&](const std::string& verb) {
                                          verbs.push_back(verb);
                                          return c.handled;
                                      },
                                      "C:\\dir\\a.txt", MenuPoint{3, 4});
            EXPECT_EQ(verbs, c.verbs) << c.label;
            EXPECT_EQ(menu.invoked, c.invoked) << c.label;
            const bool shell_asked = !menu.asked.empty();
            EXPECT_EQ(shell_asked, c.mnemonic == L'o') << c.label;
            if (c.invoked) {
                EXPECT_EQ(menu.verb_w, 0u) << c.label;  // the first shell id, as an offset
                EXPECT_EQ(menu.directory_w, std::optional<std::wstring>(L"C:\\dir")) << c.label;
            }
        }
    });
}

TEST(ShellMenuOnFolders, DismissedMenuRunsNothing) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    tests::on_ui_thread([] {
        MenuFixture f;
        f.show_and_choose(0, toolbar_entries);
        EXPECT_TRUE(f.owner_seen);
        EXPECT_TRUE(f.verbs.empty());
    });
}

// A shortcut to the helper that writes its report into `marker` when it runs.
std::string link_to_probe(const std::string& folder, const std::string& marker) {
    tlx::ComPtr<IShellLinkW> link;
    tlx::ComPtr<IPersistFile> file;
    const std::string path = folder + "\\probe.lnk";
    const std::wstring target = tlx::to_wide(tests::test_program_folder() + "\\args_probe.exe");
    const std::wstring arguments = tlx::to_wide("--report \"" + marker + "\"");
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())) ||
        FAILED(link->SetPath(target.c_str())) || FAILED(link->SetArguments(arguments.c_str())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
        FAILED(file->Save(tlx::to_wide(path).c_str(), TRUE)))
        return {};
    return path;
}

// A left click's command on a shortcut starts its program, with the shell's
// default command or, where the menu names none (Wine's item menus are
// empty when asked for the default alone), by running the item itself.
TEST(ShellMenuOnFolders, TheDefaultCommandOfAShortcutStartsItsProgram) {
    tests::on_ui_thread([] {
        tests::TempDir dir;
        const std::string marker = dir.file("started.txt");
        tests::TempDir links;
        const std::string link = link_to_probe(links.path(), marker);
        ASSERT_FALSE(link.empty());
        const auto folder = ShellFolder::create(links.path(), tests::unheard_watcher());
        ASSERT_EQ(folder->items().size(), 1u);
        tests::LogCapture log;
        std::vector<std::string> verbs;
        ShellItemContextMenu::show(folder, folder->items().at(0), false, {}, [&](const std::string& verb) {
            verbs.push_back(verb);
            return false;
        });
        EXPECT_TRUE(tests::wait_until([&] { return tests::file_exists(marker); }, 60000))
            << "the shortcut's program did not start (verbs " << testing::PrintToString(verbs) << ", log "
            << testing::PrintToString(log.texts()) << ")";
        EXPECT_TRUE(log.texts().empty()) << log.texts().front();
        folder->close();
    });
}

// Where the menu names no default command the item runs itself, its verb
// left to the system; the menu is not asked for a verb or told to run
// anything, and an item that cannot run is logged.
TEST(ShellMenu, WithoutADefaultCommandTheItemRunsItselfOrSaysWhyNot) {
    tests::on_ui_thread([] {
        tests::TempDir dir;
        const std::string marker = dir.file("started.txt");
        const std::string link = link_to_probe(dir.path(), marker);
        ASSERT_FALSE(link.empty());
        const std::string missing = dir.file("gone.lnk");
        struct Case {
            std::string path;
            bool starts;
        };
        for (const Case& c : {Case{link, true}, Case{missing, false}}) {
            FakeMenu menu;  // "&Open", not the default
            std::vector<std::string> verbs;
            tests::LogCapture log;
            ShellItemContextMenu::run(&menu, false, {},
                                      [&](const std::string& verb) {
                                          verbs.push_back(verb);
                                          return false;
                                      },
                                      c.path, MenuPoint{});
            EXPECT_TRUE(verbs.empty()) << c.path;
            EXPECT_FALSE(menu.invoked) << c.path;
            EXPECT_TRUE(menu.asked.empty()) << c.path;
            if (c.starts) {
                EXPECT_TRUE(tests::wait_until([&] { return tests::file_exists(marker); }, 60000))
                    << "the item did not run";
                EXPECT_TRUE(log.texts().empty()) << log.texts().front();
            } else {
                const auto texts = log.texts();
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_TRUE(texts[0].starts_with("ShellItemContextMenu: Unable to run " + missing + ": ")) << texts[0];
                EXPECT_GT(texts[0].size(), ("ShellItemContextMenu: Unable to run " + missing + ": ").size())
                    << "the reason is given";
            }
        }
    });
}

TEST(ShellMenuOnFolders, UnavailableFolderShowsNothingAndLogsNothing) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    tests::on_ui_thread([] {
        MenuFixture f;
        tests::TempDir parent;
        auto missing = ShellFolder::create(parent.file("missing"));
        tests::LogCapture log;
        ShellItemContextMenu::show(missing, f.item, true, toolbar_entries, f.handler());
        EXPECT_TRUE(f.verbs.empty());
        EXPECT_TRUE(log.texts().empty());
        missing->close();
    });
}

TEST(ShellMenuOnFolders, EntriesAreAppendedInOrder) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);  // a real click elsewhere ends the menu
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, 0, 5, L"shell");
    EXPECT_EQ(ShellItemContextMenu::append_entries(menu, toolbar_entries), 2u);
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuItemID(menu, 2), 30002u);
    wchar_t text[64] = {};
    GetMenuStringW(menu, 2, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&Zed folder");
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, 1, TRUE, &info);
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);
    DestroyMenu(menu);
}

}  // namespace
