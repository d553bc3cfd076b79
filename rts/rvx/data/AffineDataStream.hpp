// Affine column values: value i is base + i × step in the value width; the stored form is only a header.
#pragma once

#include "rts/rvx/data/EncodedHeader.hpp"

#include <vector>

class AffineDataStream : public DelegatedDataStream {
   public:
   static constexpr uint64_t storedSize = 40;

   explicit AffineDataStream(std::shared_ptr<DataStream> stored);

   uint64_t GetPageLimit() const override { return pageLimit; }
   void SetPageLimit(uint64_t limit) override { pageLimit = limit ? limit : valueWidth; }
   uint64_t GetSize() const override { return size; }
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override { return windowStart + windowLength - position; }
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   // Computes at most the larger of length and the page limit: the size comes from the file.
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   bool IsResident() const override { return windowStart == 0 && windowLength >= size; }
   uint64_t Release() override;
   std::shared_ptr<DataStream> Fork(bool freeze) override;
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override {
      DataStream::CopyUnchecked(source, length, destination);
   }

   private:
   uint64_t size = 0;
   uint32_t valueWidth = 0;
   uint64_t base = 0;
   uint64_t step = 0;
   uint64_t pageLimit = DataStream::defaultPageLimit;
   uint64_t position = 0;
   std::vector<uint8_t> window;
   uint64_t windowStart = 0;
   uint64_t windowLength = 0;
};
