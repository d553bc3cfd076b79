// Tests of the generated sequential scan of block-layout partitions, compiled in the VM and run on a real block
// partition filled through the run time: restrictions pushed into the run-time scan (values of another type
// converted, NULLs selecting nothing, generated predicates compiled with the scan), residual restrictions tested per
// row, NULL flags, tuple ids, chunks of 1024 rows, stops through the done block; and the generation-time decisions
// the run time cannot show.
#include "cts/codegen/partition/PartitionBlockScan.hpp"

#include "cts/codegen/partition/PartitionBlock.hpp"
#include "cts/codegen/partition/ScanConsumer.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/runtime/query/TupleLayout.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "BlockTableTestSupport.hpp"
#include "PartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint64_t rowCount = 2500;

// Row r of the test table: k = 2r (bigint, never NULL), v = r mod 7 or NULL for every fifth row (bigint),
// w = r mod 100 (integer, never NULL).
struct Row {
   int64_t k;
   std::optional<int64_t> v;
   int32_t w;
};

Row rowOf(uint64_t r) {
   return {static_cast<int64_t>(2 * r), r % 5 == 0 ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(r % 7)),
           static_cast<int32_t>(r % 100)};
}

// The insert form of a row: the fixed-size values, then the null byte of v.
std::vector<uint8_t> insertForm(const Row& row) {
   std::vector<uint8_t> bytes(8);
   std::memcpy(bytes.data(), &row.k, 8);
   auto append = [&](const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
   append(&row.w, 4);
   bytes.push_back(row.v ? 0 : 1);
   if (row.v) append(&*row.v, 8);
   return bytes;
}

std::vector<Column> tableColumns() {
   return {Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::BigInt, true)), Column("w", Type(TypeTag::Integer, false))};
}

// One generated scan: the columns it requests, what its consumer asks for, an optional restriction whose value
// (and upper bound) comes from the function's arguments as the given type, a limit after which the consumer
// stops the scan, and whether the scan is given a done block of its own.
struct ScanCase {
   explicit ScanCase(const char* name, std::vector<uint32_t> requested = {0}, bool tids = true, int mode = -1, uint32_t attribute = 0,
                     TypeTag valueType = TypeTag::BigInt, int64_t limit = 0, bool ownDoneBlock = false)
      : name(name), requested(std::move(requested)), tids(tids), mode(mode), attribute(attribute), valueType(valueType), limit(limit),
        ownDoneBlock(ownDoneBlock) {}

   const char* name;
   std::vector<uint32_t> requested;
   bool tids;
   int mode;
   uint32_t attribute;
   TypeTag valueType;
   int64_t limit;
   bool ownDoneBlock;
   GeneratedFunction function;
   // Mode "lambda": the generated predicate k % 4 = 0, and whether the scan's function names it a compilation
   // dependency.
   ir::IRFunction predicate = ir::IRFunction::None;
   bool dependsOnPredicate = false;
};

// Adds each row's k, tuple id, 1 and (when v is requested) its NULL flag into the four counters of the state;
// with a limit, stops the scan through the done block once that many rows were seen.
class SummingConsumer final : public ScanConsumer {
   public:
   SummingConsumer(values::RawValue state, const ScanCase& scan) : state(state), scan(scan) {}
   bool wantsTupleId() const override { return scan.tids; }
   void consume(CodeGen& codegen, values::RawValue, values::RawValue, values::RawValue tupleId, ir::BlockId doneBlock,
                TupleAccess& tuple) override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const ir::Type i64(ir::Type::Int64);
      bool readsV = std::find(scan.requested.begin(), scan.requested.end(), 1u) != scan.requested.end();
      ir::IRValue addends[] = {tuple.loadValue(codegen, 0).data.value, scan.tids ? tupleId.value : builder.constInt64(0), builder.constInt64(1),
                               readsV ? builder.zext(tuple.loadIsNull(codegen, 1).value, ir::Type::Int64) : builder.constInt64(0)};
      ir::IRValue seen = ir::IRValue::None;
      for (int64_t i = 0; i < 4; ++i) {
         const ir::IRValue at[] = {builder.constInt64(i)};
         ir::IRValue sum = builder.add(builder.load(i64, state.value, at), addends[i]);
         builder.store(i64, state.value, sum, at);
         if (i == 2) seen = sum;
      }
      if (scan.limit == 0) return;
      ir::BlockId more = builder.createBlock("more", builder.currentFunction());
      builder.condBr(builder.sge(seen, builder.constInt64(scan.limit)), doneBlock, more);
      codegen.setInsertBlock(more);
   }

   private:
   values::RawValue state;
   const ScanCase& scan;
};

