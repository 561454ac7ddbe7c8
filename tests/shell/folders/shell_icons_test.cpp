/*
 * Tests icon fetching for shell items at several levels: the pure size helpers, the icon thread's
 * loop over an IconRequestChannel, real shell images, and how ShellItem and ToolbarItem ask for,
 * store and forget icons. Items send ShellIconRequest values through a process-wide sink.
 * RequestSink takes that sink over so the test holds the requests and answers by calling each
 * reply, which posts the result back to the UI thread. Per size, an item keeps a stored icon, a
 * requested flag and a failed flag, and icon_waiting_count counts the items still waiting for
 * answers.
 */
#include "shell/folders/shell_icons.h"

#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "folder_fixture.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"
#include "../ui_thread.h"

namespace {

using shell_folder::ShellIconRequest;

// Builds a square picture with four bytes per pixel and every byte set to value. The pixel buffer
// is shared, so tests can compare pointers to tell sharing from copying.
icons::IconBitmap solid_icon(std::uint32_t side, std::uint8_t value) {
    icons::IconBitmap icon;
    icon.width = icon.height = side;
    icon.length = side * side * 4;
    icon.pixels = std::make_shared<const std::vector<std::uint8_t>>(icon.length, value);
    return icon;
}

TEST(ShellIconThread, PixelSizes) {
    struct Case {
        double dpi;
        std::int32_t size;
        std::int32_t expected;
    };
    // icon_pixel_size scales size by dpi / 96 and rounds halves to even. NaN gives 0, and results
    // out of range clamp to the int32 limits.
    const Case cases[] = {
        {96, 16, 16},   {96, 32, 32},  {120, 16, 20}, {120, 32, 40}, {144, 16, 24}, {144, 32, 48},
        {99, 16, 16},   // 16.5: halves go to the even neighbour
        {105, 16, 18},  // 17.5
        {102, 16, 17},  // 17.0
        {std::nan(""), 16, 0},
        {1e12, 32, std::numeric_limits<std::int32_t>::max()},
        {-1e12, 32, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_folder::icon_pixel_size(c.dpi, c.size), c.expected) << c.dpi;

    // Per these cases, sizes up to 16 ask for the icon only and 32 asks for a picture resized to
    // fit.
    EXPECT_EQ(shell_folder::image_flags(16), std::uint32_t(SIIGBF_ICONONLY));
    EXPECT_EQ(shell_folder::image_flags(8), std::uint32_t(SIIGBF_ICONONLY));
    EXPECT_EQ(shell_folder::image_flags(32), std::uint32_t(SIIGBF_RESIZETOFIT));
}

// Runs an icon thread on its own channel with the given options; requests
// are served in order and the thread ends once the sending end is gone.
TEST(ShellIconThread, ServesRequestsInOrderAtTheScreensDpi) {
    struct Asked {
        std::string path;
        int pixels;
        std::uint32_t flags;
    };
    for (const int dpi : {96, 144}) {
        auto channel = std::make_shared<shell_folder::IconRequestChannel>();
        std::vector<Asked> asked;
        shell_folder::IconThreadOptions options;
        // DPI and fetch are injected, so the thread needs neither screen nor shell. fetch records
        // each call and returns nothing for "missing".
        options.dpi = [dpi] { return dpi; };
        options.fetch = [&asked](const std::string& path, int pixels, std::uint32_t flags)
            -> std::optional<icons::IconBitmap> {
            asked.push_back({path, pixels, flags});
            if (path == "missing") return std::nullopt;
            return solid_icon(static_cast<std::uint32_t>(pixels), 1);
        };
        std::vector<std::pair<std::string, std::optional<std::uint32_t>>> answers;
        std::mutex lock;
        const auto request = [&](std::string path, std::int32_t size) {
            ShellIconRequest r;
            r.path = path;
            r.size = size;
            // The reply runs on the icon thread while answers lives in the test, so appending is
            // guarded by the mutex. It records the width, or nothing when no icon came.
            r.reply = [&lock, &answers, path](std::optional<icons::IconBitmap> icon) {
                std::lock_guard guard(lock);
                answers.emplace_back(path, icon ? std::optional(icon->width) : std::nullopt);
            };
            EXPECT_TRUE(channel->send(std::move(r)));
        };
        request("one", 16);
        request("two", 32);
        request("missing", 16);
        // All requests are queued and the sending end is closed before the thread starts, so the
        // thread drains the queue and returns, letting join finish.
        channel->close_sending_end();
        std::thread thread(shell_folder::shell_icon_thread_main, channel, options);
        thread.join();  // ends on its own: nothing can be sent any more

        // 16 × dpi / 96 is dpi / 6 and 32 × dpi / 96 is dpi / 3, giving 24 and 48 at 144 DPI.
        const int small = dpi / 6, large = dpi / 3;  // 16 and 32 at 96 DPI
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[0].pixels, small);
        EXPECT_EQ(asked[0].flags, std::uint32_t(SIIGBF_ICONONLY));
        EXPECT_EQ(asked[1].pixels, large);
        EXPECT_EQ(asked[1].flags, std::uint32_t(SIIGBF_RESIZETOFIT));
        EXPECT_EQ(answers, (std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
                               {"one", small}, {"two", large}, {"missing", std::nullopt}}));
        // The receiving end is gone with the thread.
        EXPECT_FALSE(channel->send(ShellIconRequest{}));
    }
}

