// The base of the streams that decode their stored form into a window of their own: the window,
// the position and the decoded size, and a page limit that is the stream's own.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <vector>

class DecodedWindowStream : public DelegatedDataStream {
   public:
   uint64_t GetPageLimit() const override { return pageLimit; }
   void SetPageLimit(uint64_t limit) override { pageLimit = limit ? limit : 1; }
   uint64_t GetSize() const override { return size; }
   uint64_t GetPosition() const override { return position; }
   uint64_t GetResidentLength() const override { return windowStart + windowLength - position; }
   const uint8_t* GetInputUnchecked(uint64_t offset) const override;
   bool IsResident() const override { return windowStart == 0 && windowLength >= size; }
   uint64_t Release() override;
   // The window holds decoded bytes of this stream's own, not mapped ones.
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override {
      DataStream::CopyUnchecked(source, length, destination);
   }

   protected:
   DecodedWindowStream(std::shared_ptr<DataStream> stored, const char* name) : DelegatedDataStream(std::move(stored), name) {}

   // The first step of every Seek: offset past the size raises code with message; when the window
   // already holds the wanted bytes the position moves there and true is returned.
   bool seekWithinWindow(uint64_t offset, uint64_t length, int code, const char* message);
   // Room for length decoded bytes starting at start, which become the window once filled.
   uint8_t* prepareWindow(uint64_t start, uint64_t length);
   // The window, after it was filled, with the position at offset.
   void finishWindow(uint64_t offset, uint64_t validLength);
   uint64_t wantedEnd(uint64_t offset, uint64_t length) const;

   uint64_t size = 0;

   private:
   uint64_t pageLimit = DataStream::defaultPageLimit;
   uint64_t position = 0;
   std::vector<uint8_t> window;
   uint64_t windowStart = 0;
   uint64_t windowLength = 0;
};
