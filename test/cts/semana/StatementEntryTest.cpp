// Tests of the statement entry of analysis over a real catalog: the statements refused until their
// analysis exists, and the catalog objects an analyser records for the statements it analyses.
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

class StatementEntry : public test::CatalogAnalysisTest {};

TEST_F(StatementEntry, StatementsWithoutTheirAnalysisAreRefusedByName) {
   addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, true))});
   struct Case {
      const char* text;
      const char* error;
   };
   const Case cases[] = {
      {"SHOW ALL", "0A000 Norda cannot analyse SHOW as a query yet."},
   };
   for (const Case& c : cases) EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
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

}
}
