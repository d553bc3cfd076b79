// Test support: a database with a real catalog whose DDL statements run through their records,
// and a second database onto which those records are replayed.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/RoleStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableStatements.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda::test {

class DdlStatementTest : public test::SchemaTest {
   protected:
   // Runs the statement as its execution does and, when it succeeds, keeps its record for a
   // replay, as the redo log would.
   void run(DdlStatement& statement) {
      std::string record = statement.toDdlRecord(transaction);
      ddl(transaction, [&] { statement.execute(transaction, input); });
      records.push_back(std::move(record));
   }
   std::unique_ptr<CreateSchema> createSchema(const std::string& name) {
      auto made = std::make_unique<CreateSchema>();
      CreateSchema& statement = *made;
      statement.database = {&catalog(), 0};
      statement.currentUser = 1;
      statement.name = name;
      return made;
   }
   std::unique_ptr<CreateTable> createTable(SchemaObjectId namespaceId, const std::string& name) {
      auto made = std::make_unique<CreateTable>();
      CreateTable& statement = *made;
      statement.currentUser = 1;
      statement.schema = {&catalog(), namespaceId};
      statement.name = name;
      statement.attributes = {Column("a", Type(TypeTag::Integer, false)), Column("b", Type(TypeTag::Clob, true))};
      statement.constraints.primaryKey.attributes = {0};
      return made;
   }
   std::unique_ptr<CreateRole> createRole(const std::string& name) {
      auto made = std::make_unique<CreateRole>();
      CreateRole& statement = *made;
      statement.database = {&catalog(), 0};
      statement.currentUser = 1;
      statement.name = name;
      statement.info.login = true;
      return made;
   }
   SchemaObjectId namespaceId(Schema& schema, const std::string& name) { return schema.getNamespaceIds().get(name); }
   SchemaObjectId roleId(Schema& schema, const std::string& name) { return schema.getRoleIds().get(name); }
   SchemaObjectId tableId(Schema& schema, SchemaObjectId ns, const std::string& name) {
      NamespaceEntryRef entry = schema.getNamespaces()[ns].lookup(name, NameClass::Relation);
      return entry.found() ? static_cast<SchemaObjectId>(entry.id) : noSchemaObjectId;
   }

   Transaction transaction{session};
   ExecutionInputInfo input;
   std::vector<std::string> records;
};

// A second database replays the records the first one's statements wrote.
class DdlReplayTest : public DdlStatementTest {
   protected:
   ~DdlReplayTest() override { replica->getTransactionManager().clearTransactions(); }
   Schema& replicaCatalog() { return static_cast<Schema&>(replica->getCatalog()); }
   void replay(const std::string& record) { replayer.replay(*replica, record); }

   std::unique_ptr<Database> replica = environment.makeDatabase();
   DdlRecordReplay replayer{globals};
};

}
