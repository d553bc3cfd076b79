// The sink through which the value run-times write a value's output bytes, and its reserve-then-write protocol.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

class StringAllocator;

// Called with a null token, null bytes and the total length it reserves room and returns the first
// token; every later call writes count bytes at the token and returns the next one. The state is the
// sink's own record, passed through untouched.
using OutputCallback = void* (*)(StringAllocator& allocator, void* state, void* token, const char* bytes, uint64_t count);

// A sink whose state is a std::string that the output is appended to.
inline void* appendToString(StringAllocator&, void* state, void* token, const char* bytes, uint64_t count) {
   auto& text = *static_cast<std::string*>(state);
   if (!token && !bytes) {
      text.reserve(text.size() + count);
      return &text;
   }
   text.append(bytes, count);
   return token;
}

// Writes one value's whole output: one reserve of its length, then one write, also when it is empty.
inline void writeOutput(StringAllocator& allocator, OutputCallback sink, void* state, const char* bytes, uint64_t count) {
   void* token = sink(allocator, state, nullptr, nullptr, count);
   sink(allocator, state, token, bytes, count);
}

}
