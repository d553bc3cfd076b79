// The same operations folded by the IR builder and run as machine code without and with
// optimisation, compared bit for bit on edge and seeded random inputs: folding equals run time,
// including zero divisors, MIN / -1, wide shift counts and out-of-range conversions.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/Arithmetic.hpp"
#include "ir/IRCodegen.hpp"
#include "test/cts/infra/LLVMTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

namespace norda::codegen::test {
namespace {

using namespace ir;
using ir::test::UnitBuilder;

using Binary = std::function<IRValue(IRCodegen&, IRValue, IRValue)>;
using Unary = std::function<IRValue(IRCodegen&, IRValue)>;

// The kind numbers must rise with the width: operationCases compares them with < and > to tell
// narrowing casts from widening ones.
const uint8_t integerKinds[] = {Type::Int8, Type::Int16, Type::Int32, Type::Int64};

// Kinds without a case of their own count as 64 bits wide, which serves Int64 and Float64. A wider
// kind such as Data128 must not be passed, as its upper half would be ignored.
unsigned widthOf(uint8_t kind) {
   switch (kind) {
      case Type::Int1: return 1;
      case Type::Int8: return 8;
      case Type::Int16: return 16;
      case Type::Int32: return 32;
      default: return 64;
   }
}

uint64_t maskOf(uint8_t kind) {
   // Shifting a 64-bit one by 64 is undefined in C++, so the full width has its own branch. Int8
   // gives (1 << 8) - 1 = 0xFF.
   return widthOf(kind) == 64 ? ~uint64_t{0} : (uint64_t{1} << widthOf(kind)) - 1;
}

// The narrowing casts keep the low bits and read them as signed, so 0xFF becomes the Int8 constant
// -1. A double is taken from its bit pattern, not converted from the number, which lets the inputs
// carry -0.0, infinities and NaN.
IRValue constantOf(IRCodegen& ir, uint8_t kind, uint64_t bits) {
   switch (kind) {
      case Type::Int8: return ir.constInt8(static_cast<int8_t>(bits));
      case Type::Int16: return ir.constInt16(static_cast<int16_t>(bits));
      case Type::Int32: return ir.constInt32(static_cast<int32_t>(bits));
      case Type::Float64: return ir.constFloat64(std::bit_cast<double>(bits));
      default: return ir.constInt64(static_cast<int64_t>(bits));
   }
}

// What a run gives: the result bits (doubles as their bits, NaN as one pattern) or an SQL state.
struct Outcome {
   // Empty when the run ended in an error, and then state holds the code. The defaulted comparison
   // looks at both members, so a value never equals an error.
   std::optional<uint64_t> bits;
   std::string state;
   bool operator==(const Outcome&) const = default;
};

// Lets gtest print readable outcomes when a comparison fails. The stream is set back to decimal so
// that later output is not affected.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
   if (outcome.bits) return out << "0x" << std::hex << *outcome.bits << std::dec;
   return out << "error " << outcome.state;
}

// NaNs may differ in sign and payload between folder and machine, so they are mapped to one
// pattern. Other doubles keep their bits, and 0.0 and -0.0 stay different. Integers are cut to
// their width: an Int8 -1 held as 64 one bits and one held as 0xFF both become 0xFF.
uint64_t canonical(uint8_t kind, uint64_t bits) {
   if (kind == Type::Float64) return std::isnan(std::bit_cast<double>(bits)) ? 0x7FF8000000000000u : bits;
   return bits & maskOf(kind);
}

// The folder's answer: a constant, or for an operation it leaves to run time, the error of
// running it.
Outcome fold(uint8_t argumentKind, const std::function<IRValue(IRCodegen&, const std::vector<IRValue>&)>& build,
             const std::vector<uint64_t>& inputs) {
   // This unit is never compiled; it only gives the builder a place to create constants and fold
   // them.
   UnitBuilder unit({}, true, Type::Void);
   std::vector<IRValue> constants;
   for (uint64_t input : inputs) constants.push_back(constantOf(unit.ir, argumentKind, input));
   IRValue result = build(unit.ir, constants);
   // A result that is not a constant is taken as a division by zero, state 22012. Operations that
   // stay unfolded for another reason need a reference in their OperationCase, with which the test
   // replaces this error.
   if (!unit.ir.isConstant(result)) return {std::nullopt, "22012"};
   // The kind is read from the result and not from the arguments, since a comparison of two Int64
   // constants gives an Int1.
   uint8_t kind = unit.ir.kindOf(result);
   uint64_t bits = kind == Type::Float64 ? std::bit_cast<uint64_t>(unit.ir.record(result).constantDouble())
                                         : unit.ir.record(result).constantBits();
   return {canonical(kind, bits), {}};
}

// Only a RuntimeException becomes an outcome that can be compared. Another exception leaves this
// function and fails the test through gtest.
template <class Call>
Outcome run(uint8_t resultKind, Call&& call) {
   try {
      return {canonical(resultKind, call()), {}};
   } catch (const RuntimeException& error) {
      return {std::nullopt, toString(error.state)};
   }
}

// Machine code of f(x[, y]) = build(x[, y]) on arguments of one kind.
struct CompiledOperation {
   // The parameter list and the result kind must describe what build produces, because callAs
   // later picks the C++ function type from these kinds alone.
   CompiledOperation(uint8_t argumentKind, uint8_t resultKind, unsigned arity,
                     const std::function<IRValue(IRCodegen&, const std::vector<IRValue>&)>& build, bool optimized)
      : resultKind(resultKind), argumentKind(argumentKind) {
      std::vector<ParameterInfo> parameters;
      for (unsigned i = 0; i < arity; ++i) parameters.push_back({"p" + std::to_string(i), argumentKind, 1});
      UnitBuilder unit(parameters, true, resultKind);
      std::vector<IRValue> arguments;
      for (unsigned i = 0; i < arity; ++i) arguments.push_back(unit.argument(i));
      // The same build callback that fold runs on constants runs here on arguments, so the builder
      // cannot fold the operation away and has to emit an instruction for it.
      unit.ir.ret(build(unit.ir, arguments));
      compiled = std::make_unique<CompiledUnit>(unit.ir, optimized);
      // CompiledUnit returns early when the verifier objects, before it compiles anything or
      // collects names, so get may only be called on a verified unit. The null address tells the
      // test to stop.
      address = compiled->verified ? compiled->get<void>(unit.function) : nullptr;
   }

