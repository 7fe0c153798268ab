// Placeholder: the real code of this file comes with its own change.
#include "search/search.h"

WorkerThread worker_threads[MAX_THREADS];
std::atomic<int> thread_count{1};
std::atomic<int> idle_count{0};
std::atomic<int> smp_lock{0};
void set_thread_count(int) {
    search_states[0].in_use = 1;
    search_states[0].thread_id = 0;
    worker_threads[0].searcher.store(&search_states[0]);
    worker_threads[0].state.store(3);
    thread_count.store(1);
}
void wake_workers() {}
void sleep_workers() {}
