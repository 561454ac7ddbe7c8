#pragma once
// Runs a test body on a fresh user-interface thread: its own single-threaded
// apartment, its own dispatcher window (which then receives the work other
// threads post) and its own per-thread records.

#include <windows.h>
#include <objbase.h>

#include <functional>

#include "shell/runtime/dispatcher.h"
#include "support/message_loop.h"

namespace tests {

inline void on_ui_thread(const std::function<void()>& body) {
    run_on_new_thread([&body] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        body();
        CoUninitialize();
    });
    // The body's thread held the cross-thread work while it ran: the calling
    // thread takes it back.
    dispatcher::start_cross_thread_delivery();
}

// Fires a dispatcher timer of the calling thread now, as if it had elapsed.
inline void fire_timer(dispatcher::TimerId id) { dispatcher::tick(id); }

}  // namespace tests