   // Narrow integers travel zero-extended, as generated functions take and return them.
   Outcome operator()(const std::vector<uint64_t>& inputs) const {
      // The call happens inside run, so an error raised by the machine code comes back as an
      // outcome with its SQL state.
      return run(resultKind, [&]() -> uint64_t {
         auto result = [&](auto value) -> uint64_t {
            if constexpr (std::is_same_v<decltype(value), double>)
               return std::bit_cast<uint64_t>(value);
            else
               return static_cast<uint64_t>(value);
         };
         // The return type decides which register is read: a double comes back in a floating-point
         // register, integers in a general one. Each result kind therefore needs a call through a
         // matching function type.
         if (resultKind == Type::Float64) return result(callAs<double>(inputs));
         if (resultKind == Type::Int1) return result(callAs<bool>(inputs));
         return result(callAs<uint64_t>(inputs) & maskOf(resultKind));
      });
   }

   // Expects one or two inputs, as many as the compiled function has parameters. Doubles and
   // integers travel in different register classes, so the argument kind selects the function
   // type; integers are masked first, so an Int16 argument arrives with its upper 48 bits zero.
   template <class R>
   R callAs(const std::vector<uint64_t>& inputs) const {
      if (argumentKind == Type::Float64) {
         if (inputs.size() == 1) return reinterpret_cast<R (*)(double)>(address)(std::bit_cast<double>(inputs[0]));
         return reinterpret_cast<R (*)(double, double)>(address)(std::bit_cast<double>(inputs[0]), std::bit_cast<double>(inputs[1]));
      }
      uint64_t mask = maskOf(argumentKind);
      if (inputs.size() == 1) return reinterpret_cast<R (*)(uint64_t)>(address)(inputs[0] & mask);
      return reinterpret_cast<R (*)(uint64_t, uint64_t)>(address)(inputs[0] & mask, inputs[1] & mask);
   }

