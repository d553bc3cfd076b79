// Test support for randomised tests: the seed a test draws its inputs from. It is fixed by default,
// so that every run tries the same cases; NORDA_TEST_SEED replaces it, to try others; and every
// failure in its scope names it, so that a failing run can be repeated exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace norda::test {

class TestSeed {
   public:
   explicit TestSeed(uint64_t fallback, const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : value(choose(fallback)), trace(file, line, "seed " + std::to_string(value) + " (NORDA_TEST_SEED=" + std::to_string(value) + " repeats this run)") {}
   TestSeed(const TestSeed&) = delete;
   TestSeed& operator=(const TestSeed&) = delete;

   const uint64_t value;

   private:
   // A value that is not a whole number is a mistake of whoever set it, not a seed of 0.
   static uint64_t choose(uint64_t fallback) {
      const char* text = std::getenv("NORDA_TEST_SEED");
      if (!text || !*text) return fallback;
      char* end = nullptr;
      uint64_t chosen = std::strtoull(text, &end, 0);
      if (*end) {
         ADD_FAILURE() << "NORDA_TEST_SEED is not a whole number: " << text;
         return fallback;
      }
      return chosen;
   }

   testing::ScopedTrace trace;
};

}
