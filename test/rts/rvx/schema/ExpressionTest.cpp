// Tests of expression trees and selection nodes over the columns of a table: resolution, binding,
// constants, token matching and the narrowing of batch selections.
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/schema/LeafTable.hpp"
#include "rts/rvx/schema/Select.hpp"
#include "rts/rvx/types/Builtin.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace norda::rvx {
namespace {

PropertyMap longColumn(const char16_t* name) {
   return {{u"name", name}, {u"factory", u"builtin"}, {u"builtin", u"long"}};
}

// The column has neither a default nor a heap, so its primitives are named after the plain "long"
// type.
std::shared_ptr<Column> numbers(const char16_t* name, std::vector<int32_t> values) {
   std::vector<uint8_t> bytes(values.size() * 4);
   std::memcpy(bytes.data(), values.data(), bytes.size());
   return std::make_shared<Column>(longColumn(name), std::make_shared<MemoryDataStream>(bytes), nullptr);
}

typed_value longValue(int32_t number) {
   return typed_value(builtin::instance(u"long"), &number, 4, false);
}

// One batch of all rows of a table, without a selection.
class OneBatch final : public DataFlow {
   public:
   // Both initializers name the parameter, not the member. The base class is initialized first and
   // still reads the table through it; only then is it moved into the member.
   explicit OneBatch(std::shared_ptr<LeafTable> table) : DataFlow(table->GetColumnNames(), table), table(std::move(table)) {}
   // The requested count is ignored: the first call delivers the whole table, each later one 0
   // rows, which ends the flow.
   uint32_t Next(uint32_t) override {
      rows = given ? 0 : static_cast<uint32_t>(table->Build());
      given = true;
      // A null selection means that every row of the batch counts, so the selection count has to
      // equal the row count.
      selection = nullptr;
      selectionCount = rows;
      return rows;
   }

   private:
   std::shared_ptr<LeafTable> table;
   // Never reset, so a source serves one pass only. Tests that need a second pass over the table
   // make another OneBatch.
   bool given = false;
};

class Expressions : public testing::Test {
   protected:
   void SetUp() override {
      InitializeTypeSystem();
      // Ten rows: "parent" is 1 in rows 0, 2, 4, 6, 7 and 9, and "active" is 0 in rows 2 and 6.
      // Both conditions together keep rows 0, 4, 7 and 9; the expected selections in the tests
      // rest on these numbers.
      table = std::make_shared<LeafTable>(u"t",
         std::map<std::u16string, std::shared_ptr<Column>>{
            {u"parent", numbers(u"parent", {1, 2, 1, 3, 1, 2, 1, 1, 4, 1})},
            {u"active", numbers(u"active", {1, 1, 0, 1, 1, 1, 0, 1, 1, 1})}},
         0, ~0ull);
      source = std::make_shared<OneBatch>(table);
   }

   // The column operand is made from a description of the fixture table's column, so the condition
   // suits flows over that table only. A test that evaluates it directly has to call Bind first;
   // those that hand it to a Select do not.
   std::shared_ptr<MapBinaryExp> equals(const char16_t* column, int32_t value) {
      return std::make_shared<MapBinaryExp>(u"cond", u"eq", std::make_shared<ColumnExp>(*table->DescribeColumn(column)),
         std::make_shared<ConstantExp>(longValue(value)));
   }

