// Tests of the division of generated integers by powers of ten, rounded half away from zero: folded for
// constants and run through the VM and as machine code.
#include "cts/codegen/builder/CodeGen.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace norda::codegen {
namespace {

TEST(RoundedDivisionTest, DivisionByPowersOfTenRoundsHalfAwayFromZero) {
   constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
   struct Case {
      int64_t value;
      uint32_t n;
      int64_t expected;
   };
   const Case cases[] = {
      {149, 2, 1},
      {150, 2, 2},
      {-150, 2, -2},
      {-149, 2, -1},
      {0, 2, 0},
      {49, 2, 0},
      {-49, 2, 0},
      {12345, 0, 12345},
      {-7, 0, -7},
      {5, 1, 1},
      {-5, 1, -1},
      {4, 1, 0},
      // The largest values round exactly instead of overflowing on the way.
      {max, 1, max / 10 + 1},
      {min, 1, min / 10 - 1},
      {max, 18, 9},
      {min, 18, -9},
      {499999999999999999, 18, 0},
      {500000000000000000, 18, 1},
      {-500000000000000000, 18, -1},
   };
   for (const Case& c : cases) {
      const ir::ParameterInfo parameters[] = {{"x", ir::Type::Int64, 1}};
      ir::test::UnitBuilder unit({parameters[0]}, true, ir::Type::Int64);
      CodeGen codegen(unit.ir);
      ir::IRValue folded = codegen.divideByPowerOfTenRounded({&codegen, unit.ir.constInt64(c.value)}, c.n).value;
      ASSERT_TRUE(unit.ir.isConstant(folded)) << c.value << " / 10^" << c.n;
      EXPECT_EQ(unit.ir.record(folded).constantSigned(), c.expected) << c.value << " / 10^" << c.n;
      unit.ir.ret(codegen.divideByPowerOfTenRounded({&codegen, unit.argument(0)}, c.n).value);
      VMBackend vm{Backend::nullResolver};
      LLVMBackend llvm{Backend::nullResolver, true};
      vm.compile(unit.ir, {unit.function}, nullptr);
      llvm.compile(unit.ir, {unit.function}, nullptr);
      int64_t results[2] = {};
      test::runOnVMThread([&] {
         results[0] = TypedLambda<int64_t(int64_t)>(vm.getFunction(unit.function))(c.value);
         results[1] = TypedLambda<int64_t(int64_t)>(llvm.getFunction(unit.function))(c.value);
      });
      EXPECT_EQ(results[0], c.expected) << "VM: " << c.value << " / 10^" << c.n;
      EXPECT_EQ(results[1], c.expected) << "machine code: " << c.value << " / 10^" << c.n;
   }
}

TEST(RoundedDivisionTest, APowerOfTenBeyondTheEighteenthIsRefused) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   EXPECT_THROW(codegen.divideByPowerOfTenRounded({&codegen, unit.argument(0)}, 19), RuntimeException);
}

}
}
