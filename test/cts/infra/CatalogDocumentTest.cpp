// Tests of the catalog document: its exact text, round trips, lenient reading, the errors of
// damaged documents, the name and identifier checks, and the superuser-only accessor.
#include "cts/infra/CatalogDocument.hpp"

#include "cts/infra/SchemaSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace norda {
namespace {

// Opens the outer JSON object and ends with a comma. The pieces below are joined as plain text in
// the order the writer emits them, because the tests compare whole documents character by
// character; moving a member here breaks those comparisons.
const std::string header = R"({"compressionMethod": "uncompressed", "encryptionSchemeId": 0, "databases": {"dropped": true}, )";
// Owned by the first role, used by every role.
const std::string publicNamespace =
   R"("namespaces": [{"oid": 10001, "name": "public", "owner": 1, "permissions": [{"role": 0, "permissions": 256}, )"
   R"({"role": 1, "permissions": 768}], "dependencies": [], "reverseDependencies": []}], )";
// Builds one role entry. The superuser flag also sets login, memberOf is pasted in as JSON text,
// and name is not escaped, so it must not contain quotes or backslashes.
std::string role(int oid, const std::string& name, bool superuser, const std::string& memberOf = "[]") {
   return R"({"oid": )" + std::to_string(oid) + R"(, "name": ")" + name +
      R"(", "owner": 0, "dependencies": [], "reverseDependencies": [], "superuser": )" + (superuser ? "true" : "false") +
      R"(, "createdb": false, "createrole": false, "inherit": true, "login": )" + (superuser ? "true" : "false") +
      R"(, "replication": false, "hasPassword": false, "encrypted": true, "connlimit": 4294967295, "validUntil": 0, "password": "", "memberOf": )" +
      memberOf + R"(, "adminOf": []})";
}
// Roles are referred to by their place in this list, not by oid: the role with the empty name is 0
// and alice is 1. That is why "owner": 1 elsewhere means alice.
const std::string defaultRoles = R"("roles": [)" + role(10002, "", false) + ", " + role(10003, "alice", true) + "], ";
// Supplies the lists after the relations and closes the outer object. A tail passed in its place
// has to do both as well.
const std::string emptyTail =
   R"("externaltables": [], "views": [], "functions": [], "types": [], "aggregates": [], "sequences": []})";

// Takes the table entries as text separated by commas, without the brackets; an empty string gives
// an empty list. The result holds one namespace and two roles with oids 10001 to 10003, so entries
// added by the tests use oids from 10004 on.
std::string document(const std::string& relations, const std::string& tail = emptyTail) {
   return header + publicNamespace + defaultRoles + R"("relations": [)" + relations + "], " + tail;
}

// Reads the text into a new persisted catalog.
std::unique_ptr<Schema> readCatalog(const std::string& text) {
   // The schema is built first and then filled from the parsed tree. Exceptions from either step
   // leave through here, and readError() turns them into text.
   auto schema = std::make_unique<Schema>(Schema::PersistedSchemaConstructTag{}, "alice");
   std::unique_ptr<JSONNode> root = JSONReader::parse(text);
   Schema::readSchema(*schema, root);
   return schema;
}

// Reads and writes again. If the result equals the input, nothing was lost, added or reordered on
// the way.
std::string rewritten(const std::string& text) { return CatalogDocument::write(*readCatalog(text)); }

// The prefix tells which kind of check refused the document: "json: " for members that are
// missing, of the wrong type or with unknown values, "domain: " for entries that parse but do not
// fit together, and a SQLSTATE for features that are switched off. An empty string means the
// document was read.
std::string readError(const std::string& text) {
   try {
      readCatalog(text);
   } catch (const JSONException& error) {
      return std::string("json: ") + error.what();
   } catch (const std::domain_error& error) {
      return std::string("domain: ") + error.what();
   } catch (const RuntimeException& error) {
      return toString(error.state) + ": " + error.message.original();
   }
   return "";
}

