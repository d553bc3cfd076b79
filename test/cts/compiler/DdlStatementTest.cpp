// Tests of DDL statements as records: the record text, executing through the record read back,
// replaying records onto another database, and the failures of malformed records.
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/RoleStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "test/cts/compiler/DdlStatementTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using test::DdlReplayTest;
using test::DdlStatementTest;
using test::failureOf;

// Pins the exact text, including the order of members and the spacing. Members of the outer object
// get a line each with two blanks of indent, while the database reference stays on one line.
TEST_F(DdlStatementTest, TheRecordIsOneIndentedObjectWithTheOperationFirstAndNestedValuesInline) {
   auto statement = createSchema("sales");
   EXPECT_EQ(statement->toDdlRecord(transaction),
      "{\n"
      "  \"operation\": \"createschema\",\n"
      "  \"database\": {\"id\": 0, \"path\": {\"type\":\"unownedschema\",\"alias\":\"db\"}},\n"
      "  \"currentUser\": 1,\n"
      "  \"name\": \"sales\",\n"
      "  \"ifNotExists\": false\n"
      "}");
   EXPECT_EQ(statement->getKindCode(), StatementKind::CreateSchema);
}

TEST_F(DdlStatementTest, ExecutionAppliesTheStatementReadBackFromItsRecord) {
   auto schemaStatement = createSchema("sales");
   run(*schemaStatement);
   SchemaObjectId sales = namespaceId(catalog(), "sales");
   ASSERT_NE(sales, noSchemaObjectId);
   auto tableStatement = createTable(sales, "orders");
   // Set to a value other than the default, so that it reaches the catalog only if it is both
   // written to the record and read back. A member left out on either side would show up here as
   // lost.
   tableStatement->trackNullCounts = true;
   run(*tableStatement);
   SchemaObjectId orders = tableId(catalog(), sales, "orders");
   ASSERT_NE(orders, noSchemaObjectId);
   const Relation& table = catalog().getRelations()[orders];
   ASSERT_EQ(table.attributes.size(), 2u);
   EXPECT_EQ(table.attributes[1].name, "b");
   EXPECT_EQ(table.owner, 1u);
   EXPECT_TRUE(table.tracksNullCounts());
   ASSERT_EQ(table.constraints.size(), 1u);
   EXPECT_EQ(table.constraints[0].type, Relation::ConstraintType::PrimaryKey);
}

TEST_F(DdlStatementTest, ACreateTableRecordWithoutIndexTypeAndLayoutReadsTheirDefaults) {
   auto statement = createTable(Schema::userNamespaceId, "t");
   // Both values differ from the defaults expected below, so the result cannot come from what was
   // written.
   statement->indexType = PhysicalIndexType::Tree;
   statement->layout = RelationType::Block;
   std::string record = statement->toDdlRecord(transaction);
   auto root = JSONReader::parse(record);
   // Makes sure the member was written at all, since removing something absent would prove
   // nothing.
   ASSERT_NE(root->tryFindChild("indexType"), nullptr);
   // Drop the two members from the tree and read it back.
   for (auto* link = &root->firstChild; *link;) {
      // The link is the owning pointer to the current node. Replacing it by the next sibling frees
      // the node and leaves the link in place, so the node that moves up is tested as well and two
      // neighbouring members are both removed. The link moves on only past a node that is kept.
      if ((*link)->key == "indexType" || (*link)->key == "layout") *link = std::move((*link)->nextSibling);
      else link = &(*link)->nextSibling;
   }
   CreateTable read;
   // No catalog is given here, so the reference to the schema is resolved through the session of
   // the transaction and must lead back to the same catalog object.
   DdlRecordContext context{transaction};
   read.readDdlRecord(*root, context);
   EXPECT_EQ(read.indexType, PhysicalIndexType::Hash);
   EXPECT_EQ(read.layout, RelationType::ColumnDynamic);
   EXPECT_EQ(read.name, "t");
   EXPECT_EQ(read.schema.catalog, &catalog());
}

