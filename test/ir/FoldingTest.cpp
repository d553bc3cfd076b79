// Constant folding against the same operations computed independently: wide integer arithmetic,
// the processor's shift and CRC32 instructions, and the double operations, on edge values and on
// random inputs of every width.
#include "IRTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nmmintrin.h>
#include <optional>
#include <random>
#include <vector>

using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

// The low bits of a wide result, as the value of T.
template <class T>
T cut(__int128 value) {
   // Converting to unsigned first keeps the value modulo 2^64, and the last cast keeps the low
   // bits that T holds. For int8_t, 127 + 1 = 128 comes back as -128.
   return static_cast<T>(static_cast<uint64_t>(static_cast<unsigned __int128>(value)));
}

// The operands of the integer checks: 9 edge values, 12 shift counts and 40 seeded random values.
// checkBinary pairs the list with itself, so an operation sees 61 * 61 = 3721 pairs.
template <class T>
std::vector<T> operandsOf() {
   using L = std::numeric_limits<T>;
   // Minimum and -1 are both in the list because their quotient is the one that overflows: -128 /
   // -1 = 128 has no int8_t.
   std::vector<T> values{0, 1, -1, 2, -2, L::min(), L::max(), static_cast<T>(L::min() + 1), static_cast<T>(L::max() - 1)};
   // These counts lie just below, at and just above the widths 8, 16, 32 and 64, where the masking
   // of shift counts shows. The largest, 65, still fits int8_t.
   for (int count : {7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65}) values.push_back(static_cast<T>(count));
   norda::test::TestSeed seed(20261226);
   std::mt19937_64 random(seed.value);
   // The cast keeps the low bits of a 64-bit random number, so narrow types get values from their
   // whole range, negative ones included.
   for (int i = 0; i < 40; ++i) values.push_back(static_cast<T>(random()));
   return values;
}

// Shifts as the processor does them on a register of the value's width, count in CL.
template <class T>
T hardwareShift(char which, T value, T count) {
   // The processor reads the count from CL and masks it: to its low 5 bits for 8, 16 and 32-bit
   // values, to its low 6 bits for 64-bit ones. A count of -1 is 255 in CL and shifts by 31 or 63.
   auto cl = static_cast<uint8_t>(count);
   // The instruction is used because a C++ shift by the width or more is undefined. The suffix
   // must match the size of T, since it decides which bits fall out and where the sign bit is.
   if constexpr (sizeof(T) == 1) {
      // The plus sign makes value both input and output, so the shifted result lands in value
      // itself. The q constraint asks for a register whose low byte can be addressed.
      if (which == 'l') asm("shlb %%cl, %0" : "+q"(value) : "c"(cl));
      if (which == 'a') asm("sarb %%cl, %0" : "+q"(value) : "c"(cl));
      if (which == 'r') asm("shrb %%cl, %0" : "+q"(value) : "c"(cl));
   } else if constexpr (sizeof(T) == 2) {
      if (which == 'l') asm("shlw %%cl, %0" : "+r"(value) : "c"(cl));
      if (which == 'a') asm("sarw %%cl, %0" : "+r"(value) : "c"(cl));
      if (which == 'r') asm("shrw %%cl, %0" : "+r"(value) : "c"(cl));
   } else if constexpr (sizeof(T) == 4) {
      if (which == 'l') asm("shll %%cl, %0" : "+r"(value) : "c"(cl));
      if (which == 'a') asm("sarl %%cl, %0" : "+r"(value) : "c"(cl));
      if (which == 'r') asm("shrl %%cl, %0" : "+r"(value) : "c"(cl));
   } else {
      if (which == 'l') asm("shlq %%cl, %0" : "+r"(value) : "c"(cl));
      if (which == 'a') asm("sarq %%cl, %0" : "+r"(value) : "c"(cl));
      if (which == 'r') asm("shrq %%cl, %0" : "+r"(value) : "c"(cl));
   }
   // The three letters exclude each other, so at most one shift has run; with another letter the
   // value would come back unchanged.
   return value;
}

