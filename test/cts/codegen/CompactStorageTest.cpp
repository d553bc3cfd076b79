// Tests of the compact tuple storage of generated code: its entry order; tuples with strings of every length
// written and read back in the VM and in machine code after being copied elsewhere, with the string's 16-byte value
// in its entry and a long string's bytes behind the tuple; and the layout's rows written at compile time read back
// with every value, NULL and string intact, and written by generated code byte for byte as the compile-time image.
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/Opcode.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using Tuple = std::vector<norda::SqlValue>;

std::vector<Type> typesOf(const Tuple& tuple) {
   std::vector<Type> types;
   for (auto& value : tuple) types.push_back(value.getType());
   return types;
}

// Runs f(row) = emit(the values read from row) on the row image of the tuple in the VM.
template <typename Emit>
uint64_t readInVM(const Tuple& tuple, Emit&& emit) {
   std::vector<char> image(norda::SqlValue::getCompactSizeSeparateStrings(tuple));
   EXPECT_EQ(norda::SqlValue::storeCompactSeparateStrings(image.data(), tuple), image.data() + image.size());
   ir::test::UnitBuilder unit({{"row", ir::Type::Ptr, 0}}, true, ir::Type::Int64);
   CodeGen codegen(unit.ir);
   std::vector<Type> types = typesOf(tuple);
   std::vector<SqlValue> values = CompactStorageLayout(types).load(codegen, unit.argument(0));
   unit.ir.ret(emit(codegen, values));
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);
   uint64_t result = 0;
   const void* row = image.data();
   test::runOnVMThread([&] { result = test::callLambda<uint64_t>(backend, unit.function, row); });
   return result;
}

uint64_t hashAfterReading(const Tuple& tuple) {
   std::vector<const Collator*> collators(tuple.size(), nullptr);
   return readInVM(tuple, [&](CodeGen& codegen, const std::vector<SqlValue>& values) { return Hash::hashValues(codegen, values, collators, Hash::HashMethod::Default).value; });
}

norda::SqlValue integer(int64_t v, TypeTag tag, bool nullable = false) { return norda::SqlValue::fromInteger(v, Type(tag, nullable)); }
norda::SqlValue null(TypeTag tag) { return norda::SqlValue::makeDefault(Type(tag, true)); }
norda::SqlValue text(const std::string& bytes, bool nullable = false) { return norda::SqlValue::fromStringCopy(bytes, Type(TypeTag::Varchar, nullable)); }

TEST(CompactStorageTest, EntriesAreOrderedByNullabilityThenWidth) {
   struct Case {
      const char* name;
      std::vector<Type> types;
      std::vector<uint32_t> order;
      uint32_t fixedSize;
   };
   const Case cases[] = {
      {"nullable integer, bigint, bool, nullable bigint, integer",
       {Type(TypeTag::Integer, true), Type(TypeTag::BigInt, false), Type(TypeTag::Bool, false), Type(TypeTag::BigInt, true), Type(TypeTag::Integer, false)},
       {1, 4, 2, 3, 0},
       13},
      // A string's entry is its 16-byte value, as wide as a uuid's, so it comes first and keeps its index order.
      {"nullable smallint, bigint, text, uuid, nullable integer",
       {Type(TypeTag::SmallInt, true), Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, false), Type(TypeTag::UUID, false), Type(TypeTag::Integer, true)},
       {2, 3, 1, 4, 0},
       40},
      {"equal entries keep their order", {Type(TypeTag::Integer, false), Type(TypeTag::Integer, false)}, {0, 1}, 8},
      {"no entries", {}, {}, 0},
   };
   for (const Case& c : cases) {
      CompactStorage storage(c.types);
      EXPECT_EQ(storage.getOrder(), c.order) << c.name;
      EXPECT_EQ(storage.getFixedSize(), c.fixedSize) << c.name;
   }
}

struct SampleRow {
   const char* name;
   Tuple (*make)();
};

