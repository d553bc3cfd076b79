// Frame-of-reference column values: each value is a packed unsigned difference from one reference value.
#pragma once

#include "rts/rvx/data/PagedDecodedStream.hpp"

class FORDataStream : public PagedDecodedStream {
   public:
   explicit FORDataStream(std::shared_ptr<DataStream> stored);

   std::shared_ptr<DataStream> Fork(bool freeze) override;

   private:
   FORDataStream(std::shared_ptr<DataStream> stored, const norda::rvx::EncodedHeader& header);
   void decodePage(uint64_t page, uint64_t values, uint8_t* out) override;

   uint64_t reference = 0;
};
