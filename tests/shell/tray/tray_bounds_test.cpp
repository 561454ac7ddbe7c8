// The tray's bounds under a flood from other programs: a process's adds
// beyond its bound, and any add beyond the bound of all icons, are answered
// with failure (not passed on to Explorer) and logged once per process
// until it adds again; icons that went are released.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helpers/tray_client.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tray/tray.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "tray_test_support.h"

namespace {


// A program in another process that adds icons through the tray window.
struct FloodingProgram {
    std::optional<tests::HelperProcess> process;
    HWND window = nullptr;

    bool start(const tests::TempDir& dir, const std::string& name) {
        auto started = tests::HelperProcess::start("tray_client", {"--log", dir.file(name + ".txt")});
        if (!started) {
            ADD_FAILURE() << started.error().message;
            return false;
        }
        process.emplace(std::move(started).value());
        window = process->window("hwnd");
        return window != nullptr;
    }
    LRESULT send(std::uint32_t code, std::uint32_t uid, std::u16string tip = u"Flood") const {
        return tray_tests::client_request(window, tray_client::send_copy_data, 1,
                                          tray_tests::client_icon(window, code, uid, std::move(tip)).bytes());
    }
};

std::size_t lines_starting(const std::vector<std::string>& texts, const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(start); }));
}

class TrayBounds : public testing::Test {
protected:
    void SetUp() override { app::set_running_as_shell(false); }
    // Two programs started, then `body(first, second, area)` on a new thread
    // whose tray is started.
    template <class Body>
    void with_two_programs(Body&& body) {
        FloodingProgram first, second;
        ASSERT_TRUE(first.start(dir, "first"));
        ASSERT_TRUE(second.start(dir, "second"));
        tests::run_on_new_thread([&] {
            const auto area = NotificationArea::create({});
            area->start_tray_service();
            body(first, second, area);
            area->stop_tray_service();
        });
    }
    tests::TempDir dir;
};

TEST_F(TrayBounds, AProgramsFloodOfAddsIsRefusedBeyondItsBoundAndLoggedOnce) {
    FloodingProgram program;
    ASSERT_TRUE(program.start(dir, "flood"));
    tests::run_on_new_thread([&] {
        const std::size_t live_before = NotifyIcon::live_count();
        auto area = NotificationArea::create({});
        area->start_tray_service();
        tests::LogCapture log;
        const std::uint32_t bound = static_cast<std::uint32_t>(area->icon_bounds().per_process);
        ASSERT_GE(bound, 32u) << "generous for real programs";

        std::vector<LRESULT> answers;
        for (std::uint32_t uid = 1; uid <= bound + 200; ++uid) answers.push_back(program.send(tray::nim_add, uid));
        EXPECT_EQ(std::count(answers.begin(), answers.begin() + bound, 1), bound);
        EXPECT_EQ(std::count(answers.begin() + bound, answers.end(), 0), 200) << "the failure answer";
        EXPECT_EQ(area->snapshot_icons().size(), bound);
        auto texts = log.texts();
        ASSERT_EQ(lines_starting(texts, "NotificationArea: Refused icons of "), 1u) << "one line, not one per message";
        const auto line = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.starts_with("NotificationArea: Refused icons of ");
        });
        EXPECT_NE(tray::to_lower(*line).find("tray_client.exe"), std::string::npos) << *line;
        EXPECT_NE(line->find("at most " + std::to_string(bound) + " per process"), std::string::npos) << *line;
        EXPECT_EQ(lines_starting(texts, "TrayService: Ignored notify icon message"), 0u)
            << "a refused add is not passed on to Explorer";

        // Its icons are still its own to change and delete; a delete makes
        // room for one add, and the next refusal is logged again.
        EXPECT_EQ(program.send(tray::nim_modify, 1, u"Changed"), 1);
        EXPECT_EQ(area->snapshot_icons().front()->tip(), "Changed");
        EXPECT_EQ(program.send(tray::nim_delete, 1), 1);
        EXPECT_EQ(program.send(tray::nim_add, 1000), 1);
        EXPECT_EQ(program.send(tray::nim_add, 1001), 0);
        EXPECT_EQ(program.send(tray::nim_add, 1002), 0);
        EXPECT_EQ(lines_starting(log.texts(), "NotificationArea: Refused icons of "), 2u);

        // Every icon deleted: every record is released.
        for (std::uint32_t uid = 2; uid <= bound; ++uid) EXPECT_EQ(program.send(tray::nim_delete, uid), 1);
        EXPECT_EQ(program.send(tray::nim_delete, 1000), 1);
        EXPECT_TRUE(area->snapshot_icons().empty());
        EXPECT_EQ(area->process_icon_count(static_cast<std::uint32_t>(program.process->pid())), 0u);
        EXPECT_EQ(NotifyIcon::live_count(), live_before);
        area->stop_tray_service();
    });
}

