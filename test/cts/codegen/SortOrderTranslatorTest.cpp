// Tests of the generated comparisons of rows and keys: the three-way comparator of ORDER BY criteria over tuples of
// a key-value layout run in the VM and as machine code (directions, NULL placement, the order of every storable
// type, several keys of mixed types), the shape of its code (early exits only before variable-size keys, no merge
// where nothing branches), and the equality of key tuples that groups and joins use.
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/Opcode.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace norda::codegen {
namespace {

using Criterion = SortOrderTranslator::SortCriterion;

// One column value as the test hands it to generated code: 16 data bytes and a NULL flag.
struct Slot {
   alignas(16) uint8_t data[16] = {};
   uint8_t null = 0;
   uint8_t padding[15] = {};
};
static_assert(sizeof(Slot) == 32);

using Value = std::variant<std::monostate, int64_t, double, bool, std::string>;

// The slot of a value of the type; monostate is NULL. Strings view the bytes of the value, which the caller keeps.
Slot slotOf(const Type& type, const Value& value) {
   Slot slot;
   if (std::holds_alternative<std::monostate>(value)) {
      slot.null = 1;
      return slot;
   }
   auto put = [&](auto v) { std::memcpy(slot.data, &v, sizeof v); };
   switch (type.getBasicType()) {
      case BasicType::Bool: slot.data[0] = std::get<bool>(value); break;
      case BasicType::Int16: put(static_cast<int16_t>(std::get<int64_t>(value))); break;
      case BasicType::Int32:
      case BasicType::UInt32: put(static_cast<uint32_t>(std::get<int64_t>(value))); break;
      case BasicType::Double: put(std::get<double>(value)); break;
      case BasicType::Varlen: {
         const std::string& bytes = std::get<std::string>(value);
         put(RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())));
         break;
      }
      default: put(std::get<int64_t>(value)); break;
   }
   return slot;
}

// A program over tuples of the layout of the column types, compiled by the VM and to machine code: "store"(tuple,
// slots) writes the slots' values into the tuple, and the function under test takes two tuples.
class TupleProgram {
   public:
   using Generator = std::function<ir::IRFunction(CodeGen& codegen, const KeyValueLayout& layout)>;

   TupleProgram(std::vector<Type> columns, const Generator& generate) : columns(std::move(columns)) {
      for (const Type& type : this->columns) layout.addColumn(type);
      layout.computeLayout();
      defineStore();
      tested = generate(codegen, layout);
      vm.compile(builder, {store, tested}, nullptr);
      llvm.compile(builder, {store, tested}, nullptr);
   }

