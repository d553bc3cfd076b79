// Tests of the aggregation code generator: the group record it lays out for the aggregates of an operator,
// and its generated code run through the VM: empty groups, groups from one tuple, updates over several tuples
// with NULLs, merged records (and which records can be merged), the final values of each aggregate kind, distinct
// arguments, kept keys and the aggregates of one value repeated for a group join.
#include "cts/codegen/aggregation/AggregationTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace norda::codegen {
namespace {

using Function = AggregationTranslator::Function;
using Operation = AggregationTranslator::Operation;
using AggregateKey = AggregationTranslator::AggregateKey;
using OperationSet = AggregationTranslator::OperationSet;
using ir::IRValue;

// The value index that stands for the tuples themselves, not for an entry of the types:
// CountStarAloneIsOneBigintSlotOfTheRowCount passes no types at all and still gets its slot. The
// harness therefore doesn't load an input for it.
constexpr uint32_t rowCount = AggregationTranslator::rowCountIndex;

Operation op(Function function, bool distinct = false) {
   Operation operation;
   operation.function = function;
   operation.distinct = distinct;
   return operation;
}

// Names a result by value index and operation. The distinct flag is part of the name, so key(1,
// Function::Sum) and key(1, Function::Sum, true) are two results with separate states.
AggregateKey key(uint32_t value, Function function, bool distinct = false) { return AggregateKey{value, op(function, distinct)}; }

// The Type constructor takes nullability before precision and scale, the reverse of the order
// here. Values of these types travel as scaled integers: at scale 2, 150 is 1.50, and an average
// at scale 4 gives 21250 for 2.1250.
Type numeric(uint32_t precision, uint16_t scale, bool nullable = true) { return Type(TypeTag::Numeric, nullable, precision, scale); }

// One result read back: its data widened to 64 bits (a double's bits), or NULL.
using Result = std::optional<int64_t>;
Result value(int64_t number) { return number; }
// A double is compared through its bits, so an expected result has to match exactly, down to the
// sign of a zero. The same bits serve as input: real(1.5).value() is what a tuple carries for 1.5.
Result real(double number) { return std::bit_cast<int64_t>(number); }
// Results and tuple elements are both optional 64-bit numbers, so this one constant serves as an
// expected NULL and as a NULL input.
const Result null = std::nullopt;

// A tuple's input: one optional number per value index.
using Tuple = std::vector<std::optional<int64_t>>;

// The generated functions of one translator, each (record, values, nulls, out, other record, resources) -> 0:
// values and nulls hold the input value of every value index as 64 bits and a byte; out receives the
// requested results in 16 bytes each followed by one NULL byte per result.
class Harness {
   public:
   // Lays out the record, then generates one function per step of a group's life, and compiles
   // them together at the end. The parameters types and outputs are moved into the members of the
   // same name, so the body has to go through this-> (or through methods) to reach their contents.
   Harness(std::map<uint32_t, OperationSet> sources, std::vector<Type> types, bool groupsMayBeEmpty, std::vector<AggregateKey> outputs)
      : types(std::move(types)), outputs(std::move(outputs)) {
      // One null collator is given per value. The tests that use a translator directly pass an
      // empty list instead.
      translator.initializeFromSources(sources, this->types, std::vector<const Collator*>(this->types.size(), nullptr), groupsMayBeEmpty);
      initGroup = define("initializeGroupRecord", [&](CodeGen& codegen, Arguments a) { translator.initializeGroupRecord(codegen, a.record); });
      fromTuple = define("initializeGroupFromTuple", [&](CodeGen& codegen, Arguments a) {
         translator.initializeGroupFromTuple(codegen, a.resources, a.none, a.record, inputs(codegen, a));
      });
      update = define("updateGroup", [&](CodeGen& codegen, Arguments a) {
         translator.updateGroup(codegen, a.resources, a.none, a.record, inputs(codegen, a));
      });
      merge = define("mergeGroupRecords", [&](CodeGen& codegen, Arguments a) { translator.mergeGroupRecords(codegen, a.resources, a.none, a.record, a.other); });
      reuse = define("reusePreviousWindowFrame", [&](CodeGen& codegen, Arguments a) {
         translator.reusePreviousWindowFrame(codegen, proxy::emitStringAllocatorAddress(codegen, a.resources), a.record);
      });
      // The results take the group keys from the values argument, not from the record, so
      // resultsOf must be handed the keys of the group. They are collected in ascending value
      // index, the order of the key map. The requested outputs are then looked up by their key and
      // written in the order in which the test listed them.
      results = define("computeResults", [&](CodeGen& codegen, Arguments a) {
         std::vector<SqlValue> keys;
         for (const auto& [index, position] : translator.getGroupKeys()) keys.push_back(inputs(codegen, a)[index].value);
         AggregationTranslator::Results computed = translator.computeResults(codegen, a.resources, a.none, a.record, keys);
         for (uint32_t i = 0; i < this->outputs.size(); ++i) write(codegen, a.out, i, computed.at(this->outputs[i]));
      });
      // Each value with a distinct aggregate gets its own pair of functions, found again by its
      // index. They receive one value rather than the whole tuple, because a distinct state moves
      // once per distinct value while updateGroup runs once per tuple.
      for (const auto& [index, argument] : translator.getDistinctArguments()) {
         fromDistinct[index] = define("initializeGroupFromDistinct", [&, index](CodeGen& codegen, Arguments a) {
            translator.initializeGroupFromDistinct(codegen, proxy::emitStringAllocatorAddress(codegen, a.resources), a.record, index,
                                                   inputs(codegen, a)[index].value);
         });
         updateDistinct[index] = define("updateDistinct", [&, index](CodeGen& codegen, Arguments a) {
            translator.updateDistinct(codegen, a.resources, a.record, index, inputs(codegen, a)[index].value);
         });
      }
      // Compilation comes last because it takes the finished list of functions; a function defined
      // after this would not be callable through run.
      backend.compile(builder, functions, nullptr);
   }

   const AggregationTranslator& getTranslator() const { return translator; }

