// Drags files with OLE from another process and drops them at a screen
// point, as Explorer does when files are dropped on a toolbar.
// Arguments: --x <x> --y <y> --effects <allowed DROPEFFECT bits>, then
// --file <path> for each file; with --until-foreground <0x hwnd> the drag
// rests at the point until that window is the foreground one (at most a
// minute) before it lets go. Reports: result (DoDragDrop's HRESULT),
// effect (what the target reported).

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helper_common.h"

namespace {

// A data object offering one format: the file list (CF_HDROP).
class FileData final : public IDataObject {
public:
    explicit FileData(std::vector<std::wstring> files) : files_(std::move(files)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (!left) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        std::size_t chars = 1;
        for (const auto& f : files_) chars += f.size() + 1;
        const SIZE_T bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        if (!block) return E_OUTOFMEMORY;
        auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES));
        for (const auto& f : files_) {
            memcpy(text, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
            text += f.size() + 1;
        }
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<std::wstring> files_;
    LONG refs_ = 1;
};

// Lets go as soon as OLE has asked a few times (the pointer rests on the
// target meanwhile), or once a window came to the foreground.
class DropAtOnce : public IDropSource {
public:
    explicit DropAtOnce(HWND wait_for) : wait_for_(wait_for), start_(GetTickCount()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (escape) return DRAGDROP_S_CANCEL;
        if (wait_for_ && GetForegroundWindow() != wait_for_ && GetTickCount() - start_ < 60000) {
            Sleep(10);
            return S_OK;
        }
        return ++asked_ >= 4 ? DRAGDROP_S_DROP : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    HWND wait_for_ = nullptr;
    DWORD start_ = 0;
    int asked_ = 0;
};

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    std::vector<std::wstring> files;
    for (std::size_t i = 0; i + 1 < args.rest.size(); ++i)
        if (args.rest[i] == "--file") files.push_back(tlx::to_wide(args.rest[i + 1]));
    const int x = std::stoi(args.option("--x", "0"));
    const int y = std::stoi(args.option("--y", "0"));
    const DWORD allowed = static_cast<DWORD>(std::stoul(args.option("--effects", "5")));
    OleInitialize(nullptr);
    SetCursorPos(x, y);
    auto* data = new FileData(files);
    const HWND wait_for = reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(std::stoull(args.option("--until-foreground", "0"), nullptr, 0)));
    DropAtOnce source(wait_for);
    DWORD effect = 0;
    const HRESULT hr = DoDragDrop(data, &source, allowed, &effect);
    data->Release();
    OleUninitialize();
    helper::report_ready(args, {{"result", std::to_string(static_cast<std::uint32_t>(hr))},
                                {"effect", std::to_string(effect)},
                                {"foreground", std::to_string(wait_for && GetForegroundWindow() == wait_for)}});
    return 0;
}