   // The tested function's result on both backends for tuples of the rows, which must agree.
   template <class R>
   R run(const std::vector<Value>& left, const std::vector<Value>& right) {
      R result{};
      test::runOnVMThread([&] {
         std::vector<Slot> leftSlots = slotsOf(left), rightSlots = slotsOf(right);
         std::vector<R> results;
         for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
            auto write = TypedLambda<void(void*, void*)>(backend->getFunction(store));
            auto call = TypedLambda<R(void*, void*)>(backend->getFunction(tested));
            std::vector<uint8_t> a(layout.getTupleSize() + 16), b(layout.getTupleSize() + 16);
            write(a.data(), leftSlots.data());
            write(b.data(), rightSlots.data());
            results.push_back(call(a.data(), b.data()));
         }
         EXPECT_EQ(results[0], results[1]) << "the VM and machine code disagree";
         result = results[0];
      });
      return result;
   }

   const ir::IRCodegen& getIR() const { return builder; }
   ir::IRFunction getTested() const { return tested; }

   private:
   void defineStore() {
      const ir::ParameterInfo parameters[] = {{"tuple", ir::Type::Ptr, 0}, {"slots", ir::Type::Ptr, 0}};
      store = builder.defineFunction("store", ir::Type::Void, parameters);
      builder.currentBlock = builder.createBlock("entry", store);
      for (uint32_t column = 0; column < columns.size(); ++column) {
         const Type& type = columns[column];
         const ir::IRValue at[] = {builder.constInt64(sizeof(Slot) * column)};
         const ir::IRValue nullAt[] = {builder.constInt64(sizeof(Slot) * column + 16)};
         ir::IRValue slot = builder.gep(ir::Type(ir::Type::Int8), builder.getArgument(1), at);
         uint8_t kind = SqlValue::getIRKind(type);
         SqlValue value;
         value.type = type;
         value.data = {&codegen, kind == ir::Type::Int1 ? builder.isNotZero(builder.load(ir::Type(ir::Type::Int8), slot, {}))
                                                        : builder.load(ir::Type(static_cast<ir::Type::Kind>(kind)), slot, {})};
         if (type.isNullable())
            value.nullIndicator = {&codegen, builder.isNotZero(builder.load(ir::Type(ir::Type::Int8), builder.getArgument(1), nullAt))};
         layout.storeColumnWithNullBit(codegen, builder.getArgument(0), column, value);
      }
      builder.retVoid();
   }
   std::vector<Slot> slotsOf(const std::vector<Value>& row) const {
      std::vector<Slot> slots;
      for (size_t i = 0; i < row.size(); ++i) slots.push_back(slotOf(columns[i], row[i]));
      return slots;
   }

   // The tested function is built as generated functions are, in a code container whose module keeps the block
   // names that the tests of the code's shape read.
   static std::unique_ptr<CodeContainer> makeNamedContainer() {
      norda::test::ScopedSetting<bool> names(logIR, true);
      return std::make_unique<CodeContainer>();
   }

   std::vector<Type> columns;
   std::unique_ptr<CodeContainer> container = makeNamedContainer();
   ir::IRCodegen& builder = container->getModule();
   CodeGen codegen{*container};
   KeyValueLayout layout;
   ir::IRFunction store = ir::IRFunction::None;
   ir::IRFunction tested = ir::IRFunction::None;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
};

// The comparator of the criteria over tuples of the columns.
class ComparatorProgram : public TupleProgram {
   public:
   ComparatorProgram(std::vector<Type> columns, std::vector<Criterion> criteria)
      : TupleProgram(std::move(columns), [criteria](CodeGen& codegen, const KeyValueLayout& layout) {
           return SortOrderTranslator::generateComparator(codegen, layout, 0, criteria);
        }) {}
   int32_t compare(const std::vector<Value>& left, const std::vector<Value>& right) { return run<int32_t>(left, right); }
};

int sign(int32_t value) { return (value > 0) - (value < 0); }

// A constant as the IR prints it.
std::string constantText(const ir::IRCodegen& ir, ir::IRValue value) {
   std::ostringstream out;
   ir.printValue(value, out);
   return out.str();
}

const Type bigint(TypeTag::BigInt, true);
const Type text(TypeTag::Varchar, true);
const Type precision(TypeTag::Double, true);

