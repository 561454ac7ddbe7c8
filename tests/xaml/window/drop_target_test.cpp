// The OLE drop target of a host window: the paths of a CF_HDROP data
// object, the drag events on AllowDrop elements and the effect reported,
// the interfaces it answers (calls from another apartment run on the UI
// thread), its registration with OLE, and drop indicators.

#include "xaml/window/drop_target.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "window_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using dragdrop::DropData;
using Lines = std::vector<std::string>;

// A CF_HDROP block: a DROPFILES header whose list starts at `files` (by
// default right after it), then the list's bytes.
std::string drop_block(const std::string& list, bool wide = true, std::optional<DWORD> files = std::nullopt) {
    // The header is zero-initialised, so pt and fNC stay zero and only the list offset and the
    // character width are set. The list is appended exactly as given, with no terminator added. A
    // case can therefore leave out the ending empty path or add a stray byte.
    DROPFILES header{};
    header.pFiles = files.value_or(sizeof(DROPFILES));
    header.fWide = wide;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + list;
}

// The bytes of a UTF-16 text.
std::string utf16_bytes(const std::wstring& text) {
    // Copies text.size() wide characters, so the std::wstring's own terminator is not included.
    // Embedded NULs survive only when the wstring was built with an explicit length, as the
    // two-path list of length 13 is.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// A data object offering a list of files as CF_HDROP, like Explorer's, or
// a block of any bytes as CF_HDROP, as any other program can.
class FileList final : public IDataObject {
public:
    // Builds a well-formed wide list from these paths at each GetData; block_ stays empty.
    explicit FileList(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}
    // With block_ set, GetData hands these bytes over verbatim with no checking, so a malformed
    // header reaches the target as is.
    explicit FileList(std::string block) : block_(std::move(block)) {}

    // Only IUnknown and IDataObject are answered, each with a reference taken for the caller; any
    // other IID clears the out pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // refs_ starts at 1, so `new FileList` gives its creator one reference, which each user ends
    // with a Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is read into `left` before a possible delete, because the object's members are
        // gone afterwards.
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // Only CF_HDROP in global memory is offered; any other format or medium is refused.
        return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    // Each successful call counts one hand-out. pUnkForRelease is null, so the receiver owns and
    // frees the HGLOBAL.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        ++handed_out;
        medium->tymed = TYMED_HGLOBAL;
        medium->pUnkForRelease = nullptr;
        if (block_) {
            medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, block_->size());
            std::memcpy(GlobalLock(medium->hGlobal), block_->data(), block_->size());
            GlobalUnlock(medium->hGlobal);
            return S_OK;
        }
        // Each path is followed by a NUL and one more NUL ends the list. For {"a", "b"} the list
        // is "a\0b\0\0", 5 units.
        std::wstring list;
        for (const std::wstring& path : paths_) list += path + L'\0';
        list += L'\0';
        // That example needs sizeof(DROPFILES) plus 10 bytes, 2 bytes per UTF-16 unit.
        const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        // GMEM_ZEROINIT leaves pt and fNC zero, since only pFiles and fWide are written below.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // The list starts right after the header, and fWide marks it as UTF-16.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(memory);
        medium->hGlobal = memory;
        return S_OK;
    }
    // The target needs only QueryGetData and GetData; the other members refuse.
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        // ptd is cleared before refusing, so the caller never sees an uninitialised device pointer
        // in `out`.
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // Number of successful GetData calls. It lets checks count how often the drop target fetched
    // the list.
    int handed_out = 0;

private:
    std::vector<std::wstring> paths_;
    // Set only by the string constructor; when present it takes precedence over paths_.
    std::optional<std::string> block_;
    // Reference count, atomic so that AddRef and Release stay consistent whichever thread calls
    // them.
    std::atomic<ULONG> refs_{1};
};

// What a handler saw of one drag event.
struct Seen {
    std::string line;  // "<element>:<event>"
    // Event position in client-area coordinates, so the drag at at(15, 12) records 15 and 12.
    double x = 0, y = 0;
    // Empty optional when the data had no path list, which is distinct from an empty list.
    std::optional<std::vector<std::string>> files;
    // True when the event's payload carried a DropData at all.
    bool has_data = false;
};