// Rows of every entry kind, NULLs between values, a bitmap of two bytes and strings of both forms.
const SampleRow sampleRows[] = {
   {"one integer", [] { return Tuple{integer(5, TypeTag::Integer)}; }},
   {"a NULL integer alone", [] { return Tuple{null(TypeTag::Integer)}; }},
   {"nullable smallint and bigint",
    [] { return Tuple{integer(-7, TypeTag::SmallInt, true), integer(1 << 20, TypeTag::BigInt)}; }},
   {"NULLs between values",
    [] {
       Tuple t;
       t.push_back(null(TypeTag::SmallInt));
       t.push_back(integer(9, TypeTag::Integer, true));
       t.push_back(null(TypeTag::BigInt));
       t.push_back(integer(1, TypeTag::Bool, true));
       t.push_back(norda::SqlValue::fromDouble(-2.5, Type(TypeTag::Double, true)));
       t.push_back(norda::SqlValue::fromData(data128_t{11, 12}, false, Type(TypeTag::UUID, true)));
       return t;
    }},
   {"nine nullable columns",
    [] {
       Tuple t;
       for (int i = 0; i < 9; ++i) t.push_back(i % 4 == 1 ? null(TypeTag::Integer) : integer(i, TypeTag::Integer, true));
       return t;
    }},
   {"strings in column order",
    [] {
       Tuple t;
       t.push_back(text("a string longer than twelve bytes", true));
       t.push_back(integer(3, TypeTag::Integer));
       t.push_back(text("ab"));
       t.push_back(norda::SqlValue::makeDefault(Type(TypeTag::Varchar, true)));
       t.push_back(text(""));
       t.push_back(text("last", true));
       return t;
    }},
};

TEST(CompactStorageTest, LayoutRowsWrittenAtCompileTimeReadBackWhole) {
   for (auto& c : sampleRows) {
      Tuple tuple = c.make();
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      EXPECT_EQ(hashAfterReading(tuple), norda::SqlValue::hashValues(tuple, collators)) << c.name;
   }
}

// Generated code reads the layout's compile-time image, then writes the values it read into another row: the
// size and the bytes are the image's.
TEST(CompactStorageTest, LayoutRowsWrittenByGeneratedCodeAreTheCompileTimeImage) {
   for (auto& c : sampleRows) {
      SCOPED_TRACE(c.name);
      Tuple tuple = c.make();
      std::vector<char> image(norda::SqlValue::getCompactSizeSeparateStrings(tuple));
      norda::SqlValue::storeCompactSeparateStrings(image.data(), tuple);
      ir::test::UnitBuilder unit({{"row", ir::Type::Ptr, 0}, {"out", ir::Type::Ptr, 0}}, true, ir::Type::Int64);
      CodeGen codegen(unit.ir);
      std::vector<Type> types = typesOf(tuple);
      CompactStorageLayout storage(types);
      std::vector<SqlValue> values = storage.load(codegen, unit.argument(0));
      ir::IRValue size = storage.emitSize(codegen, values);
      storage.store(codegen, unit.argument(1), values);
      unit.ir.ret(size);
      VMBackend backend{Backend::nullResolver};
      backend.compile(unit.ir, {unit.function}, nullptr);
      // Room beyond the image shows a write past the row.
      std::vector<char> written(image.size() + 16, '\x5A');
      uint64_t result = 0;
      const void* row = image.data();
      void* out = written.data();
      test::runOnVMThread([&] { result = test::callLambda<uint64_t>(backend, unit.function, row, out); });
      EXPECT_EQ(result, image.size());
      EXPECT_EQ(std::vector<char>(written.begin(), written.begin() + image.size()), image);
      EXPECT_EQ(std::vector<char>(written.begin() + image.size(), written.end()), std::vector<char>(16, '\x5A'));
   }
}

TEST(CompactStorageTest, EachLayoutValueAndNullFlagIsReadWhereItWasWritten) {
   // Two nullable fields: the bitmap follows column order, the nullable block the entry order.
   Tuple tuple{integer(-3, TypeTag::SmallInt, true), integer(70000, TypeTag::Integer, true), text("hello")};
   auto column = [&](uint32_t i) {
      return readInVM(tuple, [&](CodeGen& codegen, const std::vector<SqlValue>& values) {
         ir::IRCodegen& ir = codegen.getIRBuilder();
         if (i == 2) return ir.extractD128(values[2].data.value, 0);
         return ir.sext(values[i].data.value, ir::Type::Int64);
      });
   };
   EXPECT_EQ(static_cast<int64_t>(column(0)), -3);
   EXPECT_EQ(static_cast<int64_t>(column(1)), 70000);
   // The inline run-time string: its length in the low word's low half, its first bytes above.
   EXPECT_EQ(column(2), tuple[2].getRuntimeString().words[0]);
   Tuple withNull{null(TypeTag::SmallInt), integer(70000, TypeTag::Integer, true)};
   uint64_t flags = readInVM(withNull, [&](CodeGen& codegen, const std::vector<SqlValue>& values) {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      return ir.bitOr(ir.zext(values[0].nullIndicator.value, ir::Type::Int64),
                      ir.shl(ir.zext(values[1].nullIndicator.value, ir::Type::Int64), ir.constInt64(1)));
   });
   EXPECT_EQ(flags, 1u);
}

