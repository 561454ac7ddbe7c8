// Starting with Windows: the Run value written, read with its type and
// length checked, compared with the running program, and a value that
// starts another program never deleted. Each test uses a Run key of its
// own under HKEY_CURRENT_USER.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/properties/autostart.h"
#include "base/text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Each test gets two existing program files, one under a folder with a space in its name and a
// second copy elsewhere. It also gets a Run key of its own, named from the process id and tick
// count and deleted with all its subkeys when the test ends.
class AutostartTest : public testing::Test {
protected:
    AutostartTest() {
        exe = folder.file("Program Files\\Tallowix.exe");
        other = folder.file("Other Copy\\Tallowix.exe");
        // The folders are created before the files are written into them.
        CreateDirectoryW(tlx::to_wide(folder.file("Program Files")).c_str(), nullptr);
        CreateDirectoryW(tlx::to_wide(folder.file("Other Copy")).c_str(), nullptr);
        tests::write_file(exe, "MZ");
        tests::write_file(other, "MZ");
    }
    ~AutostartTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str()); }

    // Writes the value with any type and bytes.
    void put(DWORD type, const void* data, DWORD size) const {
        // Writes the value "Tallowin" under the test key with the caller's type and byte count.
        // Tests use this to plant wrong types, odd lengths or embedded NULs that the code under
        // test would never write.
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(k, L"Tallowin", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    void put_text(std::string_view text) const {
        const std::wstring wide = tlx::to_wide(text);
        // The byte count includes the terminating NUL at two bytes per UTF-16 unit: "ab" is
        // written as (2 + 1) * 2 = 6 bytes.
        put(REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * 2));
    }
    // The value's raw bytes; empty when there is none.
    std::wstring raw(DWORD* type_out = nullptr) const {
        wchar_t buffer[4096] = {};
        DWORD size = sizeof buffer;
        DWORD type = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str(), L"Tallowin", RRF_RT_ANY, &type, buffer, &size) !=
            ERROR_SUCCESS)
            return {};
        if (type_out) *type_out = type;
        // Halving the byte count gives UTF-16 units, so a NUL that was read stays in the returned
        // string. RRF_RT_ANY lets values of any type be read back.
        return std::wstring(buffer, size / 2);
    }

    tests::TempDir folder;
    std::string exe, other;
    const std::string key =
        "Software\\Tallowix Tests\\Run " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
};