// Each drag event comes as a preview pass and a bubbling pass. The recorded order is root then
// source for the preview pass, and source then root for the bubbling pass.
const std::vector<std::string_view> drag_events{"PreviewDragEnter", "DragEnter", "PreviewDragOver", "DragOver",
                                                "PreviewDragLeave", "DragLeave", "PreviewDrop",     "Drop"};

class DropTargets : public WindowTest {
protected:
    // A layered window at (100, 100) whose canvas holds two drop zones and
    // a refusing patch, all at 20 x 20: `left` at (10, 10), `right` at
    // (50, 10), `refusing` at (90, 10) (AllowDrop False over a canvas that
    // allows drops).
    void SetUp() override {
        WindowTest::SetUp();
        // The zones take drops through the AllowDrop value set on this canvas, except refusing,
        // which sets its own False.
        root = named("Canvas", "root");
        set(root, "UIElement", "AllowDrop", Value::boolean(true));
        left = zone("left", 10);
        right = zone("right", 50);
        refusing = zone("refusing", 90);
        set(refusing, "UIElement", "AllowDrop", Value::boolean(false));
        window = open(root);
        place_window(window, 100, 100, 200, 100);
        // Settling lays out the zones before the drop target is created, so a point such as (15,
        // 12) hits `left`.
        settle(window);
        target = dragdrop::create_drop_target(window);
        // Every drag event on these four elements is recorded into `seen`, in the order raised.
        for (const ElementPtr& e : {root, left, right, refusing}) watch(e);
    }

    ElementPtr zone(std::string_view name, double x) {
        // Each zone is named so that its recorded lines carry the name.
        const ElementPtr e = put(root, "Border", x, 10, 20, 20);
        Element::set_name(e, make_text(name));
        set(e, "Border", "Background", solid(green_colour));
        return e;
    }

    void watch(const ElementPtr& element) {
        for (std::string_view event : drag_events) {
            // The handler records name, event, position and payload. When `choose` names this
            // event, it also writes the chosen effect into the shared DropData.
            Element::add_handler(element, event, [this](const ElementPtr& e, EventArgs& args) {
                Seen s;
                s.line = *Element::name(e) + ":" + *args.name;
                s.x = args.x;
                s.y = args.y;
                if (const auto data = args.payload.downcast_object<DropData>()) {
                    s.has_data = true;
                    s.files = data->files;
                    // Only the source writes, so ancestors receiving the bubbled event do not
                    // write the effect again. Preview events have their own names, so "DragOver"
                    // never matches "PreviewDragOver".
                    if (e == args.source && choose && *args.name == choose->first) data->effect = choose->second;
                }
                seen.push_back(std::move(s));
            });
        }
    }

    // Returns the lines recorded so far and empties `seen`, so each check covers only events since
    // the previous call.
    Lines lines() {
        Lines out;
        for (const Seen& s : seen) out.push_back(s.line);
        seen.clear();
        return out;
    }

    // A point of the window's client area in screen pixels.
    static POINTL at(double x, double y) { return POINTL{100 + static_cast<LONG>(x), 100 + static_cast<LONG>(y)}; }

    // The source allows copy and move unless a case says otherwise; the value returned is what the
    // target wrote back.
    DWORD enter(IDataObject* data, POINTL point, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
        DWORD effect = allowed;
        EXPECT_EQ(target->DragEnter(data, MK_LBUTTON, point, &effect), S_OK);
        return effect;
    }
    DWORD over(POINTL point) {
        DWORD effect = 0xFFFF;  // OLE passes the allowed effects in; the answer replaces them
        EXPECT_EQ(target->DragOver(MK_LBUTTON, point, &effect), S_OK);
        return effect;
    }
    // Drop is called with a key state of 0 and the data object again, as OLE passes both to Drop.
    DWORD drop(IDataObject* data, POINTL point, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
        DWORD effect = allowed;
        EXPECT_EQ(target->Drop(data, 0, point, &effect), S_OK);
        return effect;
    }

