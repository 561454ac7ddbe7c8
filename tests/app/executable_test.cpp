// The built Tallowix.exe: a 64-bit GUI program that imports only system
// libraries, and of those only the ones the system always takes from its own
// folder, and carries its manifest, version block and icon.

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace {

// Every header and descriptor read goes through this check: it gives null when a T at offset would
// run past the end of the image.
template <class T>
const T* at(const std::string& image, size_t offset) {
    if (offset + sizeof(T) > image.size()) return nullptr;
    return reinterpret_cast<const T*>(image.data() + offset);
}

// A zero magic and subsystem mean the DOS or NT signature was missing.
struct PeFacts {
    WORD magic = 0;
    WORD subsystem = 0;
    std::vector<std::string> imports;
    std::vector<std::string> delay_imports;
};

// Follows e_lfanew from the DOS header to the 64-bit NT headers, then uses the section table to
// turn the relative addresses of both import tables into file offsets and collects each library
// name; on a bad signature it returns the facts filled so far.
PeFacts read_pe(const std::string& image) {
    PeFacts facts;
    const auto* dos = at<IMAGE_DOS_HEADER>(image, 0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return facts;
    const auto* nt = at<IMAGE_NT_HEADERS64>(image, dos->e_lfanew);
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE) return facts;
    facts.magic = nt->OptionalHeader.Magic;
    facts.subsystem = nt->OptionalHeader.Subsystem;
    // The section table follows the optional header; its size is taken from the file header rather
    // than from sizeof, so it is found wherever that header ends.
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    // Finds the section whose virtual range holds rva and moves it into that section's raw data;
    // for example rva 0x1100 in a section at 0x1000 stored at 0x400 gives 0x500. An rva in no
    // section gives image.size(), which the bounds checks below treat as the end.
    auto to_offset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const auto& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return image.size();
    };
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The table ends at a descriptor whose Name is zero, or earlier if a descriptor would run past
    // the image.
    for (size_t offset = to_offset(dir.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = at<IMAGE_IMPORT_DESCRIPTOR>(image, offset);
        if (!desc || desc->Name == 0) break;
        const size_t name = to_offset(desc->Name);
        if (name >= image.size()) break;
        // c_str() guarantees a NUL after the last byte, so a name running to the end of the image
        // still ends there.
        facts.imports.emplace_back(image.c_str() + name);
    }
    const auto& delay = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (delay.VirtualAddress == 0) return facts;
    for (size_t offset = to_offset(delay.VirtualAddress);; offset += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
        const auto* desc = at<IMAGE_DELAYLOAD_DESCRIPTOR>(image, offset);
        if (!desc || desc->DllNameRVA == 0) break;
        // Descriptors of old linkers hold addresses, not relative ones.
        const ULONGLONG name_rva = desc->Attributes.RvaBased ? desc->DllNameRVA
                                                              : desc->DllNameRVA - nt->OptionalHeader.ImageBase;
        const size_t name = to_offset(static_cast<DWORD>(name_rva));
        if (name >= image.size()) break;
        facts.delay_imports.emplace_back(image.c_str() + name);
    }
    return facts;
}

// The magic proves the 64-bit optional header and the subsystem a GUI program; each import must be
// no MinGW runtime library and must exist in the system folder.
TEST(Executable, IsA64BitGuiProgramImportingOnlySystemLibraries) {
    const std::string image = tests::read_file(tests::tallowix_exe());
    ASSERT_FALSE(image.empty()) << tests::tallowix_exe();
    const PeFacts facts = read_pe(image);
    EXPECT_EQ(facts.magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(facts.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    ASSERT_FALSE(facts.imports.empty());
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    for (const auto& dll : facts.imports) {
        const std::string lower = tlx::ascii_lower(dll);
        EXPECT_FALSE(lower.starts_with("libstdc++") || lower.starts_with("libgcc") ||
                     lower.starts_with("libwinpthread"))
            << dll;
        EXPECT_TRUE(tests::file_exists(paths::join(tlx::to_utf8(system), dll))) << dll << " is not a system library";
    }
}

// A small image with one section: an import table naming "a.dll" and a
// delay-import table naming "b.dll" (by relative address, or by address as
// old linkers wrote it).
std::string image_with_imports(bool delay_names_relative) {
    // NT headers at file offset 0x80; one section at rva 0x1000 stored at file offset 0x400, 0x200
    // bytes long; import descriptor at its start, delay descriptor at +0x40, names at +0x100 and
    // +0x110.
    constexpr DWORD section_rva = 0x1000, section_file = 0x400;
    constexpr ULONGLONG image_base = 0x140000000;
    // The zero fill leaves the second descriptor of each table empty, which ends both loops in
    // read_pe, and ends each name with a NUL.
    std::string image(section_file + 0x200, '\0');
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x80;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(image.data() + 0x80);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->FileHeader.NumberOfSections = 1;
    nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
    nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    nt->OptionalHeader.ImageBase = image_base;
    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {section_rva, 2 * sizeof(IMAGE_IMPORT_DESCRIPTOR)};
    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {section_rva + 0x40,
                                                                             2 * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)};
    // The section header follows the NT headers directly, which agrees with SizeOfOptionalHeader
    // set to the full 64-bit optional header.
    auto* section = reinterpret_cast<IMAGE_SECTION_HEADER*>(nt + 1);
    section->VirtualAddress = section_rva;
    section->Misc.VirtualSize = 0x200;
    section->SizeOfRawData = 0x200;
    section->PointerToRawData = section_file;
    auto* imports = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image.data() + section_file);
    imports->Name = section_rva + 0x100;
    auto* delayed = reinterpret_cast<IMAGE_DELAYLOAD_DESCRIPTOR*>(image.data() + section_file + 0x40);
    delayed->Attributes.RvaBased = delay_names_relative ? 1 : 0;
    // The absolute form 0x140001110 keeps only its low 32 bits, 0x40001110, in the DWORD field;
    // read_pe still recovers 0x1110 from it.
    delayed->DllNameRVA = static_cast<DWORD>(delay_names_relative ? section_rva + 0x110 : image_base + section_rva + 0x110);
    image.replace(section_file + 0x100, 5, "a.dll");
    image.replace(section_file + 0x110, 5, "b.dll");
    return image;
}

TEST(Executable, BothImportTablesAreRead) {
    // Both ways of naming the delayed library must be read the same way.
    for (const bool relative : {true, false}) {
        const PeFacts facts = read_pe(image_with_imports(relative));
        EXPECT_EQ(facts.imports, std::vector<std::string>{"a.dll"}) << relative;
        EXPECT_EQ(facts.delay_imports, std::vector<std::string>{"b.dll"}) << relative;
    }
}

// The libraries that every Windows from Vista to 11 lists as known DLLs
// (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs), and
// ntdll, which the system maps into every process itself: the loader takes
// them from the system folder whatever lies beside the executable. Any other
// library that the executable imports is looked for in the executable's own
// folder first, where a portable install may let others put one; such
// libraries are loaded at run time from the system folder instead
// (`winhelpers::system_module`).
bool is_known_system_library(const std::string& name) {
    // The name is lower-cased before the lookup, so the case used in the import table does not
    // matter.
    static const char* const known[] = {
        "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll",   "imagehlp.dll",
        "imm32.dll",    "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll", "nsi.dll",
        "ntdll.dll",    "ole32.dll",   "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",   "setupapi.dll",
        "shell32.dll",  "shlwapi.dll", "user32.dll",   "wldap32.dll", "ws2_32.dll",
    };
    const std::string lower = tlx::ascii_lower(name);
    return std::find(std::begin(known), std::end(known), lower) != std::end(known);
}

// Tallowix.exe as built, and a program of every object of every layer linked
// the same way: the libraries that code not yet used by the executable would
// bring into it count as well.
TEST(Executable, ImportsOnlyKnownSystemLibraries) {
    // Both programs must pass: the executable and the program that links every layer.
    const std::string programs[] = {tests::tallowix_exe(),
                                    paths::join(tests::test_program_folder(), "all_layers.exe")};
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        const std::string image = tests::read_file(program);
        ASSERT_FALSE(image.empty());
        const PeFacts facts = read_pe(image);
        ASSERT_FALSE(facts.imports.empty());
        for (const auto& dll : facts.imports) EXPECT_TRUE(is_known_system_library(dll)) << dll;
        for (const auto& dll : facts.delay_imports) EXPECT_TRUE(is_known_system_library(dll)) << dll << " (delayed)";
    }
    // The rule itself.
    EXPECT_TRUE(is_known_system_library("KERNEL32.dll"));
    // Libraries outside the list, whatever their case, are rejected.
    for (const char* planted : {"dwmapi.dll", "USERENV.dll", "WTSAPI32.dll", "version.dll", "comctl32.dll", "d2d1.dll"})
        EXPECT_FALSE(is_known_system_library(planted)) << planted;
}

