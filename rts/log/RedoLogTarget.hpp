// What a redo log needs of its database, and the process-wide hook that replays DDL entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class Database;
class Partition;
struct RelationCode;

// The database layer implements it for each database that keeps a redo log.
class RedoLogTarget {
   public:
   virtual ~RedoLogTarget() = default;

   virtual Database& getDatabase() = 0;
   // The redo sequence number the database file records; 0 when it has no file.
   virtual uint64_t getRedoFileSequenceNumber() = 0;
   // The high bits of a tuple id that name its partition.
   virtual uint32_t getPartitionBits() = 0;
   // The code of the table, found without a latch; null when no table has the id.
   virtual const RelationCode* findRelationCode(uint32_t tableId) = 0;
   // The table's object in the partition; null when there is none.
   virtual Partition* findPartition(uint64_t partition, uint32_t tableId) = 0;
   // Rows the replay inserted into or updated in the table: the NULLs they hold count in its
   // columns' null counts. The default keeps no counts.
   virtual void countReplayedRows(uint32_t, uint64_t) {}
   // Called once for each table partition whose rows the replay wrote or deleted, after the last entry
   // and before saveReplayed: rows written without versions are settled at once. The default does nothing.
   virtual void replayedInto(uint64_t, uint32_t) {}
   // Whether the log's runs are sealed: those of an encrypted database are, so that its rows
   // and DDL records never reach the disk in clear.
   virtual bool sealsRuns() { return false; }
   // Seal and open one run with the database's key; the additional data (the log's header) is
   // authenticated. Opening fails with std::system_error for bytes sealed otherwise.
   virtual std::vector<std::byte> sealRun(const void* run, uint64_t size, const void* header, uint64_t headerSize);
   virtual std::vector<std::byte> openRun(const void* sealed, uint64_t size, const void* header, uint64_t headerSize);
   // Saves the replayed database: its file then records the log's sequence number, and the
   // log is reset (which, while replaying, only removes it).
   virtual void saveReplayed() = 0;
};

// Rebuilds and applies the statement of one DDL record during a replay; the statement layer
// installs it once at start-up.
class RedoLogDdlReplay {
   public:
   virtual ~RedoLogDdlReplay() = default;
   virtual void replay(Database& database, const std::string& record) = 0;
};

}
