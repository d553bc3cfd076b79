// A temporary file that grows under a size limit and reports every growth to a handler.
#pragma once

#include "infra/osdep/File.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace norda {

class GrowableFile {
   public:
   // Called with the bytes a write adds beyond the largest size reached so far; may throw to refuse them.
   using GrowthHandler = std::function<void(uint64_t growth)>;

   // A new temporary file prefix.<pid>.<n>.tmp in the temporary directory that vanishes when
   // closed; sizeLimit 0 means none.
   static GrowableFile open(const std::string& prefix, GrowthHandler growthHandler, uint64_t sizeLimit);

   GrowableFile(GrowableFile&&) noexcept = default;
   GrowableFile& operator=(GrowableFile&&) = default;

   // Before a write of length bytes at offset: past the size limit 53400 "{0}: The file exceeded
   // its size limit" with the operation's name; otherwise the growth goes to the handler.
   void checkSizeLimit(uint64_t length, const char* operation, uint64_t offset);

   File& getFile() { return file; }
   uint64_t getSize() const { return file.getSize(); }

   private:
   GrowableFile(GrowthHandler growthHandler, uint64_t sizeLimit)
      : growthHandler(std::move(growthHandler)), sizeLimit(sizeLimit) {}

   File file;
   GrowthHandler growthHandler;
   uint64_t sizeLimit;
   // The largest end a checked write reached.
   uint64_t reachedSize = 0;
};

}
