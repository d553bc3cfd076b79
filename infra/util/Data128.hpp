// The 16-byte value of generated code (strings, intervals, UUIDs): two 64-bit words, low first.
#pragma once

#include <cstdint>
#include <type_traits>

namespace norda {

struct data128_t {
   uint64_t low = 0;
   uint64_t high = 0;

   friend constexpr bool operator==(const data128_t&, const data128_t&) = default;
};

// Generated code passes it in two integer registers, which needs a trivially copyable 16-byte value.
static_assert(std::is_trivially_copyable_v<data128_t> && sizeof(data128_t) == 16);

}
