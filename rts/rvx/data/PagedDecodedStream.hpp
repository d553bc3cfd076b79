// The reading half shared by the streams that store their values in pages of a fixed count: Seek
// decodes the whole pages that cover the requested range into a window of decoded bytes.
#pragma once

#include "rts/rvx/data/DataStream.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"

#include <vector>

class PagedDecodedStream : public DelegatedDataStream {
   public:
   uint64_t GetPageLimit() const override { return pageLimit; }
   void SetPageLimit(uint64_t limit) override { pageLimit = limit; }
   uint64_t GetSize() const override { return size; }
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override { return windowStart + windowLength - position; }
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   bool IsResident() const override { return windowStart == 0 && windowLength >= size; }
   uint64_t Release() override;
   // The window holds decoded bytes of this stream's own, not mapped ones.
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override {
      DataStream::CopyUnchecked(source, length, destination);
   }

   uint32_t GetValueWidth() const { return valueWidth; }

   // The codes and messages of one encoding's errors.
   struct Errors {
      int headerCode;
      const char* headerMessage;
      int decoderCode;
      const char* decoderMessage;
      int bitsCode;
      const char* bitsMessage;
      int seekCode;
      const char* seekMessage;
   };

   protected:

   // Checks the header before anything is decoded: a value width of 1, 2, 4 or 8, a bit width of
   // 1 to 24, a whole number of values, a positive page count below 65536 that fills whole word
   // groups, and pages that lie inside the stored stream from dataOffset on, each storedPageBytes long.
   PagedDecodedStream(std::shared_ptr<DataStream> stored, const char* name, const Errors& errors,
      const norda::rvx::EncodedHeader& header, uint64_t storedPageBytes, uint64_t firstDataOffset);

   // Decodes page page, of which the first values values are data, into out (room for a whole page).
   virtual void decodePage(uint64_t page, uint64_t values, uint8_t* out) = 0;
   // Reads the stored bytes of page page into the page buffer.
   const uint8_t* readStoredPage(uint64_t page);

   const norda::rvx::EncodedHeader header;
   const uint32_t valueWidth;
   const uint32_t bitWidth;
   const uint32_t valuesPerPage;
   const uint64_t storedPageBytes;
   std::vector<uint32_t> fields;

   private:
   Errors errors;
   uint64_t size;
   uint64_t pageLimit;
   uint64_t position = 0;
   std::vector<uint8_t> window;
   uint64_t windowStart = 0;
   uint64_t windowLength = 0;
   std::vector<uint8_t> storedPage;
};
