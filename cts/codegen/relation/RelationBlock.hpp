// The table-level code generator of a table in the block layout, with its embedded partition generator.
#pragma once

#include "cts/codegen/partition/PartitionBlock.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "rts/partition/BlockPartition.hpp"

namespace norda::codegen {

// Binds the table-level generator to block partitions: it gives the base class the block size and
// the read, write and drop addresses, and owns the partition generator built for the same database
// and relation id.
class RelationBlock final : public Relation {
   public:
   RelationBlock(Database& database, uint32_t relationId) : Relation(database, relationId), partition(database, relationId) {}

   uint32_t getBlockSize() const override { return static_cast<uint32_t>(norda::BlockPartition::blockSize); }
   // The reference points into this object and must not outlive it; a migration holds such a
   // pointer to the previous code's generator.
   Partition& getPartitionGenerator() override { return partition; }
   const Partition& getPartitionGenerator() const override { return partition; }

   protected:
   const void* getReadAddress() const override { return PartitionBlock::getReadAddress(); }
   const void* getWriteAddress() const override { return PartitionBlock::getWriteAddress(); }
   const void* getDropAddress() const override { return PartitionBlock::getDropAddress(); }

   private:
   PartitionBlock partition;
};

}
