// Tests of the row descriptions of query statements and of their column limit.
#include "tools/nordad/QueryDescription.hpp"

#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/PreparedStatementStatements.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

// Checks two functions that turn a statement's result description into what a client is told:
// checkResultColumnCount and rowDescriptionOf. The stub statement carries a description and
// executes nothing, so no query is compiled or run. withColumns makes descriptions of a chosen
// width for the limit, while the field test fills in names, types and source references by hand.
class DescribedStatement final : public norda::QueryInterfaceStatement {
   public:
   explicit DescribedStatement(ResultDescription description) { setResultDescription(std::move(description)); }
   uint64_t execute(norda::TransactionBase&, norda::ExecutionInputInfo&) override { return 0; }
   norda::StatementKind getKindCode() const override { return norda::StatementKind::Select; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {}; }
};

DescribedStatement withColumns(size_t count) {
   norda::QueryInterfaceStatement::ResultDescription description;
   description.columnNames.assign(count, "c");
   // Names and types get the same length, so the description is consistent whichever list the
   // columns are counted from.
   description.columnTypes.assign(count, norda::Type(norda::TypeTag::Integer, false));
   description.returnsRows = true;
   return DescribedStatement(std::move(description));
}

TEST(QueryDescription, AtMost65535ResultColumnsAreAccepted) {
   // No statement, or one such as DEALLOCATE that has no result columns, counts as 0 and is not an
   // error.
   EXPECT_EQ(checkResultColumnCount(nullptr), 0u);
   norda::DeallocateStatement other(std::nullopt);
   EXPECT_EQ(checkResultColumnCount(&other), 0u);
   DescribedStatement largest = withColumns(65535);
   EXPECT_EQ(checkResultColumnCount(&largest), 65535u);
   DescribedStatement tooLarge = withColumns(65536);
   try {
      checkResultColumnCount(&tooLarge);
      ADD_FAILURE() << "65536 columns accepted";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(error.state, norda::makeSqlstate("54011"));
      EXPECT_STREQ(error.message.original(), "The query returns too many columns.");
   }
}

TEST(QueryDescription, FieldsNameTheSourceColumnAndThePostgresType) {
   norda::QueryInterfaceStatement::ResultDescription description;
   description.columnNames = {"a", "b", "c", "d"};
   description.columnTypes = {norda::Type(norda::TypeTag::Varchar, true, 10), norda::Type(norda::TypeTag::Integer, false),
      norda::Type(norda::TypeTag::Bool, true), norda::Type(norda::TypeTag::BigInt, false)};
   // A table column by its table OID, one by the relation identifier, one without source; the
   // fourth has no reference entry.
   description.columnReferences = {{7, 16384, 2, 0}, {9, 16384, 0, 1}, norda::ColumnReference::none()};
   DescribedStatement statement(std::move(description));
   std::vector<RowDescriptionField> fields = rowDescriptionOf(statement);
   ASSERT_EQ(fields.size(), 4u);
   // The numbers follow PostgreSQL's conventions. The zero-based columns 2 and 0 become attributes
   // 3 and 1, and varchar(10) has the modifier 10 + 4 = 14. A size of -1 means variable length. A
   // missing reference gives table 0 and attribute 0, just as an explicit none() does.
   const std::tuple<const char*, uint32_t, int16_t, uint32_t, int16_t, int32_t> expected[] = {
      {"a", 16384, 3, 1043, -1, 14}, {"b", 9, 1, 23, 4, -1}, {"c", 0, 0, 16, 1, -1}, {"d", 0, 0, 20, 8, -1}};
   for (size_t i = 0; i < 4; ++i) {
      auto [name, table, attribute, type, size, modifier] = expected[i];
      EXPECT_EQ(fields[i].name, name);
      EXPECT_EQ(fields[i].tableOid, table) << name;
      EXPECT_EQ(fields[i].columnAttribute, attribute) << name;
      EXPECT_EQ(fields[i].typeOid, type) << name;
      EXPECT_EQ(fields[i].typeSize, size) << name;
      EXPECT_EQ(fields[i].typeModifier, modifier) << name;
      // Format code 0 is the text format of the PostgreSQL protocol.
      EXPECT_EQ(fields[i].formatCode, 0) << name;
   }
}

}
}