// A flood's adds ask Windows about the owner once: its process is looked
// up once per add, and its image path is read once while the process holds
// icons (the area keeps the process open, so that its id names no other
// process meanwhile); once its icons are gone the next add reads it again.
TEST_F(TrayBounds, AFloodReadsItsProgramsPathOncePerProcess) {
    with_two_programs([&](const FloodingProgram& first, const FloodingProgram& second,
                          const std::shared_ptr<NotificationArea>& area) {
        constexpr std::uint32_t adds = 20;
        const tray::Counters before = tray::counters();
        for (std::uint32_t uid = 1; uid <= adds; ++uid) {
            EXPECT_EQ(first.send(tray::nim_add, uid), 1);
            EXPECT_EQ(first.send(tray::nim_modify, uid, u"Changed"), 1);
        }
        EXPECT_EQ(tray::counters().path_reads - before.path_reads, 1u);
        EXPECT_EQ(tray::counters().owner_lookups - before.owner_lookups, adds) << "one per add";
        for (std::uint32_t uid = 1; uid <= 3; ++uid) EXPECT_EQ(second.send(tray::nim_add, uid), 1);
        EXPECT_EQ(tray::counters().path_reads - before.path_reads, 2u) << "the second process's own";
        const auto icons = area->snapshot_icons();
        ASSERT_EQ(icons.size(), adds + 3);
        for (const auto& icon : icons) {
            EXPECT_NE(tray::to_lower(icon->program_path()).find("tray_client.exe"), std::string::npos)
                << icon->program_path();
        }
        EXPECT_EQ(area->process_icon_count(static_cast<std::uint32_t>(first.process->pid())), adds);
        EXPECT_EQ(area->process_icon_count(static_cast<std::uint32_t>(second.process->pid())), 3u);

        for (std::uint32_t uid = 1; uid <= adds; ++uid) EXPECT_EQ(first.send(tray::nim_delete, uid), 1);
        EXPECT_EQ(area->process_icon_count(static_cast<std::uint32_t>(first.process->pid())), 0u);
        EXPECT_EQ(first.send(tray::nim_add, 1), 1);
        EXPECT_EQ(tray::counters().path_reads - before.path_reads, 3u) << "read again once its icons had gone";
    });
}

TEST_F(TrayBounds, AddsBeyondTheBoundOfAllIconsAreRefusedForEveryProgram) {
    with_two_programs([&](const FloodingProgram& first, const FloodingProgram& second,
                          const std::shared_ptr<NotificationArea>& area) {
        // A low bound of all icons, so that two programs reach it.
        area->set_icon_bounds({25, 30});
        tests::LogCapture log;
        for (std::uint32_t uid = 1; uid <= 20; ++uid) EXPECT_EQ(first.send(tray::nim_add, uid), 1);
        std::vector<LRESULT> answers;
        for (std::uint32_t uid = 1; uid <= 50; ++uid) answers.push_back(second.send(tray::nim_add, uid));
        EXPECT_EQ(std::count(answers.begin(), answers.begin() + 10, 1), 10);
        EXPECT_EQ(std::count(answers.begin() + 10, answers.end(), 0), 40);
        EXPECT_EQ(first.send(tray::nim_add, 21), 0) << "the first program's bound is not reached, all icons' is";
        EXPECT_EQ(area->snapshot_icons().size(), 30u);
        const auto texts = log.texts();
        EXPECT_EQ(lines_starting(texts, "NotificationArea: Refused icons of "), 2u) << "one line per program";
        EXPECT_EQ(lines_starting(texts, "TrayService: Ignored notify icon message"), 0u);
        for (const auto& t : texts) {
            if (t.starts_with("NotificationArea: Refused icons of ")) {
                EXPECT_NE(t.find("the tray holds 30, at most 30"), std::string::npos) << t;
            }
        }
    });
}

}  // namespace