// The attribute enables SSE4.2 for this function alone, so the rest of the file needs no special
// compiler flag. The machine that runs the test must still have the instruction.
[[gnu::target("sse4.2")]] uint32_t hardwareCrc(uint32_t crc, uint64_t data) {
   // The instruction leaves the upper 32 bits of its 64-bit result zero, so the cast loses
   // nothing.
   return static_cast<uint32_t>(_mm_crc32_u64(crc, data));
}

// Checks one emitter on every pair of operands: a defined reference must come back as the
// constant of that value, an empty one (a zero divisor) as an appended record of the opcode.
template <class T, class Emit, class Reference>
void checkBinary(const char* what, Opcode opcode, Emit emit, Reference reference, bool comparison = false) {
   // One unit collects the records of all pairs, so each result is found through its own handle
   // and not by its place in the stream.
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   for (T a : operandsOf<T>()) {
      for (T b : operandsOf<T>()) {
         // The reference value of type T is sign-extended into the 64 bits, which is the form
         // constantSigned is compared in below.
         std::optional<int64_t> expected = reference(a, b);
         IRValue result = emit(ir, constantOf(ir, a), constantOf(ir, b));
         RecordView view = ir.record(result);
         // Without a defined result there is no constant to read, so only the opcode is checked
         // and the loop moves on to the next pair.
         if (!expected) {
            EXPECT_EQ(view.opcode(), opcode) << what << ' ' << int64_t{a} << ", " << int64_t{b};
            continue;
         }
         // The reads below only make sense on a constant record, so a failure here leaves this
         // function. The caller still goes on to the next operation.
         ASSERT_EQ(view.opcode(), Opcode::Const) << what << ' ' << int64_t{a} << ", " << int64_t{b};
         if (comparison) {
            // A comparison yields Int1 whatever the width of its operands, so its kind is not that
            // of T.
            ASSERT_EQ(view.kind(), Type::Int1);
            // The truth value is read from byte 6 of the constant's record, and any nonzero byte
            // counts as true.
            EXPECT_EQ(view.u8(6) != 0, *expected != 0) << what << ' ' << int64_t{a} << ", " << int64_t{b};
         } else {
            ASSERT_EQ(view.kind(), kindOf<T>());
            EXPECT_EQ(view.constantSigned(), *expected) << what << ' ' << int64_t{a} << ", " << int64_t{b};
         }
      }
   }
}

