// A stream over the bytes written to a scratch file, reached through mapped windows; the stream that
// writes appends at the end, its forks read what was written when they were made.
#pragma once

#include "rts/rvx/data/DataStream.hpp"
#include "rts/rvx/data/MappedView.hpp"
#include "rts/rvx/data/ScratchFile.hpp"

class ScratchFileDataStream : public DataStream {
   public:
   // Over the first size bytes of file.
   ScratchFileDataStream(std::shared_ptr<norda::rvx::ScratchFile> file, uint64_t size, bool writable);

   uint64_t GetSize() const override { return size; }
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override;
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   bool IsResident() const override;
   uint64_t Release() override;
   // A read-only stream over the bytes written so far, with the same identity; this stream keeps
   // writing after them.
   std::shared_ptr<DataStream> Fork(bool freeze) override;
   // A fault while reading the mapping becomes SQLSTATE 58030 naming the file.
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override;
   // Writes at the end; RVX_InvalidArgument 40257 for a read-only stream.
   void Append(const void* data, uint64_t length) override;
   // RVX_InvalidArgument 40263 for another size of a read-only stream.
   void Resize(uint64_t size) override;

   bool IsWritable() const { return writable; }
   const std::shared_ptr<norda::rvx::ScratchFile>& GetFile() const { return file; }

   private:
   std::shared_ptr<norda::rvx::ScratchFile> file;
   uint64_t size;
   bool writable;
   uint64_t position = 0;
   // The mapped window and where it starts.
   std::shared_ptr<const norda::rvx::MappedView> view;
   uint64_t viewStart = 0;
};