   std::shared_ptr<LeafTable> table;
   std::shared_ptr<OneBatch> source;
};

TEST_F(Expressions, ResolveTheirPrimitiveAtConstructionAndBind) {
   auto condition = equals(u"parent", 1);
   // The name joins the kind "map", the operator "eq", the result type "bit", and then the type
   // and storage mode of each operand: "long_col" for the column, "long_val" for the constant.
   EXPECT_EQ(condition->PrimitiveName(), u"map_eq_bit_long_col_long_val");
   EXPECT_EQ(condition->Result()->GetType(), builtin::instance(u"bit"));
   condition->Bind(*source);
   // Binding resolves the primitive again, but neither operand is compressed, so the same one is
   // found.
   EXPECT_EQ(condition->PrimitiveName(), u"map_eq_bit_long_col_long_val");
   EXPECT_FALSE(condition->IsConstant());
   source->Next(1024);
   std::vector<uint32_t> kept(11);
   // With a null input selection all ten rows are tested, and the numbers of those that pass are
   // written to kept in ascending order.
   EXPECT_EQ(condition->SelectRows(10, 10, kept.data(), nullptr, *source), 6u);
   EXPECT_EQ(std::vector<uint32_t>(kept.begin(), kept.begin() + 6), (std::vector<uint32_t>{0, 2, 4, 6, 7, 9}));
   // Only these rows are candidates. "parent" is 2, 1 and 1 there, so row 1 drops out. The output
   // holds row numbers of the batch, 2 and 9, not indexes into this array.
   const uint32_t some[] = {1, 2, 9};
   EXPECT_EQ(condition->SelectRows(3, 10, kept.data(), some, *source), 2u);
   EXPECT_EQ(kept[0], 2u);
   EXPECT_EQ(kept[1], 9u);
   EXPECT_EQ(condition->SelectRows(0, 10, kept.data(), nullptr, *source), 0u);
   EXPECT_TRUE(std::make_shared<ConstantExp>(longValue(3))->PrimitiveName().empty());
   // A condition of kind "map" gives a value per row and has no aggregate to compute.
   EXPECT_THROW(condition->Aggregate(), RVX_DomainError);
}

TEST_F(Expressions, FailWhenNoPrimitiveFits) {
   try {
      // The constructor looks the primitive up, so the error comes before any Bind. The name it
      // reports lists the operands in the order given, here the constant first, and has no result
      // type.
      std::make_shared<MapBinaryExp>(u"cond", u"unregistered", std::make_shared<ConstantExp>(longValue(1)),
         std::make_shared<ColumnExp>(*table->DescribeColumn(u"parent")));
      FAIL() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_EQ(error.getCode(), 40354);
      EXPECT_STREQ(error.what(), "PrimitiveExp::MakePrimitive: map_unregistered_long_val_long_col");
   }
   try {
      // The message carries a third operand, "ulng_col", which the map lookup above does not have.
      PrimitiveExp(u"s", u"agg", u"unregistered", std::make_shared<ColumnExp>(*table->DescribeColumn(u"parent")),
         std::make_shared<ConstantExp>(longValue(1)), true);
      FAIL() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_STREQ(error.what(), "PrimitiveExp::MakePrimitive: agg_unregistered_long_col_long_val_ulng_col");
   }
   try {
      // "eq" exists for "map", but the kind is part of the name looked up, so asking for it as
      // "agg" still fails.
      PrimitiveExp(u"s", u"agg", u"eq", std::make_shared<ColumnExp>(*table->DescribeColumn(u"parent")),
         std::make_shared<ConstantExp>(longValue(1)), true);
      FAIL() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      // An aggregate asks with the group operand as well.
      EXPECT_STREQ(error.what(), "PrimitiveExp::MakePrimitive: agg_eq_long_col_long_val_ulng_col");
   }
}

TEST_F(Expressions, CompressedOperandsOfOneDictionaryMatchByToken) {
   PropertyMap text{{u"factory", u"varchar"}, {u"scale", u"1"}, {u"precision", u"10"}, {u"compression", u"heap"}, {u"storagewidth", u"4"},
      {u"distinct", u"distinct"}};
   // The two heaps have equal bytes but are separate streams. Comparing tokens gives the same
   // answer as comparing text only within one heap that holds each text once, so the identity of
   // the stream decides, not its content.
   auto dictionary = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a'});
   auto other = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a'});
   auto column = [&](const char16_t* name, std::shared_ptr<DataStream> stream) {
      PropertyMap properties = text;
      properties[u"name"] = name;
      // One row whose 4-byte token is 0, the offset of the heap's single entry.
      return std::make_shared<Column>(properties, std::make_shared<MemoryDataStream>(std::vector<uint8_t>(4, 0)), stream);
   };
   // The flag useTokens permits the comparison by token. It takes effect only if the second column
   // shares the first one's heap as well, so just the first case below changes its primitive.
   struct Case {
      std::shared_ptr<DataStream> second;
      bool useTokens;
      const char16_t* name;
   };
   for (const Case& c : {Case{dictionary, true, u"map_eq_bit_ulng_col_ulng_col"}, Case{other, true, u"map_eq_bit_usr4_col_usr4_col"},
           Case{dictionary, false, u"map_eq_bit_usr4_col_usr4_col"}}) {
      auto words = std::make_shared<LeafTable>(u"w",
         std::map<std::u16string, std::shared_ptr<Column>>{{u"a", column(u"a", dictionary)}, {u"b", column(u"b", c.second)}}, 0, ~0ull);
      PrimitiveExp node(u"c", u"map", u"eq", std::make_shared<ColumnExp>(*words->DescribeColumn(u"a")),
         std::make_shared<ColumnExp>(*words->DescribeColumn(u"b")), c.useTokens);
      // Before binding each reference has a dictionary of its own; bound, they share the table's.
      EXPECT_EQ(node.PrimitiveName(), u"map_eq_bit_usr4_col_usr4_col");
      // Binding replaces the described columns by the table's. Only now can both operands be seen
      // to use one heap, and the lookup switches from the text type to the tokens' "ulng".
      node.Bind(*words);
      EXPECT_EQ(node.PrimitiveName(), c.name);
   }
}

TEST_F(Expressions, ConstantsDescribeTheirValue) {
   ConstantExp number(longValue(7));
   EXPECT_TRUE(number.IsConstant());
   EXPECT_EQ(number.StorageMode(), u"val");
   EXPECT_EQ(number.Result()->GetName(), u"ConstantExp long");
   EXPECT_TRUE(number.Result()->HasProperty(u"not-null"));
   typed_value null;
   // null_value makes a NULL that still knows its type, so the constant can describe a result
   // column without claiming "not-null".
   builtin::instance(u"long")->null_value(null);
   EXPECT_FALSE(ConstantExp(null).Result()->HasProperty(u"not-null"));
   const usrtype* blob = usrtype::instance({{u"factory", u"usr"}, {u"size", u"20"}});
   ConstantExp text(typed_value(blob, "abc", 3, true));
   // The text itself goes into a heap and the column holds only a reference to it, for which one
   // byte is enough.
   EXPECT_EQ(text.Result()->GetStorageWidth(), 1u);
   EXPECT_EQ(text.Result()->GetProperty(u"compression"), u"heap");
   typed_value back;
   // A constant can be read like a column: row 0 of its input column yields the value, here by way
   // of the heap.
   blob->fetch(text.InputColumn(), 0, back);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data), back.length), "abc");
}

