// Reports of the thread sanitizer that are not about our code, each with its reason; linked into the test programs
// of thread-sanitizer builds.
extern "C" const char* __tsan_default_suppressions() {
   // moodycamel::ConcurrentQueue (the installed concurrentqueue header) hands its slots over between threads with
   // std::atomic_thread_fence, which the thread sanitizer does not model: it sees the element moves as races.
   return "race:moodycamel::ConcurrentQueue\n";
}
