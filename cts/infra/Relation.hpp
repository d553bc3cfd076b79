// A table of a database catalog: its columns, null counts, keys, indexes, constraints, foreign
// keys, partitioning and layout, its current sample, its compiled version functions, and the
// separately latchable entry of its data.
#pragma once

#include "cts/infra/Column.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "cts/infra/TableCode.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/SmallSet.hpp"
#include "infra/util/SharedMutex.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"
#include "rts/log/RelationCode.hpp"
#include "rts/runtime/sampling/TableSample.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace norda {

class Database;
class LockedSchemaEntries;
class Namespace;
class NamespaceNameMap;
class Schema;
class Transaction;
class ValueDistribution;

// The physical structure behind an index; None only records a key.
enum class PhysicalIndexType : uint32_t { Hash = 0, Tree = 1, RadixTree = 2, OaHash = 3, None = 4 };
enum class RelationType : uint32_t { ColumnDynamic = 0, Block = 1 };

// The data of a table, latched apart from its definition; it lives inside its table's slot.
class RelationData : public ScopedLatchableDroppableSchemaEntry {
   public:
   RelationData() noexcept = default;
   RelationData(SchemaObjectId id, OId oid, uint32_t owner, uint32_t parent);
   RelationData& operator=(RelationData&& other) noexcept = default;
   ~RelationData() override;
};

// An existing column's new definition, at its position before the change.
struct ChangedColumn {
   uint32_t position = 0;
   Column definition;
};

class Relation : public ScopedLatchableDroppableSchemaEntry {
   public:
   struct Index {
      OId oid = 0;
      std::string name;
      PhysicalIndexType type = PhysicalIndexType::Hash;
      // The position in constraints of the constraint the index backs, or -1.
      int32_t constraint = -1;
      // Key columns in key order.
      std::vector<uint32_t> attributes;

      // Whether a lookup binding the columns can use the index; with allowPrefix a tree
      // serves a lookup that binds its first column.
      bool covers(const std::unordered_set<uint32_t>& bound, bool allowPrefix) const;

      friend bool operator==(const Index&, const Index&) = default;
   };
   enum class ConstraintType : uint32_t { None = 0, PrimaryKey = 1, Unique = 2 };
   struct Constraint {
      OId oid = 0;
      std::string name;
      // Declared ASSUMED; only such constraints can be added to an existing table.
      bool assumed = false;
      ConstraintType type = ConstraintType::None;
      std::vector<uint32_t> attributes;

      friend bool operator==(const Constraint&, const Constraint&) = default;
   };
   enum class Match : uint32_t { Simple = 0, Full = 1 };
   enum class ReferentialAction : uint32_t { NoAction = 0, Restrict = 1, Cascade = 2 };
   struct ForeignKey {
      OId oid = 0;
      bool assumed = false;
      std::vector<uint32_t> attributes;
      // The referenced table's id in the same catalog.
      SchemaObjectId references = noSchemaObjectId;
      Match match = Match::Simple;
      ReferentialAction onUpdate = ReferentialAction::NoAction;
      ReferentialAction onDelete = ReferentialAction::NoAction;

      friend bool operator==(const ForeignKey&, const ForeignKey&) = default;
   };
   // What table creation and ADD CONSTRAINT receive.
   struct ConstraintSet {
      Constraint primaryKey;
      std::vector<Constraint> unique;
      std::vector<ForeignKey> foreignKeys;

      bool empty() const { return primaryKey.attributes.empty() && unique.empty() && foreignKeys.empty(); }
   };

   // The sample as the table reads it: the stored sample object's header, followed by the packed
   // tuples and the per-column distinct counts. It may be mapped stored data.
   using Sample = SampleHeader;

   // The table's keys with their indexes: what a change of its constraints replaces, and what a ROLLBACK
   // gives back to a committed table.
   struct Keys {
      Index primaryKey;
      std::vector<Index> secondaryIndexes;
      std::vector<Constraint> constraints;
      std::vector<ForeignKey> foreignKeys;
   };

   // The blank table of a new or dropped slot: no columns, not partitioned, block layout.
   Relation() noexcept;
   // Dropped until its catalog publishes it; its data entry carries the same identity.
   Relation(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent);
   // Moves every field but the latches; the sample moves with its memory.
   Relation& operator=(Relation&& other) noexcept;
   ~Relation() override;

   bool hasPrimaryKey() const noexcept { return !primaryKey.attributes.empty(); }
   // Whether the index backs a key constraint that is checked (not ASSUMED): no two rows one snapshot sees
   // have equal keys without NULL.
   bool enforcesUnique(const Index& index) const;
   bool tracksNullCounts() const noexcept { return !nullCounts.empty(); }

