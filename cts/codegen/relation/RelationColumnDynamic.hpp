// The table-level code generator of a table in the column layout, with its embedded partition generator.
#pragma once

#include "cts/codegen/partition/PartitionColumnDynamic.hpp"
#include "cts/codegen/relation/Relation.hpp"

namespace norda::codegen {

// Ties the table-level generator to the column layout: the read, write and drop addresses come
// from static functions of PartitionColumnDynamic, while work on one table's partitions goes
// through the owned generator.
class RelationColumnDynamic final : public Relation {
   public:
   RelationColumnDynamic(Database& database, uint32_t relationId) : Relation(database, relationId), partition(database, relationId) {}

   // This layout reports 0 where the block layout reports its partition's constant, so a caller
   // must not divide by the result unchecked.
   uint32_t getBlockSize() const override { return 0; }
   Partition& getPartitionGenerator() override { return partition; }
   const Partition& getPartitionGenerator() const override { return partition; }

   protected:
   const void* getReadAddress() const override { return PartitionColumnDynamic::getReadAddress(); }
   const void* getWriteAddress() const override { return PartitionColumnDynamic::getWriteAddress(); }
   const void* getDropAddress() const override { return PartitionColumnDynamic::getDropAddress(); }

   private:
   PartitionColumnDynamic partition;
};

}
