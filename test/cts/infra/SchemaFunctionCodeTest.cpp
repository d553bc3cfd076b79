// Tests of the compiled forms of a catalog's functions: every function of a loaded catalog compiled
// once after the functions it depends on, the refusals of the load, and the recompilation of the
// functions that depend on a changed table.
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/SchemaSettings.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/infra/UDFLanguage.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Replaces the real function languages with a recorder, so the order and number of compilations
// can be checked without compiling anything. A catalog is filled either from a JSON document
// through read, with compilation following in finishRead, or directly through addFunction, which
// compiles at once. Both ways reach the installed language objects, whose list of names shows what
// was compiled and when. The fixture installs one language that may be loaded and one that may
// not.
class RecordedCode final : public UDFFunctionCode {
   public:
   // A null pointer means that there is no expression to put in place of a call.
   const algebra::Expression* getInlineExpression() const noexcept override { return nullptr; }
};

// Records the names of the functions it compiles, in order.
class RecordingLanguage final : public UDFLanguage {
   public:
   explicit RecordingLanguage(bool loading) : loading(loading) {}

   // The body "fails" does not compile.
   std::unique_ptr<UDFFunctionCode> compile(Transaction&, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override {
      // Thrown before the name is recorded, so a failed compilation leaves no trace in the list.
      if (body == std::vector<std::string>{"fails"})
         throw RuntimeException(makeSqlstate("42P13"), LocalizedString("test", "the body does not compile"));
      compiled.push_back(interface.functionName);
      return std::make_unique<RecordedCode>();
   }
   // The load consults this before compiling; a language that answers false makes it fail.
   bool isSafe() const override { return loading; }

   // Mutable because compile is const and still has to record.
   mutable std::vector<std::string> compiled;

   private:
   bool loading;
};

// Writes one role of the catalog document, with every field given so that the reader finds a
// complete record; callers vary only the OID, the name and the superuser flag.
std::string role(int oid, const std::string& name, bool superuser) {
   return R"({"oid": )" + std::to_string(oid) + R"(, "name": ")" + name +
      R"(", "owner": 0, "dependencies": [], "reverseDependencies": [], "superuser": )" + (superuser ? "true" : "false") +
      R"(, "createdb": false, "createrole": false, "inherit": true, "login": false, "replication": false, "hasPassword": false, )"
      R"("encrypted": true, "connlimit": 4294967295, "validUntil": 0, "password": "", "memberOf": [], "adminOf": []})";
}

// Writes a function without arguments that returns an integer. The dependencies are a JSON array
// whose ids are positions in the document's function list, not OIDs: id 1 is the second function,
// whatever its OID.
std::string function(int oid, const std::string& name, const std::string& language, const std::string& dependencies = "[]") {
   return R"({"oid": )" + std::to_string(oid) + R"(, "name": ")" + name + R"(", "owner": 1, "dependencies": )" + dependencies +
      R"(, "reverseDependencies": [], "parent": 32, "interface": {"functionName": ")" + name +
      R"(", "resultType": {"type": ["Integer"], "entries": []}, "arguments": [], "behavior": "volatile", "strict": false}, "language": ")" +
      language + R"(", "body": ["SELECT 1"]})";
}

// Wraps the given functions in an otherwise nearly empty catalog with one namespace and two roles.
// The order of the functions fixes their slots, starting at 0.
std::string document(const std::string& functions) {
   return R"({"compressionMethod": "uncompressed", "encryptionSchemeId": 0, "databases": {"dropped": true}, )"
          R"("namespaces": [{"oid": 10001, "name": "public", "owner": 0, "dependencies": [], "reverseDependencies": []}], "roles": [)" +
      role(10002, "", false) + ", " + role(10003, "alice", true) +
      R"(], "relations": [], "externaltables": [], "views": [], "functions": [)" + functions +
      R"(], "types": [], "aggregates": [], "sequences": []})";
}

