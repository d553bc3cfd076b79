// Speed of the VM interpreter's dispatch: a tight arithmetic loop of six instructions per turn,
// and the cost of one call of an empty function through the entry.
#include "infra/osdep/Thread.hpp"
#include "ir/VMCodeObject.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using norda::codegen::VMCodeObject;
using norda::codegen::VMOpcode;

// sum = 0; while (n != 0) { sum += n; sum ^= n; n -= 1; } return sum.
void arithmeticLoop(benchmark::State& state) {
   norda::Thread::markStackBase();
   VMCodeObject code;
   uint32_t function = code.addFunction(48, {{8, 16}});
   code.append({VMOpcode::Copy64, 24, 0});
   code.append({VMOpcode::IsNotZero64, 32, 16});
   code.append({VMOpcode::CondBr, 32, 3, 7});
   code.append({VMOpcode::Add64, 24, 24, 16});
   code.append({VMOpcode::Xor64, 24, 24, 16});
   code.append({VMOpcode::Sub64, 16, 16, 8});
   code.append({VMOpcode::Br, 1});
   code.append({VMOpcode::RetI64, 24});
   int64_t turns = state.range(0);
   for (auto _ : state) {
      int64_t result = 0;
      code.run(function, &result, &turns);
      benchmark::DoNotOptimize(result);
   }
   // Six instructions per turn: the test, the branch, three operations and the jump back.
   state.SetItemsProcessed(state.iterations() * turns * 6);
}
BENCHMARK(arithmeticLoop)->Arg(1000)->Arg(100000);

void emptyCall(benchmark::State& state) {
   norda::Thread::markStackBase();
   VMCodeObject code;
   uint32_t function = code.addFunction(16, {});
   code.append({VMOpcode::RetVoid});
   for (auto _ : state) code.run(function, nullptr, nullptr);
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(emptyCall);

}
