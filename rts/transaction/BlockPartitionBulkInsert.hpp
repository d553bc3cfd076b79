// The bulk insert into a block partition as generated code begins and ends it: the loading transaction
// and its database speak for the partition's bulk-insert protocol.
#pragma once

namespace norda {

class BlockPartition;
class Database;
class Transaction;

struct BlockPartitionBulkInsert {
   // Gives the transaction its ids and starts the partition's bulk insert for it; 57014 when one runs.
   static void begin(BlockPartition& partition, Database& database, Transaction& transaction);
   // At the end of the statement that loaded, whether it succeeded or not; nothing for a transaction that
   // does not load the partition.
   static void teardown(BlockPartition& partition, Database* database, Transaction* transaction);
};

}
