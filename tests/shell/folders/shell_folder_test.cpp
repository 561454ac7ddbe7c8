/*
 * Exercises ShellFolder and its free helpers against real folders made in temporary directories,
 * mostly on a UI thread. Folders are given a watcher that reports to nobody, so every change
 * reaches a folder only through ShellFolder::apply_change. That call finds the folder by its
 * identity and watcher generation, and only among folders of the calling thread. Each test counts
 * subscriber callbacks to check how many list notifications a step causes, and LogCapture records
 * what each step writes. close stops a folder's watcher and retry timer without telling
 * subscribers.
 */
#include "shell/folders/shell_folder.h"

#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "folder_fixture.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "../ui_thread.h"

namespace {

using shell_folder::FolderChange;
using shell_folder::FolderChangeKind;
using tests::on_ui_thread;
using tests::unheard_watcher;

// Gives display names in list order, so comparing the result with EXPECT_EQ checks both membership
// and order.
std::vector<std::string> names_of(const ShellItemList& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item->display_name());
    return names;
}

// Writes a one-byte file holding "x" for each name. ASSERT_TRUE inside a void helper returns only
// from this helper, so the caller goes on after a failed write; the failing name appears in the
// message.
void make_files(const tests::TempDir& dir, std::initializer_list<const char*> names) {
    for (const char* name : names) ASSERT_TRUE(tests::write_file(dir.file(name), "x")) << name;
}

