// Units through the folder and through the VM backend give the same results: every arithmetic,
// comparison and conversion opcode built once from constants (folded by the builder) and once as
// a compiled function of its arguments, on edge values and seeded random inputs.
#include "IRTestSupport.hpp"
#include "VMBackendTestSupport.hpp"
#include "ir/Arithmetic.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace norda;
using namespace norda::codegen;
using namespace norda::codegen::test;
using norda::codegen::ir::IRCodegen;
using norda::codegen::ir::IRValue;
using norda::codegen::ir::ParameterInfo;
using norda::codegen::ir::RecordView;
using norda::codegen::ir::Type;
using norda::codegen::ir::test::sqlstateOf;
using norda::codegen::ir::test::UnitBuilder;
using norda::codegen::ir::test::bytesOf;
using norda::codegen::ir::test::constantOf;
using norda::codegen::ir::test::kindOf;

namespace {

// Runs each operation twice, once on constants that the builder folds and once as a compiled VM
// function on the same values, and compares the results bit by bit. valuesOf supplies the
// operands: hand-picked edge values, then random ones drawn from a seeded generator so that a
// failure can be repeated. check takes an emitter, uses it against both units and walks all values
// or all pairs of them. checkIntegers and the tests list the operations. An operation that does
// not fold is compared with a reference function if there is one and otherwise has to raise the
// division error.
template <class T>
std::vector<T> valuesOf() {
   norda::test::TestSeed seed(0x5EED2026);
   std::mt19937_64 random(seed.value);
   std::vector<T> values;
   if constexpr (std::is_same_v<T, bool>) {
      values = {false, true};
   } else if constexpr (std::is_same_v<T, double>) {
      using L = std::numeric_limits<double>;
      // The large values lie outside the range of some or all integer targets: 300.7 exceeds int8,
      // 3e9 exceeds int32 and 1e19 exceeds int64. The last literal is 2^53 + 1, which a double
      // cannot hold, so it is rounded to an even neighbour.
      values = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 300.7, -300.7, 3e9, 1e19, -1e19, 1e308, L::infinity(),
                -L::infinity(), L::quiet_NaN(), L::denorm_min(), 9007199254740993.0};
      std::uniform_real_distribution<double> moderate(-1e6, 1e6);
      for (int i = 0; i < 8; ++i) values.push_back(moderate(random));
      // Random bit patterns reach exponents that the uniform range does not, and may also be NaNs
      // or infinities.
      for (int i = 0; i < 4; ++i) values.push_back(std::bit_cast<double>(random()));
   } else {
      using L = std::numeric_limits<T>;
      // The values 31 to 33, 63 and 64 lie around the 32-bit and 64-bit widths and serve as shift
      // counts; for narrower types they are beyond the width. The second entry has to stay a
      // harmless operand, because check builds its probe from it; here it is 1, which is a valid
      // divisor.
      values = {0, 1, static_cast<T>(-1), 2, L::min(), L::max(), static_cast<T>(L::min() + 1), 7, 8, 31, 32, 33, 63, 64};
      for (int i = 0; i < 10; ++i) values.push_back(static_cast<T>(random()));
   }
   return values;
}

// The bits of a folded constant, zero-extended.
uint64_t foldedBits(const IRCodegen& ir, IRValue value) {
   // An Int1 constant counts by its lowest bit alone, so one whose higher bits are set still reads
   // as 1.
   RecordView view = ir.record(value);
   uint64_t bits = view.constantBits();
   return view.kind() == Type::Int1 ? bits & 1 : bits;
}

bool sameResult(uint64_t vm, uint64_t folded, uint8_t kind) {
   // Two NaNs match whatever their sign and payload. Other doubles fall through to the bit
   // comparison, where 0.0 and -0.0 differ.
   if (kind == Type::Float64 && std::isnan(std::bit_cast<double>(vm)) && std::isnan(std::bit_cast<double>(folded)))
      return true;
   // Bits above the result's width are ignored, since the VM result is read as a full 64-bit word.
   // An Int16 gives (1 << 16) - 1 = 0xFFFF; eight bytes need their own case because shifting a
   // 64-bit value by 64 is undefined.
   uint64_t mask = bytesOf(kind) == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytesOf(kind))) - 1;
   return (vm & mask) == (folded & mask);
}

