// The server status tables: norda_load, the load figures the server judges its busyness by, and
// norda_database, the databases the process has loaded with their file versions and last write.
#include "rts/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <vector>

namespace norda {

namespace {

using namespace virtualtable;

// Reports how loaded the server is and which databases it holds, reading both from the
// ServerInfrastructure at scan time. Without an infrastructure both tables are empty. norda_load
// writes one row from a single sample, norda_database one row per loaded database that has both a
// database object and a catalog. The two enums number the columns by their position in the names
// lists, and produce writes the requested ones in the order of configuration.columns. The table
// objects hold no state between scans.
enum LoadColumn : uint32_t { Load, SchedulerLoad, MemoryLoad, MachineCpuLoad, WorkspaceLoad };
// DatabaseOid is also used as an index into the hidden flags, so these values must follow the
// order of the names in describeColumns.
enum DatabaseColumn : uint32_t { DatabaseOid, Datname, LastFileWriteTimestamp, DatabaseVersion, CreationNordaVersion, Encrypted, Workspace };

class NordaLoadTable final : public VirtualTableBase {
   public:
   NordaLoadTable() : VirtualTableBase("norda_load", 8002, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"load", "scheduler_load", "memory_load", "machine_cpu_load", "workspace_load"};
      const Type real(TypeTag::Double, false);
      // Only the machine's CPU load may be null; the other four figures are present in every
      // sample. The order is that of the names above.
      types = {real, real, real, Type(TypeTag::Double, true), real};
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      ServerInfrastructure* infrastructure = ServerInfrastructure::get();
      // Returns before beginRow, so the result has no rows rather than a row of zeros.
      if (!infrastructure) return;
      // All columns are written from this one sample, so the total and its parts in a row belong
      // to the same moment.
      const LoadStatistics::Sample sample = infrastructure->getLoadStatistics().sampleLoad();
      beginRow(rows, offsets);
      for (uint32_t column : configuration.columns) {
         switch (column) {
            case Load: writeDouble(rows, sample.load); break;
            case SchedulerLoad: writeDouble(rows, sample.schedulerLoad); break;
            case MemoryLoad: writeDouble(rows, sample.memoryLoad); break;
            case MachineCpuLoad:
               // The sample holds the CPU load as an optional value. Null tells a reader that
               // there is no figure, which a 0 would hide.
               if (sample.machineCpuLoad) writeNullableDouble(rows, *sample.machineCpuLoad);
               else writeNull(rows);
               break;
            case WorkspaceLoad: writeDouble(rows, sample.workspaceLoad); break;
            default: break;
         }
      }
   }
};

class NordaDatabaseTable final : public VirtualTableBase {
   public:
   NordaDatabaseTable() : VirtualTableBase("norda_database", 8003, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "datname", "last_file_write_timestamp", "database_version", "creation_norda_version", "encrypted", "workspace"};
      const Type text(TypeTag::Varchar, false);
      // Seven types for seven names, in the same order; the workspace is the one nullable column.
      types = {Type(TypeTag::Oid, false), text, Type(TypeTag::Timestamp, false), text, text, Type(TypeTag::Bool, false),
         Type(TypeTag::Varchar, true)};
      hidden.assign(names.size(), false);
      // The oid is described like the other columns but flagged as hidden, and produce writes it
      // when it is requested.
      hidden[DatabaseOid] = true;
      isView = false;
   }

   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      ServerInfrastructure* infrastructure = ServerInfrastructure::get();
      if (!infrastructure) return;
      // The references keep the databases loaded while their rows are written; they are given back on every path.
      std::vector<DatabaseRegistry::Reference> databases = infrastructure->getDatabaseRegistry().getLoadedDatabases();
      for (const DatabaseRegistry::Reference& reference : databases) {
         Database* database = reference.getDatabase();
         // The registry hands out catalogs as read-only; only identifiers are qualified against it.
         const auto* catalog = static_cast<const Schema*>(reference.getCatalog());
         // Skipped before beginRow, since a row once begun must get its columns. The rows can
         // therefore be fewer than the references.
         if (!database || !catalog) continue;
         // The last write, both versions and the encryption method come from the object store,
         // while the name and workspace come from the database id.
         const ObjectStore& store = database->getObjectStore();
         const DatabaseId& id = reference.getDatabaseId();
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case DatabaseOid: writeOid(rows, *catalog, reference.getEntry()->oid); break;
               case Datname: writeText(rows, id.getName()); break;
               // Written as a 64-bit integer, which is how the timestamp column takes its value.
               case LastFileWriteTimestamp: writeBigInt(rows, static_cast<int64_t>(store.getLastWrite())); break;
               case DatabaseVersion: writeText(rows, DatabaseInfo::versionToString(store.getVersion())); break;
               case CreationNordaVersion: writeText(rows, store.getCreationNordaVersion().toString()); break;
               case Encrypted:
                  // The store works out the method from the catalog's storage encryption. Any
                  // method other than None shows as true; which one it is does not appear.
                  writeBoolean(rows, store.getEncryptionMethod(database->getCatalog().getStorageEncryption()) != EncryptionMethod::None);
                  break;
               case Workspace:
                  // The workspace is optional in the database id, and an absent one becomes null
                  // instead of an empty text.
                  if (id.getWorkspace()) writeNullableText(rows, *id.getWorkspace());
                  else writeNull(rows);
                  break;
               default: break;
            }
         }
      }
   }
};

// One constant instance per table serves all scans. This works because produce is const and keeps
// its sample and references in local variables.
const NordaLoadTable loadInstance;
const NordaDatabaseTable databaseInstance;

}

}
