// DDL execution: the record is built, read back and only the read-back statement is applied, so
// that live execution and replay run the same code on the same input.
#include "cts/compiler/DdlStatement.hpp"

#include "cts/compiler/CatalogEntryLatching.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/DatabaseReference.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

Transaction::NoteRecord::Severity severityOf(const DdlStatement::SkippedNote& note) {
   return note.warning ? Transaction::NoteRecord::Severity::Warning : Transaction::NoteRecord::Severity::Notice;
}

bool isAdditive(StatementKind kind) {
   switch (kind) {
      case StatementKind::CreateAggregate:
      case StatementKind::CreateExternalTable:
      case StatementKind::CreateFunction:
      case StatementKind::CreateSchema:
      case StatementKind::CreateSequence:
      case StatementKind::CreateTable:
      case StatementKind::CreateType:
      case StatementKind::CreateView: return true;
      default: return false;
   }
}

bool isModifying(StatementKind kind) {
   auto code = static_cast<uint8_t>(kind);
   return (code >= static_cast<uint8_t>(StatementKind::AlterSequence) && code <= static_cast<uint8_t>(StatementKind::RenameView)) ||
      kind == StatementKind::CreateIndex ||
      (code >= static_cast<uint8_t>(StatementKind::DropExternalTable) && code <= static_cast<uint8_t>(StatementKind::DropView));
}

// Whether the entry is one the transaction's block created: its changes are pending, so no other
// session sees the entry in any form. A table's data goes with the table. A committed table the block
// changed is pending too, but only the changes it can take back may follow.
bool isPendingEntryOf(const Transaction& transaction, const QualifiedSchemaEntryReference& reference) {
   const Schema* catalog = reference.getSchema();
   if (!catalog || !transaction.holdsPendingChanges(catalog)) return false;
   SchemaEntryKind kind = reference.getKind() == SchemaEntryKind::TableData ? SchemaEntryKind::Table : reference.getKind();
   const LatchableDroppableSchemaEntry* entry = catalog->findLatchableEntry(kind, reference.getId());
   if (kind == SchemaEntryKind::Table && catalog->changesCommittedTable(transaction, reference.getId())) return false;
   if (kind == SchemaEntryKind::View && catalog->changesCommittedView(transaction, reference.getId())) return false;
   return entry && entry->version.load(std::memory_order_acquire) == DatabaseCatalog::pendingVersion;
}

}

const DatabaseCatalog* DdlStatement::getChangedCatalog() const { return getTargetCatalog(); }

Statement::LatchRequirements DdlStatement::getLatchRequirements() const {
   if (!getTargetCatalog()) return {LatchMode::Unlatched};
   StatementKind kind = getKindCode();
   bool concurrent = (isAdditive(kind) && concurrentAdditiveSchemaChanges.get()) ||
      (isModifying(kind) && concurrentModifyingSchemaChanges.get());
   return {concurrent ? LatchMode::Shared : LatchMode::Exclusive};
}

