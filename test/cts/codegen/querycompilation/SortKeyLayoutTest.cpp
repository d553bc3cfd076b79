// Tests of the comparison of the sorts' stored tuples on their keys: tuples of several keys (strings of every form
// around the inline boundary with equal prefixes, integers, NULLs, both directions, a collation) order as their
// values do, in the VM and in machine code; and a key is read only where the keys before it tie, so a tuple the
// first key decides on is never read behind that key.
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/GuardedPageSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// One key value of a test tuple: a NULL, an integer or a text, as the key's type says.
struct Value {
   bool null = false;
   int64_t number = 0;
   std::string text;
};
using Row = std::vector<Value>;

Value nullValue() { return {true, 0, {}}; }
Value number(int64_t n) { return {false, n, {}}; }
Value text(std::string s) { return {false, 0, std::move(s)}; }

// The sort's layout of keys (column references) under the criteria, with "store"(image, tuple) -> size, which writes
// the values of a compile-time row image as the sort stores its tuples, and "compare"(left, right) -> int32 over
// the stored tuples, each compiled by the VM and to machine code.
struct Program {
   explicit Program(const std::vector<SortOrderTranslator::SortCriterion>& criteria)
      : criteria(criteria), unit({{"image", ir::Type::Ptr, 0}, {"tuple", ir::Type::Ptr, 0}}, true, ir::Type::Int64) {
      std::vector<const algebra::Expression*> keys;
      for (const auto& criterion : criteria) {
         types.push_back(criterion.leftType);
         const algebra::IU* column = columns.emplace_back(std::make_unique<algebra::IU>(criterion.leftType)).get();
         keys.push_back(references.emplace_back(std::make_unique<algebra::IURef>(column)).get());
      }
      layout.build(keys, criteria, algebra::IUSet());
      std::vector<SqlValue> values = CompactStorageLayout(types).load(codegen, unit.argument(0));
      ir::IRValue size = ir::IRValue::None;
      layout.store(codegen, values, [&](values::RawValue bytes) {
         size = unit.ir.zext(bytes.value, ir::Type::Int64);
         return unit.argument(1);
      });
      unit.ir.ret(size);
      const ir::ParameterInfo parameters[] = {{"left", ir::Type::Ptr, 0}, {"right", ir::Type::Ptr, 0}};
      compare = unit.ir.defineFunction("compare", ir::Type::Int32, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", compare);
      unit.ir.ret(layout.compareKeys(codegen, unit.ir.getArgument(0), unit.ir.getArgument(1), 0, layout.getKeyCount()));
      vm.compile(unit.ir, {unit.function, compare}, nullptr);
      llvm.compile(unit.ir, {unit.function, compare}, nullptr);
   }

   // On a VM thread: the stored tuple of the row, written by one backend.
   std::vector<char> stored(const Row& row, bool machineCode) {
      std::vector<norda::SqlValue> tuple;
      for (size_t i = 0; i < row.size(); ++i) {
         const Type& type = types[i];
         if (row[i].null)
            tuple.push_back(norda::SqlValue::makeDefault(type));
         else if (type.isDynamicString())
            tuple.push_back(norda::SqlValue::fromStringCopy(row[i].text, type));
         else
            tuple.push_back(norda::SqlValue::fromInteger(row[i].number, type));
      }
      std::vector<char> image(norda::SqlValue::getCompactSizeSeparateStrings(tuple));
      norda::SqlValue::storeCompactSeparateStrings(image.data(), tuple);
      std::vector<char> written(1024, '\x5A');
      const void* source = image.data();
      void* target = written.data();
      const uint64_t size = machineCode ? TypedLambda<uint64_t(const void*, void*)>(llvm.getFunction(unit.function))(source, target)
                                        : test::callLambda<uint64_t>(vm, unit.function, source, target);
      return {written.begin(), written.begin() + static_cast<ptrdiff_t>(size)};
   }

   // On a VM thread: the sign of the comparison of two stored tuples; the VM and machine code must agree.
   int sign(const void* left, const void* right) {
      const int32_t inVM = test::callLambda<int32_t>(vm, compare, left, right);
      EXPECT_EQ(inVM, TypedLambda<int32_t(const void*, const void*)>(llvm.getFunction(compare))(left, right)) << "the VM and machine code disagree";
      return (inVM > 0) - (inVM < 0);
   }

   std::vector<SortOrderTranslator::SortCriterion> criteria;
   std::vector<Type> types;
   std::vector<std::unique_ptr<algebra::IU>> columns;
   std::vector<std::unique_ptr<algebra::Expression>> references;
   ir::test::UnitBuilder unit;
   CodeGen codegen{unit.ir};
   SortKeyLayout layout;
   ir::IRFunction compare = ir::IRFunction::None;
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
};

// The order of two rows under the criteria, computed from their values.
int expectedOrder(const std::vector<SortOrderTranslator::SortCriterion>& criteria, const Row& left, const Row& right) {
   for (size_t i = 0; i < criteria.size(); ++i) {
      const auto& criterion = criteria[i];
      const Value& a = left[i];
      const Value& b = right[i];
      if (a.null || b.null) {
         if (a.null && b.null) continue;
         return a.null == criterion.nullsFirst ? -1 : 1;
      }
      int order = 0;
      if (criterion.leftType.isDynamicString()) {
         const int compared = StringRuntime::cmpStringWithCollation(RuntimeString::view(a.text.data(), static_cast<uint32_t>(a.text.size())),
                                                                    RuntimeString::view(b.text.data(), static_cast<uint32_t>(b.text.size())), criterion.collator);
         order = (compared > 0) - (compared < 0);
      } else {
         order = (a.number > b.number) - (a.number < b.number);
      }
      if (order) return criterion.descending ? -order : order;
   }
   return 0;
}

TEST(SortKeyLayoutTest, TuplesOfSeveralKeysOrderAsTheirValues) {
   const Type varchar(TypeTag::Varchar, false), nullableVarchar(TypeTag::Varchar, true);
   const Type integer(TypeTag::Integer, true), bigint(TypeTag::BigInt, false);
   const Collator* linguistic = StringRuntime::getCollationInfo("en");
   using Criterion = SortOrderTranslator::SortCriterion;
   struct Case {
      const char* name;
      std::vector<Criterion> criteria;
   };
   const Case cases[] = {
      {"a text, then a bigint", {Criterion(nullableVarchar, nullptr, false, false), Criterion(bigint, nullptr, false, false)}},
      {"a bigint, then two texts, one collated",
       {Criterion(bigint, nullptr, true, false), Criterion(nullableVarchar, linguistic, false, true), Criterion(nullableVarchar, nullptr, true, true)}},
      {"NULLable and fixed keys laid out in another order than the keys",
       {Criterion(integer, nullptr, false, true), Criterion(nullableVarchar, nullptr, false, false), Criterion(integer, nullptr, true, false),
        Criterion(varchar, nullptr, false, false)}},
   };
   // Few values each, so that the keys tie often: strings around the four bytes of the prefix, the twelve of the
   // inline form and far behind both.
   const std::vector<std::string> texts = {
      "", "abc", "abcd", "abce", "Abcd", "abcdefghijkl", "abcdefghijklm", "abcdefghijkln", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxz",
   };
   const std::vector<int64_t> numbers = {-3, 0, 7};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Program program(c.criteria);
      std::mt19937 random(7);
      std::vector<Row> rows;
      for (int r = 0; r < 48; ++r) {
         Row row;
         for (const Criterion& criterion : c.criteria) {
            if (criterion.leftType.isNullable() && random() % 5 == 0)
               row.push_back(nullValue());
            else if (criterion.leftType.isDynamicString())
               row.push_back(text(texts[random() % texts.size()]));
            else
               row.push_back(number(numbers[random() % numbers.size()]));
         }
         rows.push_back(std::move(row));
      }
      test::runOnVMThread([&] {
         // Each tuple stored by one backend, in turns, and moved to a buffer of its own size.
         std::vector<std::vector<char>> tuples;
         for (size_t i = 0; i < rows.size(); ++i) tuples.push_back(program.stored(rows[i], i % 2 != 0));
         for (size_t i = 0; i < rows.size(); ++i)
            for (size_t j = 0; j < rows.size(); ++j)
               ASSERT_EQ(program.sign(tuples[i].data(), tuples[j].data()), expectedOrder(c.criteria, rows[i], rows[j])) << "rows " << i << " and " << j;
      });
   }
}

