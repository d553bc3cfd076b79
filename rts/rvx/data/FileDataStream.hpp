// A read-only stream over a byte range of an extract file, reached through mapped windows.
#pragma once

#include "rts/rvx/data/DataFile.hpp"
#include "rts/rvx/data/MappedWindowStream.hpp"

class FileDataStream : public MappedWindowStream {
   public:
   // Over [begin, end) of the file; the range must lie inside the file as opened.
   FileDataStream(std::shared_ptr<norda::rvx::DataFile> file, uint64_t begin, uint64_t end);

   uint64_t GetSize() const override { return end - begin; }
   // A new stream over the same range with the same identity; the flag means nothing here.
   std::shared_ptr<DataStream> Fork(bool freeze) override;

   const std::shared_ptr<norda::rvx::DataFile>& GetFile() const { return file; }

   private:
   std::shared_ptr<const norda::rvx::MappedView> mapWindow(uint64_t offset, uint64_t length) const override;
   std::string fileName() const override;

   std::shared_ptr<norda::rvx::DataFile> file;
   uint64_t begin;
   uint64_t end;
};