TEST_F(Expressions, SelectionsNarrowBatchesAndChain) {
   auto active = std::make_shared<Select>(source, equals(u"active", 1));
   // The outer node tests only the rows the inner one kept. Rows 2 and 6 have parent 1 as well,
   // but are already gone because they are not active.
   auto parent = std::make_shared<Select>(active, equals(u"parent", 1));
   // Next returns the size of the batch, not the number of rows that passed. Since 0 means the
   // end, a batch without a single match must still report its 10 rows.
   EXPECT_EQ(parent->Next(1024), 10u);
   ASSERT_NE(parent->GetSelection(), nullptr);
   std::vector<uint32_t> rows(parent->GetSelection(), parent->GetSelection() + parent->GetSelectionCount());
   EXPECT_EQ(rows, (std::vector<uint32_t>{0, 4, 7, 9}));
   EXPECT_EQ(parent->Next(1024), 0u);
   // A column read through the node shares the table's data, without "dense".
   table->GetColumn(u"parent")->SetProperty(u"dense", u"dense");
   // The fixture's source has already delivered its only batch, so this node needs a fresh one.
   auto again = std::make_shared<Select>(std::make_shared<OneBatch>(table), equals(u"parent", 1));
   EXPECT_FALSE(again->GetColumn(u"parent")->HasProperty(u"dense"));
   EXPECT_TRUE(table->GetColumn(u"parent")->HasProperty(u"dense"));
   EXPECT_EQ(again->GetColumn(u"parent")->GetData(), table->GetColumn(u"parent")->GetData());
   try {
      again->GetColumn(u"missing");
      FAIL() << "no error";
   } catch (const RVX_OutOfRange& error) {
      EXPECT_EQ(error.getCode(), 40102);
   }
}

