#include "diag/big_stack.h"

#include <pthread.h>

namespace pel {
namespace {

void* run_work(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

void run_with_big_stack(const std::function<void()>& work, std::size_t stack_size) {
    pthread_attr_t attr;
    pthread_t thread;
    void* arg = const_cast<std::function<void()>*>(&work);
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                   pthread_create(&thread, &attr, run_work, arg) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
        pthread_join(thread, nullptr);
        return;
    }
    work();
}

}  // namespace pel
