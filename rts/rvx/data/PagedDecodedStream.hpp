// The reading half shared by the streams that store their values in pages of a fixed count: Seek
// decodes the whole pages that cover the requested range into a window of decoded bytes.
#pragma once

#include "rts/rvx/data/DecodedWindowStream.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"

class PagedDecodedStream : public DecodedWindowStream {
   public:
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;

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
   // The decoded bytes of one page.
   uint64_t pageBytes;
   std::vector<uint8_t> storedPage;
};
