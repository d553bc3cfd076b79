// A read-only stream over a byte range of an extract file, reached through mapped windows.
#pragma once

#include "rts/rvx/data/DataFile.hpp"
#include "rts/rvx/data/DataStream.hpp"

class FileDataStream : public DataStream {
   public:
   // Over [begin, end) of the file; the range must lie inside the file as opened.
   FileDataStream(std::shared_ptr<norda::rvx::DataFile> file, uint64_t begin, uint64_t end);

   uint64_t GetSize() const override { return end - begin; }
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override;
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   bool IsResident() const override;
   uint64_t Release() override;
   // A new stream over the same range with the same identity; the flag means nothing here.
   std::shared_ptr<DataStream> Fork(bool freeze) override;
   // A fault while reading the mapping (the file was cut short under it) becomes SQLSTATE 58030
   // naming the file.
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override;

   const std::shared_ptr<norda::rvx::DataFile>& GetFile() const { return file; }

   private:
   // The most one window maps unless a single request asks for more.
   static constexpr uint64_t maximumWindow = 2147483648ull;

   std::shared_ptr<norda::rvx::DataFile> file;
   uint64_t begin;
   uint64_t end;
   uint64_t position = 0;
   // The mapped window and where it starts in the range.
   std::shared_ptr<const norda::rvx::MappedView> view;
   uint64_t viewStart = 0;
};