   // A group record, zeroed.
   std::vector<uint64_t> newRecord() const { return std::vector<uint64_t>(translator.getGroupRecordSize() / 8 + 1, 0); }
   // Starts a group that has seen no tuple. The empty tuple makes run pass zeros that the
   // generated function does not read.
   void initializeEmpty(std::vector<uint64_t>& record) { run(initGroup, record, {}); }
   void initializeFrom(std::vector<uint64_t>& record, const Tuple& tuple) { run(fromTuple, record, tuple); }
   void add(std::vector<uint64_t>& record, const Tuple& tuple) { run(update, record, tuple); }
   // Changes the target and passes the source as the other record. Both must come from this
   // harness, since they share its layout and its string allocator.
   void mergeInto(std::vector<uint64_t>& target, std::vector<uint64_t>& source) { run(merge, target, {}, &source); }
   void reuseFrame(std::vector<uint64_t>& record) { run(reuse, record, {}); }
   void initializeFromDistinct(std::vector<uint64_t>& record, uint32_t index, const Tuple& tuple) { run(fromDistinct.at(index), record, tuple); }
   void addDistinct(std::vector<uint64_t>& record, uint32_t index, const Tuple& tuple) { run(updateDistinct.at(index), record, tuple); }
   // A group of the tuples: the first starts it, the others are added.
   std::vector<uint64_t> groupOf(const std::vector<Tuple>& tuples) {
      // The group needs at least one tuple, because at(0) throws on an empty list; a group without
      // tuples is made with newRecord and initializeEmpty.
      std::vector<uint64_t> record = newRecord();
      // The whole fold runs inside one call, so the run of each tuple finds onVMThread set and
      // executes in place. The mean test folds 7800 tuples into one record, which would otherwise
      // start 7800 threads.
      onOneThread([&] {
         initializeFrom(record, tuples.at(0));
         for (size_t i = 1; i < tuples.size(); ++i) add(record, tuples[i]);
      });
      return record;
   }
   // Computes the results, then reads them back in the order of the outputs. With six outputs the
   // buffer has 102 bytes: data slots at 0, 16, up to 80, and the NULL flags at 96 to 101. The
   // buffer and the offsets used by write must change together.
   std::vector<Result> resultsOf(std::vector<uint64_t>& record, const Tuple& keys = {}) {
      std::vector<uint8_t> out(outputs.size() * 17, 0);
      run(results, record, keys, nullptr, out.data());
      std::vector<Result> read;
      arrays.clear();
      for (size_t i = 0; i < outputs.size(); ++i) {
         // A slot is read twice, as a 64-bit number and as a 16-byte string value, because the
         // harness does not look at the output's type. For a number the string reading is
         // meaningless, and for an array the number is; the test picks the one that fits.
         int64_t data = 0;
         std::memcpy(&data, out.data() + 16 * i, 8);
         RuntimeString array;
         std::memcpy(&array.words, out.data() + 16 * i, 16);
         bool isNull = out[16 * outputs.size() + i] != 0;
         // The flag decides, not the data: write stores something into the data slot for a NULL
         // too, and that content has no meaning.
         read.push_back(isNull ? null : Result(data));
         arrays.push_back(isNull ? std::optional<RuntimeString>() : array);
      }
      return read;
   }
   // The text of the array that the last resultsOf read at the position, of integer elements; "NULL" for NULL.
   std::string arrayText(size_t position) {
      if (!arrays.at(position)) return "NULL";
      norda::test::RecordingSink sink;
      // The tag that follows Integer is passed as the type of an integer array. The elements are
      // printed from memory of this harness's resources, so the text must be taken while the
      // harness is alive.
      ArrayRuntime::outputArray(resources.stringAllocator, &norda::test::RecordingSink::write, &sink, Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), true), *arrays[position]);
      return sink.text;
   }

   private:
   // The first six follow the order of the parameters in define. The last, none, is a constant
   // null pointer for the translator's extra pointer argument, which these aggregates run without.
   struct Arguments {
      IRValue record, values, nulls, out, other, resources, none;
   };

   // Emits the loads of all values at the builder's current position, so each call generates its
   // own set. Slots hold 64 bits, which is why strings are tested with a class of their own,
   // StringExtremes, that passes them as 128-bit arguments.
   std::vector<AggregationTranslator::InputValue> inputs(CodeGen& codegen, const Arguments& a) const {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      std::vector<AggregationTranslator::InputValue> values;
      for (uint32_t i = 0; i < types.size(); ++i) {
         const IRValue at[] = {ir.constInt64(i)};
         IRValue data = ir.load(ir::Type(ir::Type::Int64), a.values, at);
         uint8_t kind = SqlValue::getIRKind(types[i]);
         // The 64-bit slot is turned into the representation of the value's type: a double is the
         // same bits, a boolean is true for anything but zero, and a narrower integer is its low
         // bits, so -3 survives the cut to 32 bits.
         if (kind == ir::Type::Float64) data = ir.fpBitcast(data, kind);
         else if (kind == ir::Type::Int1) data = ir.isNotZero(data);
         else if (kind != ir::Type::Int64) data = ir.trunc(data, kind);
         SqlValue value{{&codegen, data}, {}, types[i]};
         // A type that is not nullable gets no indicator, and its NULL byte is not loaded; a NULL
         // given for such a value in a tuple would arrive as 0.
         if (types[i].isNullable()) value.nullIndicator = {&codegen, ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), a.nulls, at))};
         // The second member is false here, while StringExtremes sets it to true for strings that
         // live in temporary memory.
         values.push_back({value, false});
      }
      return values;
   }

   // The reverse of inputs: widens a result to 64 bits so that the test can compare it as one
   // number. Integers are sign-extended to keep -3 as -3; a boolean is zero-extended, since
   // sign-extending its single bit would turn true into -1.
   void write(CodeGen& codegen, IRValue out, uint32_t position, const SqlValue& value) const {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      IRValue data = value.data.value;
      switch (SqlValue::getIRKind(value.type)) {
         case ir::Type::Float64: data = ir.fpBitcast(data, ir::Type::Int64); break;
         case ir::Type::Int1: data = ir.zext(data, ir::Type::Int64); break;
         case ir::Type::Int16:
         case ir::Type::Int32: data = ir.sext(data, ir::Type::Int64); break;
         default: break;
      }
      const IRValue at[] = {ir.constInt64(16 * position)};
      // Indexing by Int8 makes the offset count bytes. The store then uses the kind the data has
      // after widening, so a 128-bit array value fills all 16 bytes of its slot and a number the
      // first 8.
      IRValue slot = ir.gep(ir::Type(ir::Type::Int8), out, at);
      ir.store(ir::Type(static_cast<ir::Type::Kind>(ir.kindOf(data))), slot, data, {});
      // A result without an indicator cannot be NULL, and its flag is written as 0.
      IRValue isNull = value.nullIndicator.value == IRValue::None ? ir.constInt8(0) : ir.zext(value.nullIndicator.value, ir::Type::Int8);
      const IRValue flag[] = {ir.constInt64(16 * outputs.size() + position)};
      ir.store(ir::Type(ir::Type::Int8), out, isNull, flag);
   }

   // Gives all functions the same six parameters, so run can call any of them the same way,
   // whichever arguments the body uses. The body is emitted right here, so the callback may hold
   // references to locals of its caller. The final return goes into the block where the emission
   // ended, not necessarily the entry block.
   ir::IRFunction define(const char* name, const std::function<void(CodeGen&, Arguments)>& emit) {
      const ir::ParameterInfo parameters[] = {{"record", ir::Type::Ptr, 0}, {"values", ir::Type::Ptr, 0}, {"nulls", ir::Type::Ptr, 0},
                                               {"out", ir::Type::Ptr, 0},    {"other", ir::Type::Ptr, 0},  {"resources", ir::Type::Ptr, 0}};
      ir::IRFunction function = builder.defineFunction(name, ir::Type::Int64, parameters);
      builder.currentBlock = builder.createBlock("entry", function);
      CodeGen codegen(builder);
      Arguments a{builder.getArgument(0), builder.getArgument(1), builder.getArgument(2), builder.getArgument(3), builder.getArgument(4),
                  builder.getArgument(5),  builder.constPtr(nullptr)};
      emit(codegen, a);
      builder.ret(builder.constInt64(0));
      functions.push_back(function);
      return function;
   }

   void run(ir::IRFunction function, std::vector<uint64_t>& record, const Tuple& tuple, std::vector<uint64_t>* other = nullptr,
            uint8_t* out = nullptr) {
      // The extra element keeps the arrays non-empty for an operator without values. Values that
      // the tuple leaves out are passed as 0 and not NULL, so a shorter tuple is not a tuple with
      // NULLs. A tuple must not be longer than the types.
      std::vector<int64_t> data(types.size() + 1, 0);
      std::vector<uint8_t> nulls(types.size() + 1, 0);
      for (size_t i = 0; i < tuple.size(); ++i) {
         data[i] = tuple[i].value_or(0);
         nulls[i] = !tuple[i].has_value();
      }
      void* recordPointer = record.data();
      void* otherPointer = other ? other->data() : nullptr;
      const void* valuesPointer = data.data();
      const void* nullsPointer = nulls.data();
      void* outPointer = out;
      void* resourcesPointer = &resources;
      onOneThread(
         [&] { test::callLambda<int64_t>(backend, function, recordPointer, valuesPointer, nullsPointer, outPointer, otherPointer, resourcesPointer); });
   }

   // Runs body on a thread with a worker's stack, or right here when already on one: a thread for every call
   // would make large groups slow on a loaded machine.
   void onOneThread(const std::function<void()>& body) {
      // A nested call runs in place; the outermost call sets the flag and starts the thread. The
      // flag has to be cleared when the body throws as well, because tests expect errors from run
      // and go on using the same harness: left set, it would make later calls run on the test's
      // own thread.
      if (onVMThread) return body();
      onVMThread = true;
      try {
         test::runOnVMThread(body);
      } catch (...) {
         onVMThread = false;
         throw;
      }
      onVMThread = false;
   }
   bool onVMThread = false;

   AggregationTranslator translator{nullptr};
   std::vector<Type> types;
   std::vector<AggregateKey> outputs;
   ir::IRCodegen builder{true};
   std::vector<ir::IRFunction> functions;
   ir::IRFunction initGroup{}, fromTuple{}, update{}, merge{}, reuse{}, results{};
   std::map<uint32_t, ir::IRFunction> fromDistinct, updateDistinct;
   VMBackend backend{Backend::nullResolver};
   // The query resources whose string allocator the accumulators take their memory from.
   norda::test::QueryEnvironment environment;
   // Built from the transaction of the environment, so it has to stay declared after it; it is
   // then also destroyed first.
   norda::test::SmallQueryResources resources{environment.transaction};
   std::vector<std::optional<RuntimeString>> arrays;
};