// Makes FILE_ATTRIBUTE_HIDDEN the file's only attribute. The tests expect hidden files to be left
// out of listings and out of change handling.
void hide(const std::string& path) {
    ASSERT_TRUE(SetFileAttributesW(tlx::to_wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
}

// Gives every captured text that contains the given text anywhere. Tests use it to count lines of
// one kind without pinning every other line.
std::vector<std::string> lines_about(const tests::LogCapture& log, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : log.texts())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// Each case pairs a path with the name parse_folder_path should give. An empty name means nothing
// binds, and a folder must come back exactly when the name is non-empty.
TEST(ShellFolderPaths, Resolution) {
    on_ui_thread([] {
        tests::TempDir dir;
        make_files(dir, {"file.txt"});
        struct Case {
            std::string path;
            std::string name;  // empty: does not resolve
        };
        // A directory path resolves to itself. Both class id forms, with or without the leading
        // double colon, give the same lower-case parsing name. An unknown class id, unknown
        // known-folder names, a plain file and a missing path give nothing.
        const Case cases[] = {
            {dir.path(), dir.path()},
            {"C:\\", "C:\\"},
            // A class id becomes a namespace parsing name.
            {"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "::{20d04fe0-3aea-1069-a2d8-08002b30309d}"},
            {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "::{20d04fe0-3aea-1069-a2d8-08002b30309d}"},
            {"{00000000-1111-2222-3333-444444444444}", ""},
            {"SHELL:NoSuchKnownFolder", ""},
            {"NoSuchKnownFolder", ""},
            {dir.file("file.txt"), ""},  // an item, but no folder to bind
            {dir.file("missing"), ""},
        };
        for (const auto& c : cases) {
            const auto resolved = shell_folder::parse_folder_path(c.path);
            EXPECT_EQ(resolved.name, c.name) << c.path;
            // The cast checks whether the folder pointer is set, so a bound folder must come with
            // a non-empty name and an empty name with no folder.
            EXPECT_EQ(static_cast<bool>(resolved.folder), !c.name.empty()) << c.path;
        }
    });
}

// The shell's listing order is not pinned, so the test sorts a copy to check membership. Its
// ordering expectations are then built from the folder's actual order.
TEST(ShellFolderItems, ListedInTheFolderOrderAndSortedByTheSavedOrder) {
    on_ui_thread([] {
        tests::TempDir dir;
        make_files(dir, {"a.txt", "c.txt", "b.txt", "d.txt", "secret.txt"});
        hide(dir.file("secret.txt"));
        tests::LogCapture log;
        // The capture starts before the folder is created, so anything create logs is caught by
        // the empty-log check at the end.
        auto folder = ShellFolder::create(dir.path(), unheard_watcher());
        EXPECT_TRUE(folder->available());
        EXPECT_EQ(folder->resolved_name(), dir.path());
        const ShellItemList items = folder->items();
        auto folder_order = names_of(items);
        // The shell's own order, hidden items left out.
        auto expected = std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"};
        std::vector<std::string> sorted = folder_order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected);
        // Each item's path must be the directory's path joined with its display name.
        for (const auto& item : items) EXPECT_EQ(item->path(), dir.file(item->display_name()));

        struct Case {
            std::vector<std::string> order;
            std::vector<std::string> placed_first;
        };
        // placed_first lists, in order, the items a saved order should move to the front; all
        // other items keep the folder order behind them. An empty order changes nothing, and b
        // then a go first. B.TXT matches nothing because comparison is case-sensitive. gone.txt is
        // skipped, and a repeated d.txt is placed only once.
        const Case cases[] = {
            {{}, {}},
            {{dir.file("b.txt"), dir.file("a.txt")}, {"b.txt", "a.txt"}},
            // An entry that differs in letter case places nothing.
            {{dir.file("B.TXT"), dir.file("a.txt")}, {"a.txt"}},
            {{dir.file("gone.txt"), dir.file("d.txt"), dir.file("d.txt")}, {"d.txt"}},
        };
        for (const auto& c : cases) {
            // Each case sorts a fresh copy of the items, so one case's result never feeds the
            // next.
            ShellItemList copy = folder->items();
            const shell_folder::ItemOrder order(c.order);
            // The key function gives the path that is looked up in the saved order.
            shell_folder::sort_by_order(copy, order, [](const auto& item) { return item->path(); });
            std::vector<std::string> want = c.placed_first;
            // Expected list: the placed names first, then every other name in its folder order.
            // This requires the sort to keep unnamed items in their original relative order.
            for (const auto& name : folder_order)
                if (std::find(want.begin(), want.end(), name) == want.end()) want.push_back(name);
            EXPECT_EQ(names_of(copy), want) << c.order.size() << " entries";
        }
        EXPECT_TRUE(log.texts().empty());
        folder->close();
    });
}

// Ordering thousands of items by a saved order of thousands of paths looks
// each path up once: the paths compared stay linear in the two counts.
TEST(ShellFolderItems, OrderingThousandsComparesEachPathAboutOnce) {
    // Works on synthetic path strings only: no files, no folder and no on_ui_thread.
    constexpr std::size_t count = 5000;
    std::vector<std::string> folder_order, saved;
    for (std::size_t i = 0; i < count; ++i) folder_order.push_back("C:\\Quick Launch\\" + std::to_string(i) + ".lnk");
    // The saved order names every other item, backwards, and one path twice
    // and one the folder lacks.
    for (std::size_t i = count; i-- > 0;)
        if (i % 2 == 0) saved.push_back(folder_order[i]);
    // The backward loop above pushes the 2500 even indices from 4998 down to 0, so 0.lnk is
    // already entry 2499. This line adds it a second time as entry 2500, and gone.lnk becomes
    // entry 2501, giving 2502 saved paths.
    saved.push_back(folder_order[0]);
    saved.push_back("C:\\Quick Launch\\gone.lnk");
    const shell_folder::ItemOrder order(saved);
    std::vector<std::string> items = folder_order;
    // The key lambda is declared to return a reference, so each lookup uses the stored string
    // itself.
    shell_folder::sort_by_order(items, order, [](const std::string& path) -> const std::string& { return path; });

    // Expected: the even indices 4998, 4996 … 0 in saved order, then the odd indices 1, 3 … 4999
    // in their folder order.
    std::vector<std::string> want;
    for (std::size_t i = count; i-- > 0;)
        if (i % 2 == 0) want.push_back(folder_order[i]);
    for (std::size_t i = 0; i < count; ++i)
        if (i % 2 == 1) want.push_back(folder_order[i]);
    EXPECT_EQ(items, want);
    // One lookup per saved path while building, one per item while sorting;
    // hash collisions add a few.
    EXPECT_LE(order.probes(), 2 * (saved.size() + count)) << "paths compared";
    // Places count from zero. 0.lnk first appears at saved index 2499, which is 5000 / 2 − 1, and
    // the later repeat does not replace that place.
    EXPECT_EQ(order.place(folder_order[0]), count / 2 - 1) << "the first place of a path named twice";
    // A lower-cased copy of a saved path is not found and gets the place given to unnamed paths.
    EXPECT_EQ(order.place("c:\\quick launch\\0.lnk"), order.unnamed()) << "letter case counts";
}

// A folder listed on a thread of its own: nothing is listed on the calling
// thread, the items come in one change, a change the watcher reports
// meanwhile has it listed again, and a folder closed first hears nothing.
TEST(ShellFolderListing, ItemsComeFromTheListingThreadAndAChangeMeanwhileListsAgain) {
    on_ui_thread([] {
        tests::TempDir dir;
        make_files(dir, {"a.txt", "b.txt", "c.txt", "secret.txt"});
        hide(dir.file("secret.txt"));
        // Listing runs on another thread. The folder returns at once with an empty list and
        // listing() true, while its watcher is already running.
        auto folder = ShellFolder::create_listed_in_background(dir.path(), unheard_watcher());
        EXPECT_TRUE(folder->listing());
        EXPECT_TRUE(folder->watched());
        EXPECT_TRUE(folder->items().empty()) << "listed on the calling thread";
        int calls = 0;
        folder->subscribe([&] { ++calls; });
        make_files(dir, {"d.txt"});
        // A Created change arriving while the listing is still running is held back and makes the
        // folder list again once the first list is in.
        ShellFolder::apply_change(
            {dir.file("d.txt"), std::nullopt, folder->identity(), FolderChangeKind::Created, folder->watcher_generation()});
        EXPECT_TRUE(folder->items().empty()) << "the change waits for the list";
        // pump_until runs this thread's messages so the listing thread's result can be applied
        // here; if it returns false, the test stops.
        ASSERT_TRUE(tests::pump_until([&] { return !folder->listing(); })) << "the listing thread's items";
        // Two notifications in total: the first list, then the fresh list that includes d.txt,
        // rather than a separate append for the change.
        EXPECT_EQ(calls, 2) << "the list, then the list again after the change";
        auto names = names_of(folder->items());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
        for (const auto& item : folder->items()) {
            EXPECT_EQ(item->path(), dir.file(item->display_name()));
            // Items built from the listing thread's result still hold a shell item.
            EXPECT_TRUE(item->shell_item());
        }
        folder->close();

        // Closing before the listing ends must discard its result: listing() turns false at once
        // and no subscriber is ever called.
        auto closed = ShellFolder::create_listed_in_background(dir.path(), unheard_watcher());
        int closed_calls = 0;
        closed->subscribe([&] { ++closed_calls; });
        closed->close();
        EXPECT_FALSE(closed->listing());
        // As long as a listing takes: another folder's list came.
        auto other = ShellFolder::create_listed_in_background(dir.path(), unheard_watcher());
        // Nothing signals that a discarded result was dropped. Waiting for a second folder's
        // listing of the same directory gives the closed folder's result the same time to arrive,
        // if it were going to.
        ASSERT_TRUE(tests::pump_until([&] { return !other->listing(); })) << "the other folder's items";
        EXPECT_EQ(other->items().size(), 4u);
        EXPECT_EQ(closed_calls, 0);
        EXPECT_TRUE(closed->items().empty());
        other->close();
    });
}

// An empty directory is still available and watched, and an empty list is not a failure worth
// logging.
TEST(ShellFolderItems, EmptyFolderGivesEmptyListWithoutLog) {
    on_ui_thread([] {
        tests::TempDir dir;
        tests::LogCapture log;
        auto folder = ShellFolder::create(dir.path(), unheard_watcher());
        EXPECT_TRUE(folder->available());
        EXPECT_TRUE(folder->items().empty());
        EXPECT_TRUE(folder->watched());
        folder->close();
        EXPECT_TRUE(log.texts().empty());
    });
}

TEST(ShellFolderItems, NamespaceFolderIsListedButNotWatched) {
    on_ui_thread([] {
        // Created without a watcher argument. The class id resolves to a namespace folder, which
        // is listed but gets no watcher.
        auto folder = ShellFolder::create("{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
        EXPECT_TRUE(folder->available());
        EXPECT_FALSE(folder->watched());
        EXPECT_FALSE(folder->items().empty());  // the drives
        folder->close();
    });
}

// Subscribers are called from a copy of the subscription list taken when the round starts. Changes
// made inside a callback therefore take effect only from the next round.
TEST(ShellFolderSubscriptions, CallbacksMayChangeTheListWhileCalled) {
    on_ui_thread([] {
        tests::TempDir dir;
        auto folder = ShellFolder::create(dir.path(), unheard_watcher());
        std::vector<std::string> calls;
        std::uint64_t second = 0;
        // Ids count up from 1 per subscribe, so first is 1 and second is 2, as checked below.
        const auto first = folder->subscribe([&] {
            calls.push_back("first");
            folder->unsubscribe(second);  // already copied: still called this round
            // A subscription added during the round is not called in that round, only in later
            // ones.
            folder->subscribe([&] { calls.push_back("late"); });
        });
        second = folder->subscribe([&] { calls.push_back("second"); });
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(second, 2u);
        folder->notify_items_changed();
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
        calls.clear();
        folder->unsubscribe(first);
        folder->notify_items_changed();
        // Only late is called now: second was unsubscribed during the first round and first has
        // just been removed.
        EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
        folder->close();
    });
}

TEST(ShellFolderClose, StopsEverythingWithoutTellingSubscribers) {
    on_ui_thread([] {
        tests::TempDir dir;
        make_files(dir, {"a.txt"});
        auto folder = ShellFolder::create(dir.path(), unheard_watcher());
        // The path does not exist yet, so this folder is unavailable and has a retry timer armed.
        auto missing = ShellFolder::create(dir.file("not yet"));
        const auto timer = missing->retry_timer();
        ASSERT_NE(timer, 0u);
        int calls = 0;
        folder->subscribe([&] { ++calls; });
        const auto id = folder->identity();
        const auto generation = folder->watcher_generation();
        // find returns the live folder registered under an identity; close takes it out of that
        // registry.
        ASSERT_EQ(ShellFolder::find(id), folder);

        for (int round = 0; round < 2; ++round) {  // twice is harmless
            folder->close();
            missing->close();
        }
        EXPECT_TRUE(folder->closed());
        EXPECT_TRUE(folder->items().empty());
        EXPECT_FALSE(folder->watched());
        // Closing keeps the resolved name and the bound shell folder readable, while the items,
        // watcher, subscribers and timers are dropped.
        EXPECT_EQ(folder->resolved_name(), dir.path());  // still readable
        EXPECT_TRUE(folder->shell_folder());
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(ShellFolder::find(id), nullptr);
        EXPECT_FALSE(dispatcher::has_timer(timer));
        EXPECT_EQ(missing->retry_timer(), 0u);

        // A closed folder ignores changes and retries.
        ShellFolder::apply_change({dir.file("a.txt"), std::nullopt, id, FolderChangeKind::Rescan, generation});
        missing->schedule_rescan();
        EXPECT_EQ(missing->retry_timer(), 0u);
        EXPECT_EQ(missing->retry_delay(), 4000u);
        EXPECT_TRUE(folder->items().empty());
    });
}

TEST(ShellFolderClose, IdentitiesAreNeverReused) {
    on_ui_thread([] {
        tests::TempDir dir;
        std::vector<std::uint64_t> seen;
        for (int i = 0; i < 3; ++i) {
            auto folder = ShellFolder::create(dir.path(), unheard_watcher());
            seen.push_back(folder->identity());
            folder->close();
        }
        // Identities only increase, so a new folder never takes over a closed folder's identity.
        EXPECT_LT(seen[0], seen[1]);
        EXPECT_LT(seen[1], seen[2]);
        // A change meant for a folder that is gone reaches no other folder,
        // even one made at the same address whose watcher has the same
        // generation (every folder's first watcher is 1).
        make_files(dir, {"late.txt"});
        auto live = ShellFolder::create(dir.path(), unheard_watcher());
        const auto before = live->items().size();
        tests::write_file(dir.file("new.txt"), "x");
        // The change carries the closed folder's identity but the live folder's generation. The
        // identity alone must keep it away from the live folder, so the item count stays the same.
        ShellFolder::apply_change({dir.file("new.txt"), std::nullopt, seen[2], FolderChangeKind::Created,
                                   live->watcher_generation()});
        EXPECT_EQ(live->items().size(), before);
        live->close();
    });
}

// A folder with items a, b, c (listed in the shell's order) whose watcher
// reports to nobody, and a count of subscriber calls.
struct ChangeFixture {
    tests::TempDir dir;
    std::shared_ptr<ShellFolder> folder;
    // Counts subscriber calls, one for each list notification the folder makes.
    int calls = 0;

    ChangeFixture() {
        make_files(dir, {"a.txt", "b.txt", "c.txt"});
        folder = ShellFolder::create(dir.path(), unheard_watcher());
        folder->subscribe([this] { ++calls; });
    }
    ~ChangeFixture() { folder->close(); }

    // Builds a change addressed to the folder's current identity and watcher generation. An empty
    // name gives an empty item path, as the Reenumerate tests use, and old_name, when given, fills
    // old_item_path.
    void apply(FolderChangeKind kind, const std::string& name, std::optional<std::string> old_name = {}) {
        FolderChange change;
        change.kind = kind;
        change.item_path = name.empty() ? std::string() : dir.file(name);
        if (old_name) change.old_item_path = dir.file(*old_name);
        change.folder = folder->identity();
        change.watcher = folder->watcher_generation();
        ShellFolder::apply_change(change);
    }
    std::vector<std::string> names() const { return names_of(folder->items()); }
};

TEST(ShellFolderChanges, CreatedAndDeleted) {
    on_ui_thread([] {
        ChangeFixture f;
        ASSERT_EQ(f.names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
        tests::LogCapture log;
        make_files(f.dir, {"0.txt", "hidden.txt"});
        hide(f.dir.file("hidden.txt"));

        f.apply(FolderChangeKind::Created, "0.txt");  // appended, not sorted in
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "0.txt"}));
        EXPECT_EQ(f.calls, 1);
        f.apply(FolderChangeKind::Created, "a.txt");  // listed already
        f.apply(FolderChangeKind::Created, "hidden.txt");
        f.apply(FolderChangeKind::Created, "vanished.txt");  // gone before it was applied
        // The Created changes for an item already listed, a hidden file and a file that no longer
        // exists are each ignored, so the count stays at 1.
        EXPECT_EQ(f.calls, 1);
        f.apply(FolderChangeKind::Deleted, "b.txt");
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "c.txt", "0.txt"}));
        EXPECT_EQ(f.calls, 2);
        f.apply(FolderChangeKind::Deleted, "unlisted.txt");
        EXPECT_EQ(f.calls, 2);

        // Every change is logged as Info before it is handled. Only the missing file's attribute
        // lookup adds a Warning, ending in the system's text for a not-found error.
        const std::string p = f.dir.path() + "\\";
        EXPECT_EQ(log.take(), (std::vector<std::string>{
                                  "Info: ShellFolder: Item Created: " + p + "0.txt",
                                  "Info: ShellFolder: Item Created: " + p + "a.txt",
                                  "Info: ShellFolder: Item Created: " + p + "hidden.txt",
                                  "Info: ShellFolder: Item Created: " + p + "vanished.txt",
                                  "Warning: ShellFolder: Unable to retrieve attributes for " + p +
                                      "vanished.txt: " + files::system_error_text(ERROR_FILE_NOT_FOUND),
                                  "Info: ShellFolder: Item Deleted: " + p + "b.txt",
                                  "Info: ShellFolder: Item Deleted: " + p + "unlisted.txt",
                              }));
    });
}