// The table's generated functions and scans and the run-time partition they work on.
class PartitionBlockScanTest : public test::PartitionFixture<PartitionBlock> {
   protected:
   PartitionBlockScanTest() : PartitionFixture(&test::makeBlockTableCatalog) {}

   // Generates the table's functions and the scans, compiles them and initialises a partition.
   void generate(std::span<ScanCase> scans) {
      generateAndInitialise(tableColumns(), RelationType::Block, [&](CodeGen& codegen) {
         for (ScanCase& scan : scans) generateScan(codegen, scan);
      });
   }

   // The scan function (partition, first, end, commit info, query resources, state, value, value2, value is NULL).
   void generateScan(CodeGen& codegen, ScanCase& c) {
      ir::IRCodegen& builder = container.getModule();
      test::ScanFunctionParameters in;
      const auto parameters = in.arguments(generator->getRuntimeType());
      auto& [p, first, end, commit, resources, state, value, value2, valueNull] = in;
      if (c.mode == ScanRestrictionEntry::Lambda) c.predicate = definePredicate(builder, std::string(c.name) + "Predicate");
      FunctionHelper helper(codegen, c.name, ir::Type(), parameters);
      ScanAccess scan(p, *generator, c.requested);
      SummingConsumer consumer(state, c);
      std::vector<ScanRestrictionEntry> restrictions;
      if (c.mode >= 0) {
         Type type(c.valueType, true);
         auto narrow = [&](values::RawValue v) {
            uint8_t kind = SqlValue::getIRKind(type);
            return values::RawValue{&codegen, kind == ir::Type::Int64 ? v.value : builder.trunc(v.value, kind)};
         };
         ScanRestrictionEntry entry;
         entry.attribute = c.attribute;
         entry.mode = static_cast<uint8_t>(c.mode);
         entry.value = SqlValue{narrow(value), valueNull, type};
         entry.value2 = SqlValue{narrow(value2), {}, type.withNullable(false)};
         entry.lambda = c.predicate;
         restrictions.push_back(entry);
      }
      ir::BlockId done = c.ownDoneBlock ? builder.createBlock("stopped", builder.currentFunction()) : ir::BlockId{};
      try {
         generator->generateTableScan(codegen, scan, restrictions, {}, consumer, {&codegen, builder.constInt32(0)}, p, first, end, done, commit,
                                      resources, state, {&codegen, builder.constPtr(nullptr)});
         EXPECT_FALSE(refusing) << c.name;
         if (c.predicate != ir::IRFunction::None) c.dependsOnPredicate = builder.function(builder.currentFunction()).dependencies.contains(c.predicate);
      } catch (const RuntimeException& error) {
         EXPECT_TRUE(refusing) << c.name;
         EXPECT_EQ(error.state, makeSqlstate("0A000")) << c.name;
      }
      builder.retVoid();
      if (c.ownDoneBlock) {
         codegen.setInsertBlock(done);
         builder.retVoid();
      }
      c.function.finishFrom(helper);
   }

   // (queryState, threadStatePtr, isNull, the value's address) -> whether the bigint value is a multiple of 4.
   static ir::IRFunction definePredicate(ir::IRCodegen& builder, const std::string& name) {
      const ir::ParameterInfo parameters[] = {
         {"queryState", ir::Type::Ptr, 0}, {"threadState", ir::Type::Ptr, 0}, {"isNull", ir::Type::Int1, 0}, {"value", ir::Type::Ptr, 0}};
      ir::IRFunction function = builder.defineFunction(name, ir::Type::Int1, parameters);
      builder.currentBlock = builder.createBlock("entry", function);
      ir::IRValue value = builder.load(ir::Type(ir::Type::Int64), builder.getArgument(3), {});
      builder.ret(builder.isZero(builder.bitAnd(value, builder.constInt64(3))));
      return function;
   }

