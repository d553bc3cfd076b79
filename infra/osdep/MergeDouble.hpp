// The double nearest to a decimal significand times a power of ten.
#pragma once

#include <cstdint>

namespace norda {

// The double nearest to significand x 10^exponent, negated when negative is set (so a zero
// significand gives -0 then); out-of-range results give infinity or zero.
double mergeDouble(bool negative, uint64_t significand, int32_t exponent);

// The same for a signed significand: its sign and its magnitude (2^63 for the smallest value).
double mergeDouble(int64_t significand, int32_t exponent);

}