    ElementPtr root, left, right, refusing;
    HostWindowPtr window;
    // The IDropTarget under check, called directly in the way OLE would call it.
    tlx::ComPtr<IDropTarget> target;
    // Every recorded event, in order, across all watched elements.
    std::vector<Seen> seen;
    // The effect the source element's handler of that event chooses.
    std::optional<std::pair<std::string, std::uint32_t>> choose;
};

TEST_F(DropTargets, DroppedFilesReachTheAllowDropElementWithTheirPaths) {
    const std::vector<std::wstring> paths{L"C:\\Users\\me\\Desktop\\notes.txt", L"D:\\\u00DCbersicht \u6587\u4EF6.lnk"};
    const std::vector<std::string> expected{"C:\\Users\\me\\Desktop\\notes.txt",
                                            "D:\\\xC3\x9C"
                                            "bersicht \xE6\x96\x87\xE4\xBB\xB6.lnk"};
    // The FileList starts with the one reference released at the end.
    auto* files = new FileList(paths);

    // With no handler choosing, entering over `left` reports the allowed set unchanged.
    EXPECT_EQ(enter(files, at(15, 12)), DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE));
    EXPECT_EQ(files->handed_out, 1) << "read once, when the drag enters an element that takes drops";
    // Four events: the preview pass on root and left, then the bubbling pass on left and root, all
    // with the same paths and client coordinates.
    ASSERT_EQ(seen.size(), 4u);
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.has_data) << s.line;
        EXPECT_EQ(s.files, expected) << s.line;
        EXPECT_EQ(s.x, 15) << s.line;
        EXPECT_EQ(s.y, 12) << s.line;
    }
    EXPECT_EQ(lines(), (Lines{"root:PreviewDragEnter", "left:PreviewDragEnter", "left:DragEnter", "root:DragEnter"}));

    // (16, 14) is still inside `left`, so only DragOver events follow, with no leave or enter.
    EXPECT_EQ(over(at(16, 14)), DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE));
    EXPECT_EQ(seen.back().x, 16);
    EXPECT_EQ(lines(), (Lines{"root:PreviewDragOver", "left:PreviewDragOver", "left:DragOver", "root:DragOver"}));

    // Drop receives the data object again, yet hand-outs stay at 1: the list read at enter serves
    // the whole drag.
    EXPECT_EQ(drop(files, at(16, 14)), DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().files, expected);
    EXPECT_EQ(lines(), (Lines{"root:PreviewDrop", "left:PreviewDrop", "left:Drop", "root:Drop"}));
    EXPECT_EQ(files->handed_out, 1);
    files->Release();
}

// The list is read once, when the drag first reaches an element that takes
// drops, in one pass: 30,000 files cost each of their characters once.
TEST_F(DropTargets, TheListIsReadOnceInOnePassAndOnlyOverAnElementThatTakesDrops) {
    std::vector<std::wstring> paths;
    // Each path adds its length plus its NUL. "C:\Users\me\Pictures\photo 0.jpg" has 32 units, so
    // it adds 33.
    std::size_t units = 1;  // the empty path that ends the list
    for (int i = 0; i < 30000; ++i) {
        paths.push_back(L"C:\\Users\\me\\Pictures\\photo " + std::to_wstring(i) + L".jpg");
        units += paths.back().size() + 1;
    }
    auto* files = new FileList(paths);
    // The counters are reset so that list_reads and units_read cover this drag alone.
    dragdrop::counters() = {};
    // The root allows drops, but nothing is hit over empty canvas space, so the effect is 0 and
    // nothing is read.
    EXPECT_EQ(enter(files, at(150, 60)), 0u) << "over the canvas's empty space";
    over(at(95, 15));  // AllowDrop False
    EXPECT_EQ(files->handed_out, 0) << "nothing under the pointer takes drops yet";
    EXPECT_EQ(dragdrop::counters().list_reads, 0u);

    // Reaching `left` reads the list; moving on to `right` reuses what was read.
    over(at(15, 15));
    over(at(55, 15));
    EXPECT_EQ(drop(files, at(55, 15)), DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE));
    EXPECT_EQ(files->handed_out, 1);
    EXPECT_EQ(dragdrop::counters().list_reads, 1u);
    // At most `units` characters are read, so no path is rescanned.
    EXPECT_LE(dragdrop::counters().units_read, units);
    ASSERT_FALSE(seen.empty());
    // The drop's last event is the bubbling Drop reaching the root.
    EXPECT_EQ(seen.back().line, "root:Drop");
    ASSERT_TRUE(seen.back().files);
    ASSERT_EQ(seen.back().files->size(), 30000u);
    EXPECT_EQ(seen.back().files->at(29999), "C:\\Users\\me\\Pictures\\photo 29999.jpg");
    files->Release();
}

