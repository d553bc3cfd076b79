// The base of the statements that change a catalog and travel through the redo log as DDL
// records: building the record, reading it back into a fresh statement, applying that one and
// logging the record.
#pragma once

#include "cts/compiler/DdlOperation.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"
#include "rts/statement/Statement.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda {

class JSONNode;
class Schema;
class Transaction;
struct DdlRecordContext;
struct LatchRequest;

namespace json {
class IO;
}

class DdlStatement : public Statement {
   public:
   virtual DdlOperation getDdlOperation() const = 0;
   // Maps every member of the record after "operation", in record order, in either direction.
   virtual void io(json::IO& io) = 0;
   // The catalog change itself.
   virtual void apply(Transaction& transaction) = 0;
   // The catalog whose database's redo log receives the record; null when there is none.
   virtual const Schema* getTargetCatalog() const = 0;

   // The record text: "operation" and the members of io in one indented object, nested values
   // on one line each.
   std::string toDdlRecord(Transaction& transaction);
   // Fills this statement from a parsed record; lenient: unknown members are ignored.
   void readDdlRecord(const JSONNode& root, DdlRecordContext& context);

   // Builds the record, reads a fresh statement from it and applies that one, holding the record
   // for the catalog operation, which writes it to the redo log once its checks have passed and
   // before its change becomes visible, taking the change out again when the write fails; a
   // statement that found nothing to change has it written after apply. A record that does not
   // read back, or a JSON error while applying, is XX001 "malformed ddl record"; a record the
   // redo log has no room for is refused first (53400); nothing is logged when anything fails
   // before the record is written.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) final;
   StatementKind getKindCode() const override { return static_cast<StatementKind>(getDdlOperation()); }
   bool allowsSpooling() const override { return false; }
   // Unlatched when the target was not found (IF EXISTS); CREATE statements of new objects take
   // the databases shared while concurrent_additive_schema_changes is on, DROP, ALTER, RENAME
   // and CREATE INDEX while concurrent_modifying_schema_changes is on, all others exclusively.
   LatchRequirements getLatchRequirements() const override;
   // The entries of addLatchRequests, an entry named twice in the stronger mode and at the
   // smaller visibility, latched in entry order into the transaction's latched-entries map,
   // then the conflict check of getConflictCheckTables (40001).
   std::unique_ptr<ObjectLatches> latchObjects(TransactionBase& transaction) const final;
   // False when the target catalog is that of a database the session opened read-only.
   bool canRunInSession(const Session& session) const override;
   // The catalog entries the statement reads or changes, each with its mode and visibility.
   virtual void addLatchRequests(std::vector<LatchRequest>&) const {}
   // A table whose code the statement makes anew, and whether every dependent of it is made anew too (else
   // only the tables referencing it, as below them).
   struct RemadeCode {
      QualifiedSchemaObjectId<2> table{nullptr, noSchemaObjectId};
      bool everyDependent = false;
   };
   // The tables whose code the statement makes anew: the code of their dependents, which running statements and
   // cached plans call, is made anew as well, so the dependents are latched exclusively with the statement's
   // entries; once latched, a dependent that came in meanwhile fails the statement with the visibility error.
   virtual std::vector<RemadeCode> getRemadeCode() const { return {}; }
   // The tables no other active transaction may hold uncommitted changes of.
   virtual std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const { return {}; }
   // The tables the statement drops, which it may latch though their stored objects were found damaged.
   virtual std::vector<QualifiedSchemaObjectId<2>> getDroppedTables() const { return {}; }
   // The committed tables the statement may change inside a block, as ones whose change the block can take
   // back at its ROLLBACK; none for a statement that changes only what the block created.
   virtual std::vector<QualifiedSchemaObjectId<2>> getRevertibleTables() const { return {}; }
   // The committed views the statement may rename or drop inside a block; a drop waits for the COMMIT.
   virtual std::vector<QualifiedSchemaObjectId<7>> getRevertibleViews() const { return {}; }
   // The checks of a statement that runs live, before its record is built; a replayed record
   // passed them when it first ran.
   virtual void checkBeforeRecord(Transaction&) const {}

   // A notice of what IF EXISTS or IF NOT EXISTS skipped as the statement was compiled, or a warning of what
   // GRANT or REVOKE left out.
   struct SkippedNote {
      Sqlstate state;
      LocalizedString message;
      bool warning = false;
   };
   // Tells the compiling transaction (so that a statement failing later still delivers it) and keeps the note in
   // notes, the statement's skippedNotes: each run of the statement tells it again unless the running transaction
   // still holds it, so an Execute of a prepared statement, in a transaction other than the compiling one, tells
   // it each time.
   static void noteSkipped(Transaction& compiling, std::vector<SkippedNote>& notes, Sqlstate state,
      LocalizedString message, bool warning = false);
   std::vector<SkippedNote> skippedNotes;

   protected:
   const DatabaseCatalog* getChangedCatalog() const override;
   // Writes the record held for the target catalog, if any: called by apply once every check has
   // passed and before the first change; a failed write raises its error with nothing changed.
   void publishRecord(Transaction& transaction) const;
   // A statement of the same class as built by its default constructor.
   virtual std::unique_ptr<DdlStatement> makeEmpty() const = 0;
};

// A drop target's latches at the visibility: each recorded dependant, then the target itself,
// exclusively. Nothing for a target IF EXISTS did not find.
void addDropTargetLatches(std::vector<LatchRequest>& requests, const Schema* catalog, uint64_t visibility,
   const std::vector<SchemaDependency>* dependants, SchemaDependency target);
// The tables sorted by catalog and id, each once.
std::vector<QualifiedSchemaObjectId<2>> toTableSet(std::vector<QualifiedSchemaObjectId<2>> tables);

// Gives a statement class its empty twin.
template <typename Derived>
class DdlStatementOf : public DdlStatement {
   protected:
   std::unique_ptr<DdlStatement> makeEmpty() const override { return std::make_unique<Derived>(); }
};

}