const Type nullableInteger(TypeTag::Integer, true);
const Type integer(TypeTag::Integer, false);
const Type nullableBigInt(TypeTag::BigInt, true);
const Type nullableDouble(TypeTag::Double, true);

template <class Call>
void expectRefusal(Call&& call, Sqlstate state) {
   // Errors of other types are not caught and fail the test by themselves; a call that returns is
   // reported as a failure here.
   try {
      call();
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, state) << error.getDebugStringRepresentation();
   }
}

// Two aggregates are requested and four entries come out. The sum that the deviation needs is the
// one that was asked for, so it appears once, and the states stand before the values derived from
// them: the sum and count, then the variance, then its root.
TEST(AggregationTranslatorTest, AStandardDeviationAddsItsVarianceSumAndCount) {
   AggregationTranslator translator(nullptr);
   translator.initializeFromSources({{0, {op(Function::StddevSamp), op(Function::Sum)}}}, std::vector<Type>{nullableInteger}, {}, false);
   std::vector<Function> functions;
   for (const auto& entry : translator.getEntries()) functions.push_back(entry.operation.function);
   EXPECT_EQ(functions, (std::vector<Function>{Function::Sum, Function::Count, Function::VarSamp, Function::StddevSamp}));
}

// One array aggregate is enough to make the whole record unmergeable, even beside a sum. The
// answer is advice for the operator, not a guard: mergeGroupRecords still generates code for such
// records, as the test of array aggregates shows by merging them.
TEST(AggregationTranslatorTest, RecordsMergeUnlessTheyKeepAnArrayAccumulator) {
   const std::vector<std::pair<std::vector<Function>, bool>> cases = {
      {{Function::Sum, Function::Count, Function::Min, Function::Max}, true},
      {{Function::Avg, Function::VarPop, Function::StddevSamp, Function::BitAnd, Function::Any}, true},
      {{Function::Sum, Function::ArrayAgg}, false},
   };
   for (const auto& [functions, mergeable] : cases) {
      AggregationTranslator translator(nullptr);
      AggregationTranslator::OperationSet operations;
      for (Function function : functions) operations.insert(op(function));
      translator.initializeFromSources({{0, operations}}, std::vector<Type>{nullableInteger}, {}, false);
      EXPECT_EQ(translator.canMergeRecords(), mergeable) << functions.size();
   }
}

TEST(AggregationTranslatorTest, CountStarAloneIsOneBigintSlotOfTheRowCount) {
   AggregationTranslator translator(nullptr);
   // No keys and possibly no tuples, yet the count's type is not nullable: a count of nothing is
   // 0. The record is thus the 8 bytes of one bigint, without NULL bits.
   translator.initializeFromSources({{rowCount, {op(Function::Count)}}}, {}, {}, false);
   ASSERT_EQ(translator.getEntries().size(), 1u);
   const AggregationTranslator::Entry& entry = translator.getEntries()[0];
   EXPECT_EQ(entry.valueIndex, rowCount);
   EXPECT_EQ(entry.type, Type(TypeTag::BigInt, false));
   EXPECT_TRUE(entry.hasSlot);
   EXPECT_EQ(translator.getGroupRecordSize(), 8u);
   EXPECT_TRUE(translator.getGroupKeys().empty());
}

TEST(AggregationTranslatorTest, DerivedAggregatesAddTheirStatesOnceAndTakeTheWidenedTypes) {
   // Value 0 a grouping key; 1 a nullable integer with avg and sum; 2 numeric(10,2) with avg; 3 a
   // non-nullable integer with avg(DISTINCT).
   AggregationTranslator translator(nullptr);
   translator.initializeFromSources({{0, {op(Function::Keep)}},
                                     {1, {op(Function::Avg), op(Function::Sum)}},
                                     {2, {op(Function::Avg)}},
                                     {3, {op(Function::Avg, true)}}},
                                    std::vector<Type>{integer, nullableInteger, numeric(10, 2, false), integer}, {}, false);
   // Finds an entry by value, function and distinct flag, or gives null. The pointer leads into
   // the translator's own list, so it is good while the translator is unchanged.
   auto find = [&](uint32_t value, Operation operation) -> const AggregationTranslator::Entry* {
      for (const auto& entry : translator.getEntries())
         if (entry.valueIndex == value && entry.operation.function == operation.function && entry.operation.distinct == operation.distinct) return &entry;
      return nullptr;
   };
   // The average and the explicit request both need the sum of value 1; it must be laid out once,
   // or the generated update would add each tuple twice.
   size_t sums = 0;
   for (const auto& entry : translator.getEntries()) sums += entry.valueIndex == 1 && entry.operation.function == Function::Sum;
   EXPECT_EQ(sums, 1u);
   ASSERT_NE(find(1, op(Function::Sum)), nullptr);
   EXPECT_EQ(find(1, op(Function::Sum))->type, nullableBigInt);
   ASSERT_NE(find(1, op(Function::Count)), nullptr);
   // The average is computed from the sum and the count when results are read, so it has a type
   // but no slot in the record. An integer gives numeric(14,4); numeric(10,2) gains two digits
   // after the point and becomes numeric(12,4).
   EXPECT_EQ(find(1, op(Function::Avg))->type, numeric(14, 4));
   EXPECT_FALSE(find(1, op(Function::Avg))->hasSlot);
   // Value 2 is not nullable, there is a key and groups are not empty, so its average cannot be
   // NULL either. Value 1 keeps its nullability from the input.
   EXPECT_EQ(find(2, op(Function::Avg))->type, numeric(12, 4, false));
   // A distinct average divides by the count of the distinct values, not by the row count.
   ASSERT_NE(find(3, op(Function::Sum, true)), nullptr);
   ASSERT_NE(find(3, op(Function::Count, true)), nullptr);
   // None of the averages brings in a count of the rows, not even that of value 2, which has no
   // NULLs to skip.
   EXPECT_EQ(find(rowCount, op(Function::Count)), nullptr);
   EXPECT_EQ(find(0, op(Function::Keep))->slot, 0u);
   EXPECT_EQ(translator.getGroupKeys(), (std::map<uint32_t, uint32_t>{{0, 0}}));
   // The key of a (group, value) pair of the distinct average: the kept value, then the value.
   ASSERT_EQ(translator.getDistinctArguments().count(3), 1u);
   EXPECT_EQ(translator.getDistinctArguments().at(3).collations.size(), 2u);
   EXPECT_EQ(translator.getDistinctArguments().at(3).layout->getOrder().size(), 2u);
}

