// Tests of the order the blocks of a table's collated string columns are written in: a table made now orders
// them by the column's collation, one whose stored catalog entry carries no marker (as every table of an
// earlier build) keeps byte order, and each keeps its order through ALTER TABLE, a rename, a save and a reload.
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Relation.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

const std::string columns =
   "(k bigint NOT NULL, s text COLLATE \"en-US\", c char(1) COLLATE \"en-US\", b text, v varchar(20) COLLATE \"root_CI\")";

class CollatedBlockOrder : public test::TableCodeTest {
   protected:
   CollatedBlockOrder() : TableCodeTest(RelationType::Block) {}

   // The collator of each column in the description of the table's partition, null for byte order.
   std::vector<const Collator*> collators(const std::string& name) {
      auto* partition = static_cast<BlockPartition*>(partitionOf(name, 0));
      if (!partition) return {};
      const BlockPartition::Description& description = *partition->description;
      return {description.collators, description.collators + description.base.attributeCount};
   }
   static const Collator* collatorNamed(const std::string& name) {
      const Collator* collator = nullptr;
      EXPECT_TRUE(StringRuntime::checkCollation(name, collator)) << name;
      return collator;
   }
   // The table's entry in the catalog's document, from its name to the end of its object.
   std::string storedEntry(const std::string& name) {
      const std::string document = CatalogDocument::write(catalog());
      const size_t at = document.find("\"name\": \"" + name + "\"");
      if (at == std::string::npos) return "";
      const size_t end = document.find('}', document.find("\"type\": \"block\"", at));
      return document.substr(at, end - at + 1);
   }

   // Collation order for the string columns with a collation (the catalog keeps "en-US" as "en_US"); character(1)
   // and plain text keep byte order.
   std::vector<const Collator*> collationOrdered() { return {nullptr, collatorNamed("en_US"), nullptr, nullptr, collatorNamed("root_CI")}; }
   const std::vector<const Collator*> byteOrdered = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(CollatedBlockOrder, NewTablesOrderByTheirCollationsAndTablesOfEarlierBuildsKeepByteOrder) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE fresh " + columns);
      execute("CREATE TABLE earlier " + columns);
      commit();
      EXPECT_TRUE(table("fresh").collationOrderedBlocks);
      EXPECT_EQ(collators("fresh"), collationOrdered());
      // The entry as an earlier build stored it: the same, without the marker.
      table("earlier").collationOrderedBlocks = false;
      catalog().markModified();
      database->save();
      EXPECT_NE(storedEntry("fresh").find("\"collationOrderedBlocks\": true"), std::string::npos) << storedEntry("fresh");
      EXPECT_EQ(storedEntry("earlier").find("collationOrderedBlocks"), std::string::npos) << storedEntry("earlier");
      reopen();
      EXPECT_EQ(collators("fresh"), collationOrdered());
      EXPECT_EQ(collators("earlier"), byteOrdered);
      EXPECT_FALSE(table("earlier").collationOrderedBlocks);

      // A change of the columns or the name makes the code anew over the same blocks: the order stays.
      const std::vector<std::string> changes = {"ALTER TABLE {} ADD COLUMN x integer", "ALTER TABLE {} DROP COLUMN x",
                                                "ALTER TABLE {} RENAME TO {}2"};
      for (const std::string name : {"fresh", "earlier"}) {
         for (std::string change : changes) {
            for (size_t at = change.find("{}"); at != std::string::npos; at = change.find("{}")) change.replace(at, 2, name);
            SCOPED_TRACE(change);
            execute(change);
            commit();
         }
      }
      database->save();
      reopen();
      EXPECT_EQ(collators("fresh2"), collationOrdered());
      EXPECT_EQ(collators("earlier2"), byteOrdered);
      EXPECT_EQ(storedEntry("earlier2").find("collationOrderedBlocks"), std::string::npos) << storedEntry("earlier2");
   });
}

}
}