TEST(SortOrderTranslatorTest, OneCriterionOrdersEveryStorableTypeWithItsNullPlacementInBothDirections) {
   const double nan = std::numeric_limits<double>::quiet_NaN();
   const double infinity = std::numeric_limits<double>::infinity();
   const std::string longA = "aaaaaaaaaaaaaaax", longB = "aaaaaaaaaaaaaaay";
   struct Case {
      const char* name;
      Type type;
      bool descending;
      bool nullsFirst;
      Value left;
      Value right;
      int expected;
   };
   const Case cases[] = {
      {"integers ascending", Type(TypeTag::Integer, true), false, false, int64_t{-5}, int64_t{3}, -1},
      {"integers descending", Type(TypeTag::Integer, true), true, true, int64_t{-5}, int64_t{3}, 1},
      {"equal integers", Type(TypeTag::Integer, false), false, false, int64_t{7}, int64_t{7}, 0},
      {"smallints", Type(TypeTag::SmallInt, false), false, false, int64_t{-3}, int64_t{2}, -1},
      {"bigints at their ends", bigint, false, false, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), -1},
      {"numerics by their scaled integers", Type(TypeTag::Numeric, true, 10, 2), false, false, int64_t{-150}, int64_t{25}, -1},
      {"dates as unsigned day numbers", Type(TypeTag::Date, false), false, false, int64_t{0x80000000}, int64_t{1}, 1},
      {"timestamps as unsigned numbers", Type(TypeTag::Timestamp, false), false, false, int64_t{-1}, int64_t{1}, 1},
      {"false before true", Type(TypeTag::Bool, true), false, false, false, true, -1},
      {"true after false descending", Type(TypeTag::Bool, true), true, true, false, true, 1},
      {"doubles", precision, false, false, -infinity, 1.0, -1},
      {"NaN above every double", precision, false, false, nan, infinity, 1},
      {"NaN equals NaN", precision, false, false, nan, nan, 0},
      {"minus zero equals zero", precision, false, false, -0.0, 0.0, 0},
      {"NaN first descending", precision, true, true, nan, 1.0, -1},
      // ASC NULLS LAST: NULL after 5; ASC NULLS FIRST: before it; DESC NULLS FIRST (the default of DESC): before it;
      // DESC NULLS LAST: after it.
      {"NULL last ascending", bigint, false, false, std::monostate{}, int64_t{5}, 1},
      {"NULL first ascending", bigint, false, true, std::monostate{}, int64_t{5}, -1},
      {"NULL first descending", bigint, true, true, std::monostate{}, int64_t{5}, -1},
      {"NULL last descending", bigint, true, false, std::monostate{}, int64_t{5}, 1},
      {"a value before NULL", bigint, false, false, int64_t{5}, std::monostate{}, -1},
      {"two NULLs equal", bigint, true, true, std::monostate{}, std::monostate{}, 0},
      {"strings in the first bytes", text, false, false, std::string("abc"), std::string("abd"), -1},
      {"a string before its extension", text, false, false, std::string("ab"), std::string("abc"), -1},
      {"the empty string first", text, false, false, std::string(""), std::string("a"), -1},
      {"long strings behind a common prefix", text, false, false, longA, longB, -1},
      {"a short string after a long one", text, false, false, std::string("b"), longA, 1},
      {"equal long strings", text, false, false, longA, std::string(longA), 0},
      {"bytes above ASCII are larger", text, false, false, std::string("\xc3\xa9"), std::string("z"), 1},
      {"strings descending", text, true, true, std::string("abc"), std::string("abd"), 1},
      {"character strings", Type(TypeTag::Char, false, 5), false, false, std::string("ab"), std::string("b"), -1},
      {"byte strings with zero bytes", Type(TypeTag::Bytea, false), false, false, std::string("a", 1), std::string("a\0", 2), -1},
      {"NULL string first", text, false, true, std::monostate{}, std::string(""), -1},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ComparatorProgram program({c.type}, {Criterion(c.type, nullptr, c.descending, c.nullsFirst)});
      EXPECT_EQ(sign(program.compare({c.left}, {c.right})), c.expected);
      EXPECT_EQ(sign(program.compare({c.right}, {c.left})), -c.expected);
   }
}

TEST(SortOrderTranslatorTest, LaterCriteriaDecideOnlyWhereTheEarlierOnesAreEqual) {
   // An integer ascending, a text descending with NULLs first, a double ascending.
   std::vector<Type> columns{Type(TypeTag::Integer, false), text, precision};
   ComparatorProgram program(columns, {Criterion(columns[0], nullptr), Criterion(text, nullptr, true, true), Criterion(precision, nullptr)});
   struct Case {
      std::vector<Value> left, right;
      int expected;
   };
   const Case cases[] = {
      {{int64_t{1}, std::string("z"), 9.0}, {int64_t{2}, std::string("a"), 0.0}, -1},
      {{int64_t{2}, std::string("a"), 9.0}, {int64_t{2}, std::string("b"), 0.0}, 1},
      {{int64_t{2}, std::monostate{}, 9.0}, {int64_t{2}, std::string("b"), 0.0}, -1},
      {{int64_t{2}, std::string("b"), 1.5}, {int64_t{2}, std::string("b"), 2.5}, -1},
      {{int64_t{2}, std::monostate{}, 1.5}, {int64_t{2}, std::monostate{}, 1.5}, 0},
      {{int64_t{2}, std::monostate{}, std::monostate{}}, {int64_t{2}, std::monostate{}, 1.5}, 1},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(sign(program.compare(c.left, c.right)), c.expected);
      EXPECT_EQ(sign(program.compare(c.right, c.left)), -c.expected);
   }
}