   // A name for a generated key index: the table name, "_" and each key column's name, "_key",
   // then the first of no suffix, 1, 2, ... that indexNames does not hold.
   static std::string makeKeyName(const std::string& tableName, const std::vector<Column>& columns,
      const std::vector<uint32_t>& keyColumns, const NamespaceNameMap& indexNames);
   // The name of a primary key's index and constraint: the table name and "_pkey", numbered as above.
   static std::string makePrimaryKeyName(const std::string& tableName, const NamespaceNameMap& indexNames);

   // ALTER TABLE ADD CONSTRAINT on the table {schema, id}, which the statement holds latched
   // exclusively: the unique constraints, foreign keys and primary key of the set, each checked
   // when it is reached. A table with code gets it anew. The statement's redo record is written at
   // the regeneration's point of no return, or once every constraint is added to a table without
   // code; when a check, the regeneration or the write fails, every constraint of the set is taken
   // out again (names, OIDs, reverse dependencies, the table's stamp).
   static void addConstraints(Transaction& transaction, SchemaObjectId namespaceId, Schema& schema, SchemaObjectId id,
      ConstraintSet& constraintSet);

   // ALTER TABLE DROP CONSTRAINT on the table {schema, id}, which the statement holds latched exclusively with the
   // tables its dropped foreign keys reference: the primary key, unique constraints (each with its index) and
   // foreign keys of the names, in one change (42704 for a name the table has none of, before any change). The
   // tables the keys referenced are stamped; the table's code is made anew with every index filled from the rows,
   // the record written as by addConstraints, a failure leaving the table as it was; then the table's dependents
   // get their code anew as after a dropped index. Returns the keys as they were.
   static Keys dropConstraints(Transaction& transaction, Schema& schema, SchemaObjectId id, const std::vector<std::string>& names);
   // A ROLLBACK's take-back of the constraints a block added or dropped: the table {schema, id}, latched
   // exclusively, gets its keys as they were committed, with OIDs for those the block dropped, and its code anew.
   static void restoreKeys(Transaction& transaction, Schema& schema, SchemaObjectId id, Keys keys);
   // Whether the table lists a primary key, unique constraint or foreign key of the name.
   bool holdsConstraint(const std::string& name) const;
   // The foreign keys of the table into itself, by their listed names.
   std::vector<std::string> ownForeignKeyNames() const;

   // DROP TABLE ... CASCADE of the table `referenced`: the table {schema, id}, which stays, loses its foreign keys
   // into it (their OIDs, its dependency on it) and gets its code anew, which no longer looks keys up there. The
   // caller holds both latched exclusively and has written the statement's record. Returns the dropped keys' names.
   static std::vector<std::string> dropForeignKeysInto(Transaction& transaction, Schema& schema, SchemaObjectId id,
      SchemaObjectId referenced);

   // DROP ... CASCADE of the object `called`, which the defaults of the given columns of the table {schema, id}
   // call: the table stays, those columns lose their defaults and the table its dependency on the object. The
   // caller holds both latched exclusively and has written the statement's record.
   static void dropDefaultsCalling(Transaction& transaction, Schema& schema, SchemaObjectId id, SchemaDependency called,
      const std::vector<uint32_t>& columns);
   // The same for a table that records no dependency on the object (a temporary table's default calling a
   // function of the database): only the defaults go.
   static void dropDefaults(Transaction& transaction, Schema& schema, SchemaObjectId id, const std::vector<uint32_t>& columns);

   // ALTER TABLE ADD/DROP COLUMN on the table {schema, id}, which the statement holds latched
   // exclusively. Every check (3F000 for a system namespace, 42703 for a dropped id beyond the
   // columns, 0A000 for a dropped column a key or constraint uses) comes before any change, as does
   // the 0A000 for a table with a partition key; then the table is stamped. A table with code gets
   // it anew and its rows migrated: added columns hold their defaults, tracked null counts of NULL
   // defaults are the row count. The statement's redo record is written at the migration's point of
   // no return, or after the change of a table without code. When any of it fails, the write
   // included, the definition and its stamp are as they were. What the added columns use (types, the
   // functions of defaults) joins the table's dependencies, which a failure takes out again.
   // Changed columns take their new definitions (default, nullability) first, by their positions before
   // the change; only added or dropped columns or a changed nullability make the code anew and migrate
   // the rows, which must already hold no NULL in a column made NOT NULL.
   static void alterColumns(Transaction& transaction, SchemaObjectId namespaceId, Schema& schema, SchemaObjectId id,
      std::vector<Column> added, std::vector<uint32_t> dropped, const SmallSet<SchemaDependency, 4>& addedDependencies = {},
      const std::vector<ChangedColumn>& changed = {});

