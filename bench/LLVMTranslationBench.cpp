// LLVM translation and machine code: compile time of one unit, and a tight arithmetic loop as
// cheap and optimised machine code against the same loop compiled into the program.
#include "cts/infra/MachineCodeCompiler.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/LLVMTranslator.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace norda;
using namespace norda::codegen;
using namespace norda::codegen::ir;

// loop(n) = sum over i < n of (i * 3) ^ (i >> 2).
struct LoopUnit {
   // Builds the blocks entry, head, body and done. The test sits in head, ahead of the body, so an
   // n of 0 or less goes straight to done and returns the initial total of 0.
   LoopUnit() : ir(true) {
      ParameterInfo parameters[] = {{"n", Type::Int64, 1}};
      function = ir.defineFunction("loop", Type::Int64, parameters);
      BlockId entry = ir.createBlock("entry", function);
      BlockId head = ir.createBlock("head", function);
      BlockId body = ir.createBlock("body", function);
      BlockId done = ir.createBlock("done", function);
      ir.currentBlock = entry;
      ir.br(head);
      ir.currentBlock = head;
      // Both phis reserve two incoming slots here and are filled further down, because the values
      // arriving from body do not exist until its code has been emitted.
      IRValue index = ir.phi(Type::Int64, 2);
      IRValue total = ir.phi(Type::Int64, 2);
      ir.condBr(ir.slt(index, ir.getArgument(0)), body, done);
      ir.currentBlock = body;
      // For index 5 the term is 15 ^ 1 = 14. nativeLoop must compute the same term, or the two
      // timings stop being comparable.
      IRValue term = ir.bitXor(ir.mul(index, ir.constInt64(3)), ir.ashr(index, ir.constInt64(2)));
      IRValue nextTotal = ir.add(total, term);
      IRValue nextIndex = ir.add(index, ir.constInt64(1));
      ir.br(head);
      // Slot 0 carries the start value from entry, slot 1 the value of the previous round from
      // body.
      ir.setPhiIncoming(index, 0, ir.constInt64(0), entry);
      ir.setPhiIncoming(index, 1, nextIndex, body);
      ir.setPhiIncoming(total, 0, ir.constInt64(0), entry);
      ir.setPhiIncoming(total, 1, nextTotal, body);
      ir.currentBlock = done;
      ir.ret(total);
   }
   IRCodegen ir;
   IRFunction function;
};

struct Compiled {
   Compiled(const LoopUnit& unit, bool cheap) : compiler(cheap, cheap ? 0 : 2) {
      // The resolver answers null for every function, which suffices because the loop calls none.
      LLVMTranslator translator(unit.ir, {unit.function}, {}, [](IRFunction) -> const void* { return nullptr; });
      translator.translate();
      compiler.compile(translator.getModule()->module, {});
      loop = reinterpret_cast<int64_t (*)(int64_t)>(compiler.getSymbolAddress(unit.ir.function(unit.function).name));
   }
   MachineCodeCompiler compiler;
   int64_t (*loop)(int64_t) = nullptr;
};

// The IR is built once outside the timing; each iteration pays for translation, compilation, the
// symbol lookup and the destruction of the compiler.
void compileUnit(benchmark::State& state) {
   LoopUnit unit;
   for (auto _ : state) {
      Compiled compiled(unit, state.range(0) != 0);
      benchmark::DoNotOptimize(compiled.loop);
   }
}
BENCHMARK(compileUnit)->ArgName("cheap")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

constexpr int64_t iterations = 1 << 20;

void machineCodeLoop(benchmark::State& state) {
   LoopUnit unit;
   Compiled compiled(unit, state.range(0) != 0);
   for (auto _ : state) benchmark::DoNotOptimize(compiled.loop(iterations));
   state.SetItemsProcessed(state.iterations() * iterations);
}
BENCHMARK(machineCodeLoop)->ArgName("cheap")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Kept out of line so that the loop is reached through a call, as the generated one is.
__attribute__((noinline)) int64_t nativeLoop(int64_t n) {
   int64_t total = 0;
   for (int64_t i = 0; i < n; ++i) total += static_cast<int64_t>(static_cast<uint64_t>(i) * 3) ^ (i >> 2);
   return total;
}

void programLoop(benchmark::State& state) {
   for (auto _ : state) {
      int64_t n = iterations;
      // Hides the constant from the compiler, which could otherwise specialise the work for a
      // known n.
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(nativeLoop(n));
   }
   state.SetItemsProcessed(state.iterations() * iterations);
}
BENCHMARK(programLoop)->Unit(benchmark::kMicrosecond);

}
