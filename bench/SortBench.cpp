// Speed of ORDER BY over 10^7 rows: the run-time sort ordering tuples stored as the sort translators store them
// (keys and payload in compact storage) with the comparison that code generation emits for the sort keys,
// interpreted by the VM and compiled to machine code, on one thread and merged from the sorts of every worker slot in
// parallel. Keys: one bigint; a bigint descending then a double; one text; a bigint then a text; a text, a bigint and a
// double.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "infra/parallel/Transaction.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/operator/Sort.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace norda;
using namespace norda::codegen;

constexpr uint64_t rowCount = 10'000'000;

enum Keys : int64_t { OneBigint = 0, BigintDescendingThenDouble = 1, OneText = 2, BigintThenText = 3, TextBigintDouble = 4 };

// A key of a key set: its column's values and its direction.
struct Key {
   TypeTag tag;
   bool descending;
};
std::vector<Key> keysOf(Keys keys) {
   switch (keys) {
      case OneBigint: return {{TypeTag::BigInt, false}};
      case BigintDescendingThenDouble: return {{TypeTag::BigInt, true}, {TypeTag::Double, false}};
      case OneText: return {{TypeTag::Varchar, false}};
      case BigintThenText: return {{TypeTag::BigInt, false}, {TypeTag::Varchar, false}};
      case TextBigintDouble: return {{TypeTag::Varchar, false}, {TypeTag::BigInt, false}, {TypeTag::Double, false}};
   }
   return {};
}

// The comparison "compare"(leftTuple, rightTuple) -> bool of the keys (column references, no payload) over tuples of
// their layout, as the sort translator generates it, compiled by the VM and to optimised machine code.
struct Comparator {
   explicit Comparator(Keys keys) {
      std::vector<SortOrderTranslator::SortCriterion> criteria;
      std::vector<const algebra::Expression*> keyExpressions;
      for (Key key : keysOf(keys)) {
         Type type(key.tag, false);
         const algebra::IU* column = columns.emplace_back(std::make_unique<algebra::IU>(type)).get();
         keyExpressions.push_back(references.emplace_back(std::make_unique<algebra::IURef>(column)).get());
         criteria.emplace_back(type, nullptr, key.descending, key.descending);
      }
      layout.build(keyExpressions, std::move(criteria), algebra::IUSet());
      const ir::ParameterInfo parameters[] = {{"leftTuple", ir::Type::Ptr, 0}, {"rightTuple", ir::Type::Ptr, 0}};
      function = builder.defineFunction("compare", ir::Type::Int1, parameters);
      builder.currentBlock = builder.createBlock("body", function);
      ir::IRValue order = layout.compareKeys(codegen, builder.getArgument(0), builder.getArgument(1), 0, layout.getKeyCount());
      builder.ret(builder.slt(order, builder.constInt32(0)));
      vm.compile(builder, {function}, nullptr);
      llvm.compile(builder, {function}, nullptr);
   }

   Sort::Comparator lambda(bool machineCode) { return Sort::Comparator(machineCode ? llvm.getFunction(function) : vm.getFunction(function)); }

   std::vector<std::unique_ptr<algebra::IU>> columns;
   std::vector<std::unique_ptr<algebra::Expression>> references;
   ir::IRCodegen builder{false};
   CodeGen codegen{builder};
   SortKeyLayout layout;
   ir::IRFunction function = ir::IRFunction::None;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, false};
};