   void fill() {
      auto& partition = *reinterpret_cast<BlockPartition*>(memory);
      for (uint64_t r = 0; r < rowCount; ++r) {
         std::vector<uint8_t> tuple = insertForm(rowOf(r));
         partition.prepareInsert(r);
         partition.insertUnversioned(r, tuple.data(), nullptr);
      }
   }

   // The four counters of a run of the scan over [first, end), with the query resources given or its own.
   std::vector<int64_t> run(const ScanCase& scan, uint64_t first, uint64_t end, int64_t value = 0, int64_t value2 = 0, bool valueNull = false,
                            QueryResources* given = nullptr) {
      Transaction reader(session);
      CommitInfo snapshot = reader.getCommitInfoByDatabase(*database);
      norda::test::SmallQueryResources own{reader};
      std::vector<int64_t> state(4);
      test::runGenerated<uint8_t>(scan.function, static_cast<void*>(memory), first, end, static_cast<void*>(&snapshot),
                                  static_cast<void*>(given ? given : &own), static_cast<void*>(state.data()), value, value2, valueNull);
      return state;
   }

   // The counters the scan should reach: the rows of [first, end) that pass, up to the limit.
   static std::vector<int64_t> expected(const ScanCase& scan, uint64_t first, uint64_t end, const std::function<bool(const Row&)>& passes) {
      std::vector<int64_t> state(4);
      bool readsV = std::find(scan.requested.begin(), scan.requested.end(), 1u) != scan.requested.end();
      for (uint64_t r = first; r < end; ++r) {
         Row row = rowOf(r);
         if (!passes(row)) continue;
         state[0] += row.k;
         state[1] += scan.tids ? static_cast<int64_t>(r) : 0;
         state[2] += 1;
         state[3] += readsV && !row.v ? 1 : 0;
         if (scan.limit && state[2] >= scan.limit) break;
      }
      return state;
   }

   // The scans are expected to be refused at generation.
   bool refusing = false;
};

using M = ScanRestrictionEntry;

TEST_F(PartitionBlockScanTest, TheScanDeliversTheQualifyingRowsOfItsRangeInChunks) {
   ScanCase scans[] = {
      ScanCase("scanAll"),
      ScanCase("scanNullFlags", {0, 1}, false),
      ScanCase("scanEqualOfNarrowerType", {0}, true, M::Equal, 0, TypeTag::Integer),
      ScanCase("scanIsOfNarrowerType", {0}, true, M::Is, 1, TypeTag::Integer),
      ScanCase("scanRange", {0}, true, M::BetweenClosed, 0, TypeTag::BigInt),
      ScanCase("scanLessOfAnotherType", {0}, true, M::Less, 2, TypeTag::BigInt),
      ScanCase("scanRightOpenOfAnotherType", {0}, true, 9, 1, TypeTag::Integer),
      ScanCase("scanFalse", {0}, true, M::False),
      ScanCase("scanFirstFive", {0}, true, -1, 0, TypeTag::BigInt, 5),
      ScanCase("scanEqualOfWiderType", {0}, true, M::Equal, 2, TypeTag::BigInt),
   };
   generate(scans);
   auto any = [](const Row&) { return true; };
   // A partition without rows.
   EXPECT_EQ(run(scans[0], 0, 0), expected(scans[0], 0, 0, any));
   fill();
   struct Case {
      const ScanCase& scan;
      uint64_t first, end;
      int64_t value, value2;
      bool valueNull;
      std::function<bool(const Row&)> passes;
   };
   const Case cases[] = {
      // Three chunks: 1024, 1024 and 452 rows.
      {scans[0], 0, rowCount, 0, 0, false, any},
      {scans[0], 1000, 1003, 0, 0, false, any},
      {scans[0], 7, 7, 0, 0, false, any},
      {scans[1], 0, rowCount, 0, 0, false, any},
      {scans[2], 0, rowCount, 2400, 0, false, [](const Row& row) { return row.k == 2400; }},
      // A comparison with NULL selects nothing.
      {scans[2], 0, rowCount, 2400, 0, true, [](const Row&) { return false; }},
      {scans[3], 0, rowCount, 3, 0, false, [](const Row& row) { return row.v == 3; }},
      // "is" with NULL selects the NULLs.
      {scans[3], 0, rowCount, 0, 0, true, [](const Row& row) { return !row.v; }},
      {scans[4], 0, rowCount, 2000, 2004, false, [](const Row& row) { return row.k >= 2000 && row.k <= 2004; }},
      {scans[5], 0, rowCount, 3, 0, false, [](const Row& row) { return row.w < 3; }},
      {scans[5], 0, rowCount, 3, 0, true, [](const Row&) { return false; }},
      {scans[6], 0, rowCount, 2, 4, false, [](const Row& row) { return row.v && *row.v >= 2 && *row.v < 4; }},
      {scans[7], 0, rowCount, 0, 0, false, [](const Row&) { return false; }},
      {scans[8], 10, rowCount, 0, 0, false, any},
      {scans[9], 0, rowCount, 3, 0, false, [](const Row& row) { return row.w == 3; }},
      // A bigint beyond the integer column's range equals no row.
      {scans[9], 0, rowCount, int64_t{1} << 32 | 3, 0, false, [](const Row&) { return false; }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.scan.name) + " [" + std::to_string(c.first) + ", " + std::to_string(c.end) + ") " + std::to_string(c.value) +
                   (c.valueNull ? " NULL" : ""));
      EXPECT_EQ(run(c.scan, c.first, c.end, c.value, c.value2, c.valueNull), expected(c.scan, c.first, c.end, c.passes));
   }
}