// A spawn function that fails makes spawn_shell_icon_thread raise a fatal error naming the thread
// and quoting the failure text.
TEST(ShellIconThread, AThreadThatCannotStartIsFatal) {
    EXPECT_FATAL_ERROR(shell_folder::spawn_shell_icon_thread(
                           [](std::string_view name, std::function<void()>) -> tlx::Result<void> {
                               return tlx::fail(fmt::format("unable to start {}: no threads", name));
                           }),
                       "icon thread: unable to start Tallowin shell icons: no threads");
}

// The distinct pixel values of a picture.
std::size_t colours_in(const icons::IconBitmap& picture) {
    std::vector<std::uint32_t> seen;
    // Reads each whole four-byte pixel as one value; the i + 3 bound skips a trailing partial
    // pixel.
    for (std::size_t i = 0; i + 3 < picture.length; i += 4) {
        std::uint32_t value;
        std::memcpy(&value, picture.data() + i, 4);
        if (std::find(seen.begin(), seen.end(), value) == seen.end()) seen.push_back(value);
    }
    return seen.size();
}

// What comes back for a file, a folder and a program at the sizes the
// toolbars ask for at 96, 120 and 144 DPI is a picture of that size (not
// the shell image factory's 1 x 1 black square under Wine).
TEST(ShellIconThread, ShellImagesOfRealFilesAreOfTheAskedSize) {
    // Runs on a thread of its own with a single-threaded apartment, since the shell image calls
    // use COM.
    tests::run_on_new_thread([] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        tests::TempDir dir;
        ASSERT_TRUE(tests::write_file(dir.file("a.txt"), "x"));
        ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("sub")).c_str(), nullptr));
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::string program = tlx::to_utf8(system) + "\\notepad.exe";
        for (const std::string& path : {dir.file("a.txt"), dir.file("sub"), program}) {
            for (const int pixels : {16, 20, 24, 32, 40, 48}) {
                const auto picture =
                    shell_folder::fetch_shell_image(path, pixels, shell_folder::image_flags(pixels <= 24 ? 16 : 32));
                ASSERT_TRUE(picture) << path << " at " << pixels;
                EXPECT_EQ(picture->width, static_cast<std::uint32_t>(pixels)) << path;
                EXPECT_EQ(picture->height, static_cast<std::uint32_t>(pixels)) << path;
                // At least three distinct pixel values rule out a blank or single-colour square.
                EXPECT_GE(colours_in(*picture), 3u) << path << " at " << pixels << ": one colour all over";
            }
        }
        // A path that does not exist gives no picture at all.
        EXPECT_FALSE(shell_folder::fetch_shell_image(dir.file("deleted.txt"), 16, SIIGBF_ICONONLY));
        EXPECT_GT(shell_folder::screen_dpi(), 0);
        CoUninitialize();
    });
}