// Runs every integer emitter at one width. Each call pairs the emitter with a reference that
// computes the value by C++ arithmetic or a processor instruction, without using the IR.
template <class T>
void checkIntegerWidth() {
   using U = std::make_unsigned_t<T>;
   using R = std::optional<int64_t>;
   // In 128 bits the sum of two operands is exact, so no signed overflow arises and cut alone does
   // the wrapping: for int64_t, maximum + 1 becomes the minimum.
   checkBinary<T>("add", Opcode::Add, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.add(a, b); },
                  [](T a, T b) -> R { return cut<T>(__int128{a} + b); });
   checkBinary<T>("sub", Opcode::Sub, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sub(a, b); },
                  [](T a, T b) -> R { return cut<T>(__int128{a} - b); });
   // The largest product, the int64_t minimum squared, is 2^126 and still fits the signed 128-bit
   // type.
   checkBinary<T>("mul", Opcode::Mul, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.mul(a, b); },
                  [](T a, T b) -> R { return cut<T>(__int128{a} * b); });
   checkBinary<T>("sdiv", Opcode::SDiv, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sdiv(a, b); },
                  [](T a, T b) -> R {
                     // The empty result makes checkBinary expect an SDiv record instead of a
                     // constant. It also keeps the reference itself from dividing by zero.
                     if (b == 0) return std::nullopt;
                     // The wide division makes the minimum by -1 defined: -128 / -1 = 128, which
                     // cut turns into -128.
                     return cut<T>(__int128{a} / b);
                  });
   checkBinary<T>("srem", Opcode::SRem, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.srem(a, b); },
                  [](T a, T b) -> R {
                     if (b == 0) return std::nullopt;
                     // In 128 bits the minimum modulo -1 is simply 0, while the same int64_t
                     // expression would be undefined in C++.
                     return cut<T>(__int128{a} % b);
                  });
   checkBinary<T>("udiv", Opcode::UDiv, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.udiv(a, b); },
                  [](T a, T b) -> R {
                     if (b == 0) return std::nullopt;
                     // The casts to U make the division unsigned, and the outer ones bring the
                     // quotient back to the signed form. For int8_t, -128 / 2 is 128 / 2 = 64,
                     // where the signed division gives -64.
                     return static_cast<T>(static_cast<U>(static_cast<U>(a) / static_cast<U>(b)));
                  });
   checkBinary<T>("urem", Opcode::URem, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.urem(a, b); },
                  [](T a, T b) -> R {
                     if (b == 0) return std::nullopt;
                     // Again the bits are read as unsigned: for int8_t, -1 modulo 16 is 255 % 16 =
                     // 15, where the signed remainder is -1.
                     return static_cast<T>(static_cast<U>(static_cast<U>(a) % static_cast<U>(b)));
                  });
   checkBinary<T>("shl", Opcode::LShl, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.shl(a, b); },
                  [](T a, T b) -> R { return hardwareShift<T>('l', a, b); });
   checkBinary<T>("ashr", Opcode::AShr, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.ashr(a, b); },
                  [](T a, T b) -> R { return hardwareShift<T>('a', a, b); });
   checkBinary<T>("lshr", Opcode::LShr, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.lshr(a, b); },
                  [](T a, T b) -> R { return hardwareShift<T>('r', a, b); });
   checkBinary<T>("crc32", Opcode::Crc32, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.crc32(a, b); },
                  [](T a, T b) -> R {
                     // Going through U zero-extends both operands, so an int8_t of -1 enters as
                     // 0xFF and not as 0xFFFFFFFF. The 64-bit data form of the instruction is used
                     // at every width, and a 64-bit first operand gives only its low 32 bits.
                     uint32_t crc = hardwareCrc(static_cast<uint32_t>(static_cast<U>(a)), static_cast<U>(b));
                     // At 64 bits the CRC is zero-extended and so not negative; narrower widths
                     // keep its low bits as a signed value. A CRC of 0x80000000 is 2147483648 for
                     // int64_t but the minimum for int32_t.
                     return sizeof(T) == 8 ? int64_t{crc} : int64_t{static_cast<T>(crc)};
                  });
   checkBinary<T>("bitand", Opcode::BitAnd, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitAnd(a, b); },
                  [](T a, T b) -> R { return static_cast<T>(a & b); });
   checkBinary<T>("bitor", Opcode::BitOr, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitOr(a, b); },
                  [](T a, T b) -> R { return static_cast<T>(a | b); });
   checkBinary<T>("bitxor", Opcode::BitXor, [](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitXor(a, b); },
                  [](T a, T b) -> R { return static_cast<T>(a ^ b); });

   // The comparisons share one signature, so a table of member pointers replaces a lambda for each
   // emitter.
   struct Comparison {
      const char* name;
      Opcode opcode;
      // A call through a member pointer gets no default arguments, which is why the loop below
      // passes an empty third argument.
      IRValue (IRCodegen::*emit)(IRValue, IRValue, std::string_view);
      bool (*reference)(T, T);
   } comparisons[] = {
      {"eq", Opcode::Eq, &IRCodegen::eq, [](T a, T b) { return a == b; }},
      {"neq", Opcode::Neq, &IRCodegen::neq, [](T a, T b) { return a != b; }},
      {"slt", Opcode::Slt, &IRCodegen::slt, [](T a, T b) { return a < b; }},
      {"sle", Opcode::Sle, &IRCodegen::sle, [](T a, T b) { return a <= b; }},
      {"sgt", Opcode::Sgt, &IRCodegen::sgt, [](T a, T b) { return a > b; }},
      {"sge", Opcode::Sge, &IRCodegen::sge, [](T a, T b) { return a >= b; }},
      {"ult", Opcode::Ult, &IRCodegen::ult, [](T a, T b) { return static_cast<U>(a) < static_cast<U>(b); }},
      {"ule", Opcode::Ule, &IRCodegen::ule, [](T a, T b) { return static_cast<U>(a) <= static_cast<U>(b); }},
      {"ugt", Opcode::Ugt, &IRCodegen::ugt, [](T a, T b) { return static_cast<U>(a) > static_cast<U>(b); }},
      {"uge", Opcode::Uge, &IRCodegen::uge, [](T a, T b) { return static_cast<U>(a) >= static_cast<U>(b); }},
   };
   // The final true makes checkBinary expect an Int1 constant, and the reference hands its answer
   // over as 1 or 0.
   for (const Comparison& c : comparisons)
      checkBinary<T>(
         c.name, c.opcode, [&](IRCodegen& ir, IRValue a, IRValue b) { return (ir.*c.emit)(a, b, {}); },
         [&](T a, T b) -> R { return c.reference(a, b) ? 1 : 0; }, true);

   // The two unary emitters have no second operand and so do not fit checkBinary; they get their
   // own unit and loop.
   UnitBuilder unit;
   for (T a : operandsOf<T>()) {
      RecordView negated = unit.ir.record(unit.ir.neg(constantOf(unit.ir, a)));
      ASSERT_EQ(negated.opcode(), Opcode::Const);
      // Widening before the negation keeps the minimum defined: -(-128) = 128 is cut back to -128,
      // and the int64_t minimum likewise stays itself.
      EXPECT_EQ(negated.constantSigned(), cut<T>(-__int128{a}));
      RecordView inverted = unit.ir.record(unit.ir.bitNot(constantOf(unit.ir, a)));
      // For narrow types ~a is computed in int, and the cast returns it to T without loss: ~0 is
      // -1 and ~(-128) is 127.
      EXPECT_EQ(inverted.constantSigned(), static_cast<T>(~a));
   }
}

