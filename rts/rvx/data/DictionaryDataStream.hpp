// Dictionary-coded column values: a dictionary of 2^b slots at the head of the stream and, per
// value, a packed b-bit code naming its slot.
#pragma once

#include "rts/rvx/data/PagedDecodedStream.hpp"

class DictionaryDataStream : public PagedDecodedStream {
   public:
   static constexpr uint64_t headerSize = 32;

   explicit DictionaryDataStream(std::shared_ptr<DataStream> stored);

   std::shared_ptr<DataStream> Fork(bool freeze) override;

   // The entries in use, valueWidth bytes each, in the order they were added.
   const std::vector<uint8_t>& GetDictionary() const { return dictionary; }
   uint64_t GetEntryCount() const { return entryCount; }

   private:
   DictionaryDataStream(std::shared_ptr<DataStream> stored, const norda::rvx::EncodedHeader& header);
   void decodePage(uint64_t page, uint64_t values, uint8_t* out) override;

   uint64_t entryCount = 0;
   // All 2^b slots, so that every code has one.
   std::vector<uint8_t> dictionary;
};