class CatalogDocumentTest : public test::SchemaTest {};

TEST_F(CatalogDocumentTest, ACatalogWithATableIsWrittenExactlyAndReadsBackTheSame) {
   Transaction transaction(session);
   Relation::ConstraintSet constraints;
   constraints.primaryKey.attributes = {0};
   addTable(transaction, "t", {Column{"a", Type(TypeTag::Integer, false, 0, 0)}, Column{"b", Type(TypeTag::Varchar, true, 10, 0)}},
      constraints);
   // The oids follow the three of the fixed part: the table takes 10004, its key's index 10005 and
   // the key's constraint 10006. Creating another object before the table, or taking oids in
   // another order, changes this text. A column that is not nullable has just its type name, while
   // the nullable Varchar lists its length and then "nullable".
   const std::string expected = document(
      R"({"oid": 10004, "name": "t", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, )"
      R"("attributes": [{"name": "a", "type": ["Integer"]}, {"name": "b", "type": ["Varchar", 10, "nullable"]}], )"
      R"("primaryKey": {"oid": 10005, "name": "t_pkey", "type": "radixtree", "constraint": 0, "attributes": [0]}, )"
      R"("constraints": [{"oid": 10006, "name": "t_pkey", "type": "primarykey", "attributes": [0], "assumed": false}], )"
      R"("partitionKey": 4294967295, "partitionedRelation": false, "type": "block", "collationOrderedBlocks": true})");
   EXPECT_EQ(CatalogDocument::write(catalog()), expected);
   // Equal text alone would not show that the structures beside the entries were rebuilt, so the
   // checks below also look at name lookup, role ids, dropped flags and oid resolution in the
   // copy.
   auto copy = readCatalog(expected);
   EXPECT_EQ(CatalogDocument::write(*copy), expected);
   // 32 is the slot of the public namespace, the same number the table has as its parent. Tables
   // and indexes are looked up under different name classes, and the reference found holds the
   // kind and the position in that kind's list.
   EXPECT_EQ(copy->getNamespaces()[32].lookup("t", NameClass::Relation), (NamespaceEntryRef{SchemaEntryKind::Table, 0}));
   EXPECT_EQ(copy->getNamespaces()[32].lookup("t_pkey", NameClass::Index), (NamespaceEntryRef{SchemaEntryKind::Index, 0}));
   EXPECT_EQ(copy->getRoleIds().get("alice"), 1u);
   EXPECT_FALSE(copy->getRelations()[0].data.dropped.load());
   // The key's index names its table; its constraint is no object of its own.
   EXPECT_EQ(copy->resolveOid(10005), (OidReference{OidType::Index, 0}));
   EXPECT_EQ(copy->resolveOid(10006).type, OidType::Other);
}

// Both the key and its constraint have empty names in the text. Reading derives t_pkey from the
// table name t, and it must do so before or while the namespace is filled, because the index is
// found under the derived name.
TEST_F(CatalogDocumentTest, AKeyWrittenWithoutANameIsNamedAfterItsTableWhenRead) {
   std::string unnamed = document(
      R"({"oid": 10004, "name": "t", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, )"
      R"("attributes": [{"name": "a", "type": ["Integer"]}], )"
      R"("primaryKey": {"oid": 10005, "name": "", "type": "radixtree", "constraint": 0, "attributes": [0]}, )"
      R"("constraints": [{"oid": 10006, "name": "", "type": "primarykey", "attributes": [0], "assumed": false}], )"
      R"("partitionKey": 4294967295, "partitionedRelation": false, "type": "block"})");
   auto copy = readCatalog(unnamed);
   const Relation& table = copy->getRelations()[0];
   EXPECT_EQ(table.primaryKey.name, "t_pkey");
   EXPECT_EQ(table.constraints[0].name, "t_pkey");
   EXPECT_EQ(copy->getNamespaces()[32].lookup("t_pkey", NameClass::Index), (NamespaceEntryRef{SchemaEntryKind::Index, 0}));
}