TEST(ShellFolderChanges, Changed) {
    on_ui_thread([] {
        ChangeFixture f;
        // b is held so the test can check that the same record stays in place and receives the
        // property notifications.
        const auto b = f.folder->items()[1];
        std::vector<std::string> properties;
        b->subscribe([&](const std::string& name) { properties.push_back(name); });
        tests::LogCapture log;

        f.apply(FolderChangeKind::Changed, "b.txt");  // visible: the item refreshes itself
        EXPECT_EQ(f.calls, 0);
        EXPECT_EQ(f.folder->items()[1], b);
        // A refresh of a visible item announces every property, including four icon sizes, without
        // a list notification from the folder.
        EXPECT_EQ(properties, (std::vector<std::string>{"DisplayName", "Attributes", "IsFileSystem", "IsFolder",
                                                        "SmallIcon", "LargeIcon", "ExtraLargeIcon", "JumboIcon"}));

        hide(f.dir.file("b.txt"));
        f.apply(FolderChangeKind::Changed, "b.txt");  // became hidden: removed
        // The hidden item is removed from the middle of the list and the others keep their order.
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "c.txt"}));
        EXPECT_EQ(f.calls, 1);

        make_files(f.dir, {"new.txt"});
        f.apply(FolderChangeKind::Changed, "new.txt");  // unlisted and visible: appended
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "c.txt", "new.txt"}));
        EXPECT_EQ(f.calls, 2);
        f.apply(FolderChangeKind::Changed, "b.txt");  // unlisted and hidden
        EXPECT_EQ(f.calls, 2);
        // Four Changed changes were applied; each is logged once whatever its outcome.
        EXPECT_EQ(lines_about(log, "Item Changed").size(), 4u);
    });
}

