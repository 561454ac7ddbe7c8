/*
 * Encodes each message as five helper arguments (the way, then window, message, wparam and
 * lparam), starts message_sender while this thread dispatches its messages, and reads one result
 * per message from the helper's report.
 */
#include "support/foreign_messages.h"

#include <windows.h>

#include <fmt/format.h>

#include "support/helper_process.h"

namespace tests {

std::string deliver_from_another_process(const std::vector<ForeignMessage>& messages) {
    std::vector<std::string> args;
    for (const ForeignMessage& m : messages) {
        args.push_back(m.way == ForeignMessage::Way::post ? "--post" : "--send");
        // Handles and parameters go as hexadecimal with a 0x prefix; lparam is printed unsigned,
        // so a negative value goes as its bit pattern.
        args.push_back(fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(m.window)));
        args.push_back(std::to_string(m.message));
        args.push_back(fmt::format("{:#x}", m.wparam));
        args.push_back(fmt::format("{:#x}", static_cast<std::uintptr_t>(m.lparam)));
    }
    // start_serving dispatches this thread's messages while it waits, which lets the helper's sent
    // messages be answered.
    auto helper = HelperProcess::start_serving("message_sender", args);
    if (!helper) return helper.error().message;
    std::string problems;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const bool post = messages[i].way == ForeignMessage::Way::post;
        // Report keys carry the message's position in the list, e.g. "sent0" or "posted3".
        const std::string key = (post ? "posted" : "sent") + std::to_string(i);
        const std::string value = helper->value(key).value_or("missing");
        // A posted message passes only when reported as "1"; a sent one fails only on "timeout" or
        // no report.
        if (post ? value != "1" : value == "timeout" || value == "missing")
            problems += fmt::format("{}{} {}", problems.empty() ? "" : ", ", key, value);
    }
    helper->wait_exit();
    return problems;
}

std::vector<ForeignMessage> sent_and_posted(HWND window, const std::vector<unsigned>& messages,
                                            std::uintptr_t wparam, std::intptr_t lparam) {
    std::vector<ForeignMessage> out;
    // All sends come before all posts: messages {A, B} give send A, send B, post A, post B.
    for (const ForeignMessage::Way way : {ForeignMessage::Way::send, ForeignMessage::Way::post})
        for (const unsigned message : messages) out.push_back({way, window, message, wparam, lparam});
    return out;
}

}  // namespace tests
