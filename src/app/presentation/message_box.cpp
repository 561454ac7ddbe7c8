// Message boxes in the reading order of the current language.

#include "app/presentation/message_box.h"

#include <windows.h>

#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/styling/resources.h"

namespace message_box {

namespace {

// Each thread has its own record, so a presenter set on one thread leaves the boxes of other
// threads to MessageBoxW.
struct ThreadRecord {
    Presenter presenter;
};

ThreadRecord& thread_record() {
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

}  // namespace

bool right_to_left() {
    // Only a "flow_direction" resource whose FlowDirection member is 1 counts as right-to-left; a
    // missing resource or any other member gives left-to-right.
    const std::optional<xaml::Value> direction = resources::find_resource("flow_direction");
    return direction && direction->enum_member(xaml::EnumType::FlowDirection) == 1;
}

std::uint32_t with_reading_order(std::uint32_t flags, bool rtl) {
    // Flags that already carry MB_RTLREADING or MB_RIGHT stay as they are; the bits are only ever
    // added.
    return rtl ? flags | MB_RTLREADING | MB_RIGHT : flags;
}

std::string without_access_keys(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // Walks the text byte by byte; any byte that is neither part of "(_X)" nor an underscore is
    // copied as it is, so multi-byte UTF-8 passes through unchanged.
    while (i < text.size()) {
        // "(_X)": the access key as East Asian texts append it goes whole.
        if (text.compare(i, 2, "(_") == 0) {
            std::size_t after = i + 2;
            if (after < text.size()) {
                // decode_utf8 moves `after` past the key's code point, so the size check is
                // repeated before reading the ')' that must follow it.
                const char32_t key = tlx::decode_utf8(text, after);
                if (key != U'_' && key != U')' && after < text.size() && text[after] == ')') {
                    while (!out.empty() && out.back() == ' ') out.pop_back();
                    i = after + 1;
                    continue;
                }
            }
        }
        if (text[i] == '_') {
            // "__" is a plain underscore; a single one only marks the key.
            if (i + 1 < text.size() && text[i + 1] == '_') out += '_', ++i;
            ++i;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::string caption_text(std::string_view key, std::string_view fallback) {
    const std::optional<std::string> text = resources::find_string(key);
    // Only the caption is stripped of its marks here; show_keys passes the body text unchanged.
    return without_access_keys(text ? std::string_view(*text) : fallback);
}

int show(HWND owner, std::string_view text, std::string_view caption, std::uint32_t flags) {
    const std::uint32_t shown_flags = with_reading_order(flags, right_to_left());
    const std::wstring wide_text = tlx::to_wide(text);
    const std::wstring wide_caption = tlx::to_wide(caption);
    // An empty std::function tests false, so with no presenter set the box goes to MessageBoxW.
    if (const Presenter& presenter = thread_record().presenter)
        return presenter(owner, wide_text, wide_caption, shown_flags);
    return MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), shown_flags);
}

// The presenter is copied into the box on the calling thread, because the new thread's own record
// would hold an empty one.
int show_apart(std::string_view text, std::string_view caption, std::uint32_t flags) {
    struct Box {
        std::wstring text;
        std::wstring caption;
        std::uint32_t flags;
        Presenter presenter;
        int answer = 0;
    } box{tlx::to_wide(text), tlx::to_wide(caption), with_reading_order(flags, right_to_left()),
          thread_record().presenter};
    // The lambda captures nothing, so it converts to the plain function pointer CreateThread
    // takes; the box reaches it through `parameter`.
    const auto body = [](void* parameter) -> DWORD {
        auto* shown = static_cast<Box*>(parameter);
        shown->answer = shown->presenter ? shown->presenter(nullptr, shown->text, shown->caption, shown->flags)
                                         : MessageBoxW(nullptr, shown->text.c_str(), shown->caption.c_str(),
                                                       shown->flags);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, body, &box, 0, nullptr);
    // A thread that cannot be started gives 0, the same answer as a box that could not be shown.
    if (!thread) return 0;
    // `box` lives on this stack frame; the unbounded wait keeps it alive until the thread has
    // written `answer`.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return box.answer;
}

int show_keys(HWND owner, std::string_view text_key, std::string_view text_fallback, std::string_view caption_key,
              std::string_view caption_fallback, std::uint32_t flags) {
    const std::optional<std::string> text = resources::find_string(text_key);
    return show(owner, text ? std::string_view(*text) : text_fallback, caption_text(caption_key, caption_fallback),
                flags);
}

void set_presenter(Presenter presenter) { thread_record().presenter = std::move(presenter); }

}  // namespace message_box
