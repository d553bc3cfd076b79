// The versioned delete of a block-partition tuple by a transaction, as generated code calls it: the
// transaction makes the delete version that the partition puts at the head of the tuple's chain.
#pragma once

#include <cstdint>

namespace norda {

class BlockPartition;
class Database;
class Transaction;

struct BlockPartitionDeletes {
   // Deletes the partition's row, whose tuple id in its table is tupleId, under a delete version of the
   // transaction in the database; image, when not null, receives the row's null bytes. 40001 when the row's
   // newest version is not visible to the transaction.
   static void removeVersioned(BlockPartition& partition, Transaction& transaction, Database& database, uint64_t tupleId,
                               uint64_t row, uint8_t* image);
};

}