// Tuples with strings of every length around the inline limit, in nullable and non-nullable entries.
const SampleRow stringRows[] = {
   {"the empty string", [] { return Tuple{text("")}; }},
   {"twelve bytes inline, thirteen out of line", [] { return Tuple{text("twelve bytes"), text("thirteen byte")}; }},
   {"long strings between NULLs",
    [] {
       return Tuple{text("a string longer than twelve bytes", true), norda::SqlValue::makeDefault(Type(TypeTag::Varchar, true)), integer(7, TypeTag::Integer, true),
                    text("another string of a greater length than the inline form"), text("", true), text("thirteen byte", true)};
    }},
};

// The unit's function "store"(image, tuple) -> size: reads the layout's compile-time image of a tuple of the types
// and writes the values into compact storage.
void defineStoreFromImage(CodeGen& codegen, ir::test::UnitBuilder& unit, std::span<const Type> types, const CompactStorage& storage) {
   std::vector<SqlValue> values = CompactStorageLayout(types).load(codegen, unit.argument(0));
   ir::IRValue size = storage.emitSize(codegen, values);
   storage.store(codegen, unit.argument(1), values);
   unit.ir.ret(size);
}

// The layout's compile-time image of the tuple.
std::vector<char> imageOf(const Tuple& tuple) {
   std::vector<char> image(norda::SqlValue::getCompactSizeSeparateStrings(tuple));
   norda::SqlValue::storeCompactSeparateStrings(image.data(), tuple);
   return image;
}