TEST(ShellFolderChanges, Renamed) {
    on_ui_thread([] {
        ChangeFixture f;
        tests::LogCapture log;
        // The file is really renamed, so the new path exists when the change is checked.
        MoveFileW(tlx::to_wide(f.dir.file("b.txt")).c_str(), tlx::to_wide(f.dir.file("z.txt")).c_str());
        const auto old_b = f.folder->items()[1];
        f.apply(FolderChangeKind::Renamed, "z.txt", "b.txt");
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "z.txt", "c.txt"}));  // at the old place
        // The rename puts a new record in the old one's place rather than renaming the old record.
        EXPECT_NE(f.folder->items()[1], old_b);
        EXPECT_EQ(f.calls, 2);  // removed, inserted

        make_files(f.dir, {"y.txt"});
        // An unlisted old name has nothing to remove, so only the insert happens: y.txt is
        // appended and calls becomes 3.
        f.apply(FolderChangeKind::Renamed, "y.txt", "unlisted.txt");
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "z.txt", "c.txt", "y.txt"}));
        f.apply(FolderChangeKind::Renamed, "y.txt");  // no old name
        // The rename without an old path finds y.txt already listed and changes nothing, so calls
        // stays at 3.
        EXPECT_EQ(f.calls, 3);

        // Renaming onto a path that is already listed removes a.txt and inserts nothing; that is
        // one call.
        f.apply(FolderChangeKind::Renamed, "c.txt", "a.txt");  // the new path is listed already
        EXPECT_EQ(f.names(), (std::vector<std::string>{"z.txt", "c.txt", "y.txt"}));
        make_files(f.dir, {"h.txt"});
        hide(f.dir.file("h.txt"));
        // z.txt is removed, but the hidden new path is not inserted; that is one more call.
        f.apply(FolderChangeKind::Renamed, "h.txt", "z.txt");  // the new path is hidden
        EXPECT_EQ(f.names(), (std::vector<std::string>{"c.txt", "y.txt"}));
        EXPECT_EQ(f.calls, 5);

        const std::string p = f.dir.path() + "\\";
        const auto renames = lines_about(log, "Item Renamed");
        ASSERT_EQ(renames.size(), 5u);
        // Texts read through lines_about carry no level prefix, unlike those from take. A rename
        // with no old path prints nothing between "From" and "to".
        EXPECT_EQ(renames[0], "ShellFolder: Item Renamed: From " + p + "b.txt to " + p + "z.txt");
        EXPECT_EQ(renames[2], "ShellFolder: Item Renamed: From  to " + p + "y.txt");
    });
}