class SchemaFunctionCodeTest : public test::SchemaTest {
   protected:
   // The database's catalog filled from the document, as a load reads it.
   void read(const std::string& text) {
      std::unique_ptr<JSONNode> root = JSONReader::parse(text);
      Schema::readSchema(catalog(), root);
   }
   // An empty state in the result means that the load succeeded. The transaction lives inside the
   // call, so it has ended by the time the result is examined.
   test::Failure finishRead() {
      return test::failureOf([&] {
         Transaction transaction(session);
         Schema::finishRead(*database, transaction);
      });
   }
   const norda::Function& functionAt(SchemaObjectId slot) { return catalog().getFunctions()[slot]; }

   // Functions need this feature switched on; the scoped setting covers the whole test.
   test::ScopedSetting<bool> functions{persistedUdfCreationFeature, true};
   RecordingLanguage sql{true};
   RecordingLanguage c{false};
   // Declared after the two languages and therefore destroyed before them, so no installation
   // outlasts the object it refers to.
   test::UDFLanguageInstallation sqlInstalled{UDFLanguage::Id::Sql, sql};
   test::UDFLanguageInstallation cInstalled{UDFLanguage::Id::NordaC, c};
};

TEST_F(SchemaFunctionCodeTest, EveryFunctionIsCompiledOnceAfterTheFunctionsItCalls) {
   // f comes first and calls g; h calls f.
   read(document(function(10004, "f", "sql", R"([{"type": "function", "id": 1}])") + ", " + function(10005, "g", "sql") + ", " +
      function(10006, "h", "sql", R"([{"type": "function", "id": 0}])")));
   EXPECT_EQ(finishRead().state, "");
   // The walk starts at f in slot 0, finds its dependency on slot 1 and compiles g first, then f.
   // When it reaches h, f is done already, so h follows at once.
   EXPECT_EQ(sql.compiled, (std::vector<std::string>{"g", "f", "h"}));
   for (SchemaObjectId slot : {0u, 1u, 2u}) EXPECT_NE(functionAt(slot).code, nullptr) << slot;
}

TEST_F(SchemaFunctionCodeTest, ALanguageThatMayNotBeLoadedFailsTheLoad) {
   // The first function is acceptable, so the refusal is down to the second one's language.
   read(document(function(10004, "f", "sql") + ", " + function(10005, "native", "norda_c")));
   test::Failure refused = finishRead();
   EXPECT_EQ(refused.state, "42501");
   EXPECT_EQ(refused.message, "refusing to load UDF function in language 'norda_c'");
   // The refusal comes before compile is called, not out of it.
   EXPECT_TRUE(c.compiled.empty());
}

TEST_F(SchemaFunctionCodeTest, AnUnknownLanguageFailsTheLoad) {
   read(document(function(10004, "f", "plpgsql")));
   test::Failure unknown = finishRead();
   EXPECT_EQ(unknown.state, "42602");
   EXPECT_EQ(unknown.message, "`plpgsql` is not a valid UDF language.");
}

TEST_F(SchemaFunctionCodeTest, FunctionsThatDependOnEachOtherAreEachCompiledOnceWithoutLooping) {
   read(document(function(10004, "f", "sql", R"([{"type": "function", "id": 1}])") + ", " + function(10005, "g", "sql")));
   // A circle: g made to call f afterwards. Calls into a function of the circle that is not compiled yet go
   // through its call entry, so the load compiles each function once, in the order the walk meets them.
   catalog().getFunctions()[1].dependencies.insert({SchemaEntryKind::Function, 0});
   EXPECT_EQ(finishRead().state, "");
   // From f the walk goes to g, whose dependency leads back to f. As f is already under way, g is
   // compiled first and f after it.
   EXPECT_EQ(sql.compiled, (std::vector<std::string>{"g", "f"}));
   for (SchemaObjectId slot : {0u, 1u}) {
      EXPECT_NE(functionAt(slot).code, nullptr) << slot;
      // The call entry has to exist for both, since it is what g uses to reach f before f has its
      // code.
      EXPECT_NE(functionAt(slot).getCallEntry(), nullptr) << slot;
   }
   // A stored dependency on a function that is not there still fails the load.
   catalog().getFunctions()[1].dependencies.insert({SchemaEntryKind::Function, 7});
   // Only slots 0 and 1 exist, so slot 7 is out of range. Running the load step again on the same
   // catalog checks the dependencies afresh.
   test::Failure missing = finishRead();
   EXPECT_EQ(missing.state, "58030");
   EXPECT_NE(missing.message.find("out of range"), std::string::npos) << missing.message;
}

