// Sleeping on a 32-bit word until another thread changes it and wakes the sleepers: a waiter resumes the moment
// it is woken instead of at the end of a fixed sleep. Async-signal-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace norda::wordwait {

// Sleeps while the word holds `expected`. Returns on a wake-up, when the word differs already, on a signal or a
// spurious wake-up, and at the latest after `timeout`: callers look at what they wait for again.
void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout);
// As above without a time limit.
void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes every thread sleeping on the word.
void wakeAll(std::atomic<uint32_t>& word);

}