TEST(ShellIconThread, APictureIsOfTheAskedSizeWhenItsLongerSideIs) {
    const struct {
        std::uint32_t width, height;
        int asked;
        bool expected;
    } cases[] = {{16, 16, 16, true}, {1, 1, 16, false}, {32, 24, 32, true}, {24, 32, 32, true},
                 {16, 16, 32, false}, {48, 48, 32, false}, {0, 0, 0, false}};
    for (const auto& c : cases) {
        icons::IconBitmap picture;
        picture.width = c.width;
        picture.height = c.height;
        EXPECT_EQ(shell_folder::is_asked_size(picture, c.asked), c.expected) << c.width << "x" << c.height;
    }
}

// The requests that items send, taken by the test in place of the icon
// thread; answers are given by calling the replies.
class RequestSink {
public:
    RequestSink() {
        // Keeps each request and accepts it; with refuse set, it returns false so the item sees
        // the send refused.
        shell_folder::set_icon_request_sink([this](ShellIconRequest& request) {
            if (refuse) return false;
            requests.push_back(std::move(request));
            return true;
        });
    }
    // Clears the sink again so it does not outlive the fixture that owns the captured requests.
    ~RequestSink() { shell_folder::set_icon_request_sink({}); }

    // Answers the request and runs the posted answer on this thread.
    void answer(std::size_t index, std::optional<icons::IconBitmap> icon) {
        // The reply posts its result to this thread. A marker posted afterwards and pumped until
        // it runs means the earlier answer has been applied, which relies on posted tasks running
        // in order.
        bool arrived = false;
        requests.at(index).reply(std::move(icon));
        dispatcher::post_from_any_thread([&arrived] { arrived = true; });
        ASSERT_TRUE(tests::pump_until([&] { return arrived; }));
    }

    std::vector<ShellIconRequest> requests;
    bool refuse = false;
};

// Records every property name the fixture's item announces, in order.
struct ItemFixture : tests::OneFileFolder {
    std::vector<std::string> changes;

    ItemFixture() {
        item->subscribe([this](const std::string& name) { changes.push_back(name); });
    }
};

TEST(ShellItemIcons, OneRequestPerSizeUntilAnswered) {
    tests::on_ui_thread([] {
        RequestSink sink;
        ItemFixture f;
        // The first call for a size sends one request and returns nothing; calling again while it
        // is outstanding sends nothing more.
        EXPECT_FALSE(f.item->icon(shell_icon_small));
        EXPECT_FALSE(f.item->icon(shell_icon_small));
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].path, f.dir.file("a.txt"));
        EXPECT_EQ(sink.requests[0].size, 16);
        EXPECT_FALSE(f.item->icon(shell_icon_large));
        ASSERT_EQ(sink.requests.size(), 2u);
        EXPECT_EQ(sink.requests[1].size, 32);
        EXPECT_TRUE(f.item->requested(shell_icon_small));

        const auto icon = solid_icon(16, 7);
        sink.answer(0, icon);
        EXPECT_EQ(f.changes, (std::vector<std::string>{"SmallIcon"}));
        // An answered size is no longer requested, and the stored icon is returned without a new
        // request.
        EXPECT_FALSE(f.item->requested(shell_icon_small));
        const auto stored = f.item->icon(shell_icon_small);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->pixels, icon.pixels);  // shared, not copied
        EXPECT_EQ(sink.requests.size(), 2u);
    });
}

TEST(ShellItemIcons, FailuresAreRememberedUntilRefresh) {
    tests::on_ui_thread([] {
        RequestSink sink;
        ItemFixture f;
        f.item->icon(shell_icon_small);
        // A failed answer sets the failed flag without announcing anything. Later calls return
        // nothing and do not ask again.
        sink.answer(0, std::nullopt);
        EXPECT_TRUE(f.changes.empty());  // nothing to announce
        EXPECT_TRUE(f.item->failed(shell_icon_small));
        EXPECT_FALSE(f.item->icon(shell_icon_small));
        EXPECT_EQ(sink.requests.size(), 1u);

        // refresh clears the failed flag, so the next call sends a fresh request.
        f.item->refresh();
        EXPECT_FALSE(f.item->failed(shell_icon_small));
        EXPECT_FALSE(f.item->icon(shell_icon_small));
        EXPECT_EQ(sink.requests.size(), 2u);
    });
}

