// Message boxes in the reading order of the current language.

#include "app/presentation/message_box.h"

#include <windows.h>

#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/styling/resources.h"

namespace message_box {

namespace {

struct ThreadRecord {
    Presenter presenter;
};

ThreadRecord& thread_record() {
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

}  // namespace

bool right_to_left() {
    const std::optional<xaml::Value> direction = resources::find_resource("flow_direction");
    return direction && direction->enum_member(xaml::EnumType::FlowDirection) == 1;
}

std::uint32_t with_reading_order(std::uint32_t flags, bool rtl) {
    return rtl ? flags | MB_RTLREADING | MB_RIGHT : flags;
}

std::string without_access_keys(std::string_view text) { return std::string(text); }

std::string caption_text(std::string_view key, std::string_view fallback) {
    const std::optional<std::string> text = resources::find_string(key);
    return without_access_keys(text ? std::string_view(*text) : fallback);
}

int show(HWND owner, std::string_view text, std::string_view caption, std::uint32_t flags) {
    const std::uint32_t shown_flags = with_reading_order(flags, right_to_left());
    const std::wstring wide_text = tlx::to_wide(text);
    const std::wstring wide_caption = tlx::to_wide(caption);
    if (const Presenter& presenter = thread_record().presenter)
        return presenter(owner, wide_text, wide_caption, shown_flags);
    return MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), shown_flags);
}

int show_keys(HWND owner, std::string_view text_key, std::string_view text_fallback, std::string_view caption_key,
              std::string_view caption_fallback, std::uint32_t flags) {
    const std::optional<std::string> text = resources::find_string(text_key);
    return show(owner, text ? std::string_view(*text) : text_fallback, caption_text(caption_key, caption_fallback),
                flags);
}

void set_presenter(Presenter presenter) { thread_record().presenter = std::move(presenter); }

}  // namespace message_box
