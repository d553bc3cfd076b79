// Tests of the schema a CREATE statement puts its new object in (the search path's creation namespace, the
// session's temporary one, a schema as written, and their refusals) and of statement text with the qualifier
// of every name resolved along the search path written in front of it.
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

class TargetSchema : public test::DdlCompilerTest {
   protected:
   // The name as written at offset of the text, whose qualification the tests read back.
   QualifiedName nameAt(const std::string& schema, size_t offset, size_t length) const {
      const char* begin = text.data() + offset;
      return QualifiedName({}, schema, std::string(begin, length), begin, begin + length);
   }
   sqlparser::SourceSpan whole() const { return {text.data(), text.data() + text.size()}; }
   std::string qualified(bool catalogNames) { return analysis.qualifyStatementText(text.data(), text.data() + text.size(), catalogNames); }

   const std::string text = "CREATE TABLE n (a int)";
   SemanticAnalysis analysis{&transaction, {}};
};

TEST_F(TargetSchema, AnUnqualifiedNameGoesIntoTheCreationNamespaceAndIsQualifiedInTheText) {
   QualifiedNamespaceId target = analysis.resolveCreateTargetSchema(nameAt("", 13, 1), false, whole());
   EXPECT_EQ(target.catalog, &catalog());
   EXPECT_EQ(target.id, Schema::userNamespaceId);
   EXPECT_EQ(qualified(false), "CREATE TABLE public.n (a int)");
   // Resolved again at the same place, the name still gets one qualifier; a range without it stays as it is.
   analysis.resolveCreateTargetSchema(nameAt("", 13, 1), false, whole());
   EXPECT_EQ(qualified(true), "CREATE TABLE public.n (a int)");
   EXPECT_EQ(analysis.qualifyStatementText(text.data() + 15, text.data() + text.size(), true), "(a int)");
   EXPECT_EQ(analysis.qualifyStatementText(text.data(), text.data() + 13, true), "CREATE TABLE ");
}

TEST_F(TargetSchema, ANameWrittenWithItsSchemaKeepsItsText) {
   QualifiedNamespaceId target = analysis.resolveCreateTargetSchema(nameAt("public", 13, 1), false, whole());
   EXPECT_EQ(target.catalog, &catalog());
   EXPECT_EQ(target.id, Schema::userNamespaceId);
   EXPECT_EQ(qualified(true), text);
}

TEST_F(TargetSchema, TemporaryObjectsGoIntoTheSessionsTemporaryDatabase) {
   QualifiedNamespaceId target = analysis.resolveCreateTargetSchema(nameAt("", 13, 1), true, whole());
   ASSERT_NE(target.catalog, nullptr);
   EXPECT_NE(target.catalog, &catalog());
   EXPECT_TRUE(static_cast<const Schema*>(target.catalog)->isTransient());
   EXPECT_EQ(target.id, 32u);
   // Its namespace named as written is the same target.
   const std::string temporaryName = static_cast<const Schema*>(target.catalog)->getNamespaces()[target.id].name;
   QualifiedNamespaceId named = analysis.resolveCreateTargetSchema(nameAt(temporaryName, 13, 1), true, whole());
   EXPECT_EQ(named.catalog, target.catalog);
   EXPECT_EQ(named.id, target.id);
   EXPECT_EQ(qualified(false), "CREATE TABLE " + temporaryName + ".n (a int)");
}

TEST_F(TargetSchema, RefusalsNameTheirStateAndPlace) {
   struct Case {
      std::string schema;
      bool temporary;
      std::vector<std::string> searchPath;
      const char* state;
      const char* message;
      bool positioned;
   };
   const std::vector<Case> cases = {
      {"public", true, {"public"}, "42P16", "cannot create temporary object in non-temporary schema", true},
      {"nosuch", false, {"public"}, "3F000", "schema \"nosuch\" does not exist", false},
      {"nosuch", true, {"public"}, "3F000", "schema \"nosuch\" does not exist", false},
      {"", false, {}, "3F000", "create statement could not resolve the schema", false},
      {"", false, {"nosuch"}, "3F000", "create statement could not resolve the schema", false},
   };
   for (const Case& c : cases) {
      session.setParameter("search_path", c.searchPath);
      SemanticAnalysis fresh(&transaction, {});
      try {
         fresh.resolveCreateTargetSchema(nameAt(c.schema, 13, 1), c.temporary, whole());
         ADD_FAILURE() << c.schema << " took a target";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.state) << c.message;
         EXPECT_EQ(std::string(error.message.original()), c.message);
         // The name starts at the 14th character.
         EXPECT_EQ(error.position, c.positioned ? 14u : 0u) << c.message;
      }
   }
}

}
}
