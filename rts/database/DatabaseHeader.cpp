// The header object every database file holds: the database's UUID and partition count, as 48 little-endian bytes.
#include "rts/database/DatabaseHeader.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"

#include <cstring>
#include <string>

namespace norda {

namespace {

// Builds and decodes the fixed-size database header and moves it to and from the object store.
// make and the getters share the offsets declared in the struct, so a change to the layout has to
// reach both sides. readHeader and writeHeader handle the bytes as a whole and leave their meaning
// to the struct.
constexpr const char* modulePath = "norda/rts/database/Database";
constexpr char magic[8] = {'N', 'o', 'r', 'd', 'a', 'D', 'B', '\0'};
constexpr uint8_t fixedWord[8] = {1, 0, 0, 0, 1, 0, 2, 0};

// Reading and writing both take the id from here, so they cannot drift apart to different objects.
ObjectStoreId headerId() { return ObjectStoreId::make(ObjectStoreId::DatabaseHeader, 0, 0, 0, 0); }

}

DatabaseHeader DatabaseHeader::make(const UUID& uuid, uint32_t partitionCount) noexcept {
   // The array starts zeroed, which is what leaves bytes 36 to 47, after the partition count, at
   // zero.
   DatabaseHeader header;
   std::memcpy(header.bytes.data(), magic, sizeof(magic));
   std::memcpy(header.bytes.data() + 8, fixedWord, sizeof(fixedWord));
   std::memcpy(header.bytes.data() + uuidOffset, uuid.bytes, sizeof(uuid.bytes));
   // Least significant byte first, whatever the machine's own order: 258 is stored as 02 01 00 00.
   for (size_t i = 0; i < 4; ++i)
      header.bytes[partitionCountOffset + i] = static_cast<std::byte>((partitionCount >> (8 * i)) & 0xFF);
   return header;
}

UUID DatabaseHeader::getUUID() const noexcept {
   UUID uuid;
   std::memcpy(uuid.bytes, bytes.data() + uuidOffset, sizeof(uuid.bytes));
   return uuid;
}

uint32_t DatabaseHeader::getPartitionCount() const noexcept {
   uint32_t count = 0;
   // The reverse of make: 02 01 00 00 gives 2 + 256 = 258. Each byte is widened to 32 unsigned
   // bits before the shift, so the top byte cannot run into a sign bit.
   for (size_t i = 0; i < 4; ++i) count |= std::to_integer<uint32_t>(bytes[partitionCountOffset + i]) << (8 * i);
   return count;
}

DatabaseHeader readHeader(ObjectStore& store) {
   uint64_t size = 0;
   const void* stored = store.access(headerId(), size);
   // Must come before the copy, which takes 48 bytes regardless of the size reported.
   if (size != DatabaseHeader::size)
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "invalid header size"));
   DatabaseHeader header;
   try {
      // A failed read of the mapped file shows up as a fault inside this memcpy, not as a return
      // value, so any access to the stored bytes belongs inside the wrapper.
      runTranslatingSEH([&] { std::memcpy(header.bytes.data(), stored, DatabaseHeader::size); });
   } catch (const signal_error& error) {
      logging::Log log(logging::Level::warning, "signal-caught");
      if (log.active) {
         log.writer().objectEntry("source");
         log.writer().stringValue("ObjectStore");
         log.writer().objectEntry("path");
         writeStorageIdentifier(log, store.getStorageIdentifier());
         log << error;
      }
      throw RuntimeException(makeSqlstate("58030"),
         LocalizedString(modulePath, "I/O error while accessing Database Header: {0}", std::string(error.what())));
   }
   return header;
}

void writeHeader(ObjectStore& store, const DatabaseHeader& header) {
   ObjectStoreWriter writer = store.insertBounded(headerId(), DatabaseHeader::size, Compressor::Compression::Uncompressed,
      ObjectStoreId::noEncryptionSchemeId);
   writer.write(header.bytes.data(), DatabaseHeader::size);
}

}