TEST(ShellItemIcons, RefreshDoesNotRepeatAnOutstandingRequest) {
    tests::on_ui_thread([] {
        RequestSink sink;
        ItemFixture f;
        f.item->icon(shell_icon_large);
        // refresh keeps the requested flag of an outstanding request, so no second request goes
        // out and the pending answer still fills the slot.
        f.item->refresh();
        EXPECT_FALSE(f.item->icon(shell_icon_large));
        EXPECT_EQ(sink.requests.size(), 1u);
        sink.answer(0, solid_icon(32, 1));  // the old request fills the slot
        EXPECT_TRUE(f.item->icon(shell_icon_large));
    });
}

TEST(ShellItemIcons, AnswersForGoneItemsAreDropped) {
    tests::on_ui_thread([] {
        RequestSink sink;
        std::weak_ptr<ShellItem> gone;
        {
            ItemFixture f;
            f.item->icon(shell_icon_small);
            gone = f.item;
        }
        EXPECT_TRUE(gone.expired());
        // The answer is routed by the item's identity, which no live item holds any more.
        sink.answer(0, solid_icon(16, 1));  // nothing to find: no crash, no effect

        // An answer naming an item of another thread is not taken either.
        ItemFixture f;
        f.item->icon(shell_icon_small);
        // An answer applied from another thread does not reach this thread's item, which stays
        // requested with nothing announced.
        tests::run_on_new_thread([&] { ShellItem::apply_icon({"SmallIcon", f.item->identity(), 0, solid_icon(16, 1)}); });
        EXPECT_TRUE(f.item->requested(shell_icon_small));
        EXPECT_TRUE(f.changes.empty());
    });
}

TEST(ShellItemIcons, RefusedRequestIsNotRepeated) {
    tests::on_ui_thread([] {
        RequestSink sink;
        sink.refuse = true;
        ItemFixture f;
        // A refused send still marks the size as requested, so later calls do not try again, and
        // nothing is counted as waiting.
        EXPECT_FALSE(f.item->icon(shell_icon_small));
        sink.refuse = false;
        EXPECT_FALSE(f.item->icon(shell_icon_small));
        EXPECT_TRUE(sink.requests.empty());
        EXPECT_TRUE(f.item->requested(shell_icon_small));
        EXPECT_EQ(shell_folder::icon_waiting_count(), 0u);  // no answer can come
    });
}

// Every rescan makes new item records, which ask for their icons again. An
// item leaves the waiting items once both its sizes are answered or once it
// is gone, so a folder rescanned over and over keeps at most the items it
// shows waiting, whether the answers come in time, late or never.
TEST(ShellItemIcons, WaitingItemsStayBoundedOverManyRescans) {
    tests::on_ui_thread([] {
        RequestSink sink;
        tests::TempDir dir;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) ASSERT_TRUE(tests::write_file(dir.file(name), "x"));
        auto folder = ShellFolder::create(dir.path(), tests::unheard_watcher());
        std::vector<std::size_t> late;  // requests of replaced items, answered at the end
        std::size_t most = 0;
        for (int round = 0; round < 200; ++round) {
            folder->rescan();
            const std::size_t first = sink.requests.size();
            for (const auto& item : folder->items()) {
                item->icon(shell_icon_small);
                item->icon(shell_icon_large);
            }
            // Each rescan makes new records for a, b and c, and asking for both sizes gives six
            // requests.
            ASSERT_EQ(sink.requests.size(), first + 6);
            // Across all 200 rounds, at most three items wait at once, because replaced records
            // leave the waiting items.
            most = std::max(most, shell_folder::icon_waiting_count());
            for (std::size_t i = first; i < sink.requests.size(); ++i) {
                // Rounds cycle by round % 3: 0 answers with icons, 1 answers with failures, and 2
                // keeps its requests for the end.
                if (round % 3 == 0)
                    sink.answer(i, solid_icon(16, 1));
                else if (round % 3 == 1)
                    sink.answer(i, std::nullopt);
                else
                    late.push_back(i);  // replaced by the next rescan before it is answered
            }
            // Answered rounds leave nothing waiting; the items of unanswered rounds leave once the
            // next rescan replaces them.
            if (round % 3 != 2) EXPECT_EQ(shell_folder::icon_waiting_count(), 0u) << round;
        }
        EXPECT_EQ(most, 3u);
        for (std::size_t i : late) sink.answer(i, solid_icon(16, 2));  // their items are gone
        EXPECT_EQ(shell_folder::icon_waiting_count(), 0u);
        folder->close();
    });
}

