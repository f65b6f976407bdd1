// Detached threads on pthreads, so the stack size and the name can be set.
#include "runtime/platform/threads.h"

#include <memory>
#include <pthread.h>

namespace tarq {
namespace {

constexpr std::size_t k_stack_bytes = 2 * 1024 * 1024;

struct ThreadStart {
    std::function<void()> body;
    const char* name;
};

void* thread_main(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    if (start->name)
        pthread_setname_np(pthread_self(), start->name);
    start->body();
    return nullptr;
}

} // namespace

int thread_start_detached(std::function<void()> body, const char* name) {
    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr))
        return error;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, k_stack_bytes);
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), name});
    pthread_t thread;
    int error = pthread_create(&thread, &attr, thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (error == 0)
        start.release(); // the thread owns it now
    return error;
}

} // namespace tarq