// Of the four combinations, the one with a key and without empty groups keeps the input's
// non-nullable type. In the others a group may exist without having seen a tuple, and its min and
// sum must be able to say NULL although the column has none.
TEST(AggregationTranslatorTest, WithoutKeysOrWithEmptyGroupsEveryValueCountsAsNullable) {
   for (bool withKey : {false, true}) {
      for (bool groupsMayBeEmpty : {false, true}) {
         AggregationTranslator translator(nullptr);
         std::map<uint32_t, OperationSet> sources{{1, {op(Function::Min), op(Function::Sum)}}};
         if (withKey) sources[0] = {op(Function::Keep)};
         translator.initializeFromSources(sources, std::vector<Type>{integer, integer}, {}, groupsMayBeEmpty);
         for (const auto& entry : translator.getEntries()) {
            if (entry.valueIndex != 1) continue;
            EXPECT_EQ(entry.type.isNullable(), !withKey || groupsMayBeEmpty) << withKey << groupsMayBeEmpty;
         }
      }
   }
}

// A record may be started by a distinct value of value 2 before any tuple has reached the plain
// aggregates of value 1. Their states then need a NULL bit to stay empty, although the column is
// not nullable. That takes both conditions; with one of them missing the types stay as they are.
// The key is not affected.
TEST(AggregationTranslatorTest, RecordsOfDistinctValuesGiveEveryStateANullBitWhereADistinctAggregateIs) {
   // Value 0 a key; 1 a non-nullable integer with min, max and sum; 2 one with count(DISTINCT) where withDistinct.
   for (bool recordsOfDistinctValues : {false, true}) {
      for (bool withDistinct : {false, true}) {
         AggregationTranslator translator(nullptr);
         std::map<uint32_t, OperationSet> sources{{0, {op(Function::Keep)}}, {1, {op(Function::Min), op(Function::Max), op(Function::Sum)}}};
         if (withDistinct) sources[2] = {op(Function::Count, true)};
         translator.initializeFromSources(sources, std::vector<Type>{integer, integer, integer}, {}, false, recordsOfDistinctValues);
         for (const auto& entry : translator.getEntries()) {
            bool nullable = entry.valueIndex == 1 && recordsOfDistinctValues && withDistinct;
            // Value 2 is left out of the check, since its distinct count is the cause of the NULL
            // bits and not one of the states that receive them.
            if (entry.valueIndex < 2) {
               EXPECT_EQ(entry.type.isNullable(), nullable) << entry.valueIndex << recordsOfDistinctValues << withDistinct;
            }
         }
      }
   }
}

TEST(AggregationTranslatorTest, KindsWithoutGeneratedCodeAreRefusedWhenTheLayoutIsBuilt) {
   // Collections of values that are not geographies, and user-defined aggregates over distinct values.
   for (Operation operation : {op(Function::Collect), op(Function::UserDefined, true)}) {
      SCOPED_TRACE(static_cast<int>(operation.function));
      AggregationTranslator translator(nullptr);
      // The state 0A000 is SQL's "feature not supported". It has to come from the layout, before
      // any code is generated: no builder exists in this test.
      expectRefusal([&] { translator.initializeFromSources({{0, {operation}}}, std::vector<Type>{nullableInteger}, {}, false); }, makeSqlstate("0A000"));
   }
   AggregationTranslator translator(nullptr);
   expectRefusal([&] { translator.initializeFromSources({{0, {op(Function::Sum)}}}, std::vector<Type>{Type(TypeTag::Varchar, true)}, {}, false); }, makeSqlstate("0A000"));
}

TEST(AggregationTranslatorTest, TheLogicOfAnOperatorGivesItsValuesAndAggregates) {
   // The references below point at these two, so they are declared before the logic and outlive
   // it.
   algebra::IU k(integer), x(nullableInteger);
   algebra::AggregationLogic logic(algebra::AggregationLogic::Behavior::Regular);
   AggregationTranslator translator(nullptr);
   // The logic compares the values it interns, which needs a thread with a marked stack base.
   test::runOnVMThread([&] {
      // The order of the calls gives the value indexes: k comes first and becomes value 0, the
      // group key, and x becomes value 1. The row count still leads the entries although it is
      // added after k.
      logic.addAggregate(std::make_unique<algebra::IURef>(&k), nullptr);
      logic.addCountStar();
      logic.addAvg(std::make_unique<algebra::IURef>(&x), false);
      translator.initialize(logic);
   });
   EXPECT_EQ(translator.getGroupKeys(), (std::map<uint32_t, uint32_t>{{0, 0}}));
   // The row count, then keep, avg, sum and count of x.
   ASSERT_EQ(translator.getEntries().size(), 5u);
   EXPECT_EQ(translator.getEntries()[0].valueIndex, rowCount);
   EXPECT_EQ(translator.getEntries()[1].operation.function, Function::Keep);
}

// count(*), count(x), sum(x), min(x), max(x), avg(x) over a nullable integer without keys.
Harness integerAggregates() {
   // The order of this output list is the order of the expected results in the tests that use it:
   // rows, values, sum, min, max, average. Changing it means changing their numbers too.
   return Harness({{rowCount, {op(Function::Count)}}, {0, {op(Function::Count), op(Function::Sum), op(Function::Min), op(Function::Max), op(Function::Avg)}}},
                  {nullableInteger}, false,
                  {key(rowCount, Function::Count), key(0, Function::Count), key(0, Function::Sum), key(0, Function::Min), key(0, Function::Max),
                   key(0, Function::Avg)});
}

TEST(AggregationTranslatorTest, AnEmptyGroupCountsZeroAndHasNullForEveryOtherAggregate) {
   Harness harness = integerAggregates();
   std::vector<uint64_t> record = harness.newRecord();
   // The record is filled with ones first, so zeros and NULLs in the result come from
   // initializeGroupRecord and not from a buffer that happened to be zero.
   std::fill(record.begin(), record.end(), ~uint64_t{0});
   harness.initializeEmpty(record);
   EXPECT_EQ(harness.resultsOf(record), (std::vector<Result>{value(0), value(0), null, null, null, null}));
}

// The second case traced: NULL starts the group, 7 becomes sum, min and max, the next NULL raises
// the row count alone, -3 and 2 bring the sum to 6. That gives 5 rows, 3 values and an average of
// 6 / 3 = 2, or 20000 at scale 4. In the fourth case 20000 / 3 = 6666.67 becomes 6667.
TEST(AggregationTranslatorTest, GroupsFromTuplesCountSumAndAverageTheirValuesAndSkipNulls) {
   Harness harness = integerAggregates();
   struct Case {
      std::vector<Tuple> tuples;
      std::vector<Result> expected;
   } cases[] = {
      // One tuple; avg is numeric(14,4), scaled by 10^4.
      {{{5}}, {value(1), value(1), value(5), value(5), value(5), value(50000)}},
      // A NULL first value starts sum NULL and count at 0; the first value after it is taken unchanged.
      {{{null}, {7}, {null}, {-3}, {2}}, {value(5), value(3), value(6), value(-3), value(7), value(20000)}},
      // Only NULLs: counted rows, but no values.
      {{{null}, {null}}, {value(2), value(0), null, null, null, null}},
      // avg rounds half away from zero: 2/3 and -2/3.
      {{{1}, {1}, {0}}, {value(3), value(3), value(2), value(0), value(1), value(6667)}},
      {{{-1}, {-1}, {0}}, {value(3), value(3), value(-2), value(-1), value(0), value(-6667)}},
   };
   for (Case& c : cases) {
      SCOPED_TRACE(c.tuples.size());
      std::vector<uint64_t> record = harness.groupOf(c.tuples);
      EXPECT_EQ(harness.resultsOf(record), c.expected);
   }
}