TEST(ShellItemIcons, ToolbarImageIsRebuiltOnlyWhenTheIconChanges) {
    tests::on_ui_thread([] {
        RequestSink sink;
        ItemFixture f;
        // The toolbar item works at 144 DPI, so its small icon is 24 pixels.
        ToolbarItem button(f.item, [] { return 144; });
        EXPECT_EQ(button.icon_value(shell_icon_small), nullptr);
        EXPECT_EQ(button.icon_value(shell_icon_small), nullptr);
        ASSERT_EQ(sink.requests.size(), 1u);
        sink.answer(0, solid_icon(24, 3));
        const auto first = button.icon_value(shell_icon_small);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->width, 24u);
        EXPECT_EQ(first->height, 24u);
        // The built image carries the DPI it was built for and shares the item's pixel buffer.
        EXPECT_EQ(first->dpi, 144.0);
        EXPECT_EQ(first->pixels, f.item->icon(shell_icon_small)->pixels);
        EXPECT_EQ(button.icon_value(shell_icon_small), first);  // cached
        EXPECT_EQ(button.icon_value(shell_icon_large), nullptr);

        f.item->refresh();
        EXPECT_EQ(button.icon_value(shell_icon_small), nullptr);
        // refresh sends a new small request as index 2; the large one went out as index 1 from the
        // icon_value call above and is still outstanding.
        ASSERT_EQ(sink.requests.size(), 3u);  // small again, and large before
        sink.answer(2, solid_icon(24, 4));
        const auto second = button.icon_value(shell_icon_small);
        ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        // The rebuilt image comes from the new answer, whose bytes are all 4.
        EXPECT_EQ((*second->pixels)[0], 4);
    });
}

// Through the process's own icon thread, at the screen's DPI (96 here).
TEST(ShellItemIcons, FetchedByTheShellIconsThread) {
    // No RequestSink here, so requests go to the process's icon thread.
    tests::on_ui_thread([] {
        ItemFixture f;
        ASSERT_TRUE(tests::write_file(f.dir.file("b.txt"), "x"));
        // b.txt is inserted and then deleted before its icon is asked for, so its request comes
        // back without an icon.
        f.folder->insert_item(f.dir.file("b.txt"), std::nullopt);
        const auto gone = f.folder->items().at(1);
        ASSERT_TRUE(DeleteFileW(tlx::to_wide(f.dir.file("b.txt")).c_str()));

        EXPECT_FALSE(f.item->icon(shell_icon_small));
        EXPECT_FALSE(gone->icon(shell_icon_small));
        // Pumps this thread until both answers have been applied.
        ASSERT_TRUE(tests::pump_until([&] {
            return !f.item->requested(shell_icon_small) && !gone->requested(shell_icon_small);
        }));
        const auto icon = f.item->icon(shell_icon_small);
        ASSERT_TRUE(icon);
        EXPECT_GT(icon->width, 0u);
        EXPECT_EQ(f.changes, (std::vector<std::string>{"SmallIcon"}));
        EXPECT_TRUE(gone->failed(shell_icon_small));  // deleted since: no icon, and not asked again
        EXPECT_FALSE(gone->icon(shell_icon_small));
        EXPECT_FALSE(gone->requested(shell_icon_small));
    });
}

}  // namespace
