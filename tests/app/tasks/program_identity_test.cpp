#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tasks/program_identity.h"
#include "app/tasks/task_items.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/settings_scope.h"
#include "shell/ui_thread.h"
#include "support/helper_process.h"
#include "task_test_support.h"

namespace {

// ---- a version resource written in memory, as GetFileVersionInfoW gives it ----

class VersionBlob {
public:
    struct Node {
        std::u16string key;
        std::vector<std::uint8_t> value;
        std::uint16_t value_length = 0;  // in WCHARs for text, in bytes for binary
        std::uint16_t type = 1;          // 1 text, 0 binary
        std::vector<Node> children;
    };

    static Node text(const std::u16string& key, const std::u16string& value) {
        Node node{key, {}, static_cast<std::uint16_t>(value.size() + 1), 1, {}};
        for (char16_t c : value + u'\0') {
            node.value.push_back(static_cast<std::uint8_t>(c & 0xFF));
            node.value.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return node;
    }
    // A version resource whose string tables are given by block name
    // ("040904b0") with their FileDescription, and whose translation table
    // lists the pairs given.
    static std::vector<std::uint8_t> make(const std::vector<std::pair<std::u16string, std::u16string>>& tables,
                                          const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations) {
        Node strings{u"StringFileInfo", {}, 0, 1, {}};
        for (const auto& [block, description] : tables)
            strings.children.push_back(Node{block, {}, 0, 1, {text(u"FileDescription", description)}});
        Node var{u"Translation", {}, 0, 0, {}};
        for (const auto& [language, code_page] : translations)
            for (std::uint16_t part : {language, code_page}) {
                var.value.push_back(static_cast<std::uint8_t>(part & 0xFF));
                var.value.push_back(static_cast<std::uint8_t>(part >> 8));
            }
        var.value_length = static_cast<std::uint16_t>(var.value.size());
        Node root{u"VS_VERSION_INFO", std::vector<std::uint8_t>(52, 0), 52, 0, {strings}};
        const std::uint32_t signature = 0xFEEF04BD, struct_version = 0x00010000;
        std::memcpy(root.value.data(), &signature, 4);
        std::memcpy(root.value.data() + 4, &struct_version, 4);
        if (!translations.empty()) root.children.push_back(Node{u"VarFileInfo", {}, 0, 1, {var}});
        std::vector<std::uint8_t> out;
        write(root, out);
        return out;
    }

private:
    static void align(std::vector<std::uint8_t>& out) {
        while (out.size() % 4) out.push_back(0);
    }
    static void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
        out[at] = static_cast<std::uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    static void write(const Node& node, std::vector<std::uint8_t>& out) {
        align(out);
        const std::size_t start = out.size();
        out.resize(out.size() + 6);
        for (char16_t c : node.key + u'\0') {
            out.push_back(static_cast<std::uint8_t>(c & 0xFF));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        align(out);
        out.insert(out.end(), node.value.begin(), node.value.end());
        for (const Node& child : node.children) write(child, out);
        put16(out, start, static_cast<std::uint16_t>(out.size() - start));
        put16(out, start + 2, node.value_length);
        put16(out, start + 4, node.type);
    }
};

TEST(ProgramKey, TrimmedAndLowerCased) {
    struct Case {
        const char* source;
        std::optional<std::string> key;
    };
    for (const Case& c : {
             Case{"C:\\Windows\\System32\\notepad.exe", "c:\\windows\\system32\\notepad.exe"},
             Case{"  C:\\Windows\\System32\\notepad.exe\t", "c:\\windows\\system32\\notepad.exe"},
             Case{"\xE3\x80\x80" "C:\\Apps\\\xC3\x84RGER.EXE" "\xC2\xA0", "c:\\apps\\\xC3\xA4rger.exe"},  // U+3000, U+00A0
             Case{"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "microsoft.windowscalculator_8wekyb3d8bbwe!app"},
             Case{"", std::nullopt},
             Case{" \t\r\n", std::nullopt},
         })
        EXPECT_EQ(shell_bridge::key_from_text(c.source), c.key) << c.source;
}

TEST(ProgramKey, GroupKeysTellExplicitApplicationIdsApart) {
    using shell_bridge::group_key_from;
    const std::string path = "C:\\Apps\\Editor.exe";
    // A hosted store app: its id; any other window: its own id, else its path.
    EXPECT_EQ(group_key_from(true, " Store.App_1!Main ", "C:\\Windows\\System32\\ApplicationFrameHost.exe"),
              "store.app_1!main");
    EXPECT_EQ(group_key_from(true, "", path), std::nullopt);
    EXPECT_EQ(group_key_from(false, "", path), "c:\\apps\\editor.exe");
    EXPECT_EQ(group_key_from(false, "  ", "  "), std::nullopt);
    // Two ids of one executable stay apart; ids differing in case or
    // surrounding blanks are one.
    EXPECT_EQ(group_key_from(false, "Vendor.Editor.Document", path), "appid:vendor.editor.document");
    EXPECT_NE(group_key_from(false, "Vendor.Editor.Document", path), group_key_from(false, "Vendor.Editor.Viewer", path));
    EXPECT_EQ(group_key_from(false, "  VENDOR.Editor.Document ", path), group_key_from(false, "vendor.editor.document", path));
}

TEST(ProgramKey, IconOnlyFollowsTheSettings) {
    tests::on_ui_thread([] {
        tests::SettingsScope settings;
        const std::string key = "c:\\apps\\editor.exe";
        EXPECT_FALSE(shell_bridge::is_icon_only(key));
        tests::set_icon_only_programs({key});
        EXPECT_TRUE(shell_bridge::is_icon_only(key));
        EXPECT_FALSE(shell_bridge::is_icon_only(std::string("C:\\Apps\\Editor.exe")));  // lists hold lower-case keys
        EXPECT_FALSE(shell_bridge::is_icon_only(std::nullopt));
        tests::set_icon_only_programs({}, true);
        EXPECT_TRUE(shell_bridge::is_icon_only(std::string("c:\\other.exe")));
        EXPECT_TRUE(shell_bridge::is_icon_only(std::nullopt));
    });
}

TEST(DisplayName, FileStems) {
    struct Case {
        const char* path;
        const char* stem;
    };
    for (const Case& c : {Case{"C:\\Windows\\System32\\notepad.exe", "notepad"}, Case{"C:\\a.b\\archive.tar.gz", "archive.tar"},
                          Case{"C:\\Tools\\.hidden", ".hidden"}, Case{"C:\\Tools\\README", "README"},
                          Case{"C:/Tools/unix.exe", "unix"}, Case{"C:\\Tools\\", ""}, Case{"", ""}})
        EXPECT_EQ(shell_bridge::file_stem(c.path), c.stem) << c.path;
}

TEST(DisplayName, VersionResourceLookupOrder) {
    using shell_bridge::description_from_version_info;
    using Blob = VersionBlob;
    // The file's own pairs come first, in file order.
    EXPECT_EQ(description_from_version_info(Blob::make({{u"040704b0", u"Editor (German)"}, {u"040904b0", u"Editor"}},
                                                       {{0x0407, 0x04B0}, {0x0409, 0x04B0}})),
              "Editor (German)");
    // A listed pair without a description: the fixed pairs are tried next.
    EXPECT_EQ(description_from_version_info(Blob::make({{u"040c04b0", u""}, {u"040904b0", u"Editor"}},
                                                       {{0x040C, 0x04B0}})),
              "Editor");
    EXPECT_EQ(description_from_version_info(Blob::make({{u"040904e4", u"Windows-1252"}}, {})), "Windows-1252");
    EXPECT_EQ(description_from_version_info(Blob::make({{u"000004b0", u"Neutral"}}, {})), "Neutral");
    // Only blanks and NULs count as missing; blanks around a text go.
    EXPECT_EQ(description_from_version_info(Blob::make({{u"040904b0", u"  \u3000 "}, {u"000004b0", u" Neutral "}},
                                                       {{0x0409, 0x04B0}})),
              "Neutral");
    EXPECT_EQ(description_from_version_info(Blob::make({{u"040904b0", std::u16string(u"Tool\0\0", 6)}}, {})), "Tool");
    EXPECT_EQ(description_from_version_info(Blob::make({{u"041104b0", u"Other language"}}, {})), std::nullopt);
    EXPECT_EQ(description_from_version_info({}), std::nullopt);
}

// A program's file is anyone's to write: a value length in its version
// resource that claims more than the resource holds (VerQueryValueW passes
// it on as it stands) is read no further than the resource's end, here the
// end of readable memory.
TEST(DisplayName, LengthsInTheVersionResourceNeverReachPastIt) {
    using shell_bridge::description_from_version_info;
    // The value length (the field 4 bytes before the key) of a node.
    const auto set_value_length = [](std::vector<std::uint8_t>& blob, const std::u16string& key, std::uint16_t length) {
        std::vector<std::uint8_t> pattern;
        for (char16_t c : key + u'\0') {
            pattern.push_back(static_cast<std::uint8_t>(c & 0xFF));
            pattern.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        const auto at = std::search(blob.begin(), blob.end(), pattern.begin(), pattern.end());
        ASSERT_NE(at, blob.end());
        const auto offset = static_cast<std::size_t>(at - blob.begin()) - 4;
        blob[offset] = static_cast<std::uint8_t>(length & 0xFF);
        blob[offset + 1] = static_cast<std::uint8_t>(length >> 8);
    };
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    // The resource's last bytes are the last of the readable page.
    const auto at_page_end = [&](const std::vector<std::uint8_t>& blob) {
        std::uint8_t* start = pages + page - blob.size();
        std::memcpy(start, blob.data(), blob.size());
        return std::span<const std::uint8_t>(start, blob.size());
    };

    // The description, the last value, claims 65535 characters.
    std::vector<std::uint8_t> description = VersionBlob::make({{u"040904b0", u"Short"}}, {});
    set_value_length(description, u"FileDescription", 0xFFFF);
    EXPECT_EQ(description_from_version_info(at_page_end(description)), "Short");
    // Claiming the rest of the resource, it still ends at its NUL, before
    // the next table.
    std::vector<std::uint8_t> first = VersionBlob::make({{u"040904b0", u"First"}, {u"040704b0", u"Zweite"}}, {});
    set_value_length(first, u"FileDescription", 0xFFFF);
    EXPECT_EQ(description_from_version_info(at_page_end(first)), "First");
    // A description whose claimed length ends inside the text is cut there.
    std::vector<std::uint8_t> cut = VersionBlob::make({{u"040904b0", u"Editor"}}, {});
    set_value_length(cut, u"FileDescription", 3);
    EXPECT_EQ(description_from_version_info(at_page_end(cut)), "Edi");

    // The translation table, the last value, claims 65535 bytes: its real
    // pair is still read, nothing beyond it.
    std::vector<std::uint8_t> translations = VersionBlob::make({{u"041104b0", u"Japanese"}}, {{0x0411, 0x04B0}});
    set_value_length(translations, u"Translation", 0xFFFF);
    EXPECT_EQ(description_from_version_info(at_page_end(translations)), "Japanese");
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(DisplayName, ProgramFilesAreReadOncePerRun) {
    tests::HelperPrograms programs;
    const std::string described = programs.copy("Described", true);
    const std::string plain = programs.copy("plain.helper", false);
    EXPECT_EQ(shell_bridge::file_description(described), "Tallowix Test Helper");
    EXPECT_EQ(shell_bridge::file_description(plain), std::nullopt);
    EXPECT_EQ(shell_bridge::file_description(programs.folder().file("missing.exe")), std::nullopt);

    tests::on_ui_thread([&] {
        tests::Program a = tests::start_program(described, 1);
        tests::Program b = tests::start_program(plain, 1);
        ASSERT_TRUE(a.helper && b.helper);
        auto first = ApplicationWindow::create({}, a[0]);
        auto second = ApplicationWindow::create({}, b[0]);
        const std::uint64_t reads = shell_bridge::description_reads();
        EXPECT_EQ(shell_bridge::program_display_name(*first), "Tallowix Test Helper");
        EXPECT_EQ(shell_bridge::program_display_name(*second), "plain.helper");
        EXPECT_EQ(shell_bridge::description_reads(), reads + 2);
        // Again, also for the file without a description: no file is read.
        EXPECT_EQ(shell_bridge::program_display_name(*ApplicationWindow::create({}, a[0])), "Tallowix Test Helper");
        EXPECT_EQ(shell_bridge::program_display_name(*second), "plain.helper");
        EXPECT_EQ(shell_bridge::description_reads(), reads + 2);

        EXPECT_EQ(shell_bridge::program_key(*first), tests::key_of(first->process_path()));
        EXPECT_EQ(shell_bridge::launch_target(*first), first->process_path());
        EXPECT_TRUE(tlx::ascii_lower(first->process_path()).ends_with("\\described.exe"));
    });
}

// A long run meets program after program: the names it keeps stay within
// the cache's limit however many it has met, and the recent ones are still
// kept (asked again, no file is read).
TEST(DisplayName, TheCacheHoldsNoMoreProgramsThanItsLimitHoweverManyCame) {
    const tests::TempDir folder;
    const auto program = [&](std::size_t n) { return folder.file("program" + std::to_string(n) + ".exe"); };
    tests::run_on_new_thread([&] {
        const std::size_t met = 3 * shell_bridge::description_cache_limit;
        for (std::size_t n = 0; n < met; ++n) (void)shell_bridge::cached_file_description(program(n));
        EXPECT_EQ(shell_bridge::cached_descriptions(), shell_bridge::description_cache_limit);

        const std::uint64_t reads = shell_bridge::description_reads();
        for (std::size_t n = met - shell_bridge::description_cache_limit; n < met; ++n)
            (void)shell_bridge::cached_file_description(program(n));
        EXPECT_EQ(shell_bridge::description_reads(), reads) << "the recent programs are kept";
        (void)shell_bridge::cached_file_description(program(0));
        EXPECT_EQ(shell_bridge::description_reads(), reads + 1) << "the oldest went first";
        EXPECT_EQ(shell_bridge::cached_descriptions(), shell_bridge::description_cache_limit);
    });
}

TEST(ProcessIdentity, AWindowOfAnotherProcessOrStartIsNotTheSame) {
    tests::HelperPrograms programs;
    const std::string path = programs.copy("identity");
    tests::on_ui_thread([&] {
        tests::Program program = tests::start_program(path, 1);
        ASSERT_TRUE(program.helper);
        auto service = tests::service_listing(program.windows);
        const ApplicationWindowPtr window = service->windows().front();
        const std::optional<shell_bridge::ProcessIdentity> live = shell_bridge::current_identity(program[0]);
        ASSERT_TRUE(live);
        EXPECT_EQ(live->process_id, program.helper->pid());
        EXPECT_NE(live->created, 0u);

        shell_bridge::window_item(window);
        const auto item = shell_bridge::find_window_item(*window);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->identity(), live);
        EXPECT_TRUE(shell_bridge::is_same_window(*window));
        // The same id under a process that started at another time.
        item->set_identity_for_tests(shell_bridge::ProcessIdentity{live->process_id, live->created + 1});
        EXPECT_FALSE(shell_bridge::is_same_window(*window));
        item->set_identity_for_tests(live);
        program.helper->process().terminate();
        program.helper->process().wait_exit();
        EXPECT_FALSE(shell_bridge::is_same_window(*window));
        EXPECT_EQ(shell_bridge::current_identity(program[0]), std::nullopt);
    });
}

}  // namespace