TEST_F(DdlStatementTest, ARoleRecordHoldsAVerifierAndNeverThePlainPassword) {
   auto statement = createRole("bob");
   statement->info.hasPassword = true;
   statement->info.password = "secret-text";
   std::string record = statement->toDdlRecord(transaction);
   EXPECT_EQ(record.find("secret-text"), std::string::npos);
   ddl(transaction, [&] { statement->execute(transaction, input); });
   const Role& role = catalog().getRoles()[roleId(catalog(), "bob")];
   EXPECT_TRUE(role.hasPassword);
   EXPECT_NE(role.password, "secret-text");
   // The record was made before the execution, yet it must contain the verifier that the catalog
   // ends up with. Deriving a fresh verifier for each record would break this if it came out
   // different.
   EXPECT_NE(record.find(role.password), std::string::npos);
}

TEST_F(DdlStatementTest, DroppingANamespaceThatHoldsATableNeedsCascade) {
   auto schemaStatement = createSchema("sales");
   run(*schemaStatement);
   SchemaObjectId sales = namespaceId(catalog(), "sales");
   auto tableStatement = createTable(sales, "orders");
   run(*tableStatement);
   DropSchema drop;
   drop.schemata = {{&catalog(), sales}};
   // The state 2BP01 says that other objects still depend on the target. The same statement and
   // transaction are used again below, so the refusal must leave both usable.
   auto failure = failureOf([&] { ddl(transaction, [&] { drop.execute(transaction, input); }); });
   EXPECT_EQ(failure.state, "2BP01");
   EXPECT_NE(namespaceId(catalog(), "sales"), noSchemaObjectId);
   drop.cascade = true;
   ddl(transaction, [&] { drop.execute(transaction, input); });
   EXPECT_EQ(namespaceId(catalog(), "sales"), noSchemaObjectId);
}

TEST_F(DdlStatementTest, GrantingAndRevokingMembershipsAndTheAdminOption) {
   auto staff = createRole("staff");
   run(*staff);
   auto bob = createRole("bob");
   run(*bob);
   SchemaObjectId staffId = roleId(catalog(), "staff");
   SchemaObjectId bobId = roleId(catalog(), "bob");
   GrantRevokeRole grant;
   grant.currentUser = 1;
   grant.grantor = 1;
   grant.admin = true;
   grant.targets = {{&catalog(), staffId}};
   // The second entry would make "staff" a member of itself. The statement must not fail on it,
   // but leave that pair out, while "bob" gets his membership.
   grant.roles = {{&catalog(), bobId}, {&catalog(), staffId}};
   EXPECT_EQ(grant.getDdlOperation(), DdlOperation::GrantRole);
   run(grant);
   // A reference to the catalog's own entry, so the checks after the later statements see their
   // changes without a new lookup.
   const Role& member = catalog().getRoles()[bobId];
   EXPECT_TRUE(member.memberOf.contains(staffId));
   EXPECT_TRUE(member.adminOf.contains(staffId));
   EXPECT_FALSE(catalog().getRoles()[staffId].memberOf.contains(staffId));

   // The admin flag is still set, so this revoke takes away just the admin option and the
   // membership stays. The membership itself goes with the next run, where the flag is cleared.
   grant.revoke = true;
   EXPECT_EQ(grant.getDdlOperation(), DdlOperation::RevokeRole);
   run(grant);
   EXPECT_TRUE(member.memberOf.contains(staffId));
   EXPECT_FALSE(member.adminOf.contains(staffId));
   grant.admin = false;
   run(grant);
   EXPECT_FALSE(member.memberOf.contains(staffId));
}