   uint8_t resultKind;
   uint8_t argumentKind;
   std::unique_ptr<CompiledUnit> compiled;
   // Points into code owned by compiled and is valid only as long as that unit lives. Null means
   // the module did not pass the verifier.
   void* address = nullptr;
};

std::vector<uint64_t> integerInputs(uint8_t kind, std::mt19937_64& random) {
   uint64_t mask = maskOf(kind);
   // The sign bit alone, which is the smallest signed value: for Int8 the mask 0xFF gives 0x7F + 1
   // = 0x80.
   uint64_t minimum = (mask >> 1) + 1;
   // The mask is -1 and minimum - 1 the largest signed value, so all pairs together include MIN /
   // -1 and division by zero. The small numbers lie around the widths 8, 16, 32 and 64, where
   // shift counts begin to exceed the operand.
   std::vector<uint64_t> values = {0, 1, 2, mask, mask - 1, minimum, minimum - 1, minimum + 1, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65};
   // With the 18 fixed values this makes 30 inputs, hence 900 pairs for a binary operation on one
   // kind.
   for (int i = 0; i < 12; ++i) values.push_back(random() & mask);
   for (uint64_t& value : values) value &= mask;
   return values;
}

std::vector<uint64_t> doubleInputs(std::mt19937_64& random) {
   // The halves are ties for rounding to an integer, and 255.0, 256.0 and 65536.5 lie near the
   // limits of narrow targets. 9007199254740993.0 is 2^53 + 1 and rounds to 2^53;
   // 9223372036854775807.0 rounds up to 2^63, the first double beyond the Int64 range, while -2^63
   // is exact and still fits.
   std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 123.9, -123.9, 255.0, 256.0, 65536.5,
                                 9007199254740993.0, 9223372036854775807.0, -9223372036854775808.0, 18446744073709551616.0,
                                 1e19, -1e19, 3e19, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min()};
   // Values up to a million fit Int32 but mostly not Int16 or Int8. Values up to 1e22 in size are
   // nearly all outside Int64, so conversions meet both sides of their range.
   std::uniform_real_distribution<double> moderate(-1e6, 1e6);
   std::uniform_real_distribution<double> large(-1e22, 1e22);
   for (int i = 0; i < 6; ++i) {
      values.push_back(moderate(random));
      values.push_back(large(random));
   }
   std::vector<uint64_t> bits;
   for (double value : values) bits.push_back(std::bit_cast<uint64_t>(value));
   return bits;
}

// One row of the test table. The arity must agree with the number of values build reads, since the
// test creates that many parameters and inputs. A reference receives a single argument and so
// suits unary operations only.
struct OperationCase {
   const char* name;
   unsigned arity;
   // Argument kinds the operation is tested on; result kind Void means "the argument kind".
   std::vector<uint8_t> argumentKinds;
   uint8_t resultKind;
   std::function<IRValue(IRCodegen&, const std::vector<IRValue>&, uint8_t argumentKind)> build;
   // The contract's result of an operation the folder leaves to run time although it cannot fail.
   std::function<uint64_t(uint8_t argumentKind, uint64_t a)> reference = {};
};

// Runs Operation in the signed C++ type of the kind and returns the bits zero-extended. The cast
// to the unsigned type of the same width does this: a result of -128 in int8_t comes back as 0x80
// and not as 0xFFFFFFFFFFFFFF80.
template <template <class> class Operation>
uint64_t onKind(uint8_t kind, uint64_t a) {
   switch (kind) {
      case Type::Int8: return static_cast<uint8_t>(Operation<int8_t>::apply(static_cast<int8_t>(a)));
      case Type::Int16: return static_cast<uint16_t>(Operation<int16_t>::apply(static_cast<int16_t>(a)));
      case Type::Int32: return static_cast<uint32_t>(Operation<int32_t>::apply(static_cast<int32_t>(a)));
      default: return static_cast<uint64_t>(Operation<int64_t>::apply(static_cast<int64_t>(a)));
   }
}
// A function template cannot be a template template argument, so the arithmetic functions are
// wrapped in class templates that onKind can instantiate for each width.
template <class T>
struct ByteSwap {
   static T apply(T a) { return arithmetic::byteSwap(a); }
};
template <class T>
struct LeadingZeros {
   static T apply(T a) { return arithmetic::countLeadingZeros(a); }
};

std::vector<uint8_t> integers() { return {std::begin(integerKinds), std::end(integerKinds)}; }

// Void as result kind stands for the argument kind and is resolved in the test. The lambda
// captures the member pointer by value, so the case can be copied and outlive this call.
OperationCase binary(const char* name, IRValue (IRCodegen::*op)(IRValue, IRValue, std::string_view), uint8_t result = Type::Void,
                     std::vector<uint8_t> kinds = integers()) {
   return {name, 2, std::move(kinds), result,
           [op](IRCodegen& ir, const std::vector<IRValue>& v, uint8_t) { return (ir.*op)(v[0], v[1], {}); }};
}

