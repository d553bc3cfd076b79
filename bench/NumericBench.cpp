// Speed of numbers at TPC-H widths: the generated code of sum(l_extendedprice * (1 - l_discount) * (1 + l_tax))
// over numeric(15,2) columns, interpreted by the VM and compiled to machine code, and the text readers of
// numerics, integers and doubles as COPY meets them (values and bytes per second).
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/osdep/Thread.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/types/RuntimeString.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace norda;
using namespace norda::codegen;
using ir::IRValue;

// Also the number of items one iteration reports. Its address is passed to the generated code,
// which loads the count from there.
constexpr int64_t rowCount = 1'000'000;

// The rows' prices, discounts and taxes as scaled integers at scale 2, with TPC-H's ranges.
struct Rows {
   Rows() {
      // A fixed seed gives each run the same rows, so timings of different runs compare.
      std::mt19937_64 random(42);
      for (int64_t i = 0; i < rowCount; ++i) {
         // Prices run from 90000 to 10489999, that is 900.00 to 104899.99; discounts from 0.00 to
         // 0.10 and taxes from 0.00 to 0.08.
         prices.push_back(90000 + static_cast<int64_t>(random() % 10400000));
         discounts.push_back(static_cast<int64_t>(random() % 11));
         taxes.push_back(static_cast<int64_t>(random() % 9));
      }
   }
   std::vector<int64_t> prices, discounts, taxes;
};

// Filled on the first call and then shared by both variants of chargeSum, which therefore sum
// identical data.
const Rows& rows() {
   static const Rows instance;
   return instance;
}

// Searches the binary functions of numeric for the one with this id whose other operand is numeric
// too, and returns null if there is none. Charge calls through the result directly, so it relies
// on entries for Sub, Mul and Add.
const TypeLogic::BinaryFunctionLogic* numericFunction(uint32_t id) {
   for (const TypeLogic::BinaryEntry& entry : TypeLogic::get(TypeTag::Numeric).getBinaryFunctions())
      if (entry.key == id && entry.other == TypeTag::Numeric) return entry.logic;
   return nullptr;
}

// "charge"(prices, discounts, taxes, count) -> the sum at scale 6, as numeric code generation emits it; the count
// comes by address, a signature the VM has an entry for.
struct Charge {
   using Signature = int64_t(const int64_t*, const int64_t*, const int64_t*, const int64_t*);
   // Emits one loop over the three columns and hands the same function to both backends, so the VM
   // and the machine code are measured on identical IR. A count of 0 leaves the loop at its first
   // test and returns 0.
   Charge() {
      const ir::ParameterInfo parameters[] = {
         {"prices", ir::Type::Ptr, 0}, {"discounts", ir::Type::Ptr, 0}, {"taxes", ir::Type::Ptr, 0}, {"count", ir::Type::Ptr, 0}};
      function = builder.defineFunction("charge", ir::Type::Int64, parameters);
      ir::BlockId entry = builder.createBlock("entry", function);
      ir::BlockId loop = builder.createBlock("loop", function);
      ir::BlockId body = builder.createBlock("body", function);
      ir::BlockId done = builder.createBlock("done", function);
      builder.currentBlock = entry;
      const IRValue first[] = {builder.constInt64(0)};
      // Loaded once in entry, so the loop compares against a value and does not reread memory for
      // each row.
      IRValue count = builder.load(ir::Type(ir::Type::Int64), builder.getArgument(3), first);
      builder.br(loop);
      builder.currentBlock = loop;
      IRValue index = builder.phi(ir::Type::Int64, 2);
      IRValue sum = builder.phi(ir::Type::Int64, 2);
      builder.setPhiIncoming(index, 0, builder.constInt64(0), entry);
      builder.setPhiIncoming(sum, 0, builder.constInt64(0), entry);
      builder.condBr(builder.slt(index, count), body, done);
      builder.currentBlock = body;
      const Type column(TypeTag::Numeric, false, 15, 2);
      // Reads the current row's element of the column passed as the given argument and tags it
      // numeric(15,2), the type the emitters work from.
      auto load = [&](uint32_t argument) {
         const IRValue indices[] = {index};
         return TypeLogic::Value{builder.load(ir::Type(ir::Type::Int64), builder.getArgument(argument), indices), IRValue::None, column};
      };
      // The constant 1 at scale 2 is stored as 100, matching the scale of discount and tax so that
      // the integers can be subtracted and added directly.
      TypeLogic::Value one{builder.constInt64(100), IRValue::None, column};
      TypeLogic::Value price = load(0), discount = load(1), tax = load(2);
      // The scales of the factors add up: 2 + 2 gives 4 here, and the tax factor brings it to 6. A
      // price of 100000 (1000.00) with discount 5 gives 100000 * 95 = 9500000; with tax 8 that
      // times 108 is 1026000000, or 1026.000000.
      TypeLogic::Value net = numericFunction(functionnumbers::Mul)
                                ->emitBinary(codegen, price, numericFunction(functionnumbers::Sub)->emitBinary(codegen, one, discount));
      TypeLogic::Value charge = numericFunction(functionnumbers::Mul)
                                   ->emitBinary(codegen, net, numericFunction(functionnumbers::Add)->emitBinary(codegen, one, tax));
      // The phi is a bare Int64, so the sum's type is stated by hand; its scale of 6 has to equal
      // that of the charge. One row adds at most 10489999 * 100 * 108, about 1.13 * 10^11, so a
      // million rows stay below 1.2 * 10^17 and fit both 18 digits and an Int64.
      TypeLogic::Value total = numericFunction(functionnumbers::Add)
                                  ->emitBinary(codegen, TypeLogic::Value{sum, IRValue::None, Type(TypeTag::Numeric, false, 18, 6)}, charge);
      // The emitters may have moved on to another block, so the back edge is recorded from the
      // block that is current now and not from body. A phi naming the wrong predecessor would make
      // the IR invalid.
      ir::BlockId bodyEnd = builder.currentBlock;
      builder.setPhiIncoming(index, 1, builder.add(index, builder.constInt64(1)), bodyEnd);
      builder.setPhiIncoming(sum, 1, total.value, bodyEnd);
      builder.br(loop);
      builder.currentBlock = done;
      builder.ret(sum);
      vm.compile(builder, {function}, nullptr);
      llvm.compile(builder, {function}, nullptr);
   }

