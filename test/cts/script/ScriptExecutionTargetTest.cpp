// Tests of the temporary-table registry that a script's execution target holds: its table variables by
// index with their column types and row layouts, and the refusal of an index that names no table.
#include "cts/script/ScriptExecutionTarget.hpp"

#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using codegen::TemporaryTable;
using codegen::script::ScriptExecutionTarget;

const Type integer(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);
const Type nullableText(TypeTag::Varchar, true);
const Type nullableBigInt(TypeTag::BigInt, true);

TEST(ScriptExecutionTargetTest, TheRegistryHoldsEveryTableVariableByItsIndex) {
   const UDFFunctionInterface interface{"f", {"", nullableInteger, "", {}}, {{"a", nullableInteger, "", {}}}, FunctionBehavior::Volatile, false};
   const std::vector<UDFParameter> variables = {
      {"a", nullableInteger, "", {}},
      {"t", Type(TypeTag::Void, true), "", {{"x", integer}, {"y", nullableText}}},
      {"i", nullableInteger, "", {}},
      {"u", Type(TypeTag::Void, true), "", {{"z", nullableBigInt}}},
   };
   ScriptExecutionTarget target(interface, variables);
   codegen::TemporaryTables& tables = target.getTemporaryTables();

   struct Case {
      unsigned index;
      std::vector<Type> columns;
      // Per column: whether its row keeps a NULL flag.
      std::vector<bool> nullFlags;
   };
   for (const Case& c : std::vector<Case>{{1, {integer, nullableText}, {false, true}}, {3, {nullableBigInt}, {true}}}) {
      SCOPED_TRACE(c.index);
      const TemporaryTable& table = tables.getTable(c.index);
      EXPECT_EQ(table.getColumnTypes(), c.columns);
      const auto& fields = table.getRowLayout().getColumns();
      ASSERT_EQ(fields.size(), c.nullFlags.size());
      for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].null.has_value(), c.nullFlags[i]) << i;
      // Rows stored one after the other stay aligned.
      EXPECT_EQ(table.getRowLayout().getSize() % table.getRowLayout().getAlignment(), 0u);
      EXPECT_TRUE(target.isTable(c.index));
      // The same description at every request: translators keep a reference to it.
      EXPECT_EQ(&tables.getTable(c.index), &table);
   }
   // A scalar variable and an index beyond the variables name no table.
   for (unsigned index : {0u, 2u, 4u, 1000u}) {
      SCOPED_TRACE(index);
      EXPECT_FALSE(target.isTable(index));
      EXPECT_EQ(test::failureOf([&] { tables.getTable(index); }).state, "XX000");
   }
}

}
}