   // ----- null-less types: what code generation may assume of the table's nullable columns -----
   // The column's type; with optimize_null_less_types on, a nullable column whose visible null
   // count is 0 is given as not nullable ("optimized-nullability" while
   // log_optimize_null_less_types is on). Unchanged for an id with bit 31.
   Type getColumnType(Transaction& transaction, QualifiedSchemaObjectId<2> table, uint32_t column) const;
   // The column lists of the primary key and of every unique constraint whose columns are all
   // not nullable as getColumnType gives them.
   std::vector<std::vector<uint32_t>> getKeys(Transaction& transaction, QualifiedSchemaObjectId<2> table) const;

   // ----- what the optimizer asks; each reads the sample under its mutex shared -----
   // The sampled row count; 2000 without a sample or with an empty one, 100 for an id with bit 31.
   double getEstimatedTableSize() const;
   // 0 when the sample does not describe the column.
   uint64_t getDistinctValueEstimate(uint32_t column) const;
   // The distinct values of the leading columns the sample covers, when the sample still describes the
   // table in the database; empty without a usable sample. Never takes a sample.
   std::vector<uint64_t> getUsableDistinctValues(Database& database) const;
   // Key or key fragment for primary-key columns, else the distinct count when known.
   std::shared_ptr<ValueDistribution> getValueDistribution(uint32_t column, const void* requester) const;
   // 1 primary key, 2 a secondary index, 3 a prefix of a tree index, 0 none.
   uint32_t getIndexAccess(const std::unordered_set<uint32_t>& bound) const;
   // The rows the table's partitions of the database store: of a partitioned table every
   // partition, else the one its id picks. Mode liveTupleCount leaves out deleted rows; any other
   // mode counts every stored row.
   uint64_t getTupleCount(Database& database, uint32_t mode) const;
   static constexpr uint32_t liveTupleCount = 1;
   // The rows live in the database now.
   uint64_t getLiveRowCount(Database& database) const { return getTupleCount(database, liveTupleCount); }
   // The column's type for reading: not nullable when optimize_null_less_types is on and the
   // table counts no NULL in the column at the transaction's snapshot (logged as
   // "optimized-nullability" when asked to).
   Type getReadType(Transaction& transaction, QualifiedSchemaObjectId<2> table, uint32_t column) const;
   // Whether a foreign key that is not assumed refers to the table.
   bool validatesKeysOf(SchemaObjectId table) const;
   // The tables the foreign keys that are not assumed refer to.
   SmallSet<SchemaObjectId, 4> getReferencedRelations() const;
   // The tables with a cascading foreign key to this one, each latched shared while it is read.
   SmallSet<std::pair<const Schema*, SchemaObjectId>, 4> getCascadingReferencingRelations(LockedSchemaEntries*& latched,
      const Schema& schema, uint64_t visibility) const;
   // Adds delta to the column's null count and marks the catalog changed; 0 changes nothing.
   void adjustNullCount(Schema& schema, uint32_t column, int64_t delta);
   // Installs a new sample, taking over its memory (charged to no tracker); under the sample's mutex exclusive.
   void installSample(std::unique_ptr<std::byte[]> memory, uint64_t size);
   // Points the table at a sample the database's object store holds (null for none); the bytes
   // stay the store's. Bytes too short for the sample's header count as no sample.
   void attachStoredSample(const void* bytes, uint64_t size);
   const Sample* getSample() const noexcept { return tableSample.getSample(); }

   std::vector<Column> attributes;
   // One per column, or empty when the table does not track null counts.
   std::vector<uint64_t> nullCounts;
   // Empty (no columns, oid 0) when the table has none.
   Index primaryKey;
   std::vector<Index> secondaryIndexes;
   std::vector<Constraint> constraints;
   std::vector<ForeignKey> foreignKeys;
   // All ones when rows are not partitioned by a column.
   uint32_t partitionKey = ~uint32_t{0};
   // Spread over all partitions; otherwise in exactly one.
   bool partitionedRelation = false;
   // The current sample, in memory or in the object store's memory, with when it was taken and its mutex.
   TableSample tableSample;
   RelationType type = RelationType::Block;
   // Whether the blocks of the table's collated string columns order their dictionaries, summaries and code
   // ranges by the column's collation; false for byte order, as every table of an earlier build has them. Set
   // when the table is made and never changed after, so that all blocks of one table share one order.
   bool collationOrderedBlocks = false;
   // The compiled version functions of the table; null before code was generated.
   std::unique_ptr<RelationCode> code;
   // The generated access code whose functions code holds, which keeps the table's partition
   // objects; null before code was generated and for a layout without a code generator.
   std::unique_ptr<TableCode> generatedCode;
   // Why the table's stored objects could not be read when the database was loaded (XX001); empty for a
   // sound table. A damaged table keeps empty partition objects: every statement that uses it fails with
   // this message, and saves leave its stored objects as the file holds them.
   std::string damage;
   RelationData data;

   private:
   // The constraints of the set entered into the table's definition, each checked when it is reached.
   static void addToDefinition(Transaction& transaction, Schema& schema, Namespace& ns, Relation& table,
      ConstraintSet& constraintSet);
};

}