// Every comparison mode whose value has another type than its column stays in generated code: v (a nullable
// bigint) against integer bounds 2 and 4; NULLs pass none.
TEST_F(PartitionBlockScanTest, ComparisonsWithValuesOfAnotherTypeAreTestedPerRow) {
   struct Mode {
      int mode;
      const char* name;
      std::function<bool(int64_t)> passes;
   };
   const Mode modes[] = {
      {M::Less, "scanLess", [](int64_t v) { return v < 2; }},          {4, "scanLessEqual", [](int64_t v) { return v <= 2; }},
      {5, "scanGreater", [](int64_t v) { return v > 2; }},             {M::GreaterEqual, "scanGreaterEqual", [](int64_t v) { return v >= 2; }},
      {M::BetweenClosed, "scanClosed", [](int64_t v) { return v >= 2 && v <= 4; }},
      {8, "scanLeftOpen", [](int64_t v) { return v > 2 && v <= 4; }},  {9, "scanRightOpen", [](int64_t v) { return v >= 2 && v < 4; }},
      {M::BetweenOpen, "scanOpen", [](int64_t v) { return v > 2 && v < 4; }},
   };
   std::vector<ScanCase> scans;
   for (const Mode& mode : modes) scans.emplace_back(mode.name, std::vector<uint32_t>{0}, true, mode.mode, 1, TypeTag::Integer);
   generate(scans);
   fill();
   for (size_t i = 0; i < scans.size(); ++i) {
      SCOPED_TRACE(scans[i].name);
      auto passes = [&](const Row& row) { return row.v && modes[i].passes(*row.v); };
      EXPECT_EQ(run(scans[i], 0, rowCount, 2, 4), expected(scans[i], 0, rowCount, passes));
   }
}

// A consumer that stops the scan through a done block of the caller's leaves the chunk buffer and the scan's
// memory to the query: repeated runs take nothing more from its memory region.
TEST_F(PartitionBlockScanTest, AScanLeftThroughAGivenDoneBlockGivesItsMemoryBack) {
   ScanCase scans[] = {ScanCase("scanStopped", {0}, true, -1, 0, TypeTag::BigInt, 3, true)};
   generate(scans);
   fill();
   auto any = [](const Row&) { return true; };
   Transaction holder(session);
   norda::test::SmallQueryResources resources{holder};
   EXPECT_EQ(run(scans[0], 0, rowCount, 0, 0, false, &resources), expected(scans[0], 0, rowCount, any));
   MemoryRegion& region = resources.memory;
   const uint64_t held = region.debugGetCurrentFreelistSize();
   for (int i = 0; i < 3; ++i) EXPECT_EQ(run(scans[0], 0, rowCount, 0, 0, false, &resources), expected(scans[0], 0, rowCount, any));
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), held);
}

