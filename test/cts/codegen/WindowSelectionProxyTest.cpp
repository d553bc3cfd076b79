// Tests of the proxies through which generated code merges a window's stored rows, measures and releases their
// memory, searches its sorted rows and selects rows of ranks and percentiles over their ranges: the table of their
// signatures and bindings, and generated code (VM and machine code) that calls them against the run-time functions
// called directly.
#include "cts/codegen/proxy/OrderedSelectorProxy.hpp"
#include "cts/codegen/proxy/WindowProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint8_t I64 = ir::Type::Int64, F64 = ir::Type::Float64, PTR = ir::Type::Ptr;

TEST(WindowSelectionProxyTest, SearchesTakeKeyRangeRowsAndTestSelectionsTheSelectorFirst) {
   using W = proxy::Window;
   using S = proxy::OrderedSelector;
   const char* selector = "norda::OrderedSelector*";
   const std::vector<std::string> search{"int8*", "int64", "int64", "int8**", "int8*"};
   const std::vector<std::pair<uint8_t, uint8_t>> searchKinds{{PTR, 0}, {I64, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}};
   const test::ProxyRow rows[] = {
      {W::CfindFirst::object(), W::CfindFirst::binding(), "int64", search, searchKinds},
      {W::CfindLast::object(), W::CfindLast::binding(), "int64", search, searchKinds},
      {W::CfindFirstPred::object(), W::CfindFirstPred::binding(), "int64", search, searchKinds},
      {S::CselectNth::object(), S::CselectNth::binding(), "int64", {selector, "int64", "int64", "int64"},
       {{PTR, 0}, {I64, 0}, {I64, 0}, {I64, 0}}, 1, 1},
      {S::CselectPercentileDisc::object(), S::CselectPercentileDisc::binding(), "int64", {selector, "int64", "int64", "float64"},
       {{PTR, 0}, {I64, 0}, {I64, 0}, {F64, 0}}, 1, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   const char* window = "norda::Window*";
   const test::ProxyRow memberRows[] = {
      {W::CmergePools::object(), W::CmergePools::binding(), "void", {window, "norda::ThreadStateContainer*", "int64", "int64"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {W::CgetMemoryConsumption::object(), W::CgetMemoryConsumption::binding(), "int64", {window}, {{PTR, 0}}, 1},
      {W::CreleaseMem::object(), W::CreleaseMem::binding(), "void", {window}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : memberRows) test::expectProxyRow(row);
   // The three searches share one shape but are three functions.
   EXPECT_NE(W::CfindFirst::binding().address, W::CfindLast::binding().address);
   EXPECT_NE(W::CfindFirst::binding().address, W::CfindFirstPred::binding().address);
}

// Rows are pointers to int64 values; the order compares them, the exclusion leaves out those equal to 9.
int32_t compareValues(void* left, void* right, const LambdaHolder*) {
   const int64_t l = *static_cast<int64_t*>(left), r = *static_cast<int64_t*>(right);
   return l < r ? -1 : l > r ? 1 : 0;
}
bool isNine(void* row, void*, const LambdaHolder*) { return *static_cast<int64_t*>(row) == 9; }

struct Lambdas {
   Lambdas() {
      order.entry = reinterpret_cast<const void*>(&compareValues);
      nine.entry = reinterpret_cast<const void*>(&isNine);
   }
   LambdaHolder order, nine;
};

// What the generated functions read.
struct Input {
   void* object;  // key of a search, selector of a selection
   void** rows;
   uint64_t begin, end, n;
   LambdaHolder* order;
   double fraction;
};

TEST(WindowSelectionProxyTest, GeneratedSearchesFindTheBoundsOfAKeysPeersInSortedRows) {
   test::GeneratedCalls calls;
   using V = values::RawValue;
   // A search of the rows: the first row that does not sort before the key, or the first that sorts after it.
   auto define = [&](bool last) {
      return calls.define([&] {
         const V key = calls.load(0, ir::Type::Ptr), rows = calls.load(8, ir::Type::Ptr), begin = calls.load(16, ir::Type::Int64),
                 end = calls.load(24, ir::Type::Int64), order = calls.load(40, ir::Type::Ptr);
         return last ? proxy::Window::CfindLast::call(key, begin, end, rows, order).value
                     : proxy::Window::CfindFirst::call(key, begin, end, rows, order).value;
      });
   };
   const ir::IRFunction findFirst = define(false);
   const ir::IRFunction findLast = define(true);

   std::vector<int64_t> values{1, 2, 2, 2, 5, 7};
   std::vector<void*> rows;
   for (int64_t& value : values) rows.push_back(&value);
   struct Case {
      int64_t key;
      uint64_t begin, end, first, last;
   };
   const Case cases[] = {
      {2, 0, 6, 1, 4},  // a run of peers
      {0, 0, 6, 0, 0},  // before every row
      {9, 0, 6, 6, 6},  // after every row
      {3, 0, 6, 4, 4},  // between rows: no peer
      {5, 0, 6, 4, 5},  // one peer
      {1, 0, 6, 0, 1},  // the first row's peer
      {2, 2, 4, 2, 4},  // the range cuts the run on both sides
      {2, 3, 3, 3, 3},  // an empty range
      {7, 4, 6, 5, 6},  // the last row within a range
   };
   Lambdas lambdas;
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         SCOPED_TRACE("key " + std::to_string(c.key) + " in [" + std::to_string(c.begin) + ", " + std::to_string(c.end) + ")");
         int64_t key = c.key;
         Input input{&key, rows.data(), c.begin, c.end, 0, &lambdas.order, 0};
         EXPECT_EQ(call(findFirst, &input), c.first);
         EXPECT_EQ(call(findLast, &input), c.last);
         const OrderedSelector::Order order(Lambda(&lambdas.order));
         EXPECT_EQ(norda::Window::findFirst(&key, c.begin, c.end, rows.data(), order), c.first);
         EXPECT_EQ(norda::Window::findLast(&key, c.begin, c.end, rows.data(), order), c.last);
      }
   });
}

TEST(WindowSelectionProxyTest, GeneratedSelectionsPickRanksOfRangesOfTheBoundRows) {
   test::GeneratedCalls calls;
   auto range = [&] { return std::pair{calls.load(16, ir::Type::Int64), calls.load(24, ir::Type::Int64)}; };
   const ir::IRFunction selectNth = calls.define([&] {
      auto [begin, end] = range();
      return proxy::OrderedSelector::CselectNth::call(calls.load(0, ir::Type::Ptr), begin, end, calls.load(32, ir::Type::Int64)).value;
   });
   const ir::IRFunction percentileDisc = calls.define([&] {
      auto [begin, end] = range();
      return proxy::OrderedSelector::CselectPercentileDisc::call(calls.load(0, ir::Type::Ptr), begin, end, calls.load(48, ir::Type::Float64))
         .value;
   });

   // Positions 0..6; in order: 1 (3), 3 (1), 3 (5), 5 (0), 7 (4), 9 (2), 9 (6); peers by position.
   std::vector<int64_t> values{5, 3, 9, 1, 7, 3, 9};
   std::vector<void*> rows;
   for (int64_t& value : values) rows.push_back(&value);
   struct Case {
      bool withoutNines;
      uint64_t begin, end, n;
      int64_t position;
   };
   const Case cases[] = {
      {false, 0, 7, 0, 3},  {false, 0, 7, 1, 1}, {false, 0, 7, 2, 5}, {false, 0, 7, 5, 2}, {false, 0, 7, 6, 6},
      {false, 0, 7, 7, -1},  // no such rank
      {false, 1, 4, 1, 1},   // {3, 9, 1}
      {false, 4, 4, 0, -1},  // an empty range
      {true, 0, 7, 4, 4},    {true, 0, 7, 5, -1},  // the nines are left out
      {true, 2, 3, 0, -1},   // nothing but a nine
   };
   Lambdas lambdas;
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         SCOPED_TRACE("rank " + std::to_string(c.n) + " of [" + std::to_string(c.begin) + ", " + std::to_string(c.end) + ")" +
                      (c.withoutNines ? " without nines" : ""));
         const OrderedSelector::Order order(Lambda(&lambdas.order));
         const OrderedSelector::Exclusion nines(Lambda(&lambdas.nine));
         OrderedSelector generated, direct;
         generated.bind(rows.data(), order, c.withoutNines ? &nines : nullptr);
         direct.bind(rows.data(), order, c.withoutNines ? &nines : nullptr);
         Input input{&generated, nullptr, c.begin, c.end, c.n, nullptr, 0};
         EXPECT_EQ(static_cast<int64_t>(call(selectNth, &input)), c.position);
         EXPECT_EQ(direct.selectNth(c.begin, c.end, c.n), c.position);
      }
      // A rank selection and a percentile over the same range share the set.
      const OrderedSelector::Order order(Lambda(&lambdas.order));
      OrderedSelector selector;
      selector.bind(rows.data(), order, nullptr);
      Input input{&selector, nullptr, 0, 7, 6, nullptr, 0.5};
      EXPECT_EQ(static_cast<int64_t>(call(selectNth, &input)), 6);
      EXPECT_EQ(static_cast<int64_t>(call(percentileDisc, &input)), 0);
      // A fraction outside [0, 1] raises its error through generated code.
      input.fraction = 1.5;
      EXPECT_EQ(ir::test::sqlstateOf([&] { call(percentileDisc, &input); }), "22003");
   });
}

