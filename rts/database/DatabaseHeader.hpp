// The header object every database file holds: the database's UUID and partition count, as 48 little-endian bytes.
#pragma once

#include "infra/osdep/ProcessEnvironment.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace norda {

class ObjectStore;

struct DatabaseHeader {
   static constexpr size_t size = 48;
   static constexpr size_t uuidOffset = 16;
   static constexpr size_t partitionCountOffset = 32;

   std::array<std::byte, size> bytes{};

   // Magic "NordaDB\0", the fixed word, the UUID, the partition count and zeros.
   static DatabaseHeader make(const UUID& uuid, uint32_t partitionCount) noexcept;
   UUID getUUID() const noexcept;
   uint32_t getPartitionCount() const noexcept;
};

// Reads the header object; magic and fixed word are not compared. 58030 "invalid header size"
// when it is not 48 bytes, 58030 "I/O error while accessing Database Header: {0}" when reading
// the mapped file faults (after the warning "signal-caught"); XX001 when there is none.
DatabaseHeader readHeader(ObjectStore& store);
// Stores the header object (without compression or encryption) in one write.
void writeHeader(ObjectStore& store, const DatabaseHeader& header);

}