std::unique_ptr<ObjectLatches> DdlStatement::latchObjects(TransactionBase& base) const {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction) return nullptr;
   std::vector<LatchRequest> wanted;
   addLatchRequests(wanted);
   // Found before anything is latched, each entry only for as long as it is read; a dependent's definition
   // does not change, so any current version of it passes.
   std::vector<RemadeCode> remade = getRemadeCode();
   std::vector<QualifiedSchemaObjectId<2>> tables = getConflictCheckTables();
   for (const RemadeCode& code : remade) {
      const Schema* catalog = schemaOf(code.table.catalog);
      if (!catalog || code.table.id == noSchemaObjectId) continue;
      for (const SchemaDependency& dependent :
         Schema::findCodeDependents(*transaction, *catalog, code.table.id, code.everyDependent, false)) {
         wanted.push_back({{dependent.kind, dependent.id, catalog}, norda::LatchMode::Exclusive, Transaction::seesEverythingVisibility});
         // Making a table's code anew moves its rows into new partition objects, which another transaction's
         // uncommitted changes would miss.
         if (dependent.kind == SchemaEntryKind::Table) tables.push_back({code.table.catalog, dependent.id});
      }
   }
   tables = toTableSet(std::move(tables));
   // A block changes only what it created, so that every other session keeps the committed form of
   // the catalog, and makes no key into a committed table, which would hold other sessions' rows to a
   // table they cannot see (only views read committed tables). Checked before anything is latched,
   // as no other catalog change runs meanwhile.
   if (transaction->explicitBlock) {
      StatementKind kind = getKindCode();
      auto mustBePending = [&](const LatchRequest& request) {
         SchemaEntryKind entry = request.reference.getKind();
         return request.mode == norda::LatchMode::Exclusive ||
            (kind != StatementKind::CreateView && (entry == SchemaEntryKind::Table || entry == SchemaEntryKind::TableData));
      };
      // A committed table whose change the block can take back is the block's until its end: other sessions'
      // lookups of it wait for the block.
      std::vector<QualifiedSchemaObjectId<2>> revertibleTables = getRevertibleTables();
      std::vector<QualifiedSchemaObjectId<7>> revertibleViews = getRevertibleViews();
      auto isRevertible = [&](const LatchRequest& request) {
         SchemaEntryKind entry = request.reference.getKind();
         auto named = [&](const auto& object) {
            return object.id != noSchemaObjectId && request.reference.getSchema() == schemaOf(object.catalog) &&
               request.reference.getId() == object.id;
         };
         if (entry == SchemaEntryKind::View) return std::any_of(revertibleViews.begin(), revertibleViews.end(), named);
         return (entry == SchemaEntryKind::Table || entry == SchemaEntryKind::TableData) &&
            std::any_of(revertibleTables.begin(), revertibleTables.end(), named);
      };
      for (const LatchRequest& request : wanted)
         if (mustBePending(request) && !isRevertible(request) && !isPendingEntryOf(*transaction, request.reference))
            Transaction::throwRefusedInBlock(blockCatalogChangeName(kind));
      // The undo before-images of the block's rows must match its tables as a rollback finds them. A committed
      // table whose rows the block left alone, or a committed view, is dropped only at the COMMIT, after the
      // block's rows.
      auto committedUnwritten = [&](const QualifiedSchemaObjectId<2>& table) {
         return !isPendingEntryOf(*transaction, {SchemaEntryKind::Table, table.id, schemaOf(table.catalog)}) &&
            !transaction->hasRowChangesOf(table);
      };
      auto committedView = [&](const QualifiedSchemaObjectId<7>& view) {
         return !isPendingEntryOf(*transaction, {SchemaEntryKind::View, view.id, schemaOf(view.catalog)});
      };
      bool laterDrop = (kind == StatementKind::DropTable && !revertibleTables.empty() &&
                          std::all_of(revertibleTables.begin(), revertibleTables.end(), committedUnwritten)) ||
         (kind == StatementKind::DropView && !revertibleViews.empty() &&
            std::all_of(revertibleViews.begin(), revertibleViews.end(), committedView));
      if (kind != StatementKind::CreateTable && kind != StatementKind::CreateView && !laterDrop && transaction->hasRowChanges())
         throw RuntimeException(makeSqlstate("0A000"),
            LocalizedString("cts/compiler/DdlStatement", "mixing DDL and DML is currently not supported"));
   }
   bool enclosed = transaction->latched && !transaction->latched->empty();
   std::unique_ptr<ObjectLatches> latches = latchCatalogEntries(*transaction, std::move(wanted), getDroppedTables());
   // The changed tables are latched now, so their dependents stay as they are: one that came in meanwhile
   // is not latched. Inside another statement its latches cover this one.
   if (!enclosed)
      for (const RemadeCode& code : remade)
         if (const Schema* catalog = schemaOf(code.table.catalog); catalog && code.table.id != noSchemaObjectId)
            Schema::findCodeDependents(*transaction, *catalog, code.table.id, code.everyDependent, true);
   if (tables.empty()) return latches;
   if (std::optional<DDLConflict> conflict = transaction->checkForDDLConflict(tables)) {
      const Schema& catalog = *schemaOf(conflict->table.catalog);
      std::string name = catalog.getLocked<Relation>(*transaction, conflict->table.id)->name;
      throw RuntimeException(makeSqlstate("40001"),
         LocalizedString("rts/statement/Statement",
            "Cannot execute DDL statement: Cannot modify table {0} '{1}' while the active transaction {2} has "
            "uncommitted inserts/updates/deletes.",
            conflict->table.id, name, conflict->transactionId));
   }
   return latches;
}

void addDropTargetLatches(std::vector<LatchRequest>& requests, const Schema* catalog, uint64_t visibility,
   const std::vector<SchemaDependency>* dependants, SchemaDependency target) {
   if (!catalog || target.id == noSchemaObjectId) return;
   if (dependants)
      for (const SchemaDependency& dependant : *dependants)
         requests.push_back({{dependant.kind, dependant.id, catalog}, norda::LatchMode::Exclusive, visibility});
   requests.push_back({{target.kind, target.id, catalog}, norda::LatchMode::Exclusive, visibility});
}

