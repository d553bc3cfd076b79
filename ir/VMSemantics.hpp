// The values the VM's data instructions compute, on top of the IR's run-time arithmetic: slot
// access, 128-bit integers, checked division, overflow-checked arithmetic and the double
// operations. Every operation is defined for every input; none traps.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "ir/Arithmetic.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace norda::codegen::vm {

using UInt128 = unsigned __int128;
using Int128 = __int128;

// Slots and memory hold values unaligned and without a type.
template <class T>
inline T loadValue(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}
template <class T>
inline void storeValue(uint8_t* at, T value) {
   std::memcpy(at, &value, sizeof(T));
}

// An address computed in 64-bit integers, so that it wraps instead of leaving an object.
inline uint8_t* addressAt(uint64_t address) { return reinterpret_cast<uint8_t*>(address); }
inline uint64_t signExtend32(uint32_t operand) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(operand))); }

// A zero divisor raises "division by zero" (22012); the minimum value divided by -1 is the minimum
// value with remainder 0.
template <class T>
inline T checkedSignedDivide(T a, T b) {
   auto quotient = codegen::ir::arithmetic::signedDivide(a, b);
   if (!quotient) RuntimeException::throwDiv0();
   return *quotient;
}
template <class T>
inline T checkedSignedRemainder(T a, T b) {
   auto remainder = codegen::ir::arithmetic::signedRemainder(a, b);
   if (!remainder) RuntimeException::throwDiv0();
   return *remainder;
}
template <class T>
inline T checkedUnsignedDivide(T a, T b) {
   auto quotient = codegen::ir::arithmetic::unsignedDivide(a, b);
   if (!quotient) RuntimeException::throwDiv0();
   return *quotient;
}
template <class T>
inline T checkedUnsignedRemainder(T a, T b) {
   auto remainder = codegen::ir::arithmetic::unsignedRemainder(a, b);
   if (!remainder) RuntimeException::throwDiv0();
   return *remainder;
}

// 128-bit integers, computed unsigned where signed arithmetic could overflow.
inline UInt128 signedDivide128(UInt128 a, UInt128 b) {
   if (b == 0) RuntimeException::throwDiv0();
   if (b == ~UInt128{0}) return UInt128{0} - a;
   return static_cast<UInt128>(static_cast<Int128>(a) / static_cast<Int128>(b));
}
inline UInt128 signedRemainder128(UInt128 a, UInt128 b) {
   if (b == 0) RuntimeException::throwDiv0();
   if (b == ~UInt128{0}) return 0;
   return static_cast<UInt128>(static_cast<Int128>(a) % static_cast<Int128>(b));
}
inline UInt128 unsignedDivide128(UInt128 a, UInt128 b) {
   if (b == 0) RuntimeException::throwDiv0();
   return a / b;
}
inline UInt128 unsignedRemainder128(UInt128 a, UInt128 b) {
   if (b == 0) RuntimeException::throwDiv0();
   return a % b;
}
// Shifts by the count modulo 128, filling with zeros or, arithmetically, with the sign.
inline UInt128 shiftLeft128(UInt128 a, uint8_t count) { return a << (count & 127); }
inline UInt128 shiftRightLogical128(UInt128 a, uint8_t count) { return a >> (count & 127); }
inline UInt128 shiftRightArithmetic128(UInt128 a, uint8_t count) {
   return static_cast<UInt128>(static_cast<Int128>(a) >> (count & 127));
}

// The double operations as the folder evaluates them.
inline bool orderedEqual(double a, double b) { return a == b; }
inline bool orderedLess(double a, double b) { return a < b; }
inline bool orderedLessEqual(double a, double b) { return a <= b; }
inline bool unorderedLess(double a, double b) { return !(a >= b); }
inline bool unorderedLessEqual(double a, double b) { return !(a > b); }
inline bool unorderedNotEqual(double a, double b) { return !(a == b); }
// The sign bit flipped, for NaN too.
inline double negate(double a) { return std::bit_cast<double>(std::bit_cast<uint64_t>(a) ^ (uint64_t{1} << 63)); }

// One CRC-32C step of the 64-bit data onto the low half of the running CRC; the high half is 0.
inline uint64_t crc32Of(uint64_t crc, uint64_t data) {
   return codegen::ir::arithmetic::crc32Step(static_cast<uint32_t>(crc), data);
}

}
