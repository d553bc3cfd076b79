// Run-length coded column values: a 10-byte header, then records of a repeat count less one and a value.
#pragma once

#include "rts/rvx/data/DecodedWindowStream.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"

class RunLengthDataStream : public DecodedWindowStream {
   public:
   static constexpr uint64_t headerSize = 10;

   explicit RunLengthDataStream(std::shared_ptr<DataStream> stored);

   // Decodes from the run holding offset; one window holds at most the larger of length and the
   // page limit, since a few stored bytes can stand for any number of decoded ones.
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   std::shared_ptr<DataStream> Fork(bool freeze) override;

   uint32_t GetValueWidth() const { return valueWidth; }
   // Appends each record's run length (8 bytes) to lengths and its value to values, for scans that
   // read runs without expanding them; the window and the position stay as they were.
   void Split(DataStream& lengths, DataStream& values) const;

   private:
   // Reads the next record into the run state; false when the records are used up.
   bool nextRun();

   uint32_t runWidth = 0;
   uint32_t valueWidth = 0;
   // The run last read: where its record ends in the stored stream, where it starts in the decoded
   // bytes, how many bytes it covers and its value.
   uint64_t readOffset = headerSize;
   uint64_t runStart = 0;
   uint64_t runLength = 0;
   uint8_t runValue[8] = {};
};
