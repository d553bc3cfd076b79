// The transaction as the owner of a block partition's bulk insert: redo entries and versions of the
// loaded rows and blocks, its snapshot, and the scheduler that compresses the filled blocks.
#include "rts/transaction/BlockPartitionBulkInsert.hpp"

#include "rts/database/Database.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BulkInsertLog.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/transaction/Transaction.hpp"

#include <memory>

namespace norda {

namespace {

// Connects a block partition's bulk insert with the transaction that loads it. The adapter class
// passes the partition's requests for redo entries, versions, the snapshot and the scheduler on to
// the transaction and the database. begin gives the partition ownership of such an adapter, and
// teardown ends the load with the same transaction.
class TransactionBulkInsertLog final : public BulkInsertLog {
   public:
   // The partition id fills the top bits of a tuple reference: with 8 partition bits, partition 3
   // and row 5 give 0x0300000000000005. Zero bits are tested separately, since shifting a 64-bit
   // value by 64 is undefined.
   TransactionBulkInsertLog(Transaction& transaction, Database& database, const BlockPartition& partition)
      : transaction(transaction), database(database), relationId(partition.description->base.relationId),
        partitionBase(database.getPartitionBits() ? uint64_t{partition.partitionId} << (64 - database.getPartitionBits()) : 0) {}

   CommitInfo snapshot() const override { return transaction.getCommitInfoByDatabase(database); }
   uint64_t tupleReference(uint64_t row) const override { return partitionBase | row; }
   void logRow(uint64_t row, const uint8_t* tuple, uint64_t size) override {
      transaction.logBulkInsertedRow(database, relationId, tupleReference(row), reinterpret_cast<const std::byte*>(tuple), size);
   }
   VersionRecord* createInsertVersion(uint64_t row) override {
      return transaction.createBulkInsertVersion(database, relationId, tupleReference(row));
   }
   VersionRecord* createBlockVersion(uint64_t block) override { return transaction.createBlockVersion(database, relationId, block); }
   Scheduler& scheduler() override { return database.getGlobals().getScheduler(); }

   private:
   Transaction& transaction;
   Database& database;
   uint32_t relationId;
   uint64_t partitionBase;
};

}

void BlockPartitionBulkInsert::begin(BlockPartition& partition, Database& database, Transaction& transaction) {
   // Ids come first, so the snapshot the log reports already carries the transaction's id.
   transaction.assignTransactionIDs();
   partition.bulkInsertBegin(std::make_unique<TransactionBulkInsertLog>(transaction, database, partition), &transaction, &database);
}

void BlockPartitionBulkInsert::teardown(BlockPartition& partition, Database* database, Transaction* transaction) {
   // Without a transaction or a database there is no record to ask, and the id passed on is 0.
   uint64_t transactionId = transaction && database ? transaction->getCommitInfoByDatabase(*database).transactionId : 0;
   partition.bulkInsertTeardown(transaction, transactionId);
}

}