TEST_F(DdlReplayTest, ReplayingTheRecordsGivesTheCatalogTheStatementsProduced) {
   auto schemaStatement = createSchema("sales");
   run(*schemaStatement);
   SchemaObjectId sales = namespaceId(catalog(), "sales");
   auto orders = createTable(sales, "orders");
   run(*orders);
   auto items = createTable(sales, "items");
   run(*items);
   DropTable drop;
   drop.tables = {{&catalog(), tableId(catalog(), sales, "orders")}};
   // Runs parallel to the list of tables: one table, so one set of dependencies and one of reverse
   // dependencies, both empty.
   drop.dependencies = {{}};
   drop.reverseDependencies = {{}};
   run(drop);
   auto bob = createRole("bob");
   run(*bob);
   auto carol = createRole("carol");
   run(*carol);
   DropRole dropRole;
   dropRole.currentUser = 1;
   dropRole.roles = {{&catalog(), roleId(catalog(), "carol")}};
   run(dropRole);

   // The order matters, because records refer to objects by id. The replica must hand out the same
   // ids as the original for later records to meet their targets.
   for (const std::string& record : records) replay(record);
   Schema& replayed = replicaCatalog();
   SchemaObjectId replayedSales = namespaceId(replayed, "sales");
   // An assertion, because the lookups below use the original's id in the replica. The id of
   // "items" must agree as well, although "orders" was created before it and then dropped.
   ASSERT_EQ(replayedSales, sales);
   EXPECT_EQ(tableId(replayed, sales, "orders"), noSchemaObjectId);
   EXPECT_EQ(tableId(replayed, sales, "items"), tableId(catalog(), sales, "items"));
   EXPECT_EQ(roleId(replayed, "bob"), roleId(catalog(), "bob"));
   EXPECT_EQ(roleId(replayed, "carol"), noSchemaObjectId);
   EXPECT_TRUE(replayed.isModified());
}

TEST_F(DdlReplayTest, AnUnknownMemberIsIgnored) {
   // The record is complete apart from the extra "comment" member, so a failure could come from
   // nothing else.
   replay(R"({"operation": "createschema", "database": {"id": 0, "path": {"type": "unownedschema", "alias": "x"}},
      "currentUser": 1, "name": "extra", "ifNotExists": false, "comment": "not read"})");
   EXPECT_NE(namespaceId(replicaCatalog(), "extra"), noSchemaObjectId);
}

TEST_F(DdlReplayTest, MalformedRecordsFailWithTheirErrors) {
   struct Case {
      const char* record;
      const char* state;
      const char* message;
   };
   // The first three fail on their outer form: an array instead of an object, an object without an
   // operation, and text that breaks off after a key. The others name a known operation and fail
   // on its members.
   const Case cases[] = {
      {"[1, 2]", "XX001", "malformed ddl record"},
      {"{\"name\": \"x\"}", "XX001", "malformed ddl record"},
      {"{\"operation\": ", "XX001", "malformed ddl record"},
      // A required member is missing.
      {R"({"operation": "createschema", "database": {"id": 0, "path": {"type": "unownedschema", "alias": "x"}},
         "currentUser": 1, "ifNotExists": false})",
         "XX001", "malformed ddl record"},
      // A member of the wrong JSON type.
      {R"({"operation": "droprole", "currentUser": 1, "roles": {}, "ifExists": false})", "XX001",
         "malformed ddl record"},
      // A duplicate element of a dependency set.
      {R"({"operation": "createtable", "currentUser": 1,
         "schema": {"id": 32, "path": {"type": "unownedschema", "alias": "x"}}, "name": "t", "ifNotExists": false,
         "attributes": [], "dependencies": [{"type": "relation", "id": 5}, {"type": "relation", "id": 5}]})",
         "XX001", "malformed ddl record"},
      // A function without its interface.
      {R"({"operation": "createfunction", "schema": {"id": 32, "path": {"type": "unownedschema", "alias": "x"}},
         "name": "f", "dependencies": [], "reverseDependencies": [], "currentUser": 1,
         "existingFunctionId": 4294967295, "existingFunctionDependencies": [], "body": [], "language": "sql"})",
         "XX001", "malformed ddl record"},
   };
   for (const Case& c : cases) {
      // The record's text goes into the trace, since most of the cases expect the same state and
      // message and could not be told apart by them.
      SCOPED_TRACE(c.record);
      auto failure = failureOf([&] { replay(c.record); });
      EXPECT_EQ(failure.state, c.state);
      EXPECT_EQ(failure.message, c.message);
   }
}