using Emitter = std::function<IRValue(IRCodegen&, const std::vector<IRValue>&)>;

// One operation as a compiled function of `arity` arguments of T and as folded constants; the
// operations the folder leaves alone are compared with the run-time contract's own function.
template <class T>
void check(const char* name, uint32_t arity, const Emitter& emit, std::function<uint64_t(T)> reference = {}) {
   // Adds the operation's name to each failure reported below, since the messages themselves show
   // only operands and results.
   SCOPED_TRACE(name);
   std::vector<T> values = valuesOf<T>();
   UnitBuilder folder;
   // The unit compiled below needs its result kind before any code is emitted into it, and that
   // kind can differ from T, as for comparisons. Emitting once into the folder unit finds it out.
   std::vector<IRValue> probe(arity, constantOf(folder.ir, values[1]));
   uint8_t resultKind = folder.ir.kindOf(emit(folder.ir, probe));

   std::vector<ParameterInfo> parameters;
   for (uint32_t i = 0; i < arity; ++i) parameters.push_back({"p", kindOf<T>(), 1});
   UnitBuilder unit(parameters, true, resultKind);
   std::vector<IRValue> arguments;
   for (uint32_t i = 0; i < arity; ++i) arguments.push_back(unit.argument(i));
   unit.ir.ret(emit(unit.ir, arguments));
   // The function is compiled once and then called for all operands. Only the folder side emits
   // the operation anew for each pair.
   VMBackend backend(Backend::nullResolver);
   backend.compile(unit.ir, {unit.function}, nullptr);

   int mismatches = 0;
   auto compare = [&](T x, T y) {
      std::vector<IRValue> constants{constantOf(folder.ir, x)};
      if (arity == 2) constants.push_back(constantOf(folder.ir, y));
      IRValue folded = emit(folder.ir, constants);
      // The call is wrapped so that it can run either directly or inside sqlstateOf, which has to
      // see the exception. The result is fetched as 64 raw bits for each result kind, doubles
      // included.
      auto run = [&] {
         return arity == 2 ? callLambda<uint64_t>(backend, unit.function, x, y) : callLambda<uint64_t>(backend, unit.function, x);
      };
      // The reference receives x alone, so it fits only operations of one argument.
      if (!folder.ir.isConstant(folded) && reference) {
         uint64_t vm = run();
         // The count goes up only on a mismatch, and reporting stops after five, so one broken
         // operation does not flood the log. The unary plus prints an int8_t as a number and not
         // as a character.
         if (!sameResult(vm, reference(x), resultKind) && ++mismatches <= 5)
            ADD_FAILURE() << "(" << +x << "): VM " << vm << ", expected " << reference(x);
         return;
      }
      // This branch also guards the folder: an operation without a reference that stops folding
      // ends here and fails, unless the VM really raises 22012.
      if (!folder.ir.isConstant(folded)) {
         // The folder leaves only a zero divisor to the run time, which raises the division error.
         EXPECT_EQ(sqlstateOf([&] { run(); }), "22012") << +x << " " << +y;
         return;
      }
      uint64_t vm = run();
      if (!sameResult(vm, foldedBits(folder.ir, folded), resultKind) && ++mismatches <= 5)
         ADD_FAILURE() << "(" << +x << ", " << +y << "): VM " << vm << ", folded " << foldedBits(folder.ir, folded);
   };
   for (T x : values) {
      if (arity == 1) {
         // The second operand is a filler that compare does not pass on for arity 1.
         compare(x, T{});
         continue;
      }
      // Pairs are taken in both orders and with themselves: the 24 integer values give 576 calls
      // per operation, the 30 doubles give 900.
      for (T y : values) compare(x, y);
   }
}

// The expression refers to the lambda's own parameter names, ir and v. It also serves operations
// of one operand, but captures nothing, so emitters that depend on a target kind are written out
// as lambdas.
#define BINARY(expression) [](IRCodegen& ir, const std::vector<IRValue>& v) { return expression; }