TEST(AutostartCommand, NamesTheProgramItStarts) {
    struct Case {
        const char* command;
        const char* program;
    };
    // A quoted path ends at its closing quote and keeps the spaces inside it. Without a closing
    // quote, trailing blanks are trimmed; an unquoted path ends at the first space. ".exe" is
    // appended only when no extension of any case is present, so "" gives ".exe", and the escaped
    // multibyte characters around the path are trimmed like tab and space.
    const Case cases[] = {
        {"\"C:\\Program Files\\Tallowix\\Tallowix.exe\" --x", "C:\\Program Files\\Tallowix\\Tallowix.exe"},
        {"  \"C:\\a b\\t.exe  ", "C:\\a b\\t.exe"},
        {"\"C:\\a b\\t.exe  \" -x", "C:\\a b\\t.exe  "},
        {"C:\\Tools\\Tallowix.exe --data-dir x", "C:\\Tools\\Tallowix.exe"},
        {"C:\\Tools\\TALLOWIX.EXE --data-dir x", "C:\\Tools\\TALLOWIX.EXE"},
        {"C:\\Tools\\Tallowix.Exe", "C:\\Tools\\Tallowix.Exe"},
        {"C:\\Tools\\Tallowix", "C:\\Tools\\Tallowix.exe"},
        {"\t\xE3\x80\x80 C:\\x.exe\xE3\x80\x80", "C:\\x.exe"},
        {"", ".exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(autostart::command_program_path(c.command), c.program) << c.command;
}

TEST_F(AutostartTest, CheckingWritesTheQuotedPathAndUncheckingDeletesIt) {
    // With no value yet, nothing is read and the box is unchecked.
    EXPECT_FALSE(autostart::read_command(key));
    EXPECT_FALSE(autostart::check_box_state(exe, key).checked);

    ASSERT_TRUE(autostart::set_autostart(true, exe, key));
    const std::wstring expected = L"\"" + tlx::to_wide(exe) + L"\"";
    // The size written counts the terminating NUL.
    DWORD type = 0;
    // One NUL follows the quoted path, because the written size counts it.
    EXPECT_EQ(raw(&type), expected + L'\0');
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    const auto state = autostart::check_box_state(exe, key);
    EXPECT_TRUE(state.checked);
    // A value that points here needs no tooltip.
    EXPECT_FALSE(state.tooltip);

    ASSERT_TRUE(autostart::set_autostart(false, exe, key));
    EXPECT_FALSE(autostart::read_command(key));
    EXPECT_EQ(raw(), L"");
}

TEST_F(AutostartTest, AnotherProgramsValueShowsUncheckedAndIsNeverDeleted) {
    // The value starts the second copy of the program with an argument, so only its quoted path
    // differs from this program's.
    put_text("\"" + other + "\" --quiet");
    const auto state = autostart::check_box_state(exe, key);
    EXPECT_FALSE(state.checked);
    ASSERT_TRUE(state.tooltip);
    EXPECT_EQ(*state.tooltip, "Windows starts a different Tallowix now: " + other);

    // Unchecking leaves it alone.
    EXPECT_TRUE(autostart::set_autostart(false, exe, key));
    // The other program's command is still there, arguments and all.
    EXPECT_EQ(autostart::read_command(key).value_or(""), "\"" + other + "\" --quiet");
    // Checking takes it over for this program.
    ASSERT_TRUE(autostart::set_autostart(true, exe, key));
    EXPECT_TRUE(autostart::check_box_state(exe, key).checked);
}

TEST_F(AutostartTest, AnUnquotedValueCountsWhateverTheCaseOfItsLettersOrExtension) {
    std::string upper = exe;
    // Only ASCII letters are raised to upper case, so the path differs from the original by case
    // alone.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& command : {exe + " --data-dir D:\\x", upper + " --x", upper}) {
        put_text(command);
        // An unquoted path matches whatever the case of its letters or extension, with or without
        // arguments.
        EXPECT_TRUE(autostart::points_here(*autostart::read_command(key), exe)) << command;
        EXPECT_TRUE(autostart::check_box_state(exe, key).checked) << command;
    }
    // Unchecking deletes a value that points here even when it is unquoted and upper case.
    ASSERT_TRUE(autostart::set_autostart(false, exe, key));
    EXPECT_FALSE(autostart::read_command(key));

    // A relative or bare name is no path of ours.
    EXPECT_FALSE(autostart::points_here("Tallowix.exe", exe));
    // An empty quoted path never names this program.
    EXPECT_FALSE(autostart::points_here("\"\"", exe));
}

TEST_F(AutostartTest, AnUnknownProgramPathWritesNothingAndDeletesNothing) {
    tests::LogCapture log;
    // With no program path, checking fails and writes nothing.
    EXPECT_FALSE(autostart::set_autostart(true, "", key));
    EXPECT_FALSE(autostart::read_command(key));
    EXPECT_EQ(raw(), L"");

    put_text("\"\"");
    // Unchecking with an empty program path reports success but deletes nothing, since "" matches
    // no value, and both calls leave a log entry.
    EXPECT_TRUE(autostart::set_autostart(false, "", key));
    EXPECT_EQ(autostart::read_command(key).value_or("gone"), "\"\"");
    EXPECT_FALSE(autostart::points_here("\"\"", ""));
    EXPECT_FALSE(log.texts().empty());
}

TEST_F(AutostartTest, ValuesOfAnotherTypeOrTooLongCountAsAbsent) {
    const DWORD number = 1;
    // Only REG_SZ values are read as commands: DWORD, BINARY and MULTI_SZ all read as absent.
    put(REG_DWORD, &number, sizeof number);
    EXPECT_FALSE(autostart::read_command(key));
    const std::wstring text = tlx::to_wide("\"" + exe + "\"");
    put(REG_BINARY, text.c_str(), static_cast<DWORD>(text.size() * 2));
    EXPECT_FALSE(autostart::read_command(key));
    put(REG_MULTI_SZ, (text + L'\0').c_str(), static_cast<DWORD>((text.size() + 2) * 2));
    EXPECT_FALSE(autostart::read_command(key));
    // Unchecking never deletes what it cannot read.
    EXPECT_TRUE(autostart::set_autostart(false, exe, key));
    // The unreadable MULTI_SZ value survives unchecking.
    EXPECT_NE(raw().size(), 0u);

    // 1023 units and the NUL fit; 1024 and the NUL do not.
    const std::string fits = "\"" + exe + "\"" + std::string(1023 - 2 - tlx::to_wide(exe).size(), ' ');
    // The quoted path is padded with spaces to 1023 UTF-16 units, so a 40-unit path gets 2 + 40 +
    // 981 spaces. One more space makes 1024 units, which reads as absent and leaves the box
    // unchecked.
    put_text(fits);
    EXPECT_EQ(autostart::read_command(key).value_or(""), fits);
    put_text(fits + " ");
    EXPECT_FALSE(autostart::read_command(key));
    EXPECT_FALSE(autostart::check_box_state(exe, key).checked);

    // Text after a NUL inside the value is not part of the command.
    const std::wstring with_nul = text + L'\0' + L"C:\\evil.exe";
    put(REG_SZ, with_nul.c_str(), static_cast<DWORD>((with_nul.size() + 1) * 2));
    // Reading stops at the first NUL, so the path written after it is ignored.
    EXPECT_EQ(autostart::read_command(key).value_or(""), "\"" + exe + "\"");
    // An odd byte count drops the last byte.
    put(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() * 2 - 1));
    // Writing one byte fewer leaves the closing quote's unit incomplete, and that unit is dropped.
    EXPECT_EQ(autostart::read_command(key).value_or(""), "\"" + exe);
}

}  // namespace