TEST(ShellFolderChanges, ReenumerateKeepsRecordsAndAppendsNewOnes) {
    on_ui_thread([] {
        ChangeFixture f;
        const ShellItemList before = f.folder->items();
        // Re-enumerating keeps the existing record for each path still present. An unchanged
        // folder therefore gives back the same records and notifies nobody.
        f.apply(FolderChangeKind::Reenumerate, "");
        EXPECT_EQ(f.calls, 0);  // nothing changed
        EXPECT_EQ(f.folder->items(), before);

        DeleteFileW(tlx::to_wide(f.dir.file("b.txt")).c_str());
        make_files(f.dir, {"0.txt"});
        f.apply(FolderChangeKind::Reenumerate, "");
        EXPECT_EQ(f.calls, 1);
        const ShellItemList after = f.folder->items();
        ASSERT_EQ(names_of(after), (std::vector<std::string>{"a.txt", "c.txt", "0.txt"}));
        // The surviving records are the very same objects, in their old order, with the new file
        // appended after them.
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[1], before[2]);
    });
}

TEST(ShellFolderChanges, ChangesForOtherFoldersAreDropped) {
    on_ui_thread([] {
        ChangeFixture f;
        tests::LogCapture log;
        make_files(f.dir, {"new.txt"});
        // An identity 1000 past the fixture's belongs to no folder here, so the change is dropped
        // before anything is logged.
        const FolderChange change{f.dir.file("new.txt"), std::nullopt, f.folder->identity() + 1000,
                                  FolderChangeKind::Created, f.folder->watcher_generation()};
        ShellFolder::apply_change(change);
        EXPECT_EQ(f.calls, 0);
        EXPECT_TRUE(log.texts().empty());
        // Folders of another thread are not this thread's.
        on_ui_thread([&] {
            // This change names the right identity and generation but is applied from another UI
            // thread; the count must still stay at 0.
            ShellFolder::apply_change({f.dir.file("new.txt"), std::nullopt, f.folder->identity(),
                                       FolderChangeKind::Created, f.folder->watcher_generation()});
        });
        EXPECT_EQ(f.calls, 0);
    });
}