// The first case traced: the target holds 2 rows with sum 3, the source 2 rows with one value 10.
// Merged, that is 4 rows, 3 values and a sum of 13, and the average is computed anew from these,
// 13 / 3 = 4.3333, rather than from the two averages.
TEST(AggregationTranslatorTest, MergingRecordsCombinesTheirStatesAndNullsGiveWay) {
   Harness harness = integerAggregates();
   struct Case {
      std::vector<Tuple> target, source;
      std::vector<Result> expected;
   } cases[] = {
      {{{1}, {2}}, {{10}, {null}}, {value(4), value(3), value(13), value(1), value(10), value(43333)}},
      // A set source into a NULL target copies it; a NULL source leaves the target.
      {{{null}}, {{4}}, {value(2), value(1), value(4), value(4), value(4), value(40000)}},
      {{{4}}, {{null}}, {value(2), value(1), value(4), value(4), value(4), value(40000)}},
   };
   for (Case& c : cases) {
      std::vector<uint64_t> target = harness.groupOf(c.target), source = harness.groupOf(c.source);
      harness.mergeInto(target, source);
      EXPECT_EQ(harness.resultsOf(target), c.expected);
   }
}

// For the variances of 1, 2, 3, 4 the squared deviations from 2.5 add up to 5: divided by 4 this
// is 1.25 (12500), divided by 3 it is 1.6667 (16667). One value leaves a divisor of 0 for the
// sample forms, which give NULL, while the population forms give 0.
TEST(AggregationTranslatorTest, EachKindComputesItsResultOverBigintNumericAndDouble) {
   struct Case {
      const char* name;
      Type type;
      Function function;
      std::vector<Tuple> tuples;
      Result expected;
   } cases[] = {
      {"sum bigint", nullableBigInt, Function::Sum, {{4}, {null}, {6}}, value(10)},
      {"avg bigint is numeric(18,4)", nullableBigInt, Function::Avg, {{4}, {7}}, value(55000)},
      {"avg bigint rounds half away from zero", nullableBigInt, Function::Avg, {{-1}, {-1}, {0}}, value(-6667)},
      // Only the mean is scaled: the sum scaled to four decimals would not fit 64 bits.
      {"avg bigint of a large sum", nullableBigInt, Function::Avg, {{500000000000000}, {500000000000001}}, value(5000000000000005000)},
      {"sum numeric", numeric(10, 2), Function::Sum, {{150}, {275}}, value(425)},
      {"avg numeric(10,2) is numeric(12,4)", numeric(10, 2), Function::Avg, {{150}, {275}}, value(21250)},
      {"min numeric", numeric(10, 2), Function::Min, {{150}, {-275}}, value(-275)},
      {"sum double", nullableDouble, Function::Sum, {{real(1.5).value()}, {real(2.25).value()}}, real(3.75)},
      {"avg double", nullableDouble, Function::Avg, {{real(1.0).value()}, {null}, {real(2.0).value()}}, real(1.5)},
      {"max double", nullableDouble, Function::Max, {{real(-1.0).value()}, {real(0.5).value()}}, real(0.5)},
      {"any keeps its first value", nullableInteger, Function::Any, {{3}, {9}}, value(3)},
      {"bitand", nullableInteger, Function::BitAnd, {{12}, {10}, {null}}, value(8)},
      {"bitor", nullableInteger, Function::BitOr, {{12}, {3}}, value(15)},
      {"bitor over booleans", Type(TypeTag::Bool, true), Function::BitOr, {{0}, {1}, {0}}, value(1)},
      {"bitand over booleans", Type(TypeTag::Bool, true), Function::BitAnd, {{1}, {0}}, value(0)},
      {"varpop integer", nullableInteger, Function::VarPop, {{1}, {2}, {3}, {4}}, value(12500)},
      {"varsamp integer", nullableInteger, Function::VarSamp, {{1}, {2}, {3}, {4}}, value(16667)},
      {"varsamp of one value is NULL", nullableInteger, Function::VarSamp, {{5}}, null},
      {"varpop of one value is 0", nullableInteger, Function::VarPop, {{5}}, value(0)},
      {"varpop double", nullableDouble, Function::VarPop, {{real(1.0).value()}, {real(3.0).value()}}, real(1.0)},
      {"varsamp double of equal values", nullableDouble, Function::VarSamp, {{real(0.1).value()}, {real(0.1).value()}, {real(0.1).value()}}, real(0.0)},
      // The root of the numeric(14,4) variance 1.25 at scale 4 is 1.1180.
      {"stddevpop integer", nullableInteger, Function::StddevPop, {{1}, {2}, {3}, {4}}, value(11180)},
      {"stddevsamp of two equal values", nullableInteger, Function::StddevSamp, {{6}, {6}}, value(0)},
      {"stddevsamp of one value", nullableInteger, Function::StddevSamp, {{6}}, null},
      // A bigint's deviations are numeric(18,4), as its mean is.
      {"stddevpop bigint", nullableBigInt, Function::StddevPop, {{0}, {10}}, value(50000)},
      {"varsamp bigint keeps its fraction", nullableBigInt, Function::VarSamp, {{1}, {2}, {4}}, value(23333)},
      {"stddevsamp double", nullableDouble, Function::StddevSamp, {{real(1.0).value()}, {real(3.0).value()}}, real(std::sqrt(2.0))},
   };
   for (Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A harness is built for each case, because the input type and the function are fixed in the
      // generated code. Requesting a single aggregate also shows that it brings along the states
      // it needs.
      Harness harness({{0, {op(c.function)}}}, {c.type}, false, {key(0, c.function)});
      std::vector<uint64_t> record = harness.groupOf(c.tuples);
      EXPECT_EQ(harness.resultsOf(record), std::vector<Result>{c.expected});
   }
}

TEST(AggregationTranslatorTest, ArrayAggregatesCollectEveryValueInOrderNullsIncluded) {
   Harness harness({{0, {op(Function::ArrayAgg)}}}, {nullableInteger}, false, {key(0, Function::ArrayAgg)});
   std::vector<uint64_t> empty = harness.newRecord();
   harness.initializeEmpty(empty);
   // Called for its effect on arrayText; the returned numbers are of no use for an array. A group
   // without rows gives NULL and not an empty array.
   harness.resultsOf(empty);
   EXPECT_EQ(harness.arrayText(0), "NULL");

   // Unlike the sums, the array keeps the NULL in its place.
   std::vector<uint64_t> record = harness.groupOf({{1}, {null}, {3}});
   harness.resultsOf(record);
   EXPECT_EQ(harness.arrayText(0), "{1,NULL,3}");

   // A record of no rows merged into one leaves it as it was. Finishing rewrites the accumulator in place,
   // so the results are read last.
   std::vector<uint64_t> first = harness.groupOf({{1}, {2}}), second = harness.groupOf({{3}}), none = harness.newRecord();
   harness.initializeEmpty(none);
   harness.mergeInto(first, second);
   harness.mergeInto(first, none);
   harness.resultsOf(first);
   EXPECT_EQ(harness.arrayText(0), "{1,2,3}");
   // The second record is merged again after it went into the first, so a merge must leave its
   // source as it was. The target has no rows here and takes over the source's elements, giving
   // {3}.
   harness.mergeInto(none, second);
   harness.resultsOf(none);
   EXPECT_EQ(harness.arrayText(0), "{3}");
}

// Shows the order a window needs: compute the results of a frame, prepare the record with
// reusePreviousWindowFrame, then add the new rows. The middle step is needed because computing the
// results has changed the accumulator. The 1 and 2 of the first frame are not passed again.
TEST(AggregationTranslatorTest, AWindowFrameContinuesFromThePreviousFramesArray) {
   Harness harness({{0, {op(Function::ArrayAgg)}}}, {nullableInteger}, false, {key(0, Function::ArrayAgg)});
   std::vector<uint64_t> record = harness.groupOf({{1}, {2}});
   harness.resultsOf(record);
   EXPECT_EQ(harness.arrayText(0), "{1,2}");
   harness.reuseFrame(record);
   harness.add(record, {{8}});
   harness.resultsOf(record);
   EXPECT_EQ(harness.arrayText(0), "{1,2,8}");
}

