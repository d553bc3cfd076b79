// A stream whose bytes are all there but which does not count as memory-resident, as a mapped heap
// larger than its window.
#pragma once

#include "rts/rvx/data/MemoryDataStream.hpp"

#include <memory>
#include <vector>

namespace norda::rvx::test {

class NonResidentStream final : public DelegatedDataStream {
   public:
   explicit NonResidentStream(std::vector<uint8_t> bytes)
      : DelegatedDataStream(std::make_shared<MemoryDataStream>(std::move(bytes)), "NonResidentStream") {}
   bool IsResident() const override { return false; }
};

}
