// A query execution's spooling partition: a temporary file, its buffer manager and the partition over them.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

class DatabasePartition;

// Made by the global infrastructure when a spooling operator first asks for it; destroys the
// database partition, then the buffer manager, then the file partition.
class SpoolingPartition {
   public:
   static constexpr uint64_t pageSize = 16384;

   virtual ~SpoolingPartition() = default;
   // Grows the file to its first pages and creates the first segments.
   virtual void initialize() = 0;
   virtual DatabasePartition& getDatabasePartition() = 0;
   // Pages of the file partition; physical size = page count x pageSize.
   virtual uint64_t getPageCount() const = 0;
   virtual const std::string& getFileName() const = 0;
};

}
