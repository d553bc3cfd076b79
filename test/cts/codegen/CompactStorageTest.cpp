// Tests of the compact tuple storage of generated code: its entry order, rows written at compile time
// read back in the VM with every value, NULL and string intact, and rows written by generated code
// byte for byte as the compile-time image.
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/CompactStorage.hpp"
#include "cts/codegen/Hash.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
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
   std::vector<SqlValue> values = CompactStorage(types).load(codegen, unit.argument(0));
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

TEST(CompactStorageTest, EntriesFollowTheOrderOfTheRowImage) {
   // A nullable smallint, a bigint, a text (stored as an integer) and a nullable integer.
   std::vector<Type> types{Type(TypeTag::SmallInt, true), Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, false), Type(TypeTag::Integer, true)};
   CompactStorage storage(types);
   EXPECT_EQ(storage.getOrder(), (std::vector<uint32_t>{1, 2, 3, 0}));
   EXPECT_EQ(storage.getFixedSize(), 12u);
   // The same order as the compile-time image of such a row.
   Tuple tuple{null(TypeTag::SmallInt), integer(1, TypeTag::BigInt), text("x"), integer(2, TypeTag::Integer, true)};
   auto compileTime = norda::SqlValue::getCompactOrder(tuple.data(), tuple.size());
   EXPECT_EQ(storage.getOrder(), std::vector<uint32_t>(compileTime.fields.begin(), compileTime.fields.end()));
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

TEST(CompactStorageTest, RowsWrittenAtCompileTimeReadBackWhole) {
   for (auto& c : sampleRows) {
      Tuple tuple = c.make();
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      EXPECT_EQ(hashAfterReading(tuple), norda::SqlValue::hashValues(tuple, collators)) << c.name;
   }
}

// Generated code reads the compile-time image, then writes the values it read into another row: the
// size and the bytes are the image's.
TEST(CompactStorageTest, RowsWrittenByGeneratedCodeAreTheCompileTimeImage) {
   for (auto& c : sampleRows) {
      SCOPED_TRACE(c.name);
      Tuple tuple = c.make();
      std::vector<char> image(norda::SqlValue::getCompactSizeSeparateStrings(tuple));
      norda::SqlValue::storeCompactSeparateStrings(image.data(), tuple);
      ir::test::UnitBuilder unit({{"row", ir::Type::Ptr, 0}, {"out", ir::Type::Ptr, 0}}, true, ir::Type::Int64);
      CodeGen codegen(unit.ir);
      std::vector<Type> types = typesOf(tuple);
      CompactStorage storage(types);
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

TEST(CompactStorageTest, EachValueAndNullFlagIsReadWhereItWasWritten) {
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

}
}