OperationCase unary(const char* name, IRValue (IRCodegen::*op)(IRValue, std::string_view), uint8_t result = Type::Void,
                    std::vector<uint8_t> kinds = integers()) {
   return {name, 1, std::move(kinds), result, [op](IRCodegen& ir, const std::vector<IRValue>& v, uint8_t) { return (ir.*op)(v[0], {}); }};
}

// A cast from each argument kind to one target kind.
OperationCase cast(const char* name, IRValue (IRCodegen::*op)(IRValue, uint8_t, std::string_view), uint8_t target,
                   std::vector<uint8_t> kinds) {
   // The target is stored twice: as the result kind by which the outcome is read, and in the
   // lambda that passes it to the builder.
   return {name, 1, std::move(kinds), target,
           [op, target](IRCodegen& ir, const std::vector<IRValue>& v, uint8_t) { return (ir.*op)(v[0], target, {}); }};
}

OperationCase withReference(OperationCase operation, std::function<uint64_t(uint8_t, uint64_t)> reference) {
   operation.reference = std::move(reference);
   return operation;
}

// The table of tested operations. A new one is added here with its argument kinds; it also needs a
// reference if the folder leaves it to run time although it cannot fail.
std::vector<OperationCase> operationCases() {
   std::vector<uint8_t> f64 = {Type::Float64};
   std::vector<OperationCase> cases = {
      binary("add", &IRCodegen::add), binary("sub", &IRCodegen::sub), binary("mul", &IRCodegen::mul),
      binary("sdiv", &IRCodegen::sdiv), binary("udiv", &IRCodegen::udiv), binary("srem", &IRCodegen::srem),
      binary("urem", &IRCodegen::urem), binary("shl", &IRCodegen::shl), binary("ashr", &IRCodegen::ashr),
      binary("lshr", &IRCodegen::lshr), binary("and", &IRCodegen::bitAnd), binary("or", &IRCodegen::bitOr),
      binary("xor", &IRCodegen::bitXor), binary("crc32", &IRCodegen::crc32),
      binary("eq", &IRCodegen::eq, Type::Int1), binary("neq", &IRCodegen::neq, Type::Int1),
      binary("slt", &IRCodegen::slt, Type::Int1), binary("sle", &IRCodegen::sle, Type::Int1),
      binary("sgt", &IRCodegen::sgt, Type::Int1), binary("sge", &IRCodegen::sge, Type::Int1),
      binary("ult", &IRCodegen::ult, Type::Int1), binary("ule", &IRCodegen::ule, Type::Int1),
      binary("ugt", &IRCodegen::ugt, Type::Int1), binary("uge", &IRCodegen::uge, Type::Int1),
      unary("neg", &IRCodegen::neg), unary("not", &IRCodegen::bitNot), withReference(unary("bswap", &IRCodegen::bswap), &onKind<ByteSwap>),
      withReference(unary("ctlz", &IRCodegen::ctlz), &onKind<LeadingZeros>), unary("iszero", &IRCodegen::isZero, Type::Int1),
      unary("isnotzero", &IRCodegen::isNotZero, Type::Int1),
      binary("fadd", &IRCodegen::fadd, Type::Void, f64), binary("fsub", &IRCodegen::fsub, Type::Void, f64),
      binary("fmul", &IRCodegen::fmul, Type::Void, f64), binary("fdiv", &IRCodegen::fdiv, Type::Void, f64),
      binary("frem", &IRCodegen::frem, Type::Void, f64),
      binary("fcmpoeq", &IRCodegen::fcmpOeq, Type::Int1, f64), binary("fcmpuneq", &IRCodegen::fcmpUneq, Type::Int1, f64),
      binary("fcmpolt", &IRCodegen::fcmpOlt, Type::Int1, f64), binary("fcmpult", &IRCodegen::fcmpUlt, Type::Int1, f64),
      binary("fcmpole", &IRCodegen::fcmpOle, Type::Int1, f64),
      unary("fneg", &IRCodegen::fneg, Type::Void, f64), 
      withReference(unary("isnan", &IRCodegen::isNan, Type::Int1, f64),
                    [](uint8_t, uint64_t a) -> uint64_t { return std::isnan(std::bit_cast<double>(a)); }),
      unary("ffloor", &IRCodegen::ffloor, Type::Void, f64), unary("fceil", &IRCodegen::fceil, Type::Void, f64),
      unary("ftrunc", &IRCodegen::ftrunc, Type::Void, f64), unary("fnearbyint", &IRCodegen::fnearbyint, Type::Void, f64),
      unary("fexp", &IRCodegen::fexp, Type::Void, f64), unary("fcos", &IRCodegen::fcos, Type::Void, f64),
      unary("fsin", &IRCodegen::fsin, Type::Void, f64),
      unary("sint2fp", &IRCodegen::sint2fp, Type::Float64),
      cast("fpbitcast", &IRCodegen::fpBitcast, Type::Int64, f64),
      cast("fpbitcast", &IRCodegen::fpBitcast, Type::Float64, {Type::Int64}),
   };
   for (uint8_t target : integerKinds) {
      cases.push_back(cast("fp2sint", &IRCodegen::fp2sint, target, f64));
      std::vector<uint8_t> narrower, wider;
      // The target itself lands in narrower here and is erased on the next line. For Int16 this
      // leaves Int32 and Int64 as sources of trunc, and Int8 as the source of zext and sext.
      for (uint8_t kind : integerKinds) (kind > target ? wider : kind < target ? narrower : narrower).push_back(kind);
      narrower.erase(std::remove(narrower.begin(), narrower.end(), target), narrower.end());
      // Int64 has no wider source and Int8 no narrower one, so those cases are skipped.
      if (!wider.empty()) cases.push_back(cast("trunc", &IRCodegen::trunc, target, wider));
      if (!narrower.empty()) {
         cases.push_back(cast("zext", &IRCodegen::zext, target, narrower));
         cases.push_back(cast("sext", &IRCodegen::sext, target, narrower));
      }
   }
   return cases;
}