// Every optional member present, a dropped slot, an external table, role memberships and
// members no routine knows, which are ignored.
TEST_F(CatalogDocumentTest, EveryMemberRoundTripsAndUnknownMembersAreIgnored) {
   // The document below holds an external table, a persisted feature that has its own setting, so
   // it is switched on for the length of this test.
   test::ScopedSetting<bool> externalTables(persistedExternalTablesFeature, true);
   // The dependency on relation 1 points at the dropped slot that ends this text, and the foreign
   // key references table 0, the table itself; reading accepts both. The spelling of enum values
   // matters too: "Cascade" is written with a capital and "restrict" without, and the text has to
   // come back in just that form.
   const std::string table =
      R"({"oid": 10004, "name": "t", "owner": 1, "permissions": [{"role": 0, "permissions": 5}], )"
      R"("dependencies": [{"type": "relation", "id": 1}], "reverseDependencies": [{"type": "view", "id": 4294967295}], "parent": 32, )"
      R"("attributes": [{"name": "a", "type": ["Numeric", 18, 2, "nullable"], "collate": "de", "default": "1", "options": {}, "description": ""}], )"
      R"("nullCounts": [-1], )"
      R"("primaryKey": {"oid": 10005, "name": "t_pkey", "type": "none", "constraint": 0, "attributes": [0]}, )"
      R"("secondaryIndexes": [{"oid": 10006, "name": "i", "type": "tree", "constraint": 4294967295, "attributes": [0]}], )"
      R"("constraints": [{"oid": 10007, "name": "t_pkey", "type": "primarykey", "attributes": [0], "assumed": true}], )"
      R"("foreignKeys": [{"oid": 10008, "assumed": false, "attributes": [0], "references": 0, "match": "full", "onUpdate": "Cascade", "onDelete": "restrict"}], )"
      R"("partitionKey": 0, "partitionedRelation": true, "type": "columndynamic", "collationOrderedBlocks": true}, {"dropped": true})";
   const std::string external =
      R"("externaltables": [{"oid": 10009, "name": "e", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, )"
      R"("fileName": "/data/e.csv", "options": {"format": "csv", "formatOptions": {"formatOptionsType": "csv", "sanitize": "false", "options": [], "format": "csv", "delimiter": ",", "null": "", "quote": "\"", "escape": "\"", "header": true, "fileOrder": false}}, )"
      R"("attributes": [{"name": "x", "type": ["Text-array"]}], )"
      R"("uniqueConstraints": [{"oid": 10010, "name": "e_x_key", "type": "unique", "attributes": [0], "assumed": true}]}], )"
      R"("views": [], "functions": [], "types": [], "aggregates": [], "sequences": []})";
   std::string text = document(table, external);
   // The type name of the external column is not one of the catalog's: replace it by a valid one.
   text.replace(text.find("Text-array"), 10, "Varchar-array");
   // This equality also shows that the dropped slot is written back, which keeps the positions of
   // the entries in the list stable.
   EXPECT_EQ(rewritten(text), text);

   std::string withExtras = text;
   // One unknown member goes directly behind the opening brace of the document, with a nested
   // value the reader has to skip as a whole, and the next one goes inside the external table.
   // Both are gone after rewriting, so unknown members do not survive a read and a write.
   withExtras.insert(1, R"("future": [1, {"x": 2}], )");
   withExtras.insert(withExtras.find(R"("fileName")"), R"("unknownMember": true, )");
   EXPECT_EQ(rewritten(withExtras), text);

   std::string withMembers = document("", emptyTail);
   // The searched text is 30 characters long, and its first match lies in the role with the empty
   // name. Its memberships are given as 1, 0 and must be written in rising order as 0, 1, so the
   // written text does not depend on the order in the input.
   withMembers.replace(withMembers.find(R"("memberOf": [], "adminOf": []})"), 30, R"("memberOf": [1, 0], "adminOf": []})");
   std::string sorted = rewritten(withMembers);
   EXPECT_NE(sorted.find(R"("memberOf": [0, 1])"), std::string::npos);
}

