// A shared hold of a table's sample mutex while its sample's bytes are read, so no new sample is installed meanwhile.
#pragma once

#include "cts/infra/Relation.hpp"
#include "infra/util/SharedMutex.hpp"

namespace norda {

class SampleReader {
   public:
   explicit SampleReader(const Relation& table) : latch(const_cast<TableSample&>(table.tableSample).getMutex()) { SharedMutex::lock_shared(latch); }
   ~SampleReader() { latch.unlock_shared(); }
   SampleReader(const SampleReader&) = delete;
   SampleReader& operator=(const SampleReader&) = delete;

   private:
   shared_timed_mutex& latch;
};

}