TEST(SortOrderTranslatorTest, ATupleComparedWithComputedValuesOrdersAsAgainstTheirTuple) {
   std::vector<Type> columns{Type(TypeTag::Integer, false), text};
   std::vector<Criterion> criteria{Criterion(columns[0], nullptr, true, false), Criterion(text, nullptr)};
   ComparatorProgram tuples(columns, criteria);
   // The pivot's values are loaded once, before the comparison, as the partition step computes them.
   TupleProgram values(columns, [&](CodeGen& codegen, const KeyValueLayout& layout) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const ir::ParameterInfo parameters[] = {{"tuple", ir::Type::Ptr, 0}, {"pivot", ir::Type::Ptr, 0}};
      ir::IRFunction function = builder.defineFunction("compareWithPivot", ir::Type::Int32, parameters);
      builder.currentBlock = builder.createBlock("entry", function);
      std::vector<SqlValue> pivot{layout.loadColumn(codegen, builder.getArgument(1), 0), layout.loadColumn(codegen, builder.getArgument(1), 1)};
      builder.ret(SortOrderTranslator::evaluateCompareForPartition(codegen, layout, 0, criteria, builder.getArgument(0), pivot));
      return function;
   });
   const std::vector<std::vector<Value>> rows{{int64_t{1}, std::string("b")}, {int64_t{1}, std::monostate{}}, {int64_t{2}, std::string("a")},
                                              {int64_t{1}, std::string("b")}};
   for (const auto& left : rows)
      for (const auto& right : rows) EXPECT_EQ(sign(values.run<int32_t>(left, right)), sign(tuples.compare(left, right)));
}

// The blocks of the function whose names begin with the prefix, and its instructions of the opcode.
size_t countBlocks(const ir::IRCodegen& ir, ir::IRFunction function, const std::string& prefix) {
   size_t count = 0;
   for (ir::BlockId id = ir.function(function).firstBlock; id != 0; id = ir.block(id).next) count += ir.block(id).name.starts_with(prefix);
   return count;
}
size_t countInstructions(const ir::IRCodegen& ir, ir::IRFunction function, ir::Opcode opcode) {
   size_t count = 0;
   for (ir::BlockId id = ir.function(function).firstBlock; id != 0; id = ir.block(id).next)
      for (ir::IRValue instruction : ir.block(id).instructions) count += ir.record(instruction).opcode() == opcode;
   return count;
}

TEST(SortOrderTranslatorTest, OnlyAVariableSizeKeyAfterTheFirstGetsAnEarlyExit) {
   const Type integer(TypeTag::Integer, false);
   struct Case {
      const char* name;
      std::vector<Type> keys;
      size_t earlyExits;
   };
   const Case cases[] = {
      {"one fixed-size key", {integer}, 0},
      {"fixed-size keys", {integer, bigint, precision}, 0},
      {"a variable-size first key", {text, integer}, 0},
      {"a variable-size second key", {integer, text, integer}, 1},
      {"two variable-size keys after the first", {integer, text, text}, 2},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<Criterion> criteria;
      for (const Type& key : c.keys) criteria.emplace_back(key, nullptr);
      ComparatorProgram program(c.keys, criteria);
      const ir::IRCodegen& ir = program.getIR();
      EXPECT_EQ(countBlocks(ir, program.getTested(), "compareNext"), c.earlyExits);
      // Without an early exit nothing meets in "compareDone". A string's order merges three: its first bytes' or
      // inline bytes' order, a long pair's next bytes' and the run time's.
      size_t stringMerges = 0;
      for (const Type& key : c.keys) stringMerges += 3 * isVariableSize(key);
      EXPECT_EQ(countInstructions(ir, program.getTested(), ir::Opcode::Phi), stringMerges + (c.earlyExits ? 1 : 0));
   }
}

