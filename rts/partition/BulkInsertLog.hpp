// What a bulk insert into a block partition needs of the transaction that loads: its ids and snapshot,
// the redo entry of every loaded row, and the versions that make the loaded rows and blocks its own.
// The transaction layer lies above the partitions and implements it.
#pragma once

#include <cstdint>

namespace norda {

class Scheduler;
struct CommitInfo;
struct VersionRecord;

class BulkInsertLog {
   public:
   virtual ~BulkInsertLog() = default;

   // The transaction's snapshot of the partition's database.
   virtual CommitInfo snapshot() const = 0;
   // What an insert version records for the partition's row.
   virtual uint64_t tupleReference(uint64_t row) const = 0;
   // The redo entry of one loaded row in the insert tuple format; no version: the rows are
   // versioned when the bulk insert ends.
   virtual void logRow(uint64_t row, const uint8_t* tuple, uint64_t size) = 0;
   // The insert version of a loaded row whose redo entry logRow wrote.
   virtual VersionRecord* createInsertVersion(uint64_t row) = 0;
   virtual VersionRecord* createBlockVersion(uint64_t block) = 0;
   // The scheduler of the database's infrastructure, which runs the background compressions.
   virtual Scheduler& scheduler() = 0;
};

}