// Catalogs written while PUBLIC owned public (every role could drop it with everything inside) pass it to the
// first role when read; every role keeps using it.
TEST_F(CatalogDocumentTest, APublicNamespaceOwnedByPublicPassesToTheFirstRole) {
   // The owner becomes 0 and the whole permissions member is cut out. Since the rewritten text
   // must equal the usual document, reading has to set the owner to 1 and also put back both
   // permission entries, 256 for role 0 and 768 for role 1.
   std::string text = document("");
   const std::string owned = R"("owner": 1, "permissions": [{"role": 0, "permissions": 256}, {"role": 1, "permissions": 768}], )";
   text.replace(text.find(owned), owned.size(), R"("owner": 0, )");
   EXPECT_EQ(rewritten(text), document(""));
}

TEST_F(CatalogDocumentTest, ReadingWithoutOptionalMembersGivesTheirDefaults) {
   std::string text = document("");
   // 25 is the length of the searched text with its comma and space, so what remains is still
   // valid JSON. The aggregates and sequences members are cut with their leading comma for the
   // same reason.
   text.replace(text.find(R"("encryptionSchemeId": 0, )"), 25, "");
   for (const char* gated : {R"(, "aggregates": [])", R"(, "sequences": [])"}) text.replace(text.find(gated), std::string(gated).size(), "");
   // The missing members come back as 0 and as empty lists, because the writer puts them out even
   // when they hold nothing.
   EXPECT_EQ(rewritten(text), document(""));
}

// Tables of earlier builds have no block order marker: they read as byte-ordered and are written back without
// it; a table's marker reads back as it was written.
TEST_F(CatalogDocumentTest, TheBlockOrderMarkerIsReadAsWrittenAndAbsentForByteOrderedTables) {
   // Has no closing brace, so that each case can add its marker and close the entry.
   const std::string entry =
      R"({"oid": 10004, "name": "t", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, )"
      R"("attributes": [{"name": "a", "type": ["Varchar", 10, "nullable"], "collate": "en-US"}], )"
      R"("partitionKey": 4294967295, "partitionedRelation": false, "type": "block")";
   // A stored false and a missing marker mean the same. The second case is therefore written back
   // shorter than it was read, and its text settles into the form of the first case.
   const struct {
      std::string stored;
      std::string written;
      bool collationOrdered;
   } cases[] = {
      {entry + "}", entry + "}", false},
      {entry + R"(, "collationOrderedBlocks": false})", entry + "}", false},
      {entry + R"(, "collationOrderedBlocks": true})", entry + R"(, "collationOrderedBlocks": true})", true},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.stored);
      auto copy = readCatalog(document(c.stored));
      EXPECT_EQ(copy->getRelations()[0].collationOrderedBlocks, c.collationOrdered);
      EXPECT_EQ(CatalogDocument::write(*copy), document(c.written));
   }
   // A marker that is present must still be a boolean. The check asks just that reading fails, not
   // for a particular message.
   EXPECT_NE(readError(document(entry + R"(, "collationOrderedBlocks": "yes"})")), "");
}