// Another program makes the block: a list that starts past the block's end
// or runs past it without its ending empty path gives no paths, and reading
// stays inside the block.
TEST_F(DropTargets, AMalformedFileListGivesNoPaths) {
    using Paths = std::optional<std::vector<std::string>>;
    // The explicit length 13 keeps the embedded NULs: 6 units for each path with its NUL plus 1
    // for the ending NUL, 26 bytes.
    const std::string two = utf16_bytes(std::wstring(L"a.txt\0b.txt\0\0", 13));
    // Each case goes once through the parser directly and once through a drag. In the cases, "the
    // block's end" means pFiles equals sizeof(DROPFILES) plus 26, the whole block's size. The
    // odd-byte case is 7 list bytes, which cannot hold whole UTF-16 units. The ANSI case has fWide
    // false and expects the UTF-8 form of its bytes.
    const struct Case {
        const char* what;
        std::string block;
        Paths expected;
    } cases[] = {
        {"a whole list", drop_block(two), Paths{{"a.txt", "b.txt"}}},
        {"an empty list", drop_block(utf16_bytes(std::wstring(1, L'\0'))), Paths{std::vector<std::string>{}}},
        {"ANSI paths", drop_block(std::string("c.txt\0d\xE9.txt\0\0", 14), false), Paths{{"c.txt", "d\xC3\xA9.txt"}}},
        {"the list starts past the block", drop_block(two, true, 0x7FFFFFF0), std::nullopt},
        {"the list starts at the block's end", drop_block(two, true, sizeof(DROPFILES) + two.size()), std::nullopt},
        {"the list starts inside the header", drop_block(two, true, 4), std::nullopt},
        {"no empty path before the end", drop_block(utf16_bytes(L"a.txt\0b.txt")), std::nullopt},
        {"no NUL at all", drop_block(utf16_bytes(L"abc")), std::nullopt},
        {"an odd byte at the end", drop_block(utf16_bytes(L"abc") + "\0"), std::nullopt},
        {"shorter than the header", std::string(8, '\0'), std::nullopt},
    };
    for (const Case& c : cases) {
        // Malformed blocks give an empty optional; a well-formed empty list gives an empty vector.
        EXPECT_EQ(dragdrop::read_drop_block(c.block.data(), c.block.size()), c.expected) << c.what;
        // The same block dragged in from a data object.
        auto* files = new FileList(c.block);
        enter(files, at(15, 15));
        ASSERT_FALSE(seen.empty()) << c.what;
        EXPECT_EQ(seen.back().files, c.expected) << c.what;
        // Leaving ends the drag, so the next case's enter starts afresh and reads its own block.
        target->DragLeave();
        seen.clear();
        files->Release();
    }
}