TEST(SortOrderTranslatorTest, NoCriteriaCompareEqualWithoutAnyCode) {
   ir::test::UnitBuilder unit({}, true, ir::Type::Int32);
   CodeGen codegen(unit.ir);
   size_t blocks = unit.ir.function(unit.function).blockCount;
   ir::IRValue order = SortOrderTranslator::compareCriteria(codegen, {});
   EXPECT_EQ(unit.ir.function(unit.function).blockCount, blocks);
   EXPECT_EQ(constantText(unit.ir, order), "int32 0");
   ComparatorProgram program({bigint}, {});
   EXPECT_EQ(program.compare({int64_t{1}}, {int64_t{2}}), 0);
}

TEST(SortOrderTranslatorTest, StringsOrderByTheirCollation) {
   // Under a collation, also past equal first bytes, the letters decide before their case; the bytes decide
   // only without one.
   const Collator* linguistic = StringRuntime::getCollationInfo("en");
   ComparatorProgram collated({text}, {Criterion(text, linguistic)});
   ComparatorProgram bytes({text}, {Criterion(text, nullptr)});
   for (auto [left, right] : {std::pair{"a", "B"}, {"abcdef", "abcdEg"}, {"\xC3\xA9", "f"}}) {
      EXPECT_EQ(sign(collated.compare({std::string(left)}, {std::string(right)})), -1) << left << " " << right;
      EXPECT_EQ(sign(bytes.compare({std::string(left)}, {std::string(right)})), 1) << left << " " << right;
   }
   // Intervals order as their comparison operators do (months, then days, then microseconds), geographies by
   // their serialized bytes; JSON has no order by design.
   EXPECT_NO_THROW(checkOrderable(Type(TypeTag::Interval, false)));
   EXPECT_NO_THROW(checkOrderable(Type(TypeTag::Geography, false)));
   EXPECT_EQ(ir::test::sqlstateOf([] { checkOrderable(Type(TypeTag::JSON, false)); }), "42883");
}

// "equal"(left, right) -> bool over two tuples of the key columns: true when all keys are equal (or identical).
TupleProgram::Generator keysEqual(bool identical) {
   return [identical](CodeGen& codegen, const KeyValueLayout& layout) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const ir::ParameterInfo parameters[] = {{"left", ir::Type::Ptr, 0}, {"right", ir::Type::Ptr, 0}};
      ir::IRFunction function = builder.defineFunction("equal", ir::Type::Int1, parameters);
      builder.currentBlock = builder.createBlock("entry", function);
      ir::BlockId differs = builder.createBlock("differs", function);
      std::vector<SqlValue> a, b;
      for (uint32_t column = 0; column < layout.getColumnTypes().size(); ++column) {
         a.push_back(layout.loadColumn(codegen, builder.getArgument(0), column));
         b.push_back(layout.loadColumn(codegen, builder.getArgument(1), column));
      }
      std::vector<const Collator*> collators(a.size(), nullptr);
      if (identical)
         emitKeysIdentical(codegen, a, b, differs);
      else
         emitKeysEqual(codegen, a, b, collators, differs);
      builder.ret(builder.constInt1(true));
      builder.currentBlock = differs;
      builder.ret(builder.constInt1(false));
      return function;
   };
}

