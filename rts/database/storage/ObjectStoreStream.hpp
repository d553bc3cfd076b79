// Sequential writing and reading of byte ranges of a database file, the writer keeping a CRC-32C of what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

// Writes sequentially into length bytes of memory (a mapping or a buffer) that are followed by
// four more bytes for the checksum. The checksum covers every byte written, from the seed.
class ObjectStoreWriter {
   public:
   ObjectStoreWriter(void* memory, uint64_t length, uint32_t seed) noexcept
      : begin(static_cast<uint8_t*>(memory)), length(length), crc(seed) {}

   // Writing beyond the length throws norda::RuntimeException XX000 "chunk overrun".
   void write(const void* bytes, uint64_t count);
   void write64(uint64_t value) { write(&value, sizeof(value)); }
   // Fills the rest of the length with zero bytes.
   void padWithZero();
   uint32_t getChecksum() const noexcept { return crc; }
   // Stores the checksum in the four bytes right after the length.
   void storeChecksum() noexcept;
   uint64_t written() const noexcept { return position; }

   private:
   uint8_t* begin;
   uint64_t length;
   uint64_t position = 0;
   uint32_t crc;
};

// Reads sequentially from a byte range.
class ObjectStoreReader {
   public:
   ObjectStoreReader(const void* memory, uint64_t length) noexcept
      : begin(static_cast<const uint8_t*>(memory)), length(length) {}

   // Reading more than remains throws norda::RuntimeException 58030 "chunk overrun".
   void read(void* bytes, uint64_t count);
   uint64_t read64() {
      uint64_t value;
      read(&value, sizeof(value));
      return value;
   }
   uint64_t remaining() const noexcept { return length - position; }

   private:
   const uint8_t* begin;
   uint64_t length;
   uint64_t position = 0;
};

}