TEST(SortKeyLayoutTest, AKeyIsReadOnlyWhereTheKeysBeforeItTie) {
   const Type varchar(TypeTag::Varchar, false), nullableVarchar(TypeTag::Varchar, true);
   using Criterion = SortOrderTranslator::SortCriterion;
   struct Case {
      const char* name;
      std::vector<Criterion> criteria;
   };
   // The first key's entry lies first in the tuple, in 16 bytes; the second's entry (or its NULL bit) behind them.
   const Case cases[] = {
      {"two texts", {Criterion(varchar, nullptr, false, false), Criterion(varchar, nullptr, false, false)}},
      {"a text, then a NULLable text", {Criterion(varchar, nullptr, true, false), Criterion(nullableVarchar, nullptr, false, false)}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Program program(c.criteria);
      const int direction = c.criteria[0].descending ? -1 : 1;
      test::runOnVMThread([&] {
         const std::vector<char> left = program.stored({text("abc"), text("a second key longer than the inline form")}, false);
         const std::vector<char> right = program.stored({text("abd"), text("x")}, true);
         norda::test::GuardedPage page;
         ASSERT_TRUE(page.ready());
         // The right tuple cut behind its first key, where the page ends: reading on faults.
         char* cut = page.end() - sizeof(RuntimeString);
         std::memcpy(cut, right.data(), sizeof(RuntimeString));
         EXPECT_EQ(program.sign(left.data(), cut), -direction);
         EXPECT_EQ(program.sign(cut, left.data()), direction);
      });
   }
}

}
}