   TypedLambda<Signature> lambda(bool machineCode) {
      return TypedLambda<Signature>(machineCode ? llvm.getFunction(function) : vm.getFunction(function));
   }

   // Declared ahead of codegen, which is initialised from it; members are constructed in
   // declaration order.
   ir::IRCodegen builder{false};
   CodeGen codegen{builder};
   ir::IRFunction function = ir::IRFunction::None;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, false};
};

// Constructed on the first call, so both backends compile once and each run of chargeSum reuses
// the result.
Charge& charge() {
   static Charge instance;
   return instance;
}

void chargeSum(benchmark::State& state) {
   // Generated code checks its stack against the base that workers mark.
   Thread::markStackBase();
   const Rows& data = rows();
   // Fetching the lambda before the loop keeps the compilation of the first call out of the
   // measured time.
   TypedLambda<Charge::Signature> sum = charge().lambda(state.range(0) == 1);
   for (auto _ : state) benchmark::DoNotOptimize(sum(data.prices.data(), data.discounts.data(), data.taxes.data(), &rowCount));
   state.SetItemsProcessed(state.iterations() * rowCount);
   state.SetLabel(state.range(0) == 1 ? "machine code" : "VM");
}
BENCHMARK(chargeSum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Texts of the widths COPY reads: prices, quantities and doubles.
std::vector<std::string> texts(int kind) {
   // The fixed seed yields the same 4096 texts each time. The kinds 0, 1 and 2 are the benchmark's
   // arguments and select the matching reader in parse.
   std::mt19937_64 random(7);
   std::vector<std::string> result;
   for (int i = 0; i < 4096; ++i) {
      int64_t cents = 90000 + static_cast<int64_t>(random() % 10400000);
      switch (kind) {
         // Adding 100 and dropping the first digit keeps leading zeros: 123405 gives "1234" and
         // 105, hence "1234.05".
         case 0: result.push_back(std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1)); break;
         case 1: result.push_back(std::to_string(cents)); break;
         // The same trick with three digits and an exponent: 123405 becomes "1234.405e-1".
         default: result.push_back(std::to_string(cents / 100) + "." + std::to_string(1000 + cents % 1000).substr(1) + "e-1"); break;
      }
   }
   return result;
}

void parse(benchmark::State& state) {
   const int kind = static_cast<int>(state.range(0));
   std::vector<std::string> values = texts(kind);
   // The views are made over the strings in values, which must stay alive and unchanged while they
   // are read.
   std::vector<RuntimeString> views;
   int64_t bytes = 0;
   for (const std::string& text : values) {
      views.push_back(RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
      bytes += static_cast<int64_t>(text.size());
   }
   const Type numeric(TypeTag::Numeric, false, 15, 2), bigint(TypeTag::BigInt, false);
   // One iteration reads all the texts, so the item and byte counts below multiply the iterations
   // by the size of the whole set.
   for (auto _ : state)
      for (const RuntimeString& view : views) {
         switch (kind) {
            case 0: benchmark::DoNotOptimize(NumericRuntime::parseNumeric(numeric, view)); break;
            case 1: benchmark::DoNotOptimize(NumericRuntime::parseInteger(bigint, view)); break;
            default: benchmark::DoNotOptimize(NumericRuntime::parseDouble(view)); break;
         }
      }
   state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(views.size()));
   state.SetBytesProcessed(state.iterations() * bytes);
   state.SetLabel(kind == 0 ? "numeric(15,2)" : kind == 1 ? "bigint" : "double");
}
BENCHMARK(parse)->Arg(0)->Arg(1)->Arg(2);

}