TEST(KeyComparisonTest, KeysAreEqualPositionByPositionWithNullEqualToNull) {
   const Type integer(TypeTag::Integer, true);
   std::vector<Type> columns{integer, text, precision};
   TupleProgram program(columns, keysEqual(false));
   const std::string longA = "a string beyond twelve bytes";
   struct Case {
      std::vector<Value> left, right;
      bool equal;
   };
   const Case cases[] = {
      {{int64_t{1}, std::string("x"), 2.5}, {int64_t{1}, std::string("x"), 2.5}, true},
      {{int64_t{1}, std::string("x"), 2.5}, {int64_t{2}, std::string("x"), 2.5}, false},
      {{std::monostate{}, std::monostate{}, std::monostate{}}, {std::monostate{}, std::monostate{}, std::monostate{}}, true},
      {{std::monostate{}, std::string("x"), 2.5}, {int64_t{0}, std::string("x"), 2.5}, false},
      {{int64_t{1}, std::string(""), 2.5}, {int64_t{1}, std::monostate{}, 2.5}, false},
      // Equal bytes in different places.
      {{int64_t{1}, longA, 2.5}, {int64_t{1}, std::string(longA), 2.5}, true},
      {{int64_t{1}, longA, 2.5}, {int64_t{1}, longA + "!", 2.5}, false},
      // Zeros of both signs are one key, and so are NaNs.
      {{int64_t{1}, std::string("x"), -0.0}, {int64_t{1}, std::string("x"), 0.0}, true},
      {{int64_t{1}, std::string("x"), std::nan("")}, {int64_t{1}, std::string("x"), std::nan("")}, true},
   };
   for (const Case& c : cases) EXPECT_EQ(program.run<bool>(c.left, c.right), c.equal);
}

TEST(KeyComparisonTest, IdenticalStringsAreTheSameSixteenBytes) {
   TupleProgram identical({text, Type(TypeTag::Integer, false)}, keysEqual(true));
   // A row's strings view its own bytes: one row has the same bytes in the same place, a copy in another.
   const std::vector<Value> row{std::string("a string beyond twelve bytes"), int64_t{1}};
   const std::vector<Value> copy = row;
   EXPECT_TRUE(identical.run<bool>(row, row));
   EXPECT_FALSE(identical.run<bool>(row, copy));
   EXPECT_TRUE(identical.run<bool>({std::string("short"), int64_t{1}}, {std::string("short"), int64_t{1}}));
   EXPECT_TRUE(identical.run<bool>({std::monostate{}, int64_t{1}}, {std::monostate{}, int64_t{1}}));
   EXPECT_FALSE(identical.run<bool>({std::string("short"), int64_t{1}}, {std::string("short"), int64_t{2}}));
}

TEST(KeyComparisonTest, AVariableSizeKeyIsComparedOnlyBehindABranchOnTheKeysBeforeIt) {
   const Type integer(TypeTag::Integer, false);
   struct Case {
      const char* name;
      std::vector<Type> keys;
      size_t branches;
   };
   const Case cases[] = {
      {"integers around a text", {integer, integer, text, integer}, 2},
      {"a text first", {text, integer}, 1},
      {"fixed-size keys", {integer, bigint, precision}, 1},
      {"no keys", {}, 0},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TupleProgram program(c.keys, keysEqual(false));
      // A string's own test whether its words decide it is not a branch between the keys.
      EXPECT_EQ(countBlocks(program.getIR(), program.getTested(), "then") - countBlocks(program.getIR(), program.getTested(), "thenEqualByWords"),
                c.branches);
   }
}

TEST(KeyComparisonTest, TheConjunctionOfNoConditionsIsTrueAndEmptiesTheList) {
   ir::test::UnitBuilder unit({}, true, ir::Type::Int1);
   CodeGen codegen(unit.ir);
   std::vector<ir::IRValue> none;
   EXPECT_EQ(constantText(unit.ir, andAll(codegen, none)), "int1 true");
   std::vector<ir::IRValue> three{unit.ir.constInt1(true), unit.ir.constInt1(false), unit.ir.constInt1(true)};
   EXPECT_EQ(constantText(unit.ir, andAll(codegen, three)), "int1 false");
   EXPECT_TRUE(three.empty());
}
}
}
