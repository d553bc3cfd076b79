// The byte streams through which every column file, heap and encoded column of an extract is read:
// a byte sequence of known size reached through a window that Seek moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace norda::rvx {
class usraccel;
}

class DataStream {
   public:
   // The preferred window size of a new stream.
   static constexpr uint64_t defaultPageLimit = 67108864;

   explicit DataStream(const char* name);
   DataStream(const DataStream&) = delete;
   DataStream& operator=(const DataStream&) = delete;
   virtual ~DataStream() = 0;

   virtual uint64_t GetId() const { return id; }
   virtual void SetId(uint64_t identity) { id = identity; }
   virtual uint64_t GetPageLimit() const { return pageLimit; }
   virtual void SetPageLimit(uint64_t limit) { pageLimit = limit; }
   // The logical size in bytes.
   virtual uint64_t GetSize() const = 0;
   // The size of the stored form; for a wrapping stream that of the stream it wraps.
   virtual uint64_t GetStoredSize() const { return GetSize(); }
   virtual uint64_t GetPosition() const = 0;
   // Bytes addressable from the position.
   virtual uint64_t GetResidentLength() const = 0;
   virtual const uint8_t* GetInputUnchecked(uint64_t offset) const = 0;
   virtual const char* GetName() const { return name; }
   // Moves the window to offset and makes length bytes resident (clipped to the end); returns
   // the resident length from offset.
   virtual uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) = 0;
   // True when the whole stream is addressable through the window.
   virtual bool IsResident() const = 0;
   // Gives back the memory held for the window and leaves the position at the end.
   virtual uint64_t Release() = 0;
   // A new stream over the same data with a window of its own.
   virtual std::shared_ptr<DataStream> Fork(bool freeze) = 0;
   // Copies bytes that lie in the window. Streams over mapped files override it so that a
   // failed page-in becomes an error naming the file instead of ending the process.
   virtual void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const;

   // Appends bytes at the end; a stream that cannot grow refuses with RVX_InvalidArgument 40257.
   virtual void Append(const void* data, uint64_t length);
   // Sets the size: new bytes are zero, bytes past a smaller size are gone, and a position past it
   // moves to the end. A stream that cannot change its size refuses any other size with
   // RVX_InvalidArgument 40263.
   virtual void Resize(uint64_t size);

   // The accelerator that finds values of the heap this stream holds; the stream owns it.
   norda::rvx::usraccel* GetAccelerator() const { return accelerator.get(); }
   std::unique_ptr<norda::rvx::usraccel> SetAccelerator(std::unique_ptr<norda::rvx::usraccel> attached);

   // A pointer to the byte offset past the position; the window must hold offset bytes.
   const uint8_t* GetInput(uint64_t offset) const;
   // Copies length bytes from offset past the position, which the window must hold.
   void ReadResident(uint64_t offset, uint64_t length, void* destination) const;
   // Seeks to offset and copies length bytes from there; fails unless all of them exist.
   void ReadAt(uint64_t offset, uint64_t length, void* destination);

   private:
   static std::atomic<uint64_t> nextId;

   uint64_t id;
   uint64_t pageLimit = defaultPageLimit;
   const char* name;
   std::unique_ptr<norda::rvx::usraccel> accelerator;
};

// The base of streams that wrap another: what a wrapper does not override goes to the inner stream.
class DelegatedDataStream : public DataStream {
   public:
   DelegatedDataStream(std::shared_ptr<DataStream> inner, const char* name) : DataStream(name), inner(std::move(inner)) {}

   uint64_t GetId() const override { return inner->GetId(); }
   void SetId(uint64_t identity) override {
      DataStream::SetId(identity);
      inner->SetId(identity);
   }
   uint64_t GetPageLimit() const override { return inner->GetPageLimit(); }
   void SetPageLimit(uint64_t limit) override { inner->SetPageLimit(limit); }
   uint64_t GetSize() const override { return inner->GetSize(); }
   uint64_t GetStoredSize() const override { return inner->GetStoredSize(); }
   uint64_t GetPosition() const override { return inner->GetPosition(); }
   uint64_t GetResidentLength() const override { return inner->GetResidentLength(); }
   const uint8_t* GetInputUnchecked(uint64_t offset) const override { return inner->GetInputUnchecked(offset); }
   uint64_t Seek(uint64_t offset, uint64_t length, bool releasePrevious) override {
      return inner->Seek(offset, length, releasePrevious);
   }
   bool IsResident() const override { return inner->IsResident(); }
   uint64_t Release() override { return inner->Release(); }
   std::shared_ptr<DataStream> Fork(bool freeze) override { return inner->Fork(freeze); }
   void CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const override {
      inner->CopyUnchecked(source, length, destination);
   }
   void Append(const void* data, uint64_t length) override { inner->Append(data, length); }

   std::shared_ptr<DataStream> GetStream() const { return inner; }
   void SetStream(std::shared_ptr<DataStream> stream) { inner = std::move(stream); }

   protected:
   std::shared_ptr<DataStream> inner;
};