// C++ computes int8_t and int16_t in int, so a fold that forgets to wrap at the narrow width shows
// up in this test and the next.
TEST(IRFolding, Int8MatchesTheRunTimeOperations) { checkIntegerWidth<int8_t>(); }
TEST(IRFolding, Int16MatchesTheRunTimeOperations) { checkIntegerWidth<int16_t>(); }
TEST(IRFolding, Int32MatchesTheRunTimeOperations) { checkIntegerWidth<int32_t>(); }
TEST(IRFolding, Int64MatchesTheRunTimeOperations) { checkIntegerWidth<int64_t>(); }

TEST(IRFolding, DivisionEdgesAreDefinedOrLeftToTheRunTime) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   // The minimum divided by -1 wraps to the minimum, its remainder is 0, at every width.
   EXPECT_EQ(ir.record(ir.sdiv(ir.constInt8(-128), ir.constInt8(-1))).constantSigned(), -128);
   EXPECT_EQ(ir.record(ir.srem(ir.constInt8(-128), ir.constInt8(-1))).constantSigned(), 0);
   int64_t min = std::numeric_limits<int64_t>::min();
   // The exact quotient 2^63 is one above the maximum. The x86 division instruction faults on this
   // pair, so the fold must handle it apart from an ordinary division.
   EXPECT_EQ(ir.record(ir.sdiv(ir.constInt64(min), ir.constInt64(-1))).constantSigned(), min);
   EXPECT_EQ(ir.record(ir.srem(ir.constInt64(min), ir.constInt64(-1))).constantSigned(), 0);
   // A zero divisor is never folded, and a zero dividend is no identity: the run time raises the
   // division error when the divisor turns out to be zero.
   IRValue x = unit.argument(0);
   // With both operands constant the result must still be a UDiv record, not a constant and not
   // the dividend.
   EXPECT_EQ(ir.opcodeOf(ir.udiv(ir.constInt64(0), ir.constInt64(0))), Opcode::UDiv);
   EXPECT_EQ(ir.opcodeOf(ir.udiv(ir.constInt64(0), x)), Opcode::UDiv);
   EXPECT_EQ(ir.opcodeOf(ir.sdiv(ir.constInt64(0), x)), Opcode::SDiv);
   EXPECT_EQ(ir.opcodeOf(ir.srem(ir.constInt64(5), ir.constInt64(0))), Opcode::SRem);
   // Division by a constant 1 cannot fail and changes nothing, so the emitter returns the handle
   // of x itself instead of a new record.
   EXPECT_EQ(ir.udiv(x, ir.constInt64(1)), x);
   EXPECT_EQ(ir.sdiv(x, ir.constInt64(1)), x);
}