TEST_F(CatalogDocumentTest, DamagedDocumentsAreRefusedWithTheirErrors) {
   // The undamaged entry the cases start from. Its foreign key references table 0, the table
   // itself, so that one table is enough to test a reference out of range.
   const std::string table =
      R"({"oid": 10004, "name": "t", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, )"
      R"("attributes": [{"name": "a", "type": ["Integer"]}], "foreignKeys": [{"oid": 10005, "assumed": false, "attributes": [0], "references": 0, "match": "simple", "onUpdate": "noaction", "onDelete": "noaction"}], )"
      R"("partitionKey": 4294967295, "partitionedRelation": false, "type": "block"})";
   // One piece of text to find, what takes its place, and the exact error expected, with the
   // prefix readError() puts in front.
   struct Case {
      std::string from, to, error;
   };
   // Several search texts include "parent" because namespaces and roles also have dependency
   // lists, and the first match would otherwise lie in one of those. The change to memberOf hits
   // the role with the empty name, which is why its message has two spaces after "object".
   // Changing oid 10004 to 10003 makes the table collide with alice, role 1. Views are switched
   // off here, so even a dropped slot in their list is refused.
   const Case cases[] = {
      {R"("compressionMethod": "uncompressed", )", "", "json: The required key 'compressionMethod' is missing"},
      {R"("onDelete": "noaction")", R"("onDelete": "cascade")", "json: unknown enum value 'cascade'"},
      {R"("dependencies": [], "reverseDependencies": [], "parent")",
         R"("dependencies": [{"type": "table", "id": 0}], "reverseDependencies": [], "parent")", "json: unknown enum value 'table'"},
      {R"("dependencies": [], "reverseDependencies": [], "parent")",
         R"("dependencies": [{"type": "relation", "id": 0}, {"type": "relation", "id": 0}], "reverseDependencies": [], "parent")",
         "json: duplicate entry"},
      {R"(["Integer"])", R"(["Integer", "10"])", "json: type expected"},
      {R"("relations": [{)", R"("relations": [7, {)", "json: unexpected JSON type: received JSON number, expected: JSON object"},
      {R"("partitionedRelation": false)", R"("partitionedRelation": 0)", "json: boolean expected"},
      {R"("views": [])", R"("views": [{"dropped": true}])", "0A000: Persisted views are disabled."},
      {R"("name": "public")", R"("name": "pg_catalog")", "domain: Duplicate global name pg_catalog"},
      {R"("parent": 32)", R"("parent": 33)", "domain: Namespace 33 of table 0 is out of range"},
      {R"("references": 0)", R"("references": 9)", "domain: Table 9 referenced by table 0 is out of range"},
      {R"("oid": 10004)", R"("oid": 10003)", "domain: Duplicate oid 10003 for objects (1, type 5) and (0, type 0)"},
      {R"("dependencies": [], "reverseDependencies": [], "parent")",
         R"("dependencies": [{"type": "view", "id": 3}], "reverseDependencies": [], "parent")",
         "domain: The dependency 3 of object t is out of range"},
      {R"("memberOf": [])", R"("memberOf": [7])", "domain: The role id 7 for object  is out of range"},
      {R"("owner": 1, "dependencies": [], "reverseDependencies": [], "parent")",
         R"("owner": 5, "dependencies": [], "reverseDependencies": [], "parent")", "domain: The role id 5 for object t is out of range"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.to);
      // Each case starts from a fresh copy, so the damage of one does not reach the next.
      std::string text = document(table);
      size_t at = text.find(c.from);
      // Stops the test when the search text no longer occurs. Without this, replace() would throw
      // std::out_of_range for npos and hide the cause.
      ASSERT_NE(at, std::string::npos);
      text.replace(at, c.from.size(), c.to);
      EXPECT_EQ(readError(text), c.error);
   }
}

