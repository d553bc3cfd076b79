// Sleeping on a word through the kernel's futex calls.
#include "infra/osdep/WordWait.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace norda::wordwait {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

long futex(std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* timeout) {
   return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

}

void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout) {
   if (timeout.count() <= 0) return;
   // A relative timeout: an interrupted call returns and the caller's loop decides whether to wait again.
   timespec relative{static_cast<time_t>(timeout.count() / 1000000000), static_cast<long>(timeout.count() % 1000000000)};
   futex(word, FUTEX_WAIT_PRIVATE, expected, &relative);
}

void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected) {
   futex(word, FUTEX_WAIT_PRIVATE, expected, nullptr);
}

void wakeAll(std::atomic<uint32_t>& word) { futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr); }

}