TEST(IRFolding, ShiftsByTheWidthOrMoreFollowTheProcessor) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   // The count 8 is below the 5-bit mask and stays 8, so the single bit leaves the byte and 0
   // remains.
   EXPECT_EQ(ir.record(ir.shl(ir.constInt8(1), ir.constInt8(8))).constantSigned(), 0);
   // 33 & 31 = 1, so the byte is shifted by one place and 1 becomes 2.
   EXPECT_EQ(ir.record(ir.shl(ir.constInt8(1), ir.constInt8(33))).constantSigned(), 2);
   // The count stays 9, beyond the width, and copies of the sign bit fill the byte, which gives
   // -1.
   EXPECT_EQ(ir.record(ir.ashr(ir.constInt8(-128), ir.constInt8(9))).constantSigned(), -1);
   // 32 & 31 = 0, so the value stays 1; a fold that clears everything from the width on would give
   // 0.
   EXPECT_EQ(ir.record(ir.shl(ir.constInt32(1), ir.constInt32(32))).constantSigned(), 1);
   IRValue value = ir.constInt64(0x1234);
   // 64 & 63 = 0 leaves the value as it is, and the check compares handles, so the result must be
   // the very handle of the operand.
   EXPECT_EQ(ir.lshr(value, ir.constInt64(64)), value);
   EXPECT_EQ(ir.record(ir.shl(ir.constInt64(1), ir.constInt64(65))).constantSigned(), 2);
}

TEST(IRFolding, Int1FoldsOnlyBitOperationsAndEqualities) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   IRValue t = ir.constInt1(true), f = ir.constInt1(false);
   // Arithmetic and signed order on two Int1 constants stay as records, although both operands are
   // known.
   EXPECT_EQ(ir.opcodeOf(ir.add(t, t)), Opcode::Add);
   EXPECT_EQ(ir.opcodeOf(ir.slt(f, t)), Opcode::Slt);
   // From here on handles are compared, which works only because a folded Int1 constant has the
   // same handle as the equal constant made above.
   EXPECT_EQ(ir.bitXor(t, t), f);
   EXPECT_EQ(ir.bitNot(t), f);
   EXPECT_EQ(ir.eq(t, f), f);
   // The unsigned orders fold as well, with false as 0 and true as 1: 0 < 1 is true and 0 >= 1 is
   // false.
   EXPECT_EQ(ir.ult(f, t), t);
   EXPECT_EQ(ir.uge(f, t), f);
}

