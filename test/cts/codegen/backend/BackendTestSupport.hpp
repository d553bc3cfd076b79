// Test support for the plan backends: a recursive unit and a native call through a lambda holder.
#pragma once

#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen::test {

// f(n) = n! by recursion; f is the unit's function.
struct Factorial {
   Factorial() : unit({{"n", ir::Type::Int64, 1}}) {
      ir::IRCodegen& ir = unit.ir;
      ir::BlockId base = ir.createBlock("base", unit.function);
      ir::BlockId step = ir.createBlock("step", unit.function);
      ir.condBr(ir.sle(unit.argument(0), ir.constInt64(1)), base, step);
      ir.currentBlock = base;
      ir.ret(ir.constInt64(1));
      ir.currentBlock = step;
      ir::IRValue inner = ir.call(unit.function, std::vector<ir::IRValue>{ir.sub(unit.argument(0), ir.constInt64(1))});
      ir.ret(ir.mul(unit.argument(0), inner));
   }
   ir::test::UnitBuilder unit;
};

// Calls a function of one 64-bit argument the way generated code does: entry, holder last.
inline int64_t callInt64(Lambda lambda, int64_t argument) {
   auto entry = reinterpret_cast<int64_t (*)(int64_t, const LambdaHolder*)>(const_cast<void*>(lambda.getHolder()->entry.load()));
   return entry(argument, lambda.getHolder());
}

}
