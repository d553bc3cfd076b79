// What a table partition asks of its database's object store to persist itself: the database
// library lies above the run time, so its object store offers these operations through this base.
#pragma once

#include "infra/util/Compressor.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace norda {

class GlobalInfrastructure;

class PartitionObjectStore {
   public:
   // The process's global infrastructure, whose allocation contexts back partition memory.
   virtual GlobalInfrastructure& getGlobals() const = 0;
   // Replaces any object of the id by one of exactly size bytes, stored when the writer ends.
   virtual ObjectStoreWriter insertBounded(const ObjectStoreId& id, uint64_t size, Compressor::Compression compression,
      uint8_t encryptionSchemeId) = 0;
   // Replaces any object of the id by a copy of the bytes.
   virtual void insert(ObjectStoreId id, const void* data, uint64_t size, Compressor::Compression compression,
      uint8_t encryptionSchemeId) = 0;
   // The object's bytes; XX001 when there is none.
   virtual ObjectStoreReader read(const ObjectStoreId& id) = 0;
   // The object's bytes in place, valid while the object keeps its id and the store stays open;
   // XX001 when there is none.
   virtual const void* access(const ObjectStoreId& id, uint64_t& size) = 0;
   // Nothing happens when there is no object of the id.
   virtual void erase(ObjectStoreId id) = 0;
   // Whether objects can be stored: a store bound to no storage keeps every block in memory.
   virtual bool isBound() const = 0;
   // The namespace and name of the table that owns the object, so that an error about a damaged object
   // can say which table it damages; both empty when the store cannot tell.
   virtual std::pair<std::string, std::string> findOwningTable(const ObjectStoreId&) const { return {}; }

   protected:
   ~PartitionObjectStore() = default;
};

}