// min(x) and max(x) over a nullable varchar x without keys, whose input strings live in temporary memory:
// start(record, x, isNull, resources), add(...) and results(record, out) writing min and max.
class StringExtremes {
   public:
   StringExtremes() {
      // Without a key the group may be empty, so both strings are nullable states. The code below
      // stores their data without the NULL flags, so extremes expects a group that has received a
      // value.
      translator.initializeFromSources({{0, {op(Function::Min), op(Function::Max)}}}, std::vector<Type>{text}, {}, false);
      const ir::ParameterInfo parameters[] = {{"record", ir::Type::Ptr, 0}, {"x", ir::Type::Data128, 0}, {"null", ir::Type::Int8, 0},
                                               {"resources", ir::Type::Ptr, 0}};
      // Generates two functions with the same parameters, one that starts the group and one that
      // adds to it, so pass can call either with the same arguments.
      for (bool first : {true, false}) {
         ir::IRFunction function = builder.defineFunction(first ? "start" : "add", ir::Type::Int64, parameters);
         builder.currentBlock = builder.createBlock("entry", function);
         CodeGen codegen(builder);
         SqlValue x{{&codegen, builder.getArgument(1)}, {&codegen, builder.isNotZero(builder.getArgument(2))}, text};
         // The true tells the translator that the string lives in temporary memory and has to be
         // copied if the record keeps it.
         const AggregationTranslator::InputValue input[] = {{x, true}};
         if (first) translator.initializeGroupFromTuple(codegen, builder.getArgument(3), builder.constPtr(nullptr), builder.getArgument(0), input);
         else translator.updateGroup(codegen, builder.getArgument(3), builder.constPtr(nullptr), builder.getArgument(0), input);
         builder.ret(builder.constInt64(0));
         (first ? start : add) = function;
      }
      const ir::ParameterInfo resultParameters[] = {{"record", ir::Type::Ptr, 0}, {"out", ir::Type::Ptr, 0}};
      results = builder.defineFunction("results", ir::Type::Int64, resultParameters);
      builder.currentBlock = builder.createBlock("entry", results);
      CodeGen codegen(builder);
      // Reading the two strings needs no query resources, so null pointers are passed here;
      // starting and adding receive the real ones because they copy.
      AggregationTranslator::Results computed = translator.computeResults(codegen, builder.constPtr(nullptr), builder.constPtr(nullptr), builder.getArgument(0), {});
      for (int64_t i : {0, 1}) {
         const IRValue at[] = {builder.constInt64(i)};
         // The index counts 128-bit units, so min lands at byte 0 and max at byte 16, matching the
         // two strings that extremes passes.
         builder.store(ir::Type(ir::Type::Data128), builder.getArgument(1), computed.at(key(0, i ? Function::Max : Function::Min)).data.value, at);
      }
      builder.ret(builder.constInt64(0));
      backend.compile(builder, {start, add, results}, nullptr);
   }

   // Passes the text from a temporary buffer that is overwritten after the call.
   void pass(bool first, const std::string& value) {
      std::string buffer = value;
      RuntimeString x = RuntimeString::view(buffer.data(), static_cast<uint32_t>(buffer.size()));
      // Marks the view itself as temporary too, so that the value agrees with the flag the code
      // was generated with.
      x.words[1] |= RuntimeString::temporaryBit;
      void* recordPointer = record.data();
      void* resourcesPointer = &resources;
      test::runOnVMThread([&] { test::callLambda<int64_t>(backend, first ? start : add, recordPointer, x, int8_t{0}, resourcesPointer); });
      // A record that had kept the pointer instead of a copy would now lead to a text of # signs,
      // or to freed memory once this buffer is gone.
      std::fill(buffer.begin(), buffer.end(), '#');
   }
   std::pair<std::string, std::string> extremes() {
      RuntimeString out[2];
      void* recordPointer = record.data();
      void* outPointer = out;
      test::runOnVMThread([&] { test::callLambda<int64_t>(backend, results, recordPointer, outPointer); });
      return {std::string(out[0].data(), out[0].length()), std::string(out[1].data(), out[1].length())};
   }

   private:
   const Type text{TypeTag::Varchar, true};
   AggregationTranslator translator{nullptr};
   ir::IRCodegen builder{true};
   ir::IRFunction start{}, add{}, results{};
   VMBackend backend{Backend::nullResolver};
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   // Sized by hand, unlike the records of the harness, which ask the translator. Another aggregate
   // in this class means checking these 64 bytes against getGroupRecordSize.
   std::vector<uint64_t> record = std::vector<uint64_t>(8, 0);
};

// The first string is both min and max. The second replaces the min, the third the max, and "figs"
// lies between them and must change neither. So both states are replaced once after the start, and
// one call leaves both alone.
TEST(AggregationTranslatorTest, MinAndMaxOfStringsKeepCopiesOfTheirTemporaryValues) {
   StringExtremes strings;
   strings.pass(true, "pears from the southern orchard");
   strings.pass(false, "apples from the northern orchard");
   strings.pass(false, "zucchini, which is no fruit at all");
   strings.pass(false, "figs");
   EXPECT_EQ(strings.extremes(), std::make_pair(std::string("apples from the northern orchard"), std::string("zucchini, which is no fruit at all")));
}

// The values of a group folded one by one, and split at every position into two records merged, against their
// exact total: a total in the range is the sum, whatever the running totals passed; one beyond it raises 22003.
TEST(AggregationTranslatorTest, ABigintSumOverflowsOnlyWhenItsTotalLeavesTheRange) {
   // INT64_MAX, 1, -2 passes the upper end and comes back to INT64_MAX - 1, which is a valid sum.
   // Two maxima, two minima and 3 leave the range by far and end at 1. INT64_MAX - 1, 1, 1 ends
   // one beyond the range and must be refused.
   const std::vector<std::vector<int64_t>> groups = {
      {INT64_MAX - 1, 1, 1},
      {INT64_MAX, 1, -2},
      {INT64_MIN, -1, 5},
      {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN, 3},
      {INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX, 1},
      {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MIN},
      {INT64_MIN, -1},
      {7, -3, 11},
   };
   Harness harness({{0, {op(Function::Sum)}}}, {nullableBigInt}, false, {key(0, Function::Sum)});
   for (const std::vector<int64_t>& values : groups) {
      __int128 total = 0;
      for (int64_t v : values) total += v;
      bool fits = total >= INT64_MIN && total <= INT64_MAX;
      // The error is expected from reading the results, not from adding or merging: these steps
      // run outside expectRefusal, because a total out of range may still return.
      auto expectTotal = [&](std::vector<uint64_t>& record, size_t split) {
         if (fits) EXPECT_EQ(harness.resultsOf(record), (std::vector<Result>{value(static_cast<int64_t>(total))})) << values.size() << " " << split;
         else expectRefusal([&] { harness.resultsOf(record); }, makeSqlstate("22003"));
      };
      std::vector<Tuple> tuples;
      for (int64_t v : values) tuples.push_back({v});
      std::vector<uint64_t> folded = harness.groupOf(tuples);
      expectTotal(folded, 0);
      // The split runs from 1 to size - 1, so both halves have the tuple that groupOf needs to
      // start a group.
      for (size_t split = 1; split < tuples.size(); ++split) {
         std::vector<uint64_t> first = harness.groupOf({tuples.begin(), tuples.begin() + split});
         std::vector<uint64_t> second = harness.groupOf({tuples.begin() + split, tuples.end()});
         harness.mergeInto(first, second);
         expectTotal(first, split);
      }
   }
}