TEST_F(DropTargets, HandlersChooseTheEffectWithinWhatTheSourceAllows) {
    // The reported effect is the choice masked by what the source allows. MOVE|LINK with COPY|MOVE
    // allowed gives MOVE; LINK alone gives 0; an event with no choice reports the whole allowed
    // set.
    struct Case {
        const char* event;
        std::uint32_t chosen;
        DWORD reported_over, reported_drop;
    } cases[] = {
        {"DragOver", DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_COPY | DROPEFFECT_MOVE},
        {"DragOver", DROPEFFECT_LINK, 0, DROPEFFECT_COPY | DROPEFFECT_MOVE},  // not allowed
        {"Drop", DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
    };
    for (const Case& c : cases) {
        choose = {c.event, c.chosen};
        // A null data object still enters and gives handlers a DropData, without paths.
        enter(nullptr, at(15, 15));
        // over() passes 0xFFFF in, which would let LINK through. The second case reports 0, so the
        // mask is the set allowed at enter.
        EXPECT_EQ(over(at(15, 15)), c.reported_over) << c.event << " " << c.chosen;
        EXPECT_EQ(drop(nullptr, at(15, 15)), c.reported_drop) << c.event << " " << c.chosen;
        // Clears what this case recorded; `choose` is replaced at the top of the next case.
        lines();
    }
}

TEST_F(DropTargets, OnlyTheElementUnderThePointerIsAskedWhetherItTakesDrops) {
    // The pointer is over refusing, whose own AllowDrop False wins over the canvas behind it.
    EXPECT_EQ(enter(nullptr, at(95, 15)), 0u) << "AllowDrop False, though the canvas allows drops";
    EXPECT_EQ(over(at(95, 15)), 0u);
    EXPECT_EQ(over(at(150, 60)), 0u) << "nothing is hit over the canvas's empty space";
    EXPECT_EQ(drop(nullptr, at(95, 15)), 0u) << "a drop with no accepting element";
    EXPECT_TRUE(lines().empty()) << "nothing is raised";
}

TEST_F(DropTargets, MovingBetweenElementsLeavesTheFirstBeforeEnteringTheSecond) {
    enter(nullptr, at(15, 15));
    lines();
    // One DragOver moves from left to right: the leave pass on `left` comes before the enter pass
    // on `right`, then the over pass on `right`.
    over(at(55, 15));
    EXPECT_EQ(lines(), (Lines{"root:PreviewDragLeave", "left:PreviewDragLeave", "left:DragLeave", "root:DragLeave",
                              "root:PreviewDragEnter", "right:PreviewDragEnter", "right:DragEnter", "root:DragEnter",
                              "root:PreviewDragOver", "right:PreviewDragOver", "right:DragOver", "root:DragOver"}));
    // Over refusing, only the leave pass is raised, with no enter or over.
    over(at(95, 15));
    EXPECT_EQ(lines(), (Lines{"root:PreviewDragLeave", "right:PreviewDragLeave", "right:DragLeave", "root:DragLeave"}));

    // The drag leaves the window: DragLeave at (0, 0) on the element it was over.
    over(at(55, 15));
    // Drops the enter and over events of moving back onto `right`.
    seen.clear();
    ASSERT_EQ(target->DragLeave(), S_OK);
    // The four leave events; index 2 is the bubbling pass on the source.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].line, "right:DragLeave");
    EXPECT_EQ(seen[2].x, 0);
    EXPECT_EQ(seen[2].y, 0);
    EXPECT_TRUE(seen[2].has_data);
    seen.clear();
    // After DragLeave, DragOver without a fresh DragEnter still raises events, but with no data
    // and effect 0.
    EXPECT_EQ(over(at(55, 15)), 0u) << "the drag ended: no data";
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().has_data);
}

TEST_F(DropTargets, DataWithoutAFileListStillEnters) {
    enter(nullptr, at(15, 15));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].has_data);
    // The DropData is present while its paths stay an empty optional.
    EXPECT_FALSE(seen[0].files) << "no path list at all, not an empty one";
}

TEST_F(DropTargets, AGoneWindowTakesNothing) {
    EXPECT_NE(enter(nullptr, at(15, 15)), 0u);
    lines();
    // The window is destroyed mid-drag; from here each call must answer without raising events.
    HostWindow::destroy(window);
    EXPECT_EQ(over(at(15, 15)), 0u) << "destroyed during the drag";
    EXPECT_EQ(target->DragLeave(), S_OK);
    EXPECT_EQ(enter(nullptr, at(15, 15)), 0u);
    EXPECT_EQ(drop(nullptr, at(15, 15)), 0u);
    EXPECT_TRUE(lines().empty());

    // The same once the window's record is gone.
    const ElementPtr other_root = make("Canvas");
    set(other_root, "UIElement", "AllowDrop", Value::boolean(true));
    auto made = HostWindow::create(other_root, taskbar_params(), true);
    ASSERT_TRUE(made.ok());
    // A drop target for a second window that lives only as long as `made` holds it.
    target = dragdrop::create_drop_target(*made);
    // Overwriting `made` lets go of the window. The target must then give 0 on enter and S_OK on
    // DragLeave.
    made = tlx::fail("gone");
    EXPECT_EQ(enter(nullptr, at(15, 15)), 0u);
    EXPECT_EQ(target->DragLeave(), S_OK);
}

