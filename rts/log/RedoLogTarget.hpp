// What a redo log needs of its database, and the process-wide hook that replays DDL entries.
#pragma once

#include <cstdint>
#include <string>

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
