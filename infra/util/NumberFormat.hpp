// Appending decimal, hexadecimal and shortest round-trip double text to character buffers.
#pragma once

#include <boost/container/container_fwd.hpp>

#include <cstdint>

namespace norda {

// The growable character buffer the formatters and the lean string streams append to; any
// small_vector<char, N> binds to it.
using CharBuffer = boost::container::small_vector_base<char>;

// Appends the double in the layout of printf's "%g" with the given number of significant digits,
// taking the shortest digits that read back as the same double and rounding those (half to even).
// NaN gives "nan", infinities "inf" and "-inf", zero "0" or "-0". With exactFallback set, a value
// whose text could differ from the exactly rounded one goes through the C library's "%.*g"
// instead, so the text is then always printf's.
void formatShortestDouble(CharBuffer& out, double value, int precision, bool exactFallback);

// Appends the decimal digits of value.
void formatUnsignedDecimal(CharBuffer& out, uint64_t value);

// Appends "-" for a negative value, then the decimal digits of its magnitude.
void formatSignedDecimal(CharBuffer& out, int64_t value);

// Appends the lowercase hexadecimal digits of value, zero-padded to minDigits (0: no padding).
void formatHex(CharBuffer& out, uint64_t value, unsigned minDigits);

}
