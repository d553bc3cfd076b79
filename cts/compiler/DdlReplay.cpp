// The DDL half of a redo-log replay.
#include "cts/compiler/DdlReplay.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/compiler/CommentStatement.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DropStatement.hpp"
#include "cts/compiler/GrantRevoke.hpp"
#include "cts/compiler/IndexStatements.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/RenameObject.hpp"
#include "cts/compiler/RoleStatements.hpp"
#include "cts/compiler/SchemaStatements.hpp"
#include "cts/compiler/TableStatements.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/log/RedoLog.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

namespace {

// Turns the text of one redo log record back into a catalog change. The text is parsed to a JSON
// tree, its "operation" member selects an empty statement object, and that object fills itself
// from the same tree and is applied to the catalog of the given database. The table ids carried in
// the record are taken out of the tree first and handed to the transaction. An installation object
// registers the replay with the redo log on construction and clears it on destruction.
constexpr const char* modulePath = "cts/compiler/DdlReplay";

// The statement comes back empty; readDdlRecord fills it later. All rename operations share one
// class, and so do each grant and its revoke, so the class alone does not tell which operation was
// recorded. An operation whose records can reach the log needs a case here, or replay rejects them
// as malformed.
std::unique_ptr<DdlStatement> makeStatement(DdlOperation operation) {
   switch (operation) {
      case DdlOperation::AlterRole: return std::make_unique<AlterRole>();
      case DdlOperation::AlterSequence: return std::make_unique<AlterSequence>();
      case DdlOperation::AlterTable: return std::make_unique<AlterTable>();
      case DdlOperation::AlterRenameFunction:
      case DdlOperation::AlterRenameIndex:
      case DdlOperation::AlterRenameRole:
      case DdlOperation::AlterRenameSchema:
      case DdlOperation::AlterRenameSequence:
      case DdlOperation::AlterRenameTable:
      case DdlOperation::AlterRenameView: return std::make_unique<RenameObject>();
      case DdlOperation::Comment: return std::make_unique<CommentStatement>();
      case DdlOperation::CreateAggregate: return std::make_unique<CreateAggregate>();
      case DdlOperation::CreateExternalTable: return std::make_unique<CreateExternalTable>();
      case DdlOperation::CreateFunction: return std::make_unique<CreateFunction>();
      case DdlOperation::CreateIndex: return std::make_unique<CreateIndex>();
      case DdlOperation::CreateRole: return std::make_unique<CreateRole>();
      case DdlOperation::CreateSchema: return std::make_unique<CreateSchema>();
      case DdlOperation::CreateSequence: return std::make_unique<CreateSequence>();
      case DdlOperation::CreateTable: return std::make_unique<CreateTable>();
      case DdlOperation::CreateType: return std::make_unique<CreateType>();
      case DdlOperation::CreateView: return std::make_unique<CreateView>();
      case DdlOperation::DropExternalTable: return std::make_unique<DropExternalTable>();
      case DdlOperation::DropFunction: return std::make_unique<DropFunction>();
      case DdlOperation::DropIndex: return std::make_unique<DropIndex>();
      case DdlOperation::DropRole: return std::make_unique<DropRole>();
      case DdlOperation::DropSchema: return std::make_unique<DropSchema>();
      case DdlOperation::DropSequence: return std::make_unique<DropSequence>();
      case DdlOperation::DropTable: return std::make_unique<DropTable>();
      case DdlOperation::DropType: return std::make_unique<DropType>();
      case DdlOperation::DropView: return std::make_unique<DropView>();
      case DdlOperation::GrantPermission:
      case DdlOperation::RevokePermission: return std::make_unique<GrantRevoke>();
      case DdlOperation::GrantRole:
      case DdlOperation::RevokeRole: return std::make_unique<GrantRevokeRole>();
      default: break;
   }
   // The values without a name are never written.
   RuntimeException::throwMalformedDDLRecord();
}

// Unlinks the member "tableIds" that the transaction added to the statement's own fields and
// returns its ids; each must be a table id.
std::vector<uint32_t> takeTableIds(JSONNode& root) {
   std::vector<uint32_t> ids;
   // The loop holds the address of the owning pointer, so a node is removed by overwriting that
   // pointer with its successor. After a removal the link stays put and the successor is tested
   // next; repeated "tableIds" members are therefore all removed and their ids joined in order.
   for (std::unique_ptr<JSONNode>* link = &root.firstChild; *link;) {
      if ((*link)->key != "tableIds") {
         link = &(*link)->nextSibling;
         continue;
      }
      if ((*link)->type != JSONNode::Array) RuntimeException::throwMalformedDDLRecord();
      for (JSONNode* element = (*link)->firstChild.get(); element; element = element->nextSibling.get()) {
         if (element->type != JSONNode::Number) RuntimeException::throwMalformedDDLRecord();
         int64_t id = element->readInt();
         // The range is tested on the signed 64-bit value, before narrowing: an id of -1 would
         // otherwise turn into 4294967295, the id that object references use for no object.
         if (id < 0 || id > int64_t{schemaObjectIndexMask}) RuntimeException::throwMalformedDDLRecord();
         ids.push_back(static_cast<uint32_t>(id));
      }
      *link = std::move((*link)->nextSibling);
   }
   // Empty when the record has no "tableIds" member.
   return ids;
}

// Reads this one member with no record context, as no statement or transaction exists yet. The
// caller has already made sure that the member is there.
DdlOperation readOperation(JSONNode& root) {
   JSONNode* cursor = &root;
   json::IO io(&cursor, nullptr, true);
   DdlOperation operation{};
   io.field("operation", operation);
   return operation;
}

}

