// The bounds of sequential object-store writes and reads, and the running checksum.
#include "rts/database/storage/ObjectStoreStream.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/Crc32c.hpp"

#include <cstring>

namespace norda {

void ObjectStoreWriter::write(const void* bytes, uint64_t count) {
   if (count > length - position)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("rts/database/ObjectStoreWriter", "chunk overrun"));
   std::memcpy(begin + position, bytes, count);
   crc = crc32c(crc, bytes, count);
   position += count;
}

void ObjectStoreWriter::padWithZero() {
   uint64_t rest = length - position;
   std::memset(begin + position, 0, rest);
   crc = crc32c(crc, begin + position, rest);
   position = length;
}

void ObjectStoreWriter::storeChecksum() noexcept { std::memcpy(begin + length, &crc, sizeof(crc)); }

void ObjectStoreReader::read(void* bytes, uint64_t count) {
   if (count > length - position)
      throw RuntimeException(makeSqlstate("58030"), LocalizedString("rts/database/ObjectStoreReader", "chunk overrun"));
   std::memcpy(bytes, begin + position, count);
   position += count;
}

}