// The parameter says whether the machine code is optimised.
class LLVMDifferentialTest : public testing::TestWithParam<bool> {};

TEST_P(LLVMDifferentialTest, MachineCodeComputesWhatTheFolderComputes) {
   bool optimized = GetParam();
   norda::test::TestSeed seed(20261226);
   // One generator serves all cases in table order, so inserting a case changes the random inputs
   // of the cases after it. The fixed edge values do not depend on it.
   std::mt19937_64 random(seed.value);
   for (const OperationCase& operation : operationCases()) {
      for (uint8_t argumentKind : operation.argumentKinds) {
         uint8_t resultKind = operation.resultKind == Type::Void ? argumentKind : operation.resultKind;
         auto build = [&](IRCodegen& ir, const std::vector<IRValue>& v) { return operation.build(ir, v, argumentKind); };
         // Machine code is made once for each operation and kind and then called with all inputs,
         // while the folder builds a new small unit for each input.
         CompiledOperation compiled(argumentKind, resultKind, operation.arity, build, optimized);
         // A failed ASSERT leaves the test body, so the null address is never called.
         ASSERT_NE(compiled.address, nullptr) << operation.name;
         std::vector<uint64_t> inputs =
            argumentKind == Type::Float64 ? doubleInputs(random) : integerInputs(argumentKind, random);
         auto check = [&](const std::vector<uint64_t>& arguments) {
            Outcome expected = fold(argumentKind, build, arguments);
            // The reference steps in only when the folder gave no constant. If ctlz stays
            // unfolded, fold reports error 22012, which is replaced here by the computed count; a
            // folded result is compared as it is.
            if (!expected.bits && operation.reference)
               expected = {canonical(resultKind, operation.reference(argumentKind, arguments[0])), {}};
            Outcome actual = compiled(arguments);
            std::ostringstream described;
            described << operation.name << " on " << getBasicTypeName(argumentKind) << std::hex;
            for (uint64_t argument : arguments) described << " 0x" << argument;
            EXPECT_EQ(actual, expected) << described.str();
         };
         for (uint64_t a : inputs) {
            if (operation.arity == 1) {
               check({a});
               continue;
            }
            // Every ordered pair is tried, including a value with itself, because division, shifts
            // and subtraction depend on the order of their operands.
            for (uint64_t b : inputs) check({a, b});
         }
      }
   }
}

INSTANTIATE_TEST_SUITE_P(Optimisation, LLVMDifferentialTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Optimized" : "Cheap"; });

}
}