TEST(ShellFolderRescan, UnavailableFolderBacksOffAndBindsWhenItAppears) {
    on_ui_thread([] {
        tests::TempDir parent;
        const std::string path = parent.file("later");
        tests::LogCapture log;
        auto folder = ShellFolder::create(path, unheard_watcher());
        EXPECT_FALSE(folder->available());
        // Only one warning is written for the unavailable folder, however many retries follow.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"Warning: ShellFolder: " + path +
                                                        " is not available; trying again until it is"}));

        std::vector<std::uint32_t> delays;
        // Each attempt reads the armed timer's interval and fires it. The folder is still missing,
        // so a new timer replaces the fired one.
        for (int attempt = 0; attempt < 7; ++attempt) {
            const auto timer = folder->retry_timer();
            ASSERT_NE(timer, 0u);
            delays.push_back(dispatcher::armed_interval(timer).value_or(0));
            tests::fire_timer(timer);
            EXPECT_FALSE(dispatcher::has_timer(timer));
        }
        // The delay doubles from 2000 ms on each attempt and is capped at 30000 ms, the step after
        // 16000.
        EXPECT_EQ(delays, (std::vector<std::uint32_t>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
        EXPECT_TRUE(log.texts().empty());  // the retries write nothing

        ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(path).c_str(), nullptr));
        tests::write_file(path + "\\a.txt", "x");
        int calls = 0;
        folder->subscribe([&] { ++calls; });
        // Once the directory exists, firing the timer binds it, starts the watcher, clears the
        // timer, resets the delay to 2000 and lists once.
        tests::fire_timer(folder->retry_timer());
        EXPECT_TRUE(folder->available());
        EXPECT_TRUE(folder->watched());
        EXPECT_EQ(folder->retry_timer(), 0u);
        EXPECT_EQ(folder->retry_delay(), 2000u);
        EXPECT_EQ(names_of(folder->items()), (std::vector<std::string>{"a.txt"}));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(log.take(), (std::vector<std::string>{"Info: ShellFolder: Bound " + path + " to " + path}));

        // Lost again: the list empties and the retries start over at 2 s.
        ASSERT_TRUE(MoveFileW(tlx::to_wide(path).c_str(), tlx::to_wide(path + " moved").c_str()));
        // A Rescan with an empty item path makes the folder check its binding again. The moved
        // directory is gone, so the folder unbinds and empties its list.
        ShellFolder::apply_change(
            {{}, std::nullopt, folder->identity(), FolderChangeKind::Rescan, folder->watcher_generation()});
        EXPECT_FALSE(folder->available());
        EXPECT_FALSE(folder->watched());
        EXPECT_TRUE(folder->items().empty());
        EXPECT_EQ(calls, 2);
        ASSERT_NE(folder->retry_timer(), 0u);
        EXPECT_EQ(dispatcher::armed_interval(folder->retry_timer()), 2000u);
        folder->close();
    });
}

