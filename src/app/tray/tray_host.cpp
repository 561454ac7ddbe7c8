/*
 * Keeps one host finder per thread. `host_of` calls a copy, so replacing the finder during a
 * lookup does not destroy the running one.
 */
#include "app/tray/tray_host.h"

#include <utility>

namespace tray_host {

namespace {

Finder& thread_finder() {
    thread_local Finder finder;
    return finder;
}

}  // namespace

void set_finder(Finder finder) {
    // The old finder is destroyed only after the slot holds the new one.
    Finder old = std::exchange(thread_finder(), std::move(finder));
}

std::shared_ptr<Host> host_of(const xaml::ElementPtr& element) {
    const Finder finder = thread_finder();
    return finder && element ? finder(element) : nullptr;
}

}  // namespace tray_host