// The rows' key values, filled once: random numbers with repeats, and strings of up to 24 letters.
struct Rows {
   Rows() {
      std::mt19937_64 random(42);
      numbers.resize(rowCount);
      doubles.resize(rowCount);
      strings.resize(rowCount);
      for (uint64_t i = 0; i < rowCount; ++i) {
         numbers[i] = static_cast<int64_t>(random() % (rowCount / 4));
         doubles[i] = static_cast<double>(random() % 1000) / 8.0;
         strings[i].resize(random() % 25);
         for (char& c : strings[i]) c = static_cast<char>('a' + random() % 26);
      }
   }
   // The byte size of row i's tuple.
   uint32_t size(uint64_t i, Keys keys) const {
      uint32_t size = 0;
      for (Key key : keysOf(keys)) size += key.tag == TypeTag::Varchar ? sizeof(RuntimeString) + (isLong(i) ? strings[i].size() : 0) : 8;
      return static_cast<uint32_t>(size);
   }
   // Writes row i's keys into a tuple of the comparator's layout: the keys are not nullable, so the compact tuple is
   // their values packed in entry order, wider before narrower (the text first); a text is its 16-byte value, a long
   // one's bytes behind the entries at the distance its second word holds.
   void write(void* tuple, uint64_t i, Keys keys) const {
      auto* bytes = static_cast<uint8_t*>(tuple);
      std::vector<Key> set = keysOf(keys);
      uint32_t fixed = 0;
      for (Key key : set) fixed += key.tag == TypeTag::Varchar ? sizeof(RuntimeString) : 8;
      uint32_t offset = 0;
      for (Key key : set)
         if (key.tag == TypeTag::Varchar) {
            RuntimeString string = RuntimeString::view(strings[i].data(), static_cast<uint32_t>(strings[i].size()));
            if (isLong(i)) {
               string.words[1] = fixed;
               std::memcpy(bytes + fixed, strings[i].data(), strings[i].size());
            }
            std::memcpy(bytes, &string, sizeof string);
            offset += sizeof string;
         }
      for (Key key : set) {
         if (key.tag == TypeTag::Varchar) continue;
         std::memcpy(bytes + offset, key.tag == TypeTag::BigInt ? static_cast<const void*>(&numbers[i]) : static_cast<const void*>(&doubles[i]), 8);
         offset += 8;
      }
   }
   bool isLong(uint64_t i) const { return strings[i].size() > RuntimeString::maxInlineLength; }

   std::vector<int64_t> numbers;
   std::vector<double> doubles;
   std::vector<std::string> strings;
};

const Rows& rows() {
   static const Rows instance;
   return instance;
}

// A query of its own session on a server infrastructure, whose scheduler runs the parallel merge.
struct Query {
   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
   Session session{infrastructure, SessionId{91}};
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<queryExecutionBufferSize> resources{transaction};
};

// Arguments: the keys, machine code (1) or the VM (0), and the sort of every worker slot merged in parallel (1) or
// one sort on one thread (0).
void sortRows(benchmark::State& state) {
   Thread::markStackBase();
   auto keys = static_cast<Keys>(state.range(0));
   bool machineCode = state.range(1) != 0, parallel = state.range(2) != 0;
   const Rows& values = rows();
   Comparator comparator(keys);
   Query query;
   // The merge runs tasks of the scheduler, which the caller joins as a job worker does.
   scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
   scheduler::CurrentThreadHandleGuard guard(handle);
   for (auto _ : state) {
      state.PauseTiming();
      alignas(Sort) unsigned char target[sizeof(Sort)];
      Sort& sort = *reinterpret_cast<Sort*>(target);
      Sort::init(sort, query.resources, comparator.lambda(machineCode));
      ThreadStateContainer* container = nullptr;
      uint64_t slots = 1;
      if (parallel) {
         container = ThreadStateContainer::create(query.resources, sizeof(Sort), true, ThreadStateContainer::Initializer());
         slots = container->getSlotCount();
         for (uint64_t slot = 0; slot < slots; ++slot) {
            Sort::init(*static_cast<Sort*>(ThreadStateContainer::accessThreadState(container, slot)), query.resources, comparator.lambda(machineCode));
            ThreadStateContainer::initializeThreadState(container, slot, nullptr);
         }
      }
      for (uint64_t i = 0; i < rowCount; ++i) {
         Sort& run = parallel ? *static_cast<Sort*>(ThreadStateContainer::accessThreadState(container, i % slots)) : sort;
         values.write(run.storeInputTuple(values.size(i, keys)), i, keys);
      }
      state.ResumeTiming();
      if (parallel)
         // A slot's initialised flag lies just behind its state.
         sort.sortMT(nullptr, container, 0, sizeof(Sort));
      else
         sort.sort();
      state.PauseTiming();
      benchmark::DoNotOptimize(sort.sortedBegin);
      if (static_cast<uint64_t>(sort.sortedEnd - sort.sortedBegin) != rowCount) state.SkipWithError("the sort lost rows");
      if (parallel) {
         for (uint64_t slot = 0; slot < slots; ++slot) Sort::destroy(*static_cast<Sort*>(ThreadStateContainer::accessThreadState(container, slot)));
         ThreadStateContainer::destroy(query.resources, container);
      }
      Sort::destroy(sort);
      state.ResumeTiming();
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rowCount));
}
BENCHMARK(sortRows)
   ->ArgNames({"keys", "machineCode", "parallel"})
   ->ArgsProduct({{OneBigint, BigintDescendingThenDouble, OneText, BigintThenText, TextBigintDouble}, {0, 1}, {0, 1}})
   ->Iterations(1)
   ->Unit(benchmark::kMillisecond)
   ->UseRealTime();

}
