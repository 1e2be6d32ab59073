// Entry of the `pelc` executable. The command runs on a thread with a large
// stack, so that deep but legal trees never overflow it.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"

namespace {

constexpr std::size_t big_stack_size = 256u << 20;

struct Job {
    std::vector<std::string> args;
    int status = 1;
};

void* run_job(void* arg) {
    Job* job = static_cast<Job*>(arg);
    job->status = pel::driver::main(job->args);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Job job;
    job.args.assign(argv + 1, argv + argc);

    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, big_stack_size) == 0 &&
                   pthread_create(&thread, &attr, run_job, &job) == 0;
    if (started) {
        pthread_join(thread, nullptr);
    } else {
        run_job(&job);  // no thread: run on the main stack rather than not at all
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return job.status;
}
