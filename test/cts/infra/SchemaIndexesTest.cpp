// Tests of CREATE INDEX and DROP INDEX in the catalog: column order by index type, conflicts
// with existing indexes, the index-type vocabulary and the index name map.
#include "cts/infra/Schema.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace norda {
namespace {

using test::failureOf;

// Builds a table with the integer columns a and b and a primary key on a, then adds and drops
// indexes on it by name. The catalog turns column names into positions, picks the physical type
// from the "indextype" option and compares the result with the indexes the table already has. Two
// things can collide, the name and the pair of columns and type, and each has its own error state.
// Every change goes through ddl in the fixture's transaction.
const Type integer(TypeTag::Integer, false);

class SchemaIndexes : public test::SchemaTest {
   protected:
   // The members are initialised before this body runs, so the transaction is ready for addTable.
   SchemaIndexes() {
      Relation::ConstraintSet constraints;
      constraints.primaryKey.attributes = {0};
      table = addTable(transaction, "t", {{"a", integer}, {"b", integer}}, constraints);
   }
   const Relation::Index& add(const std::string& name, std::vector<std::string> columns, std::string type = {},
      bool ifNotExists = false) {
      // The fill factor goes along with every index, so an option other than the type must be
      // accepted. An empty type leaves "indextype" out and tests the default.
      std::map<std::string, std::string> options{{"fillfactor", "70"}};
      if (!type.empty()) options["indextype"] = type;
      // The explicit return type keeps this a reference to the table's own index. A deduced type
      // would yield a copy, and comparing addresses with the primary key would fail.
      return ddl(transaction, [&]() -> const Relation::Index& {
         return catalog().addIndex(transaction, table, name, columns, options, ifNotExists);
      });
   }
   const Relation& relation() { return catalog().getRelations()[table]; }
   // An index name leads to the id of its table, not to an id of the index itself.
   NamespaceEntryRef indexName(const std::string& name) {
      return catalog().getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Index);
   }

   Transaction transaction{session};
   SchemaObjectId table = noSchemaObjectId;
};

TEST_F(SchemaIndexes, ColumnsAreTakenOnceAndSortedForHashTypes) {
   struct Case {
      const char* type;
      std::vector<uint32_t> columns;
      PhysicalIndexType physical;
   };
   // The request b, a, b is positions 1, 0, 1. Dropping the repeat gives 1, 0, which the tree
   // types keep because their column order matters; the hash types sort it to 0, 1.
   const Case cases[] = {
      {"tree", {1, 0}, PhysicalIndexType::Tree},
      {"", {1, 0}, PhysicalIndexType::RadixTree},
      {"hash", {0, 1}, PhysicalIndexType::Hash},
      {"oahash", {0, 1}, PhysicalIndexType::OaHash},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.type);
      const Relation::Index& index = add(std::string("i_") + c.type, {"b", "a", "b"}, c.type);
      EXPECT_EQ(index.attributes, c.columns);
      EXPECT_EQ(index.type, c.physical);
      EXPECT_EQ(index.constraint, -1);
      EXPECT_GE(index.oid, 10000u);
      EXPECT_EQ(indexName(index.name), (NamespaceEntryRef{SchemaEntryKind::Index, static_cast<int32_t>(table)}));
   }
   // The four cover the same columns and still coexist, because their types differ.
   EXPECT_EQ(relation().secondaryIndexes.size(), 4u);
}

TEST_F(SchemaIndexes, BtreeNamesTheRadixTreeAndOtherNamesAreRefused) {
   // Dumps written for PostgreSQL create their indexes USING btree.
   EXPECT_EQ(add("i_btree", {"b"}, "btree").type, PhysicalIndexType::RadixTree);
   // Names are matched exactly, case included: "btree" is known and "BTREE" is not.
   for (const char* name : {"gist", "BTREE", "b-tree"}) {
      SCOPED_TRACE(name);
      auto failure = failureOf([&] { add(std::string("i_") + name, {"a", "b"}, name); });
      EXPECT_EQ(failure.state, "42602");
      EXPECT_EQ(failure.message, std::string("`") + name + "` is not a valid index type.");
   }
   EXPECT_EQ(relation().secondaryIndexes.size(), 1u);
}

TEST_F(SchemaIndexes, AnIndexLikeAnExistingOneConflictsUnlessIfNotExists) {
   // The primary key's index has the type the table was made with.
   std::string keyType = relation().primaryKey.type == PhysicalIndexType::RadixTree ? "radixtree" : "tree";
   EXPECT_EQ(failureOf([&] { add("i", {"a"}, keyType); }).state, "42710");
   // Under IF NOT EXISTS the caller gets the matching index itself, here the primary key, although
   // its name is not "i". Nothing is added, which is why the count at the end is 2.
   EXPECT_EQ(&add("i", {"a"}, keyType, true), &relation().primaryKey);
   add("j", {"b"}, "tree");
   // A taken name conflicts whatever the columns; IF NOT EXISTS gives the index of the name.
   EXPECT_EQ(failureOf([&] { add("j", {"a", "b"}, "hash"); }).state, "42P07");
   // The result covers column b alone, as "j" was first made; the requested columns and type are
   // ignored.
   EXPECT_EQ(add("j", {"a", "b"}, "hash", true).attributes, relation().secondaryIndexes[0].attributes);
   // A new name does not help when columns and type equal those of "j"; changing the type to hash
   // does.
   EXPECT_EQ(failureOf([&] { add("k", {"b"}, "tree"); }).state, "42710");
   add("k", {"b"}, "hash");
   EXPECT_EQ(relation().secondaryIndexes.size(), 2u);
}

TEST_F(SchemaIndexes, MalformedIndexDefinitionsAreRefused) {
   struct Case {
      std::vector<std::string> columns;
      const char* type;
      const char* state;
   };
   // The cases are no columns at all, a column the table lacks, and a type name outside the
   // vocabulary.
   const Case cases[] = {{{}, "", "42601"}, {{"c"}, "", "42703"}, {{"a"}, "bitmap", "42602"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      EXPECT_EQ(failureOf([&] { add("x", c.columns, c.type); }).state, c.state);
   }
   EXPECT_TRUE(relation().secondaryIndexes.empty());
   // A refused definition leaves its name free as well as the index list empty.
   EXPECT_FALSE(indexName("x").found());
}

TEST_F(SchemaIndexes, DroppingAnIndexFreesItsName) {
   add("i", {"b"});
   add("j", {"a", "b"});
   ddl(transaction, [&] { catalog().dropIndex(transaction, table, "i"); });
   ASSERT_EQ(relation().secondaryIndexes.size(), 1u);
   // The remaining index moves up to position 0, so positions in this list do not survive a drop.
   EXPECT_EQ(relation().secondaryIndexes[0].name, "j");
   EXPECT_FALSE(indexName("i").found());
   // Dropping the same name again is an error, not a silent success.
   EXPECT_EQ(failureOf([&] { ddl(transaction, [&] { catalog().dropIndex(transaction, table, "i"); }); }).state, "42704");
}

}
}