// Doubles fold to exactly what the operation gives at run time, NaN and signed zeros included.
TEST(IRFolding, DoublesFoldToTheRunTimeResults) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
   // The list provokes the special results: 1e308 + 1e308 overflows to infinity, infinity minus
   // infinity is NaN, and 5e-324, the smallest positive double, times 0.5 rounds to 0.
   std::vector<double> values{0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -3.75, 1e308, -1e308, 5e-324, inf, -inf, nan};
   norda::test::TestSeed seed(7);
   std::mt19937_64 random(seed.value);
   std::uniform_real_distribution<double> distribution(-1e6, 1e6);
   for (int i = 0; i < 12; ++i) values.push_back(distribution(random));
   // Comparing bits tells 0.0 from -0.0, which == does not. Two NaNs count as the same whatever
   // their bits, since == would call them different.
   auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b)); };
   struct Binary {
      IRValue (IRCodegen::*emit)(IRValue, IRValue, std::string_view);
      // The remainder is that of std::fmod, which takes the sign of the dividend: -3.75 by 2.5
      // gives -1.25.
      double (*reference)(double, double);
   } binaries[] = {{&IRCodegen::fadd, [](double a, double b) { return a + b; }},
                   {&IRCodegen::fsub, [](double a, double b) { return a - b; }},
                   {&IRCodegen::fmul, [](double a, double b) { return a * b; }},
                   {&IRCodegen::fdiv, [](double a, double b) { return a / b; }},
                   {&IRCodegen::frem, [](double a, double b) { return std::fmod(a, b); }}};
   // The pairs with NaN separate the ordered from the unordered forms: fcmpOlt is false there,
   // while fcmpUlt, written as the negation of >=, and fcmpUneq are true.
   struct Compare {
      IRValue (IRCodegen::*emit)(IRValue, IRValue, std::string_view);
      bool (*reference)(double, double);
   } compares[] = {{&IRCodegen::fcmpOeq, [](double a, double b) { return a == b; }},
                   {&IRCodegen::fcmpUneq, [](double a, double b) { return a != b; }},
                   {&IRCodegen::fcmpOlt, [](double a, double b) { return a < b; }},
                   {&IRCodegen::fcmpUlt, [](double a, double b) { return !(a >= b); }},
                   {&IRCodegen::fcmpOle, [](double a, double b) { return a <= b; }}};
   for (double a : values) {
      for (double b : values) {
         for (const Binary& op : binaries) {
            IRValue result = (ir.*op.emit)(ir.constFloat64(a), ir.constFloat64(b), {});
            // Division by 0.0 must fold too, unlike the integer case, since its result is defined
            // as an infinity or NaN.
            ASSERT_EQ(ir.opcodeOf(result), Opcode::Const);
            EXPECT_TRUE(same(ir.record(result).constantDouble(), op.reference(a, b))) << a << ", " << b;
         }
         for (const Compare& op : compares) {
            IRValue result = (ir.*op.emit)(ir.constFloat64(a), ir.constFloat64(b), {});
            EXPECT_EQ(result, ir.constInt1(op.reference(a, b))) << a << ", " << b;
         }
      }
      // The unary operations depend on a alone and so run once for each outer value. The results
      // of exp, cos and sin must also match the library calls here bit for bit.
      struct Unary {
         IRValue (IRCodegen::*emit)(IRValue, std::string_view);
         double (*reference)(double);
      } unaries[] = {{&IRCodegen::fneg, [](double x) { return -x; }},
                     {&IRCodegen::fexp, [](double x) { return std::exp(x); }},
                     {&IRCodegen::ffloor, [](double x) { return std::floor(x); }},
                     {&IRCodegen::fceil, [](double x) { return std::ceil(x); }},
                     {&IRCodegen::ftrunc, [](double x) { return std::trunc(x); }},
                     {&IRCodegen::fnearbyint, [](double x) { return std::nearbyint(x); }},
                     {&IRCodegen::fcos, [](double x) { return std::cos(x); }},
                     {&IRCodegen::fsin, [](double x) { return std::sin(x); }}};
      for (const Unary& op : unaries) {
         IRValue result = (ir.*op.emit)(ir.constFloat64(a), {});
         EXPECT_TRUE(same(ir.record(result).constantDouble(), op.reference(a))) << a;
      }
   }
   // Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes
   // 4, where rounding away from zero would give 3 and 4.
   EXPECT_EQ(ir.record(ir.fnearbyint(ir.constFloat64(2.5))).constantDouble(), 2.0);
   EXPECT_EQ(ir.record(ir.fnearbyint(ir.constFloat64(3.5))).constantDouble(), 4.0);
}

