// Icon keys, matching stored keys, pins and the seen-together file.

#include <gtest/gtest.h>

#include "shell/tray/tray.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "tray_test_support.h"

namespace {

using tray_tests::PropertyLog;

// Each test gets a fresh temporary folder and area. SetUp points this thread's seen-together file
// into that folder, so records never touch a shared file. TearDown clears the path, so later tests
// on the thread start without one.
class TrayKeys : public testing::Test {
protected:
    void SetUp() override { tray::set_seen_together_path_for_thread(seen_file()); }
    void TearDown() override { tray::set_seen_together_path_for_thread({}); }

    // The data subfolder is not created here; tests that write the file themselves first create
    // its parent with files::create_folders.
    std::string seen_file() const { return dir.file("data\\tray-icons-seen-together"); }

    // Builds an icon with a null owner window and pushes it into the fixture's area, so it sees
    // the other icons of the same test. An empty guid leaves the icon without one, which the tests
    // treat as the zero GUID.
    std::shared_ptr<NotifyIcon> icon(std::uint32_t uid, std::string path, std::string tip,
                                     std::string_view guid = {}) {
        auto made = std::make_shared<NotifyIcon>(area, nullptr, uid);
        made->set_program_path(std::move(path));
        made->set_tip(std::move(tip));
        if (!guid.empty()) made->set_guid(tray::parse_guid(guid));
        area->push_icon(made);
        return made;
    }

