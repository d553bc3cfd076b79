// Test support for tests with other threads: waiting until they have made progress.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norda::test {

// Generous: only a hung test ever reaches it.
inline constexpr std::chrono::seconds progressTimeout{60};

// Polls until the condition holds; false when the timeout passed first.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = progressTimeout) {
   auto deadline = std::chrono::steady_clock::now() + timeout;
   while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

}