// The mean of a group's bigints beside its wrapped sum, folded and merged, against the exact total's mean at four
// decimals: only the mean has to fit.
TEST(AggregationTranslatorTest, AMeanDividesTheWholeTotalOfAWrappedSum) {
   const std::vector<std::vector<int64_t>> groups = {
      {900000000000001, 900000000000003, 900000000000002},
      {-900000000000000, -900000000000001},
      {7, -3, 11},
   };
   // The average is the one output, so no error about the sum may surface even though the state it
   // uses has wrapped.
   Harness harness({{0, {op(Function::Avg)}}}, {nullableBigInt}, false, {key(0, Function::Avg)});
   for (const std::vector<int64_t>& values : groups) {
      // Each value taken 5200 times: the sum leaves 64 bits, the mean does not.
      constexpr int repeats = 5200;
      __int128 total = 0;
      std::vector<Tuple> tuples;
      for (int i = 0; i < repeats; ++i)
         for (int64_t v : values) total += v, tuples.push_back({v});
      // Computes the expected mean in 128 bits: the total is scaled to four decimals, and half the
      // divisor is added to the magnitude before the truncating division, which rounds half away
      // from zero for both signs. For 7, -3, 11 the total is 15 * 5200 = 78000 over 15600 values,
      // so the mean is 5, or 50000.
      __int128 n = static_cast<__int128>(tuples.size()), scaled = total * 10000;
      __int128 magnitude = (scaled < 0 ? -scaled : scaled) + n / 2;
      int64_t mean = static_cast<int64_t>((scaled < 0 ? -1 : 1) * (magnitude / n));
      size_t half = tuples.size() / 2;
      std::vector<uint64_t> first = harness.groupOf({tuples.begin(), tuples.begin() + half});
      std::vector<uint64_t> second = harness.groupOf({tuples.begin() + half, tuples.end()});
      harness.mergeInto(first, second);
      EXPECT_EQ(harness.resultsOf(first), (std::vector<Result>{value(mean)})) << values.front();
   }
}

// The exact variance (numerator n·Σx² − (Σx)² over n·(n − 1) or n²) at scale 4, rounded half away from zero.
int64_t exactVariance(const std::vector<int64_t>& values, bool sample) {
   // For 1, 2, 4: n is 3, the sum 7 and the squares 21, so the numerator is 3 * 21 - 49 = 14. Over
   // 3 * 2 this is 2.3333, or 23333 at scale 4. The numerator is not negative, so adding half the
   // divisor rounds without looking at the sign. A sample variance needs at least two values, or
   // the divisor is 0.
   __int128 n = static_cast<__int128>(values.size()), sum = 0, squares = 0;
   for (int64_t v : values) sum += v, squares += static_cast<__int128>(v) * v;
   __int128 numerator = (n * squares - sum * sum) * 10000, denominator = n * (sample ? n - 1 : n);
   return static_cast<int64_t>((numerator + denominator / 2) / denominator);
}

// Variances of bigints folded one by one and merged from records split at every position, against the exact
// quotient: values far from zero whose squares leave 64 bits, but whose deviations do not, keep every digit.
TEST(AggregationTranslatorTest, IntegerVariancesKeepTheExactDigitsOfLargeValuesFoldedOrMerged) {
   // The second group shows why deviations matter: measured from its first value it is 0, -1, -3,
   // with sum -4 and squares 10. That gives 3 * 10 - 16 = 14, the same numerator as for 1, 2, 4,
   // from small numbers alone.
   const std::vector<std::vector<int64_t>> groups = {
      {2147483647},
      {INT64_MAX, INT64_MAX - 1, INT64_MAX - 3},
      {INT64_MIN, INT64_MIN + 1},
      {4000000000, 4000000003, 4000000001, 3999999990, 4000000007},
      {-5, 1, 2, 3, 1000000, -999999},
      {1, 2, 4},
   };
   Harness harness({{0, {op(Function::VarPop), op(Function::VarSamp)}}}, {nullableBigInt}, false,
                   {key(0, Function::VarPop), key(0, Function::VarSamp)});
   for (const std::vector<int64_t>& values : groups) {
      // For a single value the sample variance is NULL, and exactVariance is not asked for it
      // because its divisor would be 0.
      std::vector<Result> expected = {value(exactVariance(values, false)), values.size() > 1 ? value(exactVariance(values, true)) : null};
      std::vector<Tuple> tuples;
      for (int64_t v : values) tuples.push_back({v});
      std::vector<uint64_t> folded = harness.groupOf(tuples);
      EXPECT_EQ(harness.resultsOf(folded), expected) << values.front();
      // When two records are merged their deviations start from different first values, so a merge
      // has to bring them to a common one; trying all splits covers different pairs of starting
      // values.
      for (size_t split = 1; split < tuples.size(); ++split) {
         std::vector<uint64_t> first = harness.groupOf({tuples.begin(), tuples.begin() + split});
         std::vector<uint64_t> second = harness.groupOf({tuples.begin() + split, tuples.end()});
         harness.mergeInto(first, second);
         EXPECT_EQ(harness.resultsOf(first), expected) << values.front() << " split at " << split;
      }
   }
   // Deviations from the first value beyond 64 bits, and a variance beyond the result's range (10^18), raise 22003.
   std::vector<uint64_t> spread = harness.groupOf({{INT64_MIN}});
   // Here the refusal comes while a tuple is added, unlike the sum's, which waits for the results:
   // the distance from INT64_MIN to INT64_MAX needs more than 64 signed bits.
   expectRefusal([&] { harness.add(spread, {{INT64_MAX}}); }, makeSqlstate("22003"));
   std::vector<uint64_t> wide = harness.groupOf({{0}, {2000000000}});
   expectRefusal([&] { harness.resultsOf(wide); }, makeSqlstate("22003"));
}

TEST(AggregationTranslatorTest, DistinctAggregatesChangeOnlyThroughTheirDistinctValues) {
   // Value 0 the key; value 1 with sum(DISTINCT), count(DISTINCT) and a plain sum.
   Harness harness({{0, {op(Function::Keep)}}, {1, {op(Function::Sum, true), op(Function::Count, true), op(Function::Sum)}}},
                   {integer, nullableInteger}, false,
                   {key(0, Function::Keep), key(1, Function::Sum, true), key(1, Function::Count, true), key(1, Function::Sum)});
   // The tuples (7, 2), (7, 2), (7, 5): the plain sum sees every tuple ...
   std::vector<uint64_t> record = harness.groupOf({{7, 2}, {7, 2}, {7, 5}});
   // Before any distinct value arrives, the distinct sum is NULL and the distinct count 0,
   // although three tuples have been folded. The plain sum is 2 + 2 + 5 = 9. The keys argument
   // carries the 7; its second value is not used as a key.
   EXPECT_EQ(harness.resultsOf(record, {7, 0}), (std::vector<Result>{value(7), null, value(0), value(9)}));
   // ... and the distinct states only the distinct values 2, 5 and a NULL.
   harness.addDistinct(record, 1, {7, 2});
   // The harness keeps no set of values already seen, so the test passes each distinct value once
   // itself, as an operator would after removing duplicates. The NULL passed next changes neither
   // state: the sum stays 2 + 5 = 7 and the count 2.
   harness.addDistinct(record, 1, {7, 5});
   harness.addDistinct(record, 1, {7, null});
   EXPECT_EQ(harness.resultsOf(record, {7, 0}), (std::vector<Result>{value(7), value(7), value(2), value(9)}));

   // A group started by a distinct value: the plain sum is empty.
   std::vector<uint64_t> fresh = harness.newRecord();
   // This starts the record in place of initializeGroupFromTuple. Later tuples of the group would
   // have to go through updateGroup, which finds the plain sum empty.
   harness.initializeFromDistinct(fresh, 1, {7, 4});
   EXPECT_EQ(harness.resultsOf(fresh, {7, 0}), (std::vector<Result>{value(7), value(4), value(1), null}));
}

