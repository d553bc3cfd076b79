// Reports of the thread sanitizer that are not about our code, each with its reason; linked into the test programs
// of thread-sanitizer builds.
extern "C" const char* __tsan_default_suppressions() {
   // moodycamel::ConcurrentQueue (the installed concurrentqueue header) hands its slots over between threads with
   // std::atomic_thread_fence, which the thread sanitizer does not model: it sees the element moves as races.
   // std::exception_ptr counts its references inside libstdc++, which is not instrumented: freeing the exception
   // after the last release looks like a race with a copy another holder made before.
   return "race:moodycamel::ConcurrentQueue\n"
          "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