// A predicate the run time calls through its holder is a compilation dependency of the scan's function, so that an
// upgrade of that function compiles the predicate with it; the scan keeps the rows it accepts.
TEST_F(PartitionBlockScanTest, ALambdaRestrictionsPredicateIsCompiledWithTheScan) {
   ScanCase scans[] = {ScanCase("scanPredicate", {0}, true, M::Lambda, 0, TypeTag::BigInt)};
   generate(scans);
   fill();
   EXPECT_TRUE(scans[0].dependsOnPredicate);
   EXPECT_EQ(run(scans[0], 0, rowCount), expected(scans[0], 0, rowCount, [](const Row& row) { return row.k % 4 == 0; }));
   EXPECT_EQ(run(scans[0], 100, 1337), expected(scans[0], 100, 1337, [](const Row& row) { return row.k % 4 == 0; }));
}

// The event tells how many column arrays a generated scan returns and whether the NULL flags are among them.
TEST_F(PartitionBlockScanTest, TheReturnedColumnsAreLoggedWhenAsked) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logged(logBlockPartitionCodegen, true);
   ScanCase scans[] = {ScanCase("scanWithResidual", {0}, true, M::Less, 2, TypeTag::BigInt), ScanCase("scanNullFlags", {0, 1}, false)};
   generate(scans);
   std::vector<std::pair<int64_t, bool>> events;
   for (const auto& record : capture.records("block-partition-returned-columns")) {
      const JSONNode& value = record->findChild("v");
      events.emplace_back(value.findChild("accessed-attributes").readInt(), value.findChild("null-indicator").readBool());
   }
   // k and w, the slot of the NULL flags and the tuple ids; then k and v with their NULL flags.
   EXPECT_EQ(events, (std::vector<std::pair<int64_t, bool>>{{4, false}, {3, true}}));
}

// A residual comparison of types without a comparison is refused at generation.
TEST_F(PartitionBlockScanTest, RestrictionsTheScanCannotEvaluateAreRefused) {
   ScanCase scans[] = {ScanCase("scanUncomparable", {0}, true, M::Less, 0, TypeTag::Bool)};
   refusing = true;
   generate(scans);
}

// The decisions that only show in the run time's work: which restrictions are pushed, the single-attribute hint,
// the column count and the size of the chunk buffer.
TEST(BlockScanPlanTest, TheScanIsPlannedFromTheRestrictionsAndTheConsumer) {
   norda::TupleLayout layout;
   const norda::TupleLayout::Column columns[] = {{"k", Type(TypeTag::BigInt, false)}, {"v", Type(TypeTag::BigInt, true)},
                                                 {"w", Type(TypeTag::Integer, false)}, {"s", Type(TypeTag::Varchar, true)}};
   layout.build(columns);
   auto entry = [](uint32_t attribute, uint8_t mode, TypeTag value, TypeTag value2 = TypeTag::BigInt) {
      ScanRestrictionEntry e;
      e.attribute = attribute;
      e.mode = mode;
      e.value.type = Type(value, true);
      e.value2.type = Type(value2, false);
      return e;
   };
   struct Case {
      const char* name;
      std::vector<ScanRestrictionEntry> restrictions;
      std::vector<uint32_t> requested;
      bool tids, domain;
      size_t pushed, residual;
      std::vector<uint32_t> accessed;
      bool needsNull, domainQuery;
      uint32_t columnCount;
      uint64_t bufferSize;
   };
   const Case cases[] = {
      {"nothing", {}, {0}, false, false, 0, 0, {0}, false, false, 1, 1024 * 8 + 4096},
      {"tids", {}, {0, 2}, true, false, 0, 0, {0, 2}, false, false, 4, 1024 * (8 + 4 + 8) + 4096},
      {"nulls", {}, {3, 1}, false, false, 0, 0, {3, 1}, true, false, 3, 1024 * (16 + 8 + 1) + 4096},
      {"domain", {}, {2}, false, true, 0, 0, {2}, false, true, 1, 1024 * 4 + 4096},
      {"domain with tids", {}, {2}, true, true, 0, 0, {2}, false, false, 3, 1024 * (4 + 8) + 4096},
      {"domain of two", {}, {0, 2}, false, true, 0, 0, {0, 2}, false, false, 2, 1024 * 12 + 4096},
      {"pushed of another type", {entry(0, M::Equal, TypeTag::Integer), entry(1, M::Is, TypeTag::SmallInt), entry(2, M::False, TypeTag::BigInt)},
       {0}, false, false, 3, 0, {0}, false, false, 1, 1024 * 8 + 4096},
      {"residual", {entry(2, M::Less, TypeTag::BigInt), entry(0, M::GreaterEqual, TypeTag::BigInt), entry(1, M::BetweenClosed, TypeTag::BigInt, TypeTag::Integer)},
       {0}, false, false, 1, 2, {0, 2, 1}, true, false, 4, 1024 * (8 + 4 + 8 + 1) + 4096},
      {"dropped", {entry(0, 12, TypeTag::BigInt)}, {}, false, false, 0, 0, {}, false, false, 0, 4096},
      // A predicate may raise an error: it runs after the residual restrictions before it, never ahead of them.
      {"predicate after a residual", {entry(0, M::GreaterEqual, TypeTag::Integer), entry(0, M::Lambda, TypeTag::BigInt), entry(2, M::Equal, TypeTag::Integer)},
       {0}, false, false, 1, 2, {0}, false, false, 1, 1024 * 8 + 4096},
      {"predicate before a residual", {entry(0, M::Lambda, TypeTag::BigInt), entry(0, M::GreaterEqual, TypeTag::Integer)},
       {0}, false, false, 1, 1, {0}, false, false, 1, 1024 * 8 + 4096},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      BlockScanPlan plan(layout, 1, c.restrictions, c.requested, c.tids, c.domain);
      EXPECT_EQ(plan.pushed.size(), c.pushed);
      EXPECT_EQ(plan.residual.size(), c.residual);
      EXPECT_EQ(plan.accessed, c.accessed);
      EXPECT_EQ(plan.needsNull, c.needsNull);
      EXPECT_EQ(plan.domainQuery, c.domainQuery);
      EXPECT_EQ(plan.columnCount, c.columnCount);
      EXPECT_EQ(plan.bufferSize, c.bufferSize);
   }
}