    tests::TempDir dir;
    std::shared_ptr<NotificationArea> area = NotificationArea::create({});
};

TEST_F(TrayKeys, KeyIsTheGuidTextOrPathUidAndTip) {
    // Without a GUID the key is path, uid and tip joined by colons, with the path's case kept.
    // With a GUID it is the GUID's lowercase text alone, whatever the uid, path or tip.
    EXPECT_EQ(icon(5, "C:\\Apps\\X.exe", "Sync")->key(), "C:\\Apps\\X.exe:5:Sync");
    EXPECT_EQ(icon(1, "C:\\Apps\\X.exe", "Net", "7820AE74-23E3-4229-82C1-E41CB67D5B9C")->key(),
              "7820ae74-23e3-4229-82c1-e41cb67d5b9c");
}

TEST_F(TrayKeys, MatchingIdentifiers) {
    const auto plain = icon(5, "C:\\Apps\\X.exe", "Sync");
    const auto guided = icon(6, "C:\\Apps\\X.exe", "Volume", "7820ae73-23e3-4229-82c1-e41cb67d5b9c");
    struct Case {
        const std::shared_ptr<NotifyIcon>* target;
        const char* identifier;
        bool expected;
    };
    // Path forms match the path in any case and the uid exactly: "5", "5:" and "5:anything" match
    // uid 5, while "50" and "5x" do not. An icon with a GUID answers only to that GUID, in any
    // case, and never to its path form.
    const Case cases[] = {
        {&plain, "c:\\apps\\x.exe:5", true},
        {&plain, "C:\\APPS\\X.EXE:5:anything", true},
        {&plain, "c:\\apps\\x.exe:5:", true},
        {&plain, "c:\\apps\\x.exe:50", false},
        {&plain, "c:\\apps\\x.exe:5x", false},
        {&plain, "00000000-0000-0000-0000-000000000000", true},  // icons without GUID have the zero GUID
        {&guided, "7820AE73-23E3-4229-82C1-E41CB67D5B9C", true},
        {&guided, "c:\\apps\\x.exe:6", false},
        {&guided, "c:\\apps\\x.exe:6:volume", false},
    };
    // Both matchers run over one table, so for these two icons they agree case by case.
    for (const auto& c : cases) {
        EXPECT_EQ((*c.target)->matches_identifier(c.identifier), c.expected) << c.identifier;
        EXPECT_EQ((*c.target)->matches_pin_key(c.identifier), c.expected) << c.identifier;
    }
}

// The uid 9 icon plays a program that came back under a new id; the stored key still carries uid
// 5.
TEST_F(TrayKeys, ProgramLevelMatchFollowsTheProgramToANewIconId) {
    auto restarted = icon(9, "C:\\Apps\\X.exe", "Sync");
    // While it is its program's only icon, a stored key with another uid still matches if the
    // path, in any case, and the tip agree.
    EXPECT_TRUE(restarted->matches_pin_key("c:\\apps\\x.exe:5:sync")) << "the program's only icon";
    EXPECT_FALSE(restarted->matches_pin_key("c:\\apps\\x.exe:5:other tip"));
    EXPECT_FALSE(restarted->matches_pin_key("d:\\apps\\x.exe:5:sync"));
    EXPECT_TRUE(restarted->matches_pin_key("c:\\apps\\x.exe:abc:sync")) << "a uID that is no number";
    EXPECT_FALSE(restarted->matches_pin_key("\\\\server\\share\\x.exe:5:sync")) << "three parts only";
    // Nothing is recorded while the program shows a single icon, so the file has not been created.
    EXPECT_FALSE(tests::file_exists(seen_file())) << "a lone icon records nothing";

    // The program shows ids 5 and 7 side by side: both are recorded...
    auto five = icon(5, "C:\\Apps\\X.exe", "Five");
    // The lowercase path still counts as the same program, so three of its icons are now shown
    // together.
    auto seven = icon(7, "c:\\apps\\x.exe", "Seven");
    EXPECT_FALSE(restarted->matches_pin_key("c:\\apps\\x.exe:5:sync")) << "id 5 is shown by another icon";
    // Each id is stored as lowercase path and uid, in the order the icons were added, on
    // CRLF-separated lines with no trailing break.
    EXPECT_EQ(tests::read_file(seen_file()), "c:\\apps\\x.exe:9\r\nc:\\apps\\x.exe:5\r\nc:\\apps\\x.exe:7");
    // A tip match is refused when another icon of the program carries that tip.
    EXPECT_FALSE(restarted->matches_pin_key("c:\\apps\\x.exe:abc:five")) << "another icon has that tip";
    // ...so once they are gone, the key of id 5 no longer finds the icon of id 9.
    area->remove_icon(five);
    area->remove_icon(seven);
    // Id 5 is on file as seen beside others, so its key stays bound to id 5 even now that id 9 is
    // alone again.
    EXPECT_FALSE(restarted->matches_pin_key("c:\\apps\\x.exe:5:sync"));
    // Id 6 was never recorded, so the program-level match by path and tip still applies to it.
    EXPECT_TRUE(restarted->matches_pin_key("c:\\apps\\x.exe:6:sync")) << "never seen beside others";
}

TEST_F(TrayKeys, SeenTogetherFileIsReadOncePerThreadAndTrimmedLowerCased) {
    ASSERT_TRUE(files::create_folders(files::parent_folder(seen_file())));
    ASSERT_TRUE(tests::write_file(seen_file(), "  C:\\A.exe:1 \r\n\r\nc:\\b.exe:2\n   \nc:\\C.EXE:3"));
    // Setting the path again makes the next lookup read the file just written.
    tray::set_seen_together_path_for_thread(seen_file());
    // Lookups lower the path as well, so "C:\\B.exe" finds the stored c:\b.exe:2.
    EXPECT_TRUE(tray::seen_together_contains("c:\\a.exe", 1));
    EXPECT_TRUE(tray::seen_together_contains("C:\\B.exe", 2));
    EXPECT_TRUE(tray::seen_together_contains("c:\\c.exe", 3));
    EXPECT_FALSE(tray::seen_together_contains("c:\\c.exe", 4));
    // The contents already read for this thread are kept; this rewrite stays unseen until the path
    // is set again.
    ASSERT_TRUE(tests::write_file(seen_file(), "c:\\d.exe:4"));
    EXPECT_FALSE(tray::seen_together_contains("c:\\d.exe", 4)) << "read once per thread";

    // Bytes that are not UTF-8 make the whole file count as empty, so even its valid first line is
    // not found after the re-read.
    ASSERT_TRUE(tests::write_file(seen_file(), "c:\\d.exe:4\r\n\xFF\xFE"));
    tray::set_seen_together_path_for_thread(seen_file());
    EXPECT_FALSE(tray::seen_together_contains("c:\\d.exe", 4)) << "not UTF-8: counts as empty";
}

TEST_F(TrayKeys, RecordingKeepsTheNewest500LinesAndWritesOnlyWhenSomethingIsNew) {
    std::string content;
    // 499 lines, ids 0 to 498, so three new ids push the list two past the cap of 500.
    for (int i = 0; i < 499; ++i) content += (i ? "\r\n" : "") + std::string("c:\\p.exe:") + std::to_string(i);
    ASSERT_TRUE(files::create_folders(files::parent_folder(seen_file())));
    ASSERT_TRUE(tests::write_file(seen_file(), content));
    tray::set_seen_together_path_for_thread(seen_file());

    // Ids 1000 to 1002 are new, 1000 after lowering its case. Id 0 is already on file and is
    // neither added again nor moved. That makes 502 lines, so the two oldest, 0 and 1, fall off
    // the front.
    tray::record_icons_seen_together({"C:\\P.exe:1000", "c:\\p.exe:0", "c:\\p.exe:1001", "c:\\p.exe:1002"});
    std::string expected;
    for (int i = 2; i < 499; ++i) expected += std::string("c:\\p.exe:") + std::to_string(i) + "\r\n";
    expected += "c:\\p.exe:1000\r\nc:\\p.exe:1001\r\nc:\\p.exe:1002";
    EXPECT_EQ(tests::read_file(seen_file()), expected);

    // Overwrites the file behind the thread's cache. Both ids below are already known from the
    // last record, so the call finds nothing new and does not write.
    ASSERT_TRUE(tests::write_file(seen_file(), "changed by someone else"));
    tray::record_icons_seen_together({"c:\\p.exe:1000", "C:\\P.EXE:1002"});
    EXPECT_EQ(tests::read_file(seen_file()), "changed by someone else") << "nothing new: the file is not written";
}

TEST_F(TrayKeys, PinInsertsTheKeyBeforeTheKeyAtThePosition) {
    const auto a = icon(1, "C:\\A.exe", "A");
    icon(2, "C:\\B.exe", "B");
    icon(3, "C:\\C.exe", "C");
    const std::vector<std::string> start{"C:\\A.exe:1:A", "C:\\B.exe:2:B", "C:\\C.exe:3:C"};
    struct Case {
        std::int32_t position;
        std::vector<std::string> expected;
        std::int32_t order;
    };
    // Starting from A, B, C with A at index 0: position 2 names C, so A lands between B and C at
    // index 1; position 3 is past the end, so A goes last at 2; positions 0 and 1 leave the list
    // as it was.
    const Case cases[] = {
        {2, {"C:\\B.exe:2:B", "C:\\A.exe:1:A", "C:\\C.exe:3:C"}, 1},
        {3, {"C:\\B.exe:2:B", "C:\\C.exe:3:C", "C:\\A.exe:1:A"}, 2},
        {0, start, 0},  // where it is already
        {1, start, 0},  // before the key at 1 is where it is
    };
    for (const auto& c : cases) {
        // Every case starts from the same list. refresh_pin_states must follow set_pinned_keys so
        // that A sees its key and counts as pinned before pin runs.
        area->set_pinned_keys(start);
        area->refresh_pin_states();
        ASSERT_TRUE(a->is_pinned());
        a->pin(c.position);
        EXPECT_EQ(area->pinned_keys(), c.expected) << c.position;
        EXPECT_EQ(a->pin_order(), c.order) << c.position;
    }
}

TEST_F(TrayKeys, PinningAnUnpinnedIconAndUnpinning) {
    const auto a = icon(1, "C:\\A.exe", "A");
    const auto b = icon(2, "C:\\B.exe", "B");
    // B's stored key is in the short path:uid form, which is still enough to pin it.
    area->set_pinned_keys({"c:\\b.exe:2"});
    area->refresh_pin_states();
    EXPECT_TRUE(b->is_pinned());
    EXPECT_FALSE(a->is_pinned());
    {
        PropertyLog props(a);
        // A negative position puts the new key first. The key stored is A's full key, not a short
        // form.
        a->pin(-4);
        EXPECT_EQ(area->pinned_keys(), (std::vector<std::string>{"C:\\A.exe:1:A", "c:\\b.exe:2"}));
        EXPECT_TRUE(a->is_pinned());
        EXPECT_EQ(a->pin_order(), 0);
        EXPECT_EQ(b->pin_order(), 1) << "every icon's order follows the new list";
        EXPECT_EQ(props.names, (std::vector<std::string>{"IsPinned", "PinOrder", "IsPinned"}));
    }
    {
        PropertyLog props(b);
        // Unpinning removes the stored key that matched B, here the short form it was pinned by,
        // and resets its order to 0.
        b->unpin();
        EXPECT_EQ(area->pinned_keys(), std::vector<std::string>{"C:\\A.exe:1:A"});
        EXPECT_FALSE(b->is_pinned());
        EXPECT_EQ(b->pin_order(), 0);
        EXPECT_EQ(props.names, (std::vector<std::string>{"PinOrder", "IsPinned"}));
    }
    // The keys are set without refresh_pin_states, so B's pinned state stays false even though a
    // key now matches it.
    area->set_pinned_keys({"c:\\b.exe:2", "C:\\A.exe:1:A"});
    b->unpin();  // not pinned: left alone even though a key matches
    EXPECT_EQ(area->pinned_keys().size(), 2u);
}

TEST_F(TrayKeys, NewIconsTakeTheirPinStateFromTheAreasKeys) {
    tray_tests::OwnerWindow owner;
    // "x" matches nothing. The zero GUID in the second slot matches an icon added without a GUID,
    // so that icon starts pinned with order 1, the index of its key.
    auto pinned = NotificationArea::create({"x", "00000000-0000-0000-0000-000000000000"});
    tray_tests::Message m;
    m.owner = tray_tests::handle32(owner.hwnd());
    m.uid = 4;
    ASSERT_TRUE(tray_tests::apply_message(*pinned, m));
    const auto added = pinned->snapshot_icons().at(0);
    EXPECT_TRUE(added->is_pinned());
    EXPECT_EQ(added->pin_order(), 1);
}

}  // namespace
