// Test support for sanitizer builds: whether this program runs under the address sanitizer.
#pragma once

namespace norda::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif

}
