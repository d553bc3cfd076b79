// The buffers through which storage resources hand out what they read, and the handles of object ranges.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace norda {

class LimitingTracker;

// Where an object lies and, for resources that map the file, where its bytes are in memory.
struct ReadHandle {
   uint64_t offset = 0;
   uint64_t allocationSize = 0;
   // Null where the resource keeps no image of the file in memory.
   void* memory = nullptr;
   // At most allocationSize.
   uint64_t objectSize = 0;
};

// Memory of at least allocationSize bytes into which an object's range is written.
class WriteHandle {
   public:
   WriteHandle(uint64_t offset, uint64_t allocationSize, void* memory) noexcept
      : offset(offset), allocationSize(allocationSize), memory(memory) {}
   WriteHandle(const WriteHandle&) = delete;
   WriteHandle& operator=(const WriteHandle&) = delete;
   virtual ~WriteHandle() = default;

   uint64_t offset;
   uint64_t allocationSize;
   void* memory;
};

class StorageBuffer {
   public:
   explicit StorageBuffer(uint64_t size) noexcept : size(size) {}
   StorageBuffer(const StorageBuffer&) = delete;
   StorageBuffer& operator=(const StorageBuffer&) = delete;
   virtual ~StorageBuffer() = default;

   virtual void* data() const noexcept = 0;

   // The bytes visible to the reader.
   uint64_t size;
};

// Memory of its own, charged to a tracker for as long as it lives.
class InMemoryStorageBuffer final : public StorageBuffer {
   public:
   // Reserves bytes with the tracker, then allocates them; a refusal or a failed allocation
   // leaves nothing reserved. A count of 0 allocates nothing.
   InMemoryStorageBuffer(LimitingTracker& tracker, uint64_t bytes);
   ~InMemoryStorageBuffer() override;

   void* data() const noexcept override { return memory; }
   uint64_t accountedBytes() const noexcept { return accounted; }

   private:
   LimitingTracker& tracker;
   uint64_t accounted;
   void* memory = nullptr;
};

// A view of memory someone else owns, such as a mapped range.
class UnownedStorageBuffer final : public StorageBuffer {
   public:
   UnownedStorageBuffer(uint64_t size, void* memory) noexcept : StorageBuffer(size), memory(memory) {}

   void* data() const noexcept override { return memory; }

   private:
   void* memory;
};

// Owns the bytes of a remote read, taken over without a copy.
class StringStorageBuffer final : public StorageBuffer {
   public:
   StringStorageBuffer(uint64_t size, std::string&& bytes) noexcept : StorageBuffer(size), bytes(std::move(bytes)) {}

   void* data() const noexcept override { return const_cast<char*>(bytes.data()); }

   private:
   std::string bytes;
};

}
