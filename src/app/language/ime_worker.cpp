/*
 * Runs submitted jobs one at a time, in submission order, on one detached thread per worker. The
 * worker and its thread share the Shared block by shared_ptr, so the thread keeps the mutex, queue
 * and flag alive after the worker is gone. The destructor sets stopping and wakes the thread,
 * which then leaves its loop without running anything still queued.
 */
#include "app/language/ime_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace japanese_ime {

namespace {
std::atomic<int> running{0};
}

struct ImeWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

ImeWorker::ImeWorker() : shared_(std::make_shared<Shared>()) {
    ++running;
    std::thread([shared = shared_] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
                if (shared->stopping) break;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            job();
        }
        --running;
    }).detach();
}

ImeWorker::~ImeWorker() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        // Queued jobs move out under the lock and are destroyed only after the lock is released.
        dropped.swap(shared_->jobs);
    }
    shared_->wake.notify_one();
}

void ImeWorker::submit(std::function<void()> job) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_one();
}

int ImeWorker::running_threads() {
    return running.load();
}

}  // namespace japanese_ime