// "store"(image, tuple) -> size reads the layout's compile-time image of a tuple and writes the values into compact
// storage; "hash"(tuple) reads that storage back and hashes the values; both in the VM and as machine code.
struct RoundTrip {
   explicit RoundTrip(const Tuple& tuple) : unit({{"image", ir::Type::Ptr, 0}, {"tuple", ir::Type::Ptr, 0}}, true, ir::Type::Int64) {
      std::vector<Type> types = typesOf(tuple);
      CompactStorage storage(types);
      CodeGen codegen(unit.ir);
      defineStoreFromImage(codegen, unit, types, storage);
      const ir::ParameterInfo parameters[] = {{"tuple", ir::Type::Ptr, 0}};
      hash = unit.ir.defineFunction("hash", ir::Type::Int64, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", hash);
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      unit.ir.ret(Hash::hashValues(codegen, storage.load(codegen, unit.ir.getArgument(0)), collators, Hash::HashMethod::Default).value);
      vm.compile(unit.ir, {unit.function, hash}, nullptr);
      llvm.compile(unit.ir, {unit.function, hash}, nullptr);
      image = imageOf(tuple);
   }

   // Writes the tuple into a buffer, then copies the bytes the size tells elsewhere and clobbers the buffer, so the
   // hash reads only what was written within the size and nothing that points into the first place.
   uint64_t hashOfCopy(bool machineCode, uint64_t& size) {
      std::vector<char> written(512, '\x5A'), moved;
      uint64_t result = 0;
      test::runOnVMThread([&] {
         size = store(machineCode, written.data());
         EXPECT_EQ(std::vector<char>(written.begin() + static_cast<ptrdiff_t>(size), written.end()), std::vector<char>(written.size() - size, '\x5A'));
         moved.assign(written.begin(), written.begin() + static_cast<ptrdiff_t>(size));
         std::fill(written.begin(), written.end(), '\x33');
         const void* tuple = moved.data();
         result = machineCode ? TypedLambda<uint64_t(const void*)>(llvm.getFunction(hash))(tuple) : test::callLambda<uint64_t>(vm, hash, tuple);
      });
      return result;
   }

   // Runs "store" into the buffer on a VM thread; returns the size.
   uint64_t store(bool machineCode, void* tuple) {
      const void* row = image.data();
      if (machineCode) return TypedLambda<uint64_t(const void*, void*)>(llvm.getFunction(unit.function))(row, tuple);
      return test::callLambda<uint64_t>(vm, unit.function, row, tuple);
   }

   ir::test::UnitBuilder unit;
   ir::IRFunction hash = ir::IRFunction::None;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   std::vector<char> image;
};

TEST(CompactStorageTest, TuplesReadBackWholeWhereverTheyAreCopied) {
   std::vector<SampleRow> rows(std::begin(sampleRows), std::end(sampleRows));
   rows.insert(rows.end(), std::begin(stringRows), std::end(stringRows));
   for (const SampleRow& c : rows) {
      Tuple tuple = c.make();
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      RoundTrip trip(tuple);
      for (bool machineCode : {false, true}) {
         SCOPED_TRACE(std::string(c.name) + (machineCode ? ", machine code" : ", VM"));
         uint64_t size = 0;
         EXPECT_EQ(trip.hashOfCopy(machineCode, size), norda::SqlValue::hashValues(tuple, collators));
      }
   }
}

// The tuple's bytes: strings as their 16-byte values, a long one's second word the offset of its bytes behind the
// tuple; a NULL takes only its bit.
TEST(CompactStorageTest, AStringIsItsValueWithALongOnesBytesBehindTheTuple) {
   const std::string longText = "twenty bytes of text";
   Tuple tuple{text("abc"), null(TypeTag::Integer), text(longText)};
   RoundTrip trip(tuple);
   for (bool machineCode : {false, true}) {
      SCOPED_TRACE(machineCode ? "machine code" : "VM");
      std::vector<char> written(512, '\x5A');
      uint64_t size = 0;
      test::runOnVMThread([&] { size = trip.store(machineCode, written.data()); });
      // Entries 0 and 2 (16 bytes each), the bit of entry 1, the long string's bytes.
      ASSERT_EQ(size, 32 + 1 + longText.size());
      uint64_t words[4];
      std::memcpy(words, written.data(), sizeof words);
      EXPECT_EQ(words[0], tuple[0].getRuntimeString().words[0]);
      EXPECT_EQ(words[1], tuple[0].getRuntimeString().words[1]);
      EXPECT_EQ(words[2], tuple[2].getRuntimeString().words[0]);
      EXPECT_EQ(words[3], 33u);
      EXPECT_EQ(written[32], 1);
      EXPECT_EQ(std::string(written.data() + 33, longText.size()), longText);
   }
}

// "store" as above for one string of the type, and "order"(left, right) -> int32: the order of two such stored tuples
// under the criterion, their strings read as stored and resolved by the comparison where it needs their bytes.
struct StoredStringOrder {
   explicit StoredStringOrder(const SortOrderTranslator::SortCriterion& criterion)
      : unit({{"image", ir::Type::Ptr, 0}, {"tuple", ir::Type::Ptr, 0}}, true, ir::Type::Int64) {
      const Type types[] = {criterion.leftType};
      CompactStorage storage(types);
      CodeGen codegen(unit.ir);
      defineStoreFromImage(codegen, unit, types, storage);
      const ir::ParameterInfo parameters[] = {{"left", ir::Type::Ptr, 0}, {"right", ir::Type::Ptr, 0}};
      order = unit.ir.defineFunction("order", ir::Type::Int32, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", order);
      ir::IRValue left = unit.ir.getArgument(0), right = unit.ir.getArgument(1);
      std::vector<SqlValue> leftKeys = storage.loadStored(codegen, left), rightKeys = storage.loadStored(codegen, right);
      const SortOrderTranslator::CriterionOperands operands[] = {{criterion, [&] { return std::pair(leftKeys[0], rightKeys[0]); }, {left, right}}};
      unit.ir.ret(SortOrderTranslator::compareCriteria(codegen, operands));
      vm.compile(unit.ir, {unit.function, order}, nullptr);
      llvm.compile(unit.ir, {unit.function, order}, nullptr);
   }

   // The order of each pair of the strings (nullopt: NULL), each stored by one backend (in turns) and moved to a
   // buffer of its own size, on the VM and in machine code, which must agree: the sign for left i and right j at
   // i * count + j.
   std::vector<int> orders(const std::vector<std::optional<std::string>>& strings) {
      std::vector<int> signs;
      test::runOnVMThread([&] {
         std::vector<std::vector<char>> tuples;
         for (size_t i = 0; i < strings.size(); ++i) tuples.push_back(stored(strings[i], i % 2 != 0));
         auto machineCode = TypedLambda<int32_t(const void*, const void*)>(llvm.getFunction(order));
         for (const auto& left : tuples)
            for (const auto& right : tuples) {
               const void* a = left.data();
               const void* b = right.data();
               const int32_t inVM = test::callLambda<int32_t>(vm, order, a, b);
               EXPECT_EQ(inVM, machineCode(a, b)) << "the VM and machine code disagree";
               signs.push_back((inVM > 0) - (inVM < 0));
            }
      });
      return signs;
   }

   // On a VM thread: the tuple of the string stored by one backend.
   std::vector<char> stored(const std::optional<std::string>& string, bool machineCode) {
      const Type type(TypeTag::Varchar, true);
      const std::vector<char> image = imageOf({string ? norda::SqlValue::fromStringCopy(*string, type) : norda::SqlValue::makeDefault(type)});
      std::vector<char> written(512, '\x5A');
      const void* row = image.data();
      void* tuple = written.data();
      const uint64_t size = machineCode ? TypedLambda<uint64_t(const void*, void*)>(llvm.getFunction(unit.function))(row, tuple)
                                        : test::callLambda<uint64_t>(vm, unit.function, row, tuple);
      return {written.begin(), written.begin() + static_cast<ptrdiff_t>(size)};
   }

   ir::test::UnitBuilder unit;
   ir::IRFunction order = ir::IRFunction::None;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
};

// The instructions of the opcode in the function's first block.
size_t countInEntryBlock(const ir::IRCodegen& ir, ir::IRFunction function, ir::Opcode opcode) {
   size_t count = 0;
   for (ir::IRValue instruction : ir.block(ir.function(function).firstBlock).instructions) count += ir.record(instruction).opcode() == opcode;
   return count;
}

// Stored strings, compared as the sorts compare their keys, order as their values do: around the four bytes of the
// inline prefix, the twelve of the inline form and far behind both, with NULLs, in both directions and under a
// collation. Without one the first block decides on the prefixes, with no call and no string's address computed.
TEST(CompactStorageTest, StoredStringsOrderAsTheirValuesAndAreResolvedOnlyWhereThePrefixesTie) {
   const std::vector<std::optional<std::string>> strings = {
      std::nullopt, "", "abc", "abcd", "abce", "abcdA", "abcde", "abcdefghijkl", "abcdefghijkm", "abcdefghijklm", "abcdefghijkln",
      "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz0", "abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstuvwxy", "Abcdefghijklmnop", "b",
   };
   const Type type(TypeTag::Varchar, true);
   const Collator* linguistic = StringRuntime::getCollationInfo("en");
   struct Case {
      const char* name;
      SortOrderTranslator::SortCriterion criterion;
   };
   const Case cases[] = {
      {"ascending, NULLs last", SortOrderTranslator::SortCriterion(type, nullptr, false, false)},
      {"descending, NULLs first", SortOrderTranslator::SortCriterion(type, nullptr, true, true)},
      {"collated ascending, NULLs first", SortOrderTranslator::SortCriterion(type, linguistic, false, true)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      StoredStringOrder program(c.criterion);
      if (!c.criterion.collator) {
         EXPECT_EQ(countInEntryBlock(program.unit.ir, program.order, ir::Opcode::Ptr2Int), 0u);
         EXPECT_EQ(countInEntryBlock(program.unit.ir, program.order, ir::Opcode::Call), 0u);
      }
      const std::vector<int> orders = program.orders(strings);
      for (size_t i = 0; i < strings.size(); ++i)
         for (size_t j = 0; j < strings.size(); ++j) {
            const std::optional<std::string>& left = strings[i];
            const std::optional<std::string>& right = strings[j];
            int expected = 0;
            if (!left || !right) {
               expected = (!left && !right) ? 0 : (!left == c.criterion.nullsFirst ? -1 : 1);
            } else {
               const RuntimeString a = RuntimeString::view(left->data(), static_cast<uint32_t>(left->size()));
               const RuntimeString b = RuntimeString::view(right->data(), static_cast<uint32_t>(right->size()));
               const int order = StringRuntime::cmpStringWithCollation(a, b, c.criterion.collator);
               expected = ((order > 0) - (order < 0)) * (c.criterion.descending ? -1 : 1);
            }
            EXPECT_EQ(orders[i * strings.size() + j], expected) << (left ? *left : "NULL") << " against " << (right ? *right : "NULL");
         }
   }
}

}
}
