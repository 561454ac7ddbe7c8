#pragma once
// A thread of its own for talking to another program's IME: each
// WM_IME_CONTROL may wait up to 200 ms for a slow or hung IME window, and
// giving the foreground back waits 200 ms, so none of it runs on the UI
// thread. Jobs run one after another in the order given. Releasing the
// worker never waits: the jobs not begun are dropped and the thread ends
// on its own after the job at hand (at most a few 200 ms waits). Jobs carry
// only data that may move between threads.

#include <functional>
#include <memory>

namespace japanese_ime {

class ImeWorker {
public:
    ImeWorker();
    ~ImeWorker();
    ImeWorker(const ImeWorker&) = delete;
    ImeWorker& operator=(const ImeWorker&) = delete;

    void submit(std::function<void()> job);

    // How many worker threads have not ended yet (all workers).
    static int running_threads();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace japanese_ime
