// The base of streams whose bytes lie in a file and are reached through one mapped window at a time:
// a seek inside the window keeps it, any other maps a new one of at least the page limit (at most
// 2 GiB unless one request asks for more).
#pragma once

#include "rts/rvx/data/DataStream.hpp"
#include "rts/rvx/data/MappedView.hpp"

#include <string>

class MappedWindowStream : public DataStream {
   public:
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override;
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   // RVX_InvalidArgument 40178 for an offset past the end.
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override;
   bool IsResident() const override;
   uint64_t Release() override;
   // A fault while reading the mapping (the file was cut short under it) becomes SQLSTATE 58030
   // naming the file.
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override;

   protected:
   // faultText: the message of a read fault, "{0}" the file's name and "{1}" the fault.
   MappedWindowStream(const char* name, const char* faultModule, const char* faultText)
      : DataStream(name), faultModule(faultModule), faultText(faultText) {}

   // Maps [offset, offset + length) of the stream's bytes.
   virtual std::shared_ptr<const norda::rvx::MappedView> mapWindow(uint64_t offset, uint64_t length) const = 0;
   // The file's name for messages, in UTF-8.
   virtual std::string fileName() const = 0;
   // Before the bytes end at end: moves a position past it to end and drops a window that reaches
   // past it.
   void clipWindow(uint64_t end);

   private:
   static constexpr uint64_t maximumWindow = 2147483648ull;

   const char* faultModule;
   const char* faultText;
   uint64_t position = 0;
   std::shared_ptr<const norda::rvx::MappedView> view;
   // Where the window starts among the stream's bytes.
   uint64_t viewStart = 0;
};