TEST_F(CatalogDocumentTest, NamesMustBeUniqueWhereTheCatalogLooksThemUp) {
   // With the setting off, the document with the view would be refused as a disabled feature
   // before its name could be compared with the table's.
   test::ScopedSetting<bool> views(persistedViewCreationFeature, true);
   // The oids are derived from the first letter of the name to keep them distinct: table a gets
   // 10004 + 97 = 10101 and its index 20100, table b gets 10102 and 20101. The name must not be
   // empty, and two tables starting with the same letter would fail with a duplicate oid instead
   // of a duplicate name.
   auto table = [](const std::string& name, const std::string& index) {
      return R"({"oid": )" + std::to_string(10004 + name[0]) + R"(, "name": ")" + name +
         R"(", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, "attributes": [{"name": "a", "type": ["Integer"]}], )"
         R"("secondaryIndexes": [{"oid": )" + std::to_string(20003 + name[0]) + R"(, "name": ")" + index +
         R"(", "type": "tree", "constraint": 4294967295, "attributes": [0]}], "partitionKey": 4294967295, "partitionedRelation": false, "type": "block"})";
   };
   const std::string view =
      R"("views": [{"oid": 30000, "name": "a", "owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32, "attributes": [], "query": "SELECT 1"}], )"
      R"("functions": [], "types": [], "aggregates": [], "sequences": []})";
   const std::string noViews = R"("views": [], "functions": [], "types": [], "aggregates": [], "sequences": []})";
   // Index names are unique in the namespace, not per table: i on table a and i on table b
   // collide. Below, a table and a view both named a collide as well, since tables and views share
   // one set of names. The last document differs from the first just in naming the second index j,
   // and it is read.
   EXPECT_EQ(readError(document(table("a", "i") + ", " + table("b", "i"), R"("externaltables": [], )" + noViews)),
      "domain: Duplicate name i for index in namespace public");
   EXPECT_EQ(readError(document(table("a", "i"), R"("externaltables": [], )" + view)),
      "domain: Duplicate name a for objects of type 7 in namespace public");
   EXPECT_EQ(readError(document(table("a", "i") + ", " + table("b", "j"), R"("externaltables": [], )" + noViews)), "");
}

TEST_F(CatalogDocumentTest, StoredFunctionsAreCompiledAfterTheFunctionsTheyCall) {
   test::ScopedSetting<bool> functions(persistedUdfCreationFeature, true);
   // Each body is SELECT 1 and calls nothing, so the compile order can come from the stored
   // dependency list alone, not from the SQL text.
   auto function = [](int oid, const std::string& name, const std::string& dependencies) {
      return R"({"oid": )" + std::to_string(oid) + R"(, "name": ")" + name + R"(", "owner": 1, "dependencies": )" + dependencies +
         R"(, "reverseDependencies": [], "parent": 32, "interface": {"functionName": ")" + name +
         R"(", "resultType": {"type": ["Integer"], "entries": []}, "arguments": [], "behavior": "volatile", "strict": false}, "language": "sql", "body": ["SELECT 1"]})";
   };
   auto withFunctions = [&](const std::string& list) {
      return document("", R"("externaltables": [], "views": [], "functions": [)" + list + R"(], "types": [], "aggregates": [], "sequences": []})");
   };
   // f sits in slot 0 and depends on slot 1, which is g. The expected order is therefore 1, 0, the
   // reverse of the order in the document.
   const std::string f = function(10004, "f", R"([{"type": "function", "id": 1}])");
   const std::string g = function(10005, "g", "[]");
   std::string text = withFunctions(f + ", " + g);
   auto schema = readCatalog(text);
   EXPECT_EQ(CatalogDocument::functionCompileOrder(*schema), (std::vector<uint32_t>{1, 0}));
   // The compile order does not leak into the stored order: f is still written before g. The empty
   // reverseDependencies of g also stay as read, although f depends on it.
   EXPECT_EQ(CatalogDocument::write(*schema), text);
   // Functions calling each other in a circle are read, in the order the walk meets them: g, whose call
   // back into f goes through f's call entry, before f.
   auto circle = readCatalog(withFunctions(f + ", " + function(10005, "g", R"([{"type": "function", "id": 0}])")));
   EXPECT_EQ(CatalogDocument::functionCompileOrder(*circle), (std::vector<uint32_t>{1, 0}));
   // A function that depends on itself appears once in the order, and the walk has to end.
   auto self = readCatalog(withFunctions(function(10004, "f", R"([{"type": "function", "id": 0}])")));
   EXPECT_EQ(CatalogDocument::functionCompileOrder(*self), (std::vector<uint32_t>{0}));
   // Slot 5 does not exist in a list with one function. This must be refused on reading, since the
   // compile order follows these positions.
   EXPECT_EQ(readError(withFunctions(function(10004, "f", R"([{"type": "function", "id": 5}])"))),
      "domain: The dependency 5 of object f is out of range");
}