void DdlRecordReplay::replay(Database& database, const std::string& record) {
   if (logRedo.get()) {
      // The record is formatted only if the log entry is active, so a disabled trace costs no
      // formatting.
      logging::Log log(logging::Level::trace, "redologmaster-replay-entry");
      if (log.active) {
         log.writer().objectEntry("tag");
         log.writer().stringValue("DDL");
         log.writer().objectEntry("record");
         log.writer().stringValue(ddlRecordForLog(record));
      }
   }
   std::unique_ptr<JSONNode> root;
   try {
      root = JSONReader::parse(record);
   } catch (const JSONException&) {
      RuntimeException::throwMalformedDDLRecord();
   }
   // The type is tested first, so the member lookup runs only on an object.
   if (root->type != JSONNode::Object || !root->tryFindChild("operation")) RuntimeException::throwMalformedDDLRecord();
   // Runs outside both try blocks, so an error from reading the name is not turned into the
   // malformed record error.
   DdlOperation operation = readOperation(*root);
   auto* catalog = dynamic_cast<Schema*>(&database.getCatalog());
   if (!catalog)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the replayed database has no catalog"));

   std::vector<uint32_t> tableIds = takeTableIds(*root);
   // Declared before the transaction that uses it, so it is also destroyed after it.
   Session session(globals, database, *catalog);
   Transaction transaction(session);
   transaction.replayDDLTableIds(std::move(tableIds));
   std::unique_ptr<DdlStatement> statement = makeStatement(operation);
   try {
      // Live execution leaves the replay catalog null; here it is set, so references to an
      // attached database resolve to the catalog being replayed.
      DdlRecordContext context{transaction, catalog};
      statement->readDdlRecord(*root, context);
      // The statement runs under the latches it held when it ran live: what it reaches through them (the
      // slot of a replaced function that its callers' recompilation finds again, for one) is seen as then.
      std::unique_ptr<ObjectLatches> latches = statement->latchObjects(transaction);
      // Calls apply directly instead of execute, which would prepare and publish a new record. The
      // latches are held until the end of this block, and so are released before the transaction
      // is destroyed.
      statement->apply(transaction);
   } catch (const JSONException&) {
      // Only JSON errors are translated; a runtime error from latching or applying reaches the
      // caller as it is.
      RuntimeException::throwMalformedDDLRecord();
   }
   // The catalog changes stay; the transaction has no rows to roll back.
}

// The redo log gets the address of a member, so this object must stay in place while installed;
// copying is deleted for that reason.
DdlReplayInstallation::DdlReplayInstallation(GlobalInfrastructure& globals) : replay(globals) {
   RedoLog::installDdlReplay(&replay);
}

// The destructor body runs before the member is destroyed, so the pointer is cleared while its
// target still exists.
DdlReplayInstallation::~DdlReplayInstallation() { RedoLog::installDdlReplay(nullptr); }

}