// A range on a numeric column is pushed when its values convert into the column's type exactly: integers whose digits
// and numerics whose scale and integer digits the column holds; other values, and an unconstrained numeric column,
// stay residual.
TEST(BlockScanPlanTest, RangesOnNumericColumnsArePushedWhereTheirValuesConvertExactly) {
   norda::TupleLayout layout;
   const norda::TupleLayout::Column columns[] = {{"n", Type(TypeTag::Numeric, false, 15, 2)}, {"u", Type(TypeTag::Numeric, true)}};
   layout.build(columns);
   struct Case {
      uint32_t attribute;
      uint8_t mode;
      Type value, value2;
      bool pushed;
   };
   const Type integer(TypeTag::Integer, false), numeric32(TypeTag::Numeric, false, 3, 2);
   const Case cases[] = {
      {0, M::Less, integer, integer, true},
      {0, M::GreaterEqual, Type(TypeTag::SmallInt, true), integer, true},
      {0, M::Less, Type(TypeTag::BigInt, false), integer, false},
      {0, M::BetweenClosed, numeric32, numeric32, true},
      {0, M::BetweenOpen, numeric32, Type(TypeTag::Numeric, false, 13, 2), true},
      {0, M::BetweenOpen, numeric32, Type(TypeTag::Numeric, false, 16, 2), false},
      {0, M::Less, Type(TypeTag::Numeric, false, 4, 3), integer, false},
      {0, M::BetweenClosed, integer, Type(TypeTag::Numeric, false, 5, 3), false},
      {0, M::Less, Type(TypeTag::Numeric, false), integer, false},
      {0, M::Less, Type(TypeTag::Double, false), integer, false},
      {1, M::Less, integer, integer, false},
      {1, M::Less, numeric32, integer, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.attribute << " " << int(c.mode) << " " << c.value.getFirstModifier() << "," << c.value.getSecondModifier() << " "
                                      << c.value2.getFirstModifier() << "," << c.value2.getSecondModifier());
      ScanRestrictionEntry entry;
      entry.attribute = c.attribute;
      entry.mode = c.mode;
      entry.value.type = c.value;
      entry.value2.type = c.value2;
      BlockScanPlan plan(layout, 1, std::span<const ScanRestrictionEntry>(&entry, 1), std::vector<uint32_t>{0}, false, false);
      EXPECT_EQ(plan.pushed.size(), c.pushed ? 1u : 0u);
      EXPECT_EQ(plan.residual.size(), c.pushed ? 0u : 1u);
   }
}

}
}