// rescan lists every item again as a new record but keeps the watcher while the folder still
// binds, and arms no retry.
TEST(ShellFolderRescan, UnchangedFolderKeepsItsWatcher) {
    on_ui_thread([] {
        tests::TempDir dir;
        make_files(dir, {"a.txt"});
        auto folder = ShellFolder::create(dir.path(), unheard_watcher());
        const auto first_items = folder->items();
        ASSERT_TRUE(folder->watched());
        folder->rescan();
        EXPECT_TRUE(folder->watched());
        const auto second_items = folder->items();
        ASSERT_EQ(second_items.size(), 1u);
        EXPECT_NE(second_items[0], first_items[0]);  // every item is a new record
        EXPECT_EQ(folder->retry_timer(), 0u);
        folder->close();
    });
}

TEST(ShellFolderRescan, DroppedFolderStopsItsRetries) {
    on_ui_thread([] {
        tests::TempDir parent;
        dispatcher::TimerId timer = 0;
        {
            // Created without a watcher argument. Letting it go out of scope without close must
            // still remove its retry timer.
            auto folder = ShellFolder::create(parent.file("missing"));
            timer = folder->retry_timer();
            ASSERT_TRUE(dispatcher::has_timer(timer));
        }
        EXPECT_FALSE(dispatcher::has_timer(timer));
    });
}

}  // namespace