TEST_F(Expressions, SelectionsWhereEveryOrNoRowPasses) {
   auto none = std::make_shared<Select>(std::make_shared<OneBatch>(table), equals(u"parent", 99));
   EXPECT_EQ(none->Next(1024), 10u);
   EXPECT_EQ(none->GetSelectionCount(), 0u);
   // A null selection would mean that all rows pass, so a batch without matches must have a
   // selection that is not null and a count of 0.
   EXPECT_NE(none->GetSelection(), nullptr);
   // A predicate that holds everywhere leaves the input's selection in place.
   auto ones = std::make_shared<LeafTable>(u"o", std::map<std::u16string, std::shared_ptr<Column>>{{u"active", numbers(u"active", {1, 1, 1})}}, 0, ~0ull);
   // The helper equals() describes columns of the fixture's table, so the condition over this
   // other table is put together by hand.
   auto every = std::make_shared<Select>(std::make_shared<OneBatch>(ones),
      std::make_shared<MapBinaryExp>(u"c", u"eq", std::make_shared<ColumnExp>(*ones->DescribeColumn(u"active")),
         std::make_shared<ConstantExp>(longValue(1))));
   EXPECT_EQ(every->Next(1024), 3u);
   EXPECT_EQ(every->GetSelection(), nullptr);
   EXPECT_EQ(every->GetSelectionCount(), 3u);
   auto inner = std::make_shared<Select>(std::make_shared<OneBatch>(table), equals(u"active", 1));
   EXPECT_EQ(inner->Next(1024), 10u);
   EXPECT_EQ(inner->GetSelectionCount(), 8u);
   try {
      Select(nullptr, equals(u"parent", 1));
      FAIL() << "no error";
   } catch (const RVX_InvalidArgument& error) {
      EXPECT_EQ(error.getCode(), 40402);
   }
   EXPECT_THROW(Select(source, nullptr), RVX_InvalidArgument);
}

TEST_F(Expressions, ConstantPredicatesAreDecidedOnce) {
   // With constants on both sides the result depends on no row, so the node can decide for the
   // whole batch at once.
   auto constant = [](int32_t a, int32_t b) {
      return std::make_shared<MapBinaryExp>(u"c", u"eq", std::make_shared<ConstantExp>(longValue(a)), std::make_shared<ConstantExp>(longValue(b)));
   };
   auto truth = constant(1, 1);
   auto passes = std::make_shared<Select>(source, truth);
   EXPECT_EQ(passes->Next(1024), 10u);
   EXPECT_TRUE(truth->IsConstant());
   // A true constant passes the input's null selection on, where a column predicate would have to
   // test each row.
   EXPECT_EQ(passes->GetSelection(), nullptr);
   EXPECT_EQ(passes->GetSelectionCount(), 10u);
   auto rejects = std::make_shared<Select>(std::make_shared<OneBatch>(table), constant(1, 2));
   EXPECT_EQ(rejects->Next(1024), 10u);
   // A false constant keeps the batch size of 10 and empties the selection, just as a column
   // predicate without matches does.
   EXPECT_EQ(rejects->GetSelectionCount(), 0u);
   // Over an input whose first batch is empty the predicate is never evaluated.
   auto empty = std::make_shared<LeafTable>(u"e", std::map<std::u16string, std::shared_ptr<Column>>{}, 0, ~0ull);
   auto never = std::make_shared<Select>(std::make_shared<OneBatch>(empty), constant(1, 1));
   EXPECT_EQ(never->Next(1024), 0u);
   EXPECT_EQ(never->Next(1024), 0u);
}

}
}