TEST_F(CatalogDocumentTest, FunctionsKeepTheirInterfaceBodyAndDroppedSlots) {
   test::ScopedSetting<bool> functions(persistedUdfCreationFeature, true);
   const Type integer(TypeTag::Integer, false);
   // The first argument has a name and a default, the second has neither. That covers both written
   // forms, because an empty name and an empty default are left out of the text instead of being
   // written as "".
   UDFFunctionInterface signature{"add", {"", integer, "", {}}, {{"a", integer, "1", {}}, {"", integer, "", {}}},
      FunctionBehavior::Immutable, true};
   Transaction transaction(session);
   Dependencies none;
   SchemaObjectId dropped = ddl(transaction, [&] {
      return catalog().addFunction(transaction, 32, "gone", 1, noSchemaObjectId, none, signature, "sql", {"SELECT 0"});
   });
   // Added while the first function still exists, so it takes the slot behind it. Its body is an
   // empty list of lines, which has to stay different from a body with text.
   SchemaObjectId empty = ddl(transaction, [&] {
      return catalog().addFunction(transaction, 32, "add", 1, noSchemaObjectId, none, signature, "nordascript", {});
   });
   // Dropping marks the slot and does not remove it. The function added second keeps its position,
   // and references to it by number stay valid.
   ddl(transaction, [&] {
      catalog().dropFunction(transaction, dropped);
      return 0;
   });
   const std::string text = CatalogDocument::write(catalog());
   // A dropped function leaves nothing but its marker in the text; its name, signature and body
   // are not written.
   EXPECT_NE(text.find(R"("functions": [{"dropped": true}, {"oid": )"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("interface": {"functionName": "add", "resultType": {"type": ["Integer"], "entries": []}, )"
                       R"("arguments": [{"name": "a", "type": ["Integer"], "defaultValue": "1", "entries": []}, )"
                       R"({"type": ["Integer"], "entries": []}], "behavior": "immutable", "strict": true}, )"
                       R"("language": "nordascript", "body": []})"),
      std::string::npos)
      << text;
   auto copy = readCatalog(text);
   EXPECT_EQ(CatalogDocument::write(*copy), text);
   // Uses the ids handed out by the original catalog on the copy, which works because the dropped
   // slot was written and read back in its place.
   const norda::Function& function = copy->getFunctions()[empty];
   EXPECT_EQ(function.interface, signature);
   EXPECT_EQ(function.interface.arguments[0].defaultValue, "1");
   EXPECT_TRUE(function.body.empty());
   EXPECT_TRUE(copy->getFunctions()[dropped].dropped.load());
}

TEST_F(CatalogDocumentTest, TypesAggregatesAndSequencesRoundTrip) {
   // Types, aggregates and sequences each have their own setting, and all three have to be on for
   // a document that contains them.
   test::ScopedSetting<bool> types(persistedUdtCreationFeature, true);
   test::ScopedSetting<bool> aggregates(persistedUdaCreationFeature, true);
   test::ScopedSetting<bool> sequences(sequencesFeature, true);
   const std::string entry = R"("owner": 1, "dependencies": [], "reverseDependencies": [], "parent": 32)";
   // The type has two entries with the same name a, which reading accepts. The three function
   // references of the aggregate are 4294967295, the largest 32-bit value, and they are not
   // refused as positions out of range.
   const std::string text = document("",
      R"("externaltables": [], "views": [], "functions": [], "types": [{"oid": 10004, "name": "u", )" + entry +
         R"(, "kind": "struct", "entries": [{"name": "a", "type": ["Integer"]}, {"name": "a", "type": ["Bool"]}]}], )"
         R"("aggregates": [{"oid": 10005, "name": "g", )" + entry +
         R"(, "argumentTypes": [["Integer"]], "stateType": ["BigInt"], "resultType": ["BigInt", "nullable"], "initialValue": "0", )"
         R"("initialValueNull": false, "stepFunction": 4294967295, "finalFunction": 4294967295, "combineFunction": 4294967295}], )"
         R"("sequences": [{"oid": 10006, "name": "s", )" + entry + "}]}");
   auto schema = readCatalog(text);
   EXPECT_EQ(CatalogDocument::write(*schema), text);
   // Of the two entries named a the later one is found, at position 1, not the one at 0.
   EXPECT_EQ(schema->getTypes()[0].findEntry("a"), 1);
   // An aggregate is looked up among the functions and a sequence among the relations, so they
   // share their names with those kinds of objects and not with each other.
   EXPECT_EQ(schema->getNamespaces()[32].lookup("g", NameClass::Function), (NamespaceEntryRef{SchemaEntryKind::UserDefinedAggregate, 0}));
   EXPECT_EQ(schema->getNamespaces()[32].lookup("s", NameClass::Relation), (NamespaceEntryRef{SchemaEntryKind::Sequence, 0}));
   std::string unknownKind = text;
   // 8 is the length of "struct" with its quotes, so exactly the value is exchanged and the JSON
   // stays valid.
   unknownKind.replace(unknownKind.find(R"("struct")"), 8, R"("composite")");
   EXPECT_EQ(readError(unknownKind), "json: unknown enum value 'composite'");
}

TEST_F(CatalogDocumentTest, OnlyASuperuserMayReadTheDocument) {
   RoleEntry superuser;
   superuser.superuser = true;
   // Even a superuser gets the masked form through writeFor(), not the text that write() produces
   // by default for storage.
   EXPECT_EQ(CatalogDocument::writeFor(catalog(), superuser), CatalogDocument::write(catalog(), CatalogDocument::Verifiers::Masked));
   // A role entry left at its defaults is no superuser, and that alone is enough for the refusal
   // with 42501.
   RoleEntry other;
   test::Failure failure = test::failureOf([&] { CatalogDocument::writeFor(catalog(), other); });
   EXPECT_EQ(failure.state, "42501");
   EXPECT_EQ(failure.message, "permission denied: only a superuser may read the catalog document");
}

// The stored document keeps a role's verifier; the one handed to a role has a fixed mask in its place.
TEST_F(CatalogDocumentTest, OnlyTheStoredDocumentHoldsPasswordVerifiers) {
   const std::string verifier = "SCRAM-SHA-256$4096:c2FsdA==$c3RvcmVk:c2VydmVy";
   std::string text = document("");
   const std::string empty = R"("password": "")";
   // rfind() takes the last role in the text, which is alice; the first match would be the role
   // with the empty name.
   text.replace(text.rfind(empty), empty.size(), R"("password": ")" + verifier + '"');
   std::unique_ptr<Schema> schema = readCatalog(text);
   // Called without a second argument, write() keeps the verifier. Storage depends on this: if the
   // mask were written to the stored document, the verifier would be lost on the next read.
   EXPECT_EQ(CatalogDocument::write(*schema), text);
   RoleEntry superuser;
   superuser.superuser = true;
   // Asking for the masked form directly and going through writeFor() must both hide the verifier.
   for (const std::string& shown : {CatalogDocument::write(*schema, CatalogDocument::Verifiers::Masked), CatalogDocument::writeFor(*schema, superuser)}) {
      EXPECT_EQ(shown.find(verifier), std::string::npos);
      // Shows that the role is still listed, so the verifier is missing because it was masked and
      // not because the role was left out.
      EXPECT_NE(shown.find(R"("name": "alice")"), std::string::npos);
      EXPECT_NE(shown.find(R"("password": "****")"), std::string::npos);
   }
}

}
}
