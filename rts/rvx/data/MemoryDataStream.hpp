// A stream held in one byte buffer, shared with its forks; writable until it is first forked.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <vector>

class MemoryDataStream : public DataStream {
   public:
   MemoryDataStream();
   explicit MemoryDataStream(std::vector<uint8_t> bytes);

   uint64_t GetSize() const override { return buffer->size(); }
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override { return position < buffer->size() ? buffer->size() - position : 0; }
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   bool IsResident() const override { return true; }
   uint64_t Release() override;
   // Only a freezing fork exists: afterwards neither stream can change the shared bytes.
   std::shared_ptr<DataStream> Fork(bool freeze) override;

   bool IsWritable() const { return writable; }
   // A pointer to write the byte offset past the position at; RVX_InvalidArgument 40257 once forked
   // or past the end.
   uint8_t* GetOutput(uint64_t offset);
   void Append(const void* data, uint64_t length) override;
   void Resize(uint64_t size) override;

   private:
   MemoryDataStream(std::shared_ptr<std::vector<uint8_t>> buffer, uint64_t position);

   std::shared_ptr<std::vector<uint8_t>> buffer;
   uint64_t position = 0;
   bool writable = true;
};