// fp2sint: the in-range conversions of each width, and a fixed wrap of everything beyond.
TEST(IRFolding, DoubleToIntegerIsDefinedForEveryInput) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   // Folds one conversion and returns the constant sign-extended to 64 bits. It uses EXPECT
   // because the bare return inside ASSERT does not compile in a lambda that returns a value.
   auto folded = [&](double value, uint8_t kind) {
      RecordView view = ir.record(ir.fp2sint(ir.constFloat64(value), kind));
      EXPECT_EQ(view.opcode(), Opcode::Const) << value;
      EXPECT_EQ(view.kind(), kind);
      return view.constantSigned();
   };
   // Reference: the truncated value reduced modulo 2^64 in 80-bit arithmetic, then cut.
   auto reference = [](double value) -> uint64_t {
      // NaN and the infinities have no integer part to reduce, and the fold is expected to give 0
      // for them at every width.
      if (!std::isfinite(value)) return 0;
      // The divisor is 2^64. The 80-bit format has a 64-bit significand, so the double is taken
      // over exactly and the remainder is exact too.
      long double reduced = std::fmod(std::trunc(static_cast<long double>(value)), 18446744073709551616.0L);
      // The remainder keeps the sign of the value, and a negative one must be lifted before the
      // unsigned cast. For -129.5, -129 becomes 2^64 - 129, whose low byte is 127 and whose low 16
      // bits are -129.
      if (reduced < 0) reduced += 18446744073709551616.0L;
      return static_cast<uint64_t>(reduced);
   };
   // The values sit on both sides of the limits of the integer types. 1.8446744073709550e19 is
   // 2^64 - 2048, the largest double below 2^64, and 1.8446744073709552e19 is 2^64 itself, which
   // wraps to 0.
   std::vector<double> values{0.0, -0.0, 0.9, -0.9, 127.9, 128.0, -129.5, 200.0, 65535.0, 2147483647.0, 2147483648.0,
                              -2147483649.0, 9.2233720368547758e18, 1.8446744073709550e19, 1.8446744073709552e19,
                              -9.2233720368547758e18, 1e30, -1e30, 1e300, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
   norda::test::TestSeed seed(11);
   std::mt19937_64 random(seed.value);
   // The range reaches beyond 2^64, about 1.8e19, in both directions, so many of the random values
   // have to wrap.
   std::uniform_real_distribution<double> distribution(-4e19, 4e19);
   for (int i = 0; i < 200; ++i) values.push_back(distribution(random));
   for (double value : values) {
      uint64_t wrapped = reference(value);
      // Each width takes the low bits of the same 64-bit result, so nothing saturates: 65535.0
      // gives -1 as Int8 and as Int16, but 65535 as Int32.
      EXPECT_EQ(folded(value, Type::Int8), static_cast<int8_t>(wrapped)) << value;
      EXPECT_EQ(folded(value, Type::Int16), static_cast<int16_t>(wrapped)) << value;
      EXPECT_EQ(folded(value, Type::Int32), static_cast<int32_t>(wrapped)) << value;
      EXPECT_EQ(folded(value, Type::Int64), static_cast<int64_t>(wrapped)) << value;
      // Inside the range of the plain conversions the result is theirs.
      if (std::fabs(value) < 2147483648.0) {
         // The C++ conversion to int32_t is undefined outside its range, so the condition guards
         // it. NaN fails the condition as well.
         EXPECT_EQ(folded(value, Type::Int16), static_cast<int16_t>(static_cast<int32_t>(value)));
      }
      if (std::fabs(value) < 9.2233720368547758e18) {
         EXPECT_EQ(folded(value, Type::Int32), static_cast<int32_t>(static_cast<int64_t>(value)));
      }
      // The unsigned conversion covers the upper half that int64_t lacks: 2^63 is converted here
      // and then read as the int64_t minimum.
      if (value >= 0 && value < 1.8446744073709552e19) {
         EXPECT_EQ(folded(value, Type::Int64), static_cast<int64_t>(static_cast<uint64_t>(value)));
      }
   }
   // 200 - 256 = -56, the signed reading of the byte.
   EXPECT_EQ(folded(200.0, Type::Int8), -56);
   EXPECT_EQ(folded(1.8446744073709550e19, Type::Int64), -2048);
}