template <class T>
void checkIntegers() {
   check<T>("add", 2, BINARY(ir.add(v[0], v[1])));
   check<T>("sub", 2, BINARY(ir.sub(v[0], v[1])));
   check<T>("mul", 2, BINARY(ir.mul(v[0], v[1])));
   // The pairs for the four division and remainder operations include a zero divisor, which takes
   // the 22012 branch of check, and the smallest value with -1, whose signed quotient does not fit
   // the type.
   check<T>("sdiv", 2, BINARY(ir.sdiv(v[0], v[1])));
   check<T>("udiv", 2, BINARY(ir.udiv(v[0], v[1])));
   check<T>("srem", 2, BINARY(ir.srem(v[0], v[1])));
   check<T>("urem", 2, BINARY(ir.urem(v[0], v[1])));
   check<T>("crc32", 2, BINARY(ir.crc32(v[0], v[1])));
   // Counts equal to or above the width and negative counts occur as well, so folder and VM must
   // treat such counts alike. A plain C++ shift would be undefined there.
   check<T>("shl", 2, BINARY(ir.shl(v[0], v[1])));
   check<T>("ashr", 2, BINARY(ir.ashr(v[0], v[1])));
   check<T>("lshr", 2, BINARY(ir.lshr(v[0], v[1])));
   check<T>("and", 2, BINARY(ir.bitAnd(v[0], v[1])));
   check<T>("or", 2, BINARY(ir.bitOr(v[0], v[1])));
   check<T>("xor", 2, BINARY(ir.bitXor(v[0], v[1])));
   check<T>("eq", 2, BINARY(ir.eq(v[0], v[1])));
   check<T>("neq", 2, BINARY(ir.neq(v[0], v[1])));
   check<T>("slt", 2, BINARY(ir.slt(v[0], v[1])));
   check<T>("sle", 2, BINARY(ir.sle(v[0], v[1])));
   check<T>("sgt", 2, BINARY(ir.sgt(v[0], v[1])));
   check<T>("sge", 2, BINARY(ir.sge(v[0], v[1])));
   check<T>("ult", 2, BINARY(ir.ult(v[0], v[1])));
   check<T>("ule", 2, BINARY(ir.ule(v[0], v[1])));
   check<T>("ugt", 2, BINARY(ir.ugt(v[0], v[1])));
   check<T>("uge", 2, BINARY(ir.uge(v[0], v[1])));
   check<T>("neg", 1, BINARY(ir.neg(v[0])));
   check<T>("bitnot", 1, BINARY(ir.bitNot(v[0])));
   using U = std::make_unsigned_t<T>;
   // The cast to the unsigned type keeps a negative narrow result from being sign-extended to 64
   // bits, which would clutter a failure message: an int8_t of -1 becomes 255.
   check<T>("bswap", 1, BINARY(ir.bswap(v[0])), [](T x) { return static_cast<U>(ir::arithmetic::byteSwap(x)); });
   check<T>("ctlz", 1, BINARY(ir.ctlz(v[0])), [](T x) { return static_cast<U>(ir::arithmetic::countLeadingZeros(x)); });
   check<T>("iszero", 1, BINARY(ir.isZero(v[0])));
   check<T>("isnotzero", 1, BINARY(ir.isNotZero(v[0])));
   check<T>("sint2fp", 1, BINARY(ir.sint2fp(v[0])));
   for (uint8_t target : {Type::Int1, Type::Int8, Type::Int16, Type::Int32, Type::Int64}) {
      // Relies on the integer kinds being numbered in order of width. For int16_t this gives trunc
      // to Int1 and Int8, and both extensions to Int32 and Int64; the type's own kind is left out.
      if (target < kindOf<T>()) check<T>("trunc", 1, [target](IRCodegen& ir, const std::vector<IRValue>& v) { return ir.trunc(v[0], target); });
      if (target > kindOf<T>()) {
         check<T>("zext", 1, [target](IRCodegen& ir, const std::vector<IRValue>& v) { return ir.zext(v[0], target); });
         check<T>("sext", 1, [target](IRCodegen& ir, const std::vector<IRValue>& v) { return ir.sext(v[0], target); });
      }
   }
}

TEST(VMBackendDifferentialTest, IntegerOperationsOfEveryWidth) {
   runOnVMThread([] {
      checkIntegers<int8_t>();
      checkIntegers<int16_t>();
      checkIntegers<int32_t>();
      checkIntegers<int64_t>();
   });
}