// {IID, answered}
const GUID iid_agile_object{0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
// IIDs spelled out because the headers used here do not declare them; they serve only as query
// keys.
const GUID iid_inspectable{0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
const GUID iid_marshal{0x00000003, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID iid_weak_reference_source{0x00000038, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

TEST_F(DropTargets, ItAnswersOnlyIUnknownAndIDropTarget) {
    struct Case {
        const GUID* iid;
        const char* name;
        bool answered;
    } cases[] = {
        {&IID_IUnknown, "IUnknown", true},          {&IID_IDropTarget, "IDropTarget", true},
        {&iid_agile_object, "IAgileObject", false}, {&iid_inspectable, "IInspectable", false},
        {&iid_marshal, "IMarshal", false},          {&iid_weak_reference_source, "IWeakReferenceSource", false},
        {&IID_IDataObject, "IDataObject", false},
    };
    for (const Case& c : cases) {
        // `out` starts non-null, so a refusal must clear it, which the next check sees.
        void* out = reinterpret_cast<void*>(1);
        const HRESULT hr = target->QueryInterface(*c.iid, &out);
        EXPECT_EQ(hr, c.answered ? S_OK : E_NOINTERFACE) << c.name;
        EXPECT_EQ(out != nullptr, c.answered) << c.name;
        // Answered queries took a reference, which is given back here.
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    // A null out pointer is refused with E_POINTER instead of being written through.
    EXPECT_EQ(target->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// Keeps OLE initialised on the thread while it lives.
struct OleScope {
    // SUCCEEDED also covers S_FALSE for an already-initialised thread; each such success needs its
    // matching OleUninitialize.
    OleScope() : ok(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleScope() {
        if (ok) OleUninitialize();
    }
    bool ok;
};

// Handed to a thread of the multithreaded apartment, the drop target is a
// proxy whose calls run on the UI thread, which registered it.
TEST_F(DropTargets, CallsFromAnotherApartmentRunOnTheUIThread) {
    OleScope ole;
    ASSERT_TRUE(ole.ok);
    std::vector<DWORD> threads;
    Element::add_handler(left, "DragEnter",
                         [&](const ElementPtr&, EventArgs&) { threads.push_back(GetCurrentThreadId()); });
    IStream* stream = nullptr;
    // The stream carries the marshalled target to the other thread; CoGetInterfaceAndReleaseStream
    // consumes and releases it there.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDropTarget, target.get(), &stream), S_OK);

    std::atomic<bool> done{false};
    std::atomic<HRESULT> unmarshaled{E_FAIL}, called{E_FAIL};
    std::atomic<DWORD> effect{0};
    std::thread other([&] {
        // A multithreaded-apartment thread, so the unmarshalled pointer is a proxy into this
        // single-threaded apartment.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IDropTarget* proxy = nullptr;
        unmarshaled = CoGetInterfaceAndReleaseStream(stream, IID_IDropTarget, reinterpret_cast<void**>(&proxy));
        if (proxy) {
            DWORD e = DROPEFFECT_COPY;
            called = proxy->DragEnter(nullptr, 0, at(15, 15), &e);
            effect = e;
            proxy->Release();
        }
        CoUninitialize();
        done = true;
    });
    // Calls into a single-threaded apartment arrive through its message queue. Joining without
    // pumping would leave DragEnter waiting.
    EXPECT_TRUE(tests::pump_until([&] { return done.load(); }));
    other.join();
    ASSERT_EQ(unmarshaled.load(), S_OK);
    EXPECT_EQ(called.load(), S_OK);
    EXPECT_EQ(effect.load(), DWORD(DROPEFFECT_COPY));
    // The DragEnter handler ran exactly once, on this thread.
    EXPECT_EQ(threads, (std::vector<DWORD>{GetCurrentThreadId()}));
}

TEST_F(DropTargets, ARegistrationLastsUntilItsOwnerOrItsWindowGoes) {
    OleScope ole;
    ASSERT_TRUE(ole.ok);
    // Releasing the fixture's target keeps it out of the live count taken next.
    target = nullptr;
    const std::size_t before = dragdrop::live_drop_targets();
    {
        dragdrop::DropRegistration registration = dragdrop::register_drop_target(window);
        ASSERT_TRUE(registration);
        // OLE refuses a second registration, which shows the first really registered the window.
        EXPECT_EQ(RegisterDragDrop(window->hwnd(), registration.target()), DRAGDROP_E_ALREADYREGISTERED);
        EXPECT_EQ(dragdrop::live_drop_targets(), before + 1);
    }
    EXPECT_EQ(dragdrop::live_drop_targets(), before) << "revoked and released with its owner";

    // The window goes first, destroyed or dropped quietly.
    for (const bool quietly : {false, true}) {
        const ElementPtr other_root = make("Canvas");
        set(other_root, "UIElement", "AllowDrop", Value::boolean(true));
        HostWindowPtr other;
        {
            auto made = HostWindow::create(other_root, taskbar_params(), true);
            ASSERT_TRUE(made.ok());
            // `other` takes the window inside this block, so `made` no longer holds it once the
            // block ends.
            other = *made;
        }
        dragdrop::DropRegistration registration = dragdrop::register_drop_target(other);
        ASSERT_TRUE(registration);
        if (quietly)
            other = nullptr;
        else
            HostWindow::destroy(other);
        // The registration still holds the target after its window is gone.
        EXPECT_EQ(dragdrop::live_drop_targets(), before + 1) << "the owner's reference";
        // Replacing the registration with an empty one revokes and releases it, bringing the count
        // back.
        registration = {};
        EXPECT_EQ(dragdrop::live_drop_targets(), before) << "OLE let go too; quietly " << quietly;
    }

    // A root that takes no drops registers nothing; a failed registration is
    // logged and gives nothing.
    set(root, "UIElement", "AllowDrop", Value::boolean(false));
    // With the root refusing drops, nothing is registered.
    EXPECT_FALSE(dragdrop::register_drop_target(window));
    set(root, "UIElement", "AllowDrop", Value::boolean(true));
    tests::LogCapture log;
    // Registering a destroyed window fails, logs one debug line and creates no live target.
    HostWindow::destroy(window);
    EXPECT_FALSE(dragdrop::register_drop_target(window));
    EXPECT_EQ(log.take(), (Lines{"Debug: DragDrop: Unable to register drop target"}));
    EXPECT_EQ(dragdrop::live_drop_targets(), before);
}

TEST_F(DropTargets, IndicatorsAreSetOnTheTreesRootAndAnEmptyListRemovesThem) {
    host::counters() = {};
    // Set through `left` but attached to the tree's root. Each segment's first number is x1, 50
    // for the second.
    dragdrop::set_drop_indicators(left, {{10, 5, 10, 35}, {50, 5, 50, 35}});
    const auto indicators = Element::attachment<render::DropIndicators>(root);
    ASSERT_TRUE(indicators);
    EXPECT_EQ(indicators->segments.get().size(), 2u);
    EXPECT_EQ(indicators->segments.get()[1].x1, 50);
    EXPECT_EQ(host::counters().posts, 1u) << "the window is redrawn";
    // Settling first keeps the next redraw request separate from this one.
    settle(window);
    // An empty list clears the same attachment and asks for another redraw.
    dragdrop::set_drop_indicators(root, {});
    EXPECT_TRUE(indicators->segments.get().empty());
    EXPECT_EQ(host::counters().posts, 2u);
}

}  // namespace
