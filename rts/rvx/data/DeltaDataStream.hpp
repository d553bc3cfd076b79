// Delta-coded column values: each page stores its first value whole and then, per further value,
// the packed excess of its step over the reference step.
#pragma once

#include "rts/rvx/data/PagedDecodedStream.hpp"

class DeltaDataStream : public PagedDecodedStream {
   public:
   explicit DeltaDataStream(std::shared_ptr<DataStream> stored);

   std::shared_ptr<DataStream> Fork(bool freeze) override;

   private:
   DeltaDataStream(std::shared_ptr<DataStream> stored, const norda::rvx::EncodedHeader& header);
   void decodePage(uint64_t page, uint64_t values, uint8_t* out) override;

   uint64_t reference = 0;
};
