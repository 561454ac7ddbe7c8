#pragma once
// Messages from another process, as any other program on the desktop can
// send or post them: tests/helpers/message_sender delivers them in order
// while the calling thread dispatches its messages (a sent one is answered
// on this thread before the next goes out).

#include <cstdint>
#include <string>
#include <vector>

typedef struct HWND__* HWND;

namespace tests {

struct ForeignMessage {
    enum class Way : std::uint8_t { send, post };
    Way way = Way::send;
    HWND window = nullptr;
    unsigned message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// Delivers the messages; empty when every one was sent and answered or
// posted, else what went wrong. Posted messages wait in this thread's queue
// until it dispatches them (`pump_pending`).
std::string deliver_from_another_process(const std::vector<ForeignMessage>& messages);

// Each of the messages sent and posted, in that order.
std::vector<ForeignMessage> sent_and_posted(HWND window, const std::vector<unsigned>& messages,
                                            std::uintptr_t wparam = 0, std::intptr_t lparam = 0);

}  // namespace tests
