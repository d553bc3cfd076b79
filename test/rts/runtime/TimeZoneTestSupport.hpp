// Test support: the TZ environment variable set for a scope and restored afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace norda::test {

class ScopedTZ {
   public:
   // Null unsets it.
   explicit ScopedTZ(const char* value) {
      if (const char* old = std::getenv("TZ")) previous = old;
      value ? ::setenv("TZ", value, 1) : ::unsetenv("TZ");
   }
   ~ScopedTZ() { previous ? ::setenv("TZ", previous->c_str(), 1) : ::unsetenv("TZ"); }
   ScopedTZ(const ScopedTZ&) = delete;
   ScopedTZ& operator=(const ScopedTZ&) = delete;

   private:
   std::optional<std::string> previous;
};

}
