// Sequential writing and reading of stored objects in their binary encoding (little-endian
// integers, booleans, length-prefixed strings), the writer keeping a CRC-32C trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

struct RuntimeString;
struct StorageIdentifier;

enum class ChecksumMode : uint8_t {
   // A running CRC-32C over every byte, stored as a 4-byte trailer after the object.
   Compute = 0,
   // No checksum; the running value stays at the seed.
   None = 1,
};

// Fills one object of a size fixed in advance. When it is destroyed the object gets its full
// size, the trailer (mode Compute) and is handed to the flush action.
class ObjectStoreWriter {
   public:
   // Called once, at destruction, with the object's bytes (the trailer not counted).
   using FlushAction = std::function<void(const void* data, uint64_t size)>;

   // Writes into [data, data + size); in mode Compute the 4 bytes after it take the trailer.
   ObjectStoreWriter(void* data, uint64_t size, uint32_t seed, ChecksumMode mode, FlushAction&& flush);
   // Writes into an owned zero-filled buffer of size + 4 bytes.
   ObjectStoreWriter(uint64_t size, uint32_t seed, ChecksumMode mode, FlushAction&& flush);
   ObjectStoreWriter(ObjectStoreWriter&& other) noexcept;
   // Releases this writer's buffer and flush action without finishing its object.
   ObjectStoreWriter& operator=(ObjectStoreWriter&& other) noexcept;
   ObjectStoreWriter(const ObjectStoreWriter&) = delete;
   ObjectStoreWriter& operator=(const ObjectStoreWriter&) = delete;
   // A fault while storing the trailer throws norda::RuntimeException 58030 "I/O error: {0}";
   // the flush action is then not called.
   ~ObjectStoreWriter() noexcept(false);

   // For writers placed in raw storage by generated code: the empty state, and finishing.
   static void init(ObjectStoreWriter& writer) noexcept;
   static void destroy(ObjectStoreWriter& writer);

   // Writing more than getRemainingSpace() throws norda::RuntimeException XX000 "chunk overrun".
   void write(const void* bytes, uint64_t n);
   void write32(uint32_t value);
   void write64(uint64_t value);
   void writeBool(bool value);
   // The low 32 bits of the size, then the bytes.
   void writeString(const std::string& value);
   void writeZero(uint64_t n);
   // Each string as a 32-bit length and its bytes.
   void writeStringChunk(const RuntimeString* strings, uint64_t count);
   static uint64_t stringChunkWrittenSize(const RuntimeString* strings, uint64_t count) noexcept;
   // Fills the rest of the object with zero bytes.
   void padWithZero() noexcept;
   // As write, into mapped memory of the storage: a fault there throws norda::RuntimeException
   // 58030 "I/O error while accessing {0}: {1}".
   void writeSigSafe(const void* bytes, uint64_t n, const StorageIdentifier& destination);

   // The running checksum (the seed in mode None); it covers the object once it is full.
   uint32_t getChecksum() noexcept;
   uint64_t getPosition() const noexcept { return static_cast<uint64_t>(position - (end - size)); }
   uint64_t getRemainingSpace() const noexcept { return static_cast<uint64_t>(end - position); }

   private:
   void reserve(uint64_t n) const;
   void updateChecksum() noexcept;
   void foldChecksum() noexcept;
   void finish();
   void release() noexcept;

   uint32_t seed = 0;
   uint32_t checksum = 0;
   std::vector<uint8_t> ownedBuffer;
   ChecksumMode mode = ChecksumMode::None;
   uint8_t* position = nullptr;
   uint8_t* end = nullptr;
   uint64_t size = 0;
   uint8_t* checksumStart = nullptr;
   FlushAction flush;
};

// Reads one stored object in the writer's encoding; the bytes must stay in memory meanwhile.
// Reading more than remains throws norda::RuntimeException 58030 "chunk overrun" and consumes
// nothing.
class ObjectStoreReader {
   public:
   ObjectStoreReader(const void* data, uint64_t size) noexcept : current(data), remainingBytes(size) {}

   static void init(ObjectStoreReader& reader, const void* data, uint64_t size) noexcept {
      reader.current = data;
      reader.remainingBytes = size;
   }

   void read(void* destination, uint64_t n);
   void advance(uint64_t n);
   void read32(uint32_t& value) { read(&value, sizeof(value)); }
   void read64(uint64_t& value) { read(&value, sizeof(value)); }
   void readBool(bool& value);
   void readString(std::string& value);
   // Strings longer than the inline length refer into the object instead of being copied.
   void readStringChunk(uint64_t count, const std::function<void(RuntimeString)>& consumer);
   // A value above maximum means the database is damaged (XX001, naming the value).
   uint64_t read64Bounded(uint64_t maximum, std::string_view name);

   uint64_t remaining() const noexcept { return remainingBytes; }
   // Throws the "chunk overrun" of a read when fewer than n bytes remain; consumes nothing.
   void require(uint64_t n) const;

   private:

   const void* current;
   uint64_t remainingBytes;
};

// Stages many tiny writes in front of a writer in 1024-byte batches. flush() before the target
// is finished.
class BufferedObjectStoreWriter {
   public:
   explicit BufferedObjectStoreWriter(ObjectStoreWriter& target) noexcept : target(&target) {}

   void append(const void* bytes, uint64_t n);
   void flush();

   private:
   static constexpr uint32_t capacity = 1024;

   uint8_t buffer[capacity];
   uint32_t count = 0;
   ObjectStoreWriter* target;
};

}
