// A stream over the bytes written to a scratch file, reached through mapped windows; the stream that
// writes appends at the end, its forks read what was written when they were made.
#pragma once

#include "rts/rvx/data/MappedWindowStream.hpp"
#include "rts/rvx/data/ScratchFile.hpp"

class ScratchFileDataStream : public MappedWindowStream {
   public:
   // Over the first size bytes of file.
   ScratchFileDataStream(std::shared_ptr<norda::rvx::ScratchFile> file, uint64_t size, bool writable);

   uint64_t GetSize() const override { return size; }
   // A read-only stream over the bytes written so far, with the same identity; this stream keeps
   // writing after them.
   std::shared_ptr<DataStream> Fork(bool freeze) override;
   // Writes at the end; RVX_InvalidArgument 40257 for a read-only stream.
   void Append(const void* data, uint64_t length) override;
   // RVX_InvalidArgument 40263 for another size of a read-only stream.
   void Resize(uint64_t size) override;

   bool IsWritable() const { return writable; }
   const std::shared_ptr<norda::rvx::ScratchFile>& GetFile() const { return file; }

   private:
   // Bytes are only ever added past the end, so a window mapped earlier stays valid.
   std::shared_ptr<const norda::rvx::MappedView> mapWindow(uint64_t offset, uint64_t length) const override;
   std::string fileName() const override { return file->getPath(); }

   std::shared_ptr<norda::rvx::ScratchFile> file;
   uint64_t size;
   bool writable;
};