// With two values each binary operation is tested on its whole truth table of four pairs. The
// unsigned comparisons order false before true.
TEST(VMBackendDifferentialTest, OneBitOperationsAndConversions) {
   runOnVMThread([] {
      check<bool>("and", 2, BINARY(ir.bitAnd(v[0], v[1])));
      check<bool>("or", 2, BINARY(ir.bitOr(v[0], v[1])));
      check<bool>("xor", 2, BINARY(ir.bitXor(v[0], v[1])));
      check<bool>("eq", 2, BINARY(ir.eq(v[0], v[1])));
      check<bool>("neq", 2, BINARY(ir.neq(v[0], v[1])));
      check<bool>("ult", 2, BINARY(ir.ult(v[0], v[1])));
      check<bool>("uge", 2, BINARY(ir.uge(v[0], v[1])));
      check<bool>("bitnot", 1, BINARY(ir.bitNot(v[0])));
      // True is -1 as a signed value, also as a double.
      check<bool>("sint2fp", 1, BINARY(ir.sint2fp(v[0])));
      for (uint8_t target : {Type::Int8, Type::Int16, Type::Int32, Type::Int64}) {
         // The two extensions differ for true: zero extension gives 1, sign extension gives -1,
         // all bits set.
         check<bool>("zext", 1, [target](IRCodegen& ir, const std::vector<IRValue>& v) { return ir.zext(v[0], target); });
         check<bool>("sext", 1, [target](IRCodegen& ir, const std::vector<IRValue>& v) { return ir.sext(v[0], target); });
      }
   });
}

TEST(VMBackendDifferentialTest, DoubleOperationsComparisonsAndConversions) {
   runOnVMThread([] {
      check<double>("fadd", 2, BINARY(ir.fadd(v[0], v[1])));
      check<double>("fsub", 2, BINARY(ir.fsub(v[0], v[1])));
      check<double>("fmul", 2, BINARY(ir.fmul(v[0], v[1])));
      check<double>("fdiv", 2, BINARY(ir.fdiv(v[0], v[1])));
      check<double>("frem", 2, BINARY(ir.frem(v[0], v[1])));
      // The operands include NaN on either side and on both, the case in which ordered and
      // unordered comparisons part ways.
      check<double>("fcmpoeq", 2, BINARY(ir.fcmpOeq(v[0], v[1])));
      check<double>("fcmpuneq", 2, BINARY(ir.fcmpUneq(v[0], v[1])));
      check<double>("fcmpolt", 2, BINARY(ir.fcmpOlt(v[0], v[1])));
      check<double>("fcmpult", 2, BINARY(ir.fcmpUlt(v[0], v[1])));
      check<double>("fcmpole", 2, BINARY(ir.fcmpOle(v[0], v[1])));
      check<double>("fneg", 1, BINARY(ir.fneg(v[0])));
      check<double>("fexp", 1, BINARY(ir.fexp(v[0])));
      check<double>("ffloor", 1, BINARY(ir.ffloor(v[0])));
      check<double>("fceil", 1, BINARY(ir.fceil(v[0])));
      check<double>("ftrunc", 1, BINARY(ir.ftrunc(v[0])));
      check<double>("fnearbyint", 1, BINARY(ir.fnearbyint(v[0])));
      check<double>("fcos", 1, BINARY(ir.fcos(v[0])));
      check<double>("fsin", 1, BINARY(ir.fsin(v[0])));
      // The reference is used only for inputs on which the folder leaves the operation standing.
      check<double>("isnan", 1, BINARY(ir.isNan(v[0])), [](double x) { return uint64_t{std::isnan(x)}; });
      // The result kind is Int64, so the leniency for NaNs does not apply and each bit must
      // survive, including a NaN's payload and the sign of -0.0.
      check<double>("fpbitcast", 1, BINARY(ir.fpBitcast(v[0], Type::Int64)));
      // NaN, the infinities and values beyond the target's range are converted too, so folder and
      // VM have to agree on results that a plain C++ cast leaves undefined.
      for (uint8_t target : {Type::Int8, Type::Int16, Type::Int32, Type::Int64})
         check<double>("fp2sint", 1, [target](IRCodegen& ir, const std::vector<IRValue>& v) { return ir.fp2sint(v[0], target); });
   });
}

}
