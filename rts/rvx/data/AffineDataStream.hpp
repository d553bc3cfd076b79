// Affine column values: value i is base + i × step in the value width; the stored form is only a header.
#pragma once

#include "rts/rvx/data/DecodedWindowStream.hpp"

class AffineDataStream : public DecodedWindowStream {
   public:
   static constexpr uint64_t storedSize = 40;

   explicit AffineDataStream(std::shared_ptr<DataStream> stored);

   // Computes the values of the wanted bytes only, never more than the file's size names.
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   std::shared_ptr<DataStream> Fork(bool freeze) override;

   private:
   uint32_t valueWidth = 0;
   uint64_t base = 0;
   uint64_t step = 0;
};