std::vector<QualifiedSchemaObjectId<2>> toTableSet(std::vector<QualifiedSchemaObjectId<2>> tables) {
   std::sort(tables.begin(), tables.end());
   tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
   return tables;
}

bool DdlStatement::canRunInSession(const Session& session) const {
   const Schema* target = getTargetCatalog();
   if (!target) return true;
   for (const DatabaseAttachment& attachment : session.getAttachedDatabases()) {
      if (attachment.unloaded || !attachment.database) continue;
      if (&attachment.database->getCatalog() != target) continue;
      return attachment.database->getAccessMode() != DatabaseAccessMode::ReadOnly &&
         !(attachment.reference && attachment.reference->isReadOnly());
   }
   return true;
}

std::string DdlStatement::toDdlRecord(Transaction& transaction) {
   DdlRecordContext context{transaction};
   LeanStringStream<1024> text;
   JSONDocWriter writer(text, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Pretty);
   json::IO mapping(writer, &context, 0);
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::Pretty);
   writer.objectEntry("operation");
   mapping.writeEnum(enumMapperOf(DdlOperation{}), static_cast<int32_t>(getDdlOperation()));
   io(mapping);
   writer.endObject(state);
   return text.str();
}

void DdlStatement::readDdlRecord(const JSONNode& root, DdlRecordContext& context) {
   JSONNode* cursor = const_cast<JSONNode*>(&root);
   json::IO mapping(&cursor, &context, true);
   mapping.expectObject();
   mapping.enterObject();
   io(mapping);
   mapping.leaveObject();
}

void DdlStatement::publishRecord(Transaction& transaction) const {
   if (const Schema* target = getTargetCatalog()) transaction.publishDDLRecord(*target);
}

uint64_t DdlStatement::execute(TransactionBase& base, ExecutionInputInfo&) {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("cts/compiler/DdlStatement", "DDL statements run in a database transaction"));
   checkBeforeRecord(*transaction);
   std::string record = toDdlRecord(*transaction);
   const Schema* target = getTargetCatalog();
   // The record is held from before the catalog changes: the catalog operation writes it just
   // before it makes its change visible, and takes the change out again when the write fails.
   // One refused here (it would not fit the log) fails the statement before anything changed.
   std::unique_ptr<JSONNode> root;
   try {
      root = JSONReader::parse(record);
   } catch (const JSONException&) {
      RuntimeException::throwMalformedDDLRecord();
   }
   if (target) transaction->prepareDDLRecord(*target, std::move(record));
   struct Unwritten {
      Transaction& transaction;
      ~Unwritten() { transaction.dropDDLRecord(); }
   } unwritten{*transaction};
   try {
      std::unique_ptr<DdlStatement> fresh = makeEmpty();
      DdlRecordContext context{*transaction};
      fresh->readDdlRecord(*root, context);
      fresh->apply(*transaction);
   } catch (const JSONException&) {
      RuntimeException::throwMalformedDDLRecord();
   }
   // Every change writes the record before it becomes visible; a record still held belongs to a statement
   // that found nothing to change (IF EXISTS, IF NOT EXISTS), so a failed write here undoes nothing.
   publishRecord(*transaction);
   // The compiling transaction was told what was skipped; a run in a transaction that no longer holds those notes
   // (an Execute of a prepared statement) tells them again.
   if (!skippedNotes.empty()) {
      std::vector<Transaction::NoteRecord> held = transaction->takeNoteRecords();
      for (const SkippedNote& note : skippedNotes) {
         bool told = std::any_of(held.begin(), held.end(), [&](const Transaction::NoteRecord& record) {
            return record.state == note.state && std::strcmp(record.message.original(), note.message.original()) == 0;
         });
         if (!told) held.push_back({severityOf(note), note.state, note.message, {}});
      }
      for (Transaction::NoteRecord& record : held)
         transaction->addNoteRecord(record.severity, record.state, std::move(record.message), std::move(record.detail));
   }
   return 0;
}

void DdlStatement::noteSkipped(Transaction& compiling, std::vector<SkippedNote>& notes, Sqlstate state,
   LocalizedString message, bool warning) {
   notes.push_back({state, std::move(message), warning});
   compiling.addNoteRecord(severityOf(notes.back()), state, notes.back().message);
}

}