TEST_F(SchemaFunctionCodeTest, AChangedTableRecompilesTheFunctionsThatDependOnIt) {
   Transaction transaction(session);
   SchemaObjectId table = addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, true))});
   // The body "SELECT 1" does not mention the table, so the link between the two comes from this
   // set alone.
   Dependencies onTable;
   onTable.insert({SchemaEntryKind::Table, table});
   const Type integer(TypeTag::Integer, false);
   SchemaObjectId id = ddl(transaction, [&] {
      return catalog().addFunction(transaction, Schema::userNamespaceId, "reads", 1, noSchemaObjectId, onTable,
         {"reads", {"", integer, "", {}}, {}, FunctionBehavior::Volatile, false}, "sql", {"SELECT 1"});
   });
   // Kept just to compare addresses; it must not be dereferenced after the recompilation, which
   // replaces the object it points to.
   const UDFFunctionCode* added = functionAt(id).code.get();
   ASSERT_NE(added, nullptr);
   // Adding the function also recorded it with the table, and this reverse record is how the
   // recompilation finds it.
   std::vector<SchemaDependency> dependents = Schema::getReverseDependencies(transaction, catalog(), {SchemaEntryKind::Table, table});
   ASSERT_EQ(dependents.size(), 1u);
   Schema::recompile(transaction, *database, dependents);
   // The compiled form is replaced as a whole.
   EXPECT_NE(functionAt(id).code.get(), added);
   EXPECT_NE(functionAt(id).code, nullptr);
   // The name appears twice: once from adding the function and once from the recompilation.
   EXPECT_EQ(sql.compiled, (std::vector<std::string>{"reads", "reads"}));
}

TEST_F(SchemaFunctionCodeTest, AFunctionIsStoredOnlyWithItsCompiledForm) {
   Transaction transaction(session);
   const Type integer(TypeTag::Integer, false);
   // The last parameter chooses between creating and replacing: noSchemaObjectId adds a new
   // function, the id of an existing one asks for it to be replaced.
   auto add = [&](const std::string& language, const std::string& body, SchemaObjectId existing) {
      return ddl(transaction, [&] {
         return catalog().addFunction(transaction, Schema::userNamespaceId, "f", 1, existing, {},
            {"f", {"", integer, "", {}}, {}, FunctionBehavior::Volatile, false}, language, {body});
      });
   };
   SchemaObjectId id = add("sql", "SELECT 1", noSchemaObjectId);
   EXPECT_NE(functionAt(id).code, nullptr);
   EXPECT_EQ(sql.compiled, std::vector<std::string>{"f"});
   const Namespace& user = catalog().getNamespaces()[Schema::userNamespaceId];
   // A replacement that does not compile, or names no language, leaves the function it would replace.
   test::Failure refused = test::failureOf([&] { add("sql", "fails", id); });
   EXPECT_EQ(refused.state, "42P13");
   test::Failure unknown = test::failureOf([&] { add("plpgsql", "SELECT 1", id); });
   EXPECT_EQ(unknown.state, "42602");
   // The name still leads to the old id and the slot is still live, so both failures struck before
   // the old function was taken away.
   EXPECT_EQ(user.lookup("f", NameClass::Function), (NamespaceEntryRef{SchemaEntryKind::Function, static_cast<int32_t>(id)}));
   EXPECT_FALSE(functionAt(id).dropped.load());
}

}
}
