// The transaction as the maker of a block partition's delete versions.
#include "rts/transaction/BlockPartitionDeletes.hpp"

#include "rts/partition/BlockPartition.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Lets a block partition delete a row without knowing the transaction class: the partition asks
// the source for a delete version, and the source forwards the request to the transaction with the
// database filled in. removeVersioned connects the two.
class TransactionDeletes final : public DeleteVersionSource {
   public:
   TransactionDeletes(Transaction& transaction, Database& database) : transaction(transaction), database(database) {}

   VersionRecord* createDeleteVersion(uint64_t tupleId, VersionRecord* head, uint32_t relationId) override {
      return transaction.createDeleteVersion(tupleId, head, database, relationId);
   }

   private:
   Transaction& transaction;
   Database& database;
};

}

void BlockPartitionDeletes::removeVersioned(BlockPartition& partition, Transaction& transaction, Database& database,
                                            uint64_t tupleId, uint64_t row, uint8_t* image) {
   // The source lives on the stack, so it must not be used after the call returns.
   TransactionDeletes source(transaction, database);
   partition.removeVersioned(source, tupleId, row, image);
}

}