TEST(IRFolding, CastsOfConstants) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   // The low byte of 0x1FF is 0xFF, which is -1 as Int8. The checks in this test compare handles,
   // so a cast must return the same handle as the constant made directly.
   EXPECT_EQ(ir.trunc(ir.constInt64(0x1FF), Type::Int8), ir.constInt8(-1));
   // The only bit of an Int1 is also its sign bit, so true extends to -1 with sext and to 1 with
   // zext.
   EXPECT_EQ(ir.sext(ir.constInt1(true), Type::Int64), ir.constInt64(-1));
   EXPECT_EQ(ir.zext(ir.constInt1(true), Type::Int64), ir.constInt64(1));
   EXPECT_EQ(ir.zext(ir.constInt8(-1), Type::Int32), ir.constInt32(255));
   EXPECT_EQ(ir.sext(ir.constInt8(-1), Type::Int32), ir.constInt32(-1));
   // Truncation to Int1 keeps the low bit, as the truncation at run time does.
   EXPECT_EQ(ir.trunc(ir.constInt32(2), Type::Int1), ir.constInt1(false));
   // The low bit of 3 is set. The 2 above became false although it is not zero, so this cast is no
   // test against zero.
   EXPECT_EQ(ir.trunc(ir.constInt32(3), Type::Int1), ir.constInt1(true));
   // The signed conversion reads true as -1, in line with sext.
   EXPECT_EQ(ir.sint2fp(ir.constInt1(true)), ir.constFloat64(-1.0));
   EXPECT_EQ(ir.sint2fp(ir.constInt16(-7)), ir.constFloat64(-7.0));
   // The bits are copied, not converted: 1.0 has a biased exponent of 1023, or 0x3FF, and an empty
   // fraction.
   EXPECT_EQ(ir.fpBitcast(ir.constFloat64(1.0), Type::Int64), ir.constInt64(0x3FF0000000000000));
   EXPECT_EQ(ir.fpBitcast(ir.constInt64(0x4004000000000000), Type::Float64), ir.constFloat64(2.5));
   EXPECT_EQ(ir.ptr2int(ir.constPtr(reinterpret_cast<const void*>(0x1000))), ir.constInt64(0x1000));
   // The narrow integer is zero-extended to the pointer's width, so -1 becomes 0xFFFFFFFF and not
   // a pointer with all 64 bits set.
   EXPECT_EQ(ir.int2ptr(ir.constInt32(-1)), ir.constPtr(reinterpret_cast<const void*>(0xFFFFFFFFull)));
   EXPECT_EQ(ir.constructD128(ir.constInt64(1), ir.constInt64(2)), ir.constData128({1, 2}));
   // The index counts from 0, so 1 selects the second half, which is 2.
   EXPECT_EQ(ir.extractD128(ir.constData128({1, 2}), 1), ir.constInt64(2));
   EXPECT_EQ(ir.isZero(ir.constPtr(nullptr)), ir.constInt1(true));
   EXPECT_EQ(ir.isNotZero(ir.constInt1(true)), ir.constInt1(true));
}

}