TEST_F(DdlReplayTest, AnOperationThatNamesNoKindKeepsTheMappingError) {
   // Uses a try block because the type of the exception is part of what is tested: the
   // JSONException comes through as it is and is not turned into the "malformed ddl record"
   // failure.
   try {
      replay(R"({"operation": "createdatabase"})");
      FAIL() << "no error";
   } catch (const JSONException& error) {
      EXPECT_EQ(std::string(error.message.original()), "unknown enum value 'createdatabase'");
   }
}
// Writes a statement on the original database and reads its record against the replica, so the
// tests can look at the fields of the result without applying it.
class DdlVisibilityReplay : public DdlReplayTest {
   protected:
   // Reads the statement's record as the replay does: in a session of the replayed database,
   // whose references to attached databases all name that database.
   template <typename Statement>
   std::unique_ptr<Statement> readAsReplayed(DdlStatement& written) {
      std::string record = written.toDdlRecord(transaction);
      // The record must not mention the visibility, so whatever the read statement holds was set
      // by the reading.
      EXPECT_EQ(record.find("\"visibility\""), std::string::npos) << record;
      std::unique_ptr<JSONNode> root = JSONReader::parse(record);
      Session replaySession(globals, *replica, replicaCatalog());
      Transaction replayTransaction(replaySession);
      // Passing the replica's catalog makes the references in the record resolve to it, although
      // they were written with the original's path.
      DdlRecordContext context{replayTransaction, &replicaCatalog()};
      auto read = std::make_unique<Statement>();
      read->readDdlRecord(*root, context);
      return read;
   }
};

TEST_F(DdlVisibilityReplay, AStatementReadFromItsRecordSeesEverythingInTheFormOfItsClass) {
   // Stands for the visibility at compile time. It must differ from the value that sees
   // everything, or the test could not tell a carried-over value from a newly set one.
   constexpr uint64_t compiledAt = 5;
   constexpr uint64_t everything = Transaction::seesEverythingVisibility;
   auto schemaStatement = createSchema("sales");
   run(*schemaStatement);
   SchemaObjectId sales = namespaceId(catalog(), "sales");

   auto create = createTable(sales, "orders");
   create->visibility = compiledAt;
   EXPECT_EQ(readAsReplayed<CreateTable>(*create)->visibility, everything);

   DropRole dropRole;
   dropRole.currentUser = 1;
   dropRole.visibility = compiledAt;
   dropRole.roles = {{&catalog(), roleId(catalog(), "alice")}};
   // The same value in a class that keeps its visibility as an optional, which is set here because
   // the statement has a target.
   EXPECT_EQ(readAsReplayed<DropRole>(dropRole)->visibility, std::optional<uint64_t>(everything));
   // Without a target there is nothing to see.
   dropRole.roles.clear();
   dropRole.visibility.reset();
   EXPECT_EQ(readAsReplayed<DropRole>(dropRole)->visibility, std::nullopt);

   // Executed now because the drop needs the id of an existing table.
   run(*create);
   DropTable drop;
   drop.tables = {{&catalog(), tableId(catalog(), sales, "orders")}};
   drop.dependencies = {{}};
   drop.reverseDependencies = {{}};
   // Here the visibility is kept per catalog. The key written is the original's catalog, and the
   // key read back must be the replica's.
   drop.accessVisibilityMap[&catalog()] = compiledAt;
   const Schema* replayed = &replicaCatalog();
   EXPECT_EQ(readAsReplayed<DropTable>(drop)->accessVisibilityMap,
      (AccessVisibilityMap{{replayed, everything}}));
   // The table is still a target, but without an entry in the map. The statement read back must
   // then have an empty map too, and not gain an entry for the replica.
   drop.accessVisibilityMap.clear();
   EXPECT_TRUE(readAsReplayed<DropTable>(drop)->accessVisibilityMap.empty());
}

}
}
