// Tests of the statement entry of analysis over a real catalog: SHOW as a statement producing rows,
// the catalog objects an analyser records for the statements it analyses, and the plan text of a prepared
// statement, which tells whether analysing its text again gives the plan it has.
#include "cts/algebra/OperatorKind.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

class StatementEntry : public test::CatalogAnalysisTest {
   protected:
   // SHOW ALL shows lists of names, quoted where they need it.
   void SetUp() override { installIdentifierQuoter(&SQLLexer::quoteIdentifier); }
   void TearDown() override { installIdentifierQuoter(nullptr); }
};

TEST_F(StatementEntry, ShowIsAnalysedAsAStatementThatProducesRows) {
   // The session shows its time zone only within the current transaction.
   CurrentTransactionScope current(transaction);
   Outcome all = analyzed("SHOW ALL");
   ASSERT_TRUE(all.analyzed.context);
   EXPECT_EQ(all.analyzed.context->statementKind, CompiledStatementContext::Show);
   EXPECT_TRUE(all.analyzed.context->producesRows);
   EXPECT_EQ(treeOf(all).getKind(), algebra::OperatorKind::TableConstruction);
   EXPECT_EQ(all.analyzed.context->resultColumnNames, (std::vector<std::string>{"name", "setting", "description"}));
   EXPECT_EQ(resultTypes(all), std::vector<Type>(3, Type(TypeTag::Varchar, false)));
   // An unknown name is refused at the statement.
   Outcome unknown = analyze("SHOW no_such_parameter");
   EXPECT_EQ(unknown.error, "42601 unrecognized configuration parameter 'no_such_parameter'");
   EXPECT_EQ(unknown.position, 1u);
}

TEST_F(StatementEntry, AnAnalyserHandsEveryStatementAllTheObjectsItHasMet) {
   SchemaObjectId t = addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, true))});
   SchemaObjectId u = addTable(transaction, "u", {Column("a", Type(TypeTag::Integer, true))});
   SemanticAnalysis analysis(&transaction, {});
   test::ParsedStatement first("INSERT INTO t VALUES (1)");
   test::ParsedStatement second("DELETE FROM u");
   SemanticAnalysis::AnalyzedStatement one = analysis.analyzeStatement(first.tree());
   SemanticAnalysis::AnalyzedStatement two = analysis.analyzeStatement(second.tree());
   using Kind = SchemaEntryKind;
   EXPECT_TRUE(one.context->referencedObjects.contains({&catalog(), t, Kind::Table}));
   EXPECT_FALSE(one.context->referencedObjects.contains({&catalog(), u, Kind::Table}));
   for (RuntimeQualifiedSchemaObjectId object :
      {RuntimeQualifiedSchemaObjectId{&catalog(), t, Kind::Table}, {&catalog(), t, Kind::TableData}, {&catalog(), u, Kind::Table},
         {&catalog(), u, Kind::TableData}})
      EXPECT_TRUE(two.context->referencedObjects.contains(object)) << static_cast<int>(object.kind) << " " << object.id;
   // Only the statement's own target is a dependency on data.
   EXPECT_TRUE(two.context->indirectDependencies.contains({&catalog(), u, Kind::TableData}));
   EXPECT_FALSE(two.context->indirectDependencies.contains({&catalog(), t, Kind::TableData}));
}

// The text of a prepared statement's plan is the same for the same statement over the same catalog and differs
// where the plan does: another table, another constant, a new column read by a star; other statements keep none.
TEST_F(StatementEntry, APreparedStatementCarriesTheTextOfItsPlan) {
   addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, true))});
   addTable(transaction, "u", {Column("a", Type(TypeTag::Integer, true)), Column("b", Type(TypeTag::Integer, true))});
   auto planTextOf = [&](const std::string& text) {
      SemanticAnalysis analysis(&transaction, {Type(TypeTag::Integer, true)});
      test::ParsedStatement statement(text);
      SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzePreparedStatement(statement.tree());
      EXPECT_TRUE(analyzed.plan) << text;
      return analyzed.context ? analyzed.context->planText : std::string();
   };
   const std::string once = planTextOf("SELECT a FROM t WHERE a > $1");
   EXPECT_FALSE(once.empty());
   EXPECT_EQ(planTextOf("SELECT a FROM t WHERE a > $1"), once);
   EXPECT_NE(planTextOf("SELECT a FROM u WHERE a > $1"), once);
   EXPECT_NE(planTextOf("SELECT a FROM t WHERE a > $1 + 1"), once);
   EXPECT_NE(planTextOf("SELECT * FROM u"), planTextOf("SELECT a FROM u"));
   EXPECT_FALSE(planTextOf("INSERT INTO t VALUES ($1)").empty());
   // The general entry writes none; a statement the compiler compiles itself gives the empty pair.
   SemanticAnalysis analysis(&transaction, {});
   test::ParsedStatement query("SELECT a FROM t");
   SemanticAnalysis::AnalyzedStatement plain = analysis.analyzeStatement(query.tree());
   ASSERT_TRUE(plain.context);
   EXPECT_TRUE(plain.context->planText.empty());
   test::ParsedStatement create("CREATE TABLE v (a integer)");
   SemanticAnalysis::AnalyzedStatement none = analysis.analyzePreparedStatement(create.tree());
   EXPECT_FALSE(none.plan);
   EXPECT_FALSE(none.context);
}

}
}