// What the generated functions of the window's memory read, and what they give.
struct Memory {
   void* window = nullptr;
   uint64_t bytes = 0;
};

TEST(WindowSelectionProxyTest, GeneratedCodeMergesTheStoredRowsAndMeasuresAndReleasesTheirMemory) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using P = proxy::Window;
   auto window = [&] { return calls.load(offsetof(Memory, window), ir::Type::Ptr); };
   const ir::IRFunction merge = calls.define([&] {
      return P::CmergePools::call(window(), calls.value(ir.constPtr(nullptr)), calls.value(ir.constInt64(0)), calls.value(ir.constInt64(0))),
             ir::IRValue::None;
   });
   const ir::IRFunction measure = calls.define([&] {
      ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(Memory, bytes)), P::CgetMemoryConsumption::call(window()).value, {});
      return ir::IRValue::None;
   });
   const ir::IRFunction release = calls.define([&] { return P::CreleaseMem::call(window()), ir::IRValue::None; });

   norda::test::QueryEnvironment environment;
   norda::test::LargeQueryResources resources{environment.transaction};
   Lambdas lambdas;
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      alignas(norda::Window) unsigned char storage[sizeof(norda::Window)];
      auto& w = *reinterpret_cast<norda::Window*>(storage);
      norda::Window::init(w, resources, norda::Window::Comparator(Lambda(&lambdas.nine)));
      Memory memory{&w};
      call(measure, &memory);
      EXPECT_EQ(memory.bytes, 0u);
      // Rows of three hash groups, stored out of group order.
      const uint64_t hashes[] = {5, 1, 5, 2, 1, 5};
      for (uint64_t hash : hashes) *static_cast<int64_t*>(w.storeInputTuple(hash, sizeof(int64_t))) = static_cast<int64_t>(hash);
      call(measure, &memory);
      EXPECT_GT(memory.bytes, 0u);
      EXPECT_EQ(memory.bytes, w.getMemoryConsumption());
      // The merge lays the groups out one after the other in the row array.
      call(merge, &memory);
      ASSERT_EQ(w.getRowCount(), std::size(hashes));
      EXPECT_EQ(w.getGroupBegin(1), 0u);
      EXPECT_EQ(w.getGroupBegin(2), 2u);
      EXPECT_EQ(w.getGroupBegin(3), 3u);
      EXPECT_EQ(w.getGroupBegin(6), 6u);
      for (uint64_t row = 0; row < w.getRowCount(); ++row)
         EXPECT_EQ(*static_cast<int64_t*>(w.getRows()[row]), row < 2 ? 1 : row < 3 ? 2 : 5) << row;
      call(measure, &memory);
      EXPECT_EQ(memory.bytes, w.getMemoryConsumption());
      call(release, &memory);
      call(measure, &memory);
      EXPECT_EQ(memory.bytes, 0u);
      EXPECT_EQ(w.getGroupBegin(norda::Window::hashGroupCount), std::size(hashes));
      norda::Window::destroy(w);
   });
}

}
}