// The keys in the results come from the second argument of resultsOf. A NULL key comes back as
// NULL, and the group counts both of its rows.
TEST(AggregationTranslatorTest, KeptValuesAreTheGroupKeysGivenToTheResults) {
   Harness harness({{0, {op(Function::Keep)}}, {1, {op(Function::Keep)}}, {rowCount, {op(Function::Count)}}}, {integer, nullableInteger}, false,
                   {key(0, Function::Keep), key(1, Function::Keep), key(rowCount, Function::Count)});
   EXPECT_EQ(harness.getTranslator().getGroupKeys(), (std::map<uint32_t, uint32_t>{{0, 0}, {1, 1}}));
   std::vector<uint64_t> record = harness.groupOf({{3, null}, {3, null}});
   EXPECT_EQ(harness.resultsOf(record, {3, null}), (std::vector<Result>{value(3), null, value(2)}));
}

// The aggregate of one value v taken n times, as f(v, isNull, n) -> (result, isNull).
class SingleRow {
   public:
   // Needs no group record and no layout: the translator is not initialized, and the aggregate is
   // computed directly from the value and its number of repetitions. The value always gets a NULL
   // indicator from the second argument, so one function serves NULL and non-NULL calls.
   SingleRow(Type valueType, Type resultType, Function function, bool distinct) {
      const ir::ParameterInfo parameters[] = {{"v", ir::Type::Int64, 0},
                                               {"null", ir::Type::Int8, 0},
                                               {"n", ir::Type::Int64, 0},
                                               {"out", ir::Type::Ptr, 0},
                                               {"resources", ir::Type::Ptr, 0}};
      function_ = builder.defineFunction("single", ir::Type::Int64, parameters);
      builder.currentBlock = builder.createBlock("entry", function_);
      CodeGen codegen(builder);
      IRValue data = builder.getArgument(0);
      // The value arrives as 64 bits and is narrowed for a 32-bit type; other types are used as
      // they arrive, so they have to be 64 bits wide.
      if (SqlValue::getIRKind(valueType) == ir::Type::Int32) data = builder.trunc(data, ir::Type::Int32);
      SqlValue v{{&codegen, data}, {&codegen, builder.isNotZero(builder.getArgument(1))}, valueType};
      AggregationTranslator translator(nullptr);
      SqlValue result = translator.computeSingleRowAggregate(codegen, builder.getArgument(4), key(0, function, distinct), resultType, v,
                                                             builder.getArgument(2));
      IRValue out = result.data.value;
      if (SqlValue::getIRKind(result.type) == ir::Type::Int32) out = builder.sext(out, ir::Type::Int64);
      // Stores the kind the result has: 8 bytes for a number, 16 for an array. The out pointer
      // leads to a string value, which has room for both.
      builder.store(ir::Type(static_cast<ir::Type::Kind>(builder.kindOf(out))), builder.getArgument(3), out, {});
      IRValue isNull = result.nullIndicator.value == IRValue::None ? builder.constInt64(0) : builder.zext(result.nullIndicator.value, ir::Type::Int64);
      // The function returns the NULL flag and leaves the data in out, so the caller must look at
      // the flag before the data.
      builder.ret(isNull);
      backend.compile(builder, {function_}, nullptr);
   }

   Result operator()(std::optional<int64_t> v, int64_t n) {
      int64_t isNull = 0;
      void* out = &data;
      void* resourcesPointer = &resources;
      test::runOnVMThread([&] { isNull = test::callLambda<int64_t>(backend, function_, v.value_or(0), int8_t{!v}, n, out, resourcesPointer); });
      // A number occupies the first word. For an array this word is no useful result beyond not
      // being NULL; arrayText reads the whole value.
      return isNull ? null : Result(data.words[0]);
   }
   // The integer array the last call gave.
   std::string arrayText() {
      // Prints what the last call left in data, so it has to follow a call whose result was an
      // array and not NULL.
      norda::test::RecordingSink sink;
      ArrayRuntime::outputArray(resources.stringAllocator, &norda::test::RecordingSink::write, &sink,
                                Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), true), data);
      return sink.text;
   }

   private:
   ir::IRCodegen builder{true};
   ir::IRFunction function_{};
   VMBackend backend{Backend::nullResolver};
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   RuntimeString data;
};

// The count of partners multiplies a sum (5 * 3 = 15) and is itself the count, but leaves the
// average and min at 5. A distinct aggregate sees one value however many partners there are, so
// the sample variance of 5 taken 3 times is 0 when plain and NULL when distinct.
TEST(AggregationTranslatorTest, AGroupJoinAggregatesItsLeftValueOncePerPartner) {
   const Type bigint(TypeTag::BigInt, false);
   struct Case {
      const char* name;
      Function function;
      bool distinct;
      Type result;
      std::optional<int64_t> v;
      int64_t n;
      Result expected;
   } cases[] = {
      {"sum", Function::Sum, false, nullableBigInt, 5, 3, value(15)},
      {"count", Function::Count, false, bigint, 5, 3, value(3)},
      {"avg", Function::Avg, false, numeric(14, 4), 5, 3, value(50000)},
      {"varsamp of three", Function::VarSamp, false, numeric(14, 4), 5, 3, value(0)},
      {"varsamp of one", Function::VarSamp, false, numeric(14, 4), 5, 1, null},
      {"varpop", Function::VarPop, false, numeric(14, 4), 5, 1, value(0)},
      {"count of NULL", Function::Count, false, bigint, null, 3, value(0)},
      {"sum of NULL", Function::Sum, false, nullableBigInt, null, 3, null},
      {"count distinct", Function::Count, true, bigint, 5, 3, value(1)},
      {"count distinct of NULL", Function::Count, true, bigint, null, 3, value(0)},
      {"sum distinct", Function::Sum, true, nullableBigInt, 5, 3, value(5)},
      {"varsamp distinct", Function::VarSamp, true, numeric(14, 4), 5, 3, null},
      {"min", Function::Min, false, nullableInteger, 5, 3, value(5)},
   };
   for (Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The type of the result and the distinct flag are fixed in the generated code, so each case
      // compiles its own function, while v and n are arguments.
      SingleRow single(nullableInteger, c.result, c.function, c.distinct);
      EXPECT_EQ(single(c.v, c.n), c.expected);
   }
}

// A NULL value becomes NULL elements, one per partner, and the array itself is not NULL. Distinct
// leaves one element for three partners.
TEST(AggregationTranslatorTest, AGroupJoinCollectsItsLeftValueOncePerPartnerIntoAnArray) {
   const Type arrayType(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), true);
   struct Case {
      bool distinct;
      std::optional<int64_t> v;
      int64_t n;
      const char* expected;
   } cases[] = {{false, 5, 3, "{5,5,5}"}, {false, 5, 1, "{5}"}, {false, null, 2, "{NULL,NULL}"}, {true, 5, 3, "{5}"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.expected);
      SingleRow single(nullableInteger, arrayType, Function::ArrayAgg, c.distinct);
      // This call has to come first: it fills the value that arrayText prints on the next line.
      EXPECT_NE(single(c.v, c.n), null);
      EXPECT_EQ(single.arrayText(), c.expected);
   }
}

TEST(AggregationTranslatorTest, AGroupJoinRefusesUserDefinedAggregates) {
   ir::IRCodegen builder(true);
   // Nothing is compiled or run here, but generating code needs a function with an open block to
   // write into.
   builder.currentBlock = builder.createBlock("entry", builder.defineFunction("single", ir::Type::Int64, {}));
   CodeGen codegen(builder);
   AggregationTranslator translator(nullptr);
   SqlValue v{{&codegen, builder.constInt32(1)}, {}, integer};
   // Written out instead of using expectRefusal because the message is checked too. The error
   // comes while code is generated, before a query could run.
   try {
      translator.computeSingleRowAggregate(codegen, builder.constPtr(nullptr), key(0, Function::UserDefined), integer, v);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
      EXPECT_NE(error.getDebugStringRepresentation().find("The Groupjoin operator is not supported for user-defined aggregates."), std::string::npos);
   }
}

}
}