// Loads the executable only as a data file and image resource, so its resources can be read
// without running any of its code; TearDown frees it.
class ExecutableResources : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(tlx::to_wide(tests::tallowix_exe()).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // Gives the resource's bytes, or an empty string if it is absent; they are copied because the
    // memory belongs to the module freed in TearDown.
    std::string resource(const wchar_t* type, const wchar_t* name) {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const void* data = LockResource(loaded);
        return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
    }
    HMODULE module_ = nullptr;
};

TEST_F(ExecutableResources, ManifestAsksForInvokerLevelPerMonitorV2AndCommonControls6) {
    // The manifest is resource 1 of type RT_MANIFEST; each needle below is looked for as a
    // substring.
    const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    for (const char* needle :
         {"level=\"asInvoker\"", ">PerMonitorV2", "name=\"Microsoft.Windows.Common-Controls\"",
          "version=\"6.0.0.0\"", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",   // Vista
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {                       // 10 and 11
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
    }
}

TEST_F(ExecutableResources, IconHasA32And16PixelImage) {
    HICON big = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    HICON small = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
    ASSERT_TRUE(big && small);
    ICONINFO info{};
    // GetIconInfo creates mask and colour bitmaps that the caller must delete, hence the
    // DeleteObject calls below.
    ASSERT_TRUE(GetIconInfo(small, &info));
    BITMAP bm{};
    GetObjectW(info.hbmMask, sizeof bm, &bm);
    // A width of 16 shows that a 16-pixel image was found rather than a larger one scaled down.
    EXPECT_EQ(bm.bmWidth, 16);
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DestroyIcon(big);
    DestroyIcon(small);
}

TEST(Executable, VersionBlockNamesTheProduct) {
    const std::wstring path = tlx::to_wide(tests::tallowix_exe());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    wchar_t* product = nullptr;
    // 040904B0 is the US English string table in Unicode (code page 1200).
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Tallowix");
}

}  // namespace
