// The object store's checksum validation: one stored object, on access when asked, and every object of the database; the checksum messages.
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ObjectStoreSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <system_error>

namespace norda {

using objectstore::checksumSize;
using objectstore::holdsChecksum;
using objectstore::modulePath;

namespace {

using SharedLock = std::shared_lock<SharedSpinlock>;

// The column objects of a compressed block, which follow its block object (whose part2() is 0).
bool isCompressedColumn(const ObjectStoreId& id) {
   return id.category() == ObjectStoreId::RelationDataBlock && id.part2() > 0;
}

}

// Recomputes the CRC over the size payload bytes and compares it with the four-byte trailer at
// payload + size. The caller must guarantee that size + 4 bytes are readable; findDamagedObjects
// does so by calling holdsChecksum first. The returned number is the stored checksum, not the
// computed one.
std::pair<bool, uint32_t> ObjectStore::validate(const void* payload, uint64_t size, bool* allZero) const {
   if (allZero) *allZero = false;
   // A null payload counts as invalid with an expected checksum of 0, so validateIfRequested logs
   // it as an unexpected zero and then throws.
   if (!payload) return {false, 0};
   uint32_t computed = 0;
   uint32_t expected = 0;
   bool zero = false;
   uint32_t seed = getCRCSeed();
   // Every read of the payload and of the trailer stays inside the guarded call, with the results
   // carried out through locals.
   runGuardedStorageAccess(getStorageIdentifier(), [payload, size, seed, &computed, &expected, &zero, allZero] {
      const auto* bytes = static_cast<const uint8_t*>(payload);
      computed = crc32c(seed, bytes, size);
      std::memcpy(&expected, bytes + size, checksumSize);
      // The scan runs only when the computed checksum is 0, which spares ordinary objects a second
      // pass. Zeros whose checksum under this seed is not 0 are therefore reported with allZero
      // false.
      if (allZero && computed == 0) zero = std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
   });
   if (allZero) *allZero = zero;
   return {computed == expected, expected};
}

// The all-zero remark needs both a stored checksum of 0 and a zero payload; otherwise {2} is
// filled with an empty string.
LocalizedString ObjectStore::invalidChecksumMessage(const ObjectStoreId& id, uint32_t expected, bool allZero) const {
   return LocalizedString(modulePath,
      "database \"{0}\" has invalid checksum for object id \"{1}\"{2}: Expected checksum {3}. The database is corrupt "
      "and needs to be re-created.",
      getStorageIdentifier().toString(), id.to_string(),
      std::string(expected == 0 && allZero ? " and object is all zero" : ""), expected);
}

LocalizedString ObjectStore::invalidObjectSizeMessage(const ObjectStoreId& id) const {
   return LocalizedString(modulePath,
      "database \"{0}\" has an invalid object size for object id \"{1}\". The database is corrupt and needs to be "
      "re-created.",
      getStorageIdentifier().toString(), id.to_string());
}

// Logs first and decides afterwards, so a failing object leaves its log entries behind before the
// exception is thrown. It costs one setting lookup when validation is off.
void ObjectStore::validateIfRequested(const ObjectStoreId& id, const void* payload, uint64_t size) const {
   if (!objectstoreValidateChecksums.get()) return;
   bool allZero = false;
   auto [valid, expected] = validate(payload, size, &allZero);
   // A stored checksum of 0 is logged even when it matches: at info level for a zero payload, as a
   // warning for a payload with other bytes.
   if (expected == 0) {
      logging::Log log(allZero ? logging::Level::info : logging::Level::warning,
         allZero ? "objstore-checksum-zero" : "objstore-checksum-zero-unexpected");
      if (log.active) {
         log.writer().objectEntry("path");
         writeStorageIdentifier(log, getStorageIdentifier());
         writeEntry(log, "id", id.to_string());
         writeEntry(log, "checksum-expected", 0);
         writeEntry(log, "object-zero", allZero);
      }
   }
   if (objectstoreLogValidateChecksums.get()) {
      logging::Log log(logging::Level::trace, "objstore-checksum-result");
      if (log.active) {
         log.writer().objectEntry("path");
         writeStorageIdentifier(log, getStorageIdentifier());
         writeEntry(log, "id", id.to_string());
         writeEntry(log, "valid", valid);
         writeEntry(log, "checksum-expected", expected);
      }
   }
   // From here on, only a mismatch or a matching but all-zero payload is left.
   if (valid && !allZero) return;
   if (valid) {
      // An all-zero LZ4 object cannot have been written: its size header is never zero.
      SharedLock guard(lock);
      // The payload alone does not tell how it was compressed, so the id map is asked. An id that
      // is no longer in the map, or an entry not stored as LZ4, is accepted with its zeros.
      std::optional<ObjectStoreIdMapEntry> entry = findMainEntry(id);
      if (!entry || entry->compression != static_cast<uint8_t>(Compressor::Compression::Lz4)) return;
   }
   throw RuntimeException(makeSqlstate("XX001"), invalidChecksumMessage(id, expected, allZero));
}

// Root record damage is reported before any object is read, because the objects of the opened save
// can all be intact while the damaged save's are lost. Otherwise the whole scan runs, yet only the
// first damaged object's reason is returned. The shared lock is held throughout, so inserts,
// erases and renames wait.
std::pair<bool, LocalizedString> ObjectStore::validateAllObjects() {
   SharedLock guard(lock);
   if (auto damage = mainResource->getRootRecordDamage()) {
      // With directoryDamage set, the message names the save's directory and includes the detail;
      // without it, the root record itself is reported.
      if (damage->directoryDamage)
         return {false, LocalizedString(modulePath,
                           "database \"{0}\" has a damaged directory for the save {1} of slot {2} ({3}); the save {4} of "
                           "the other slot was opened, so whatever the damaged save held after it is lost",
                           getStorageIdentifier().toString(), damage->namedSequenceNumber, damage->slot,
                           *damage->directoryDamage, damage->openedSequenceNumber)};
      return {false, LocalizedString(modulePath,
                        "database \"{0}\" has a damaged root record in slot {1} (it names save {2}); the save {3} of "
                        "the other slot was opened, so whatever the damaged save held after it is lost",
                        getStorageIdentifier().toString(), damage->slot, damage->namedSequenceNumber,
                        damage->openedSequenceNumber)};
   }
   std::vector<DamagedObject> damaged = findDamagedObjects(guard);
   if (damaged.empty()) return {true, LocalizedString()};
   return {false, damaged.front().reason};
}

std::vector<ObjectStore::DamagedObject> ObjectStore::findDamagedObjects() {
   SharedLock guard(lock);
   return findDamagedObjects(guard);
}

// The unnamed parameter makes the caller show that it holds the lock. Registration, erase and
// rename take the lock exclusively, so the entry references below stay stable during the scan. One
// damaged object does not end the scan; it is added to the result.
std::vector<ObjectStore::DamagedObject> ObjectStore::findDamagedObjects(const std::shared_lock<SharedSpinlock>&) {
   std::vector<DamagedObject> damaged;
   const ObjectStoreIdMap& map = mainResource->getObjectMap();
   for (uint64_t slot = 0; slot < map.capacity(); ++slot) {
      const ObjectStoreIdMapEntry& entry = map.entry(slot);
      if (entry.state != ObjectStoreIdMapEntry::Used) continue;
      // Checked once per used entry and before its read, so a long scan can stop between objects.
      if (TransactionBase* transaction = TransactionBase::getCurrentTransaction()) transaction->checkForCancelation();
      // This must precede the read, because validate fetches the trailer at objectSize. An
      // allocation of 4096 bytes admits an objectSize up to 4092; 4093 would put the trailer's
      // last byte outside.
      if (!holdsChecksum(entry)) {
         damaged.push_back({entry.id, invalidObjectSizeMessage(entry.id)});
         continue;
      }
      std::unique_ptr<StorageBuffer> stored = mainResource->read(mainResource->getReadHandle(entry), tracker);
      bool allZero = false;
      // The checksum covers the bytes as stored, after compression and encryption, so the scan
      // needs neither a decompressor nor the data key.
      auto [valid, expected] = validate(stored->data(), entry.objectSize, &allZero);
      // Zeros pass the checksum of an old file; no LZ4 object and no column of a compressed block is
      // ever written as zeros (their headers are not), so those were zeroed later.
      bool zeroed = valid && allZero &&
         (entry.compression == static_cast<uint8_t>(Compressor::Compression::Lz4) || isCompressedColumn(entry.id));
      if (!valid || zeroed) {
         // Passing zeroed instead of allZero limits the all-zero remark to objects that matched
         // their checksum and were rejected for their zeros.
         damaged.push_back({entry.id, invalidChecksumMessage(entry.id, expected, zeroed)});
         continue;
      }
      try {
         // Reached only by objects that passed. A system error from the hint still puts the object
         // on the list, with the system's text as reason, and the scan continues.
         mainResource->hintDontNeed(mainResource->getReadHandle(entry));
      } catch (const std::system_error& e) {
         damaged.push_back({entry.id, LocalizedString::fromText(e.what())});
      }
   }
   return damaged;
}

// Valid means a used map entry here; no checksum is read. The ids come in slot order and are a
// snapshot: an object can be erased once the lock is released. A store that is not open yields an
// empty list.
std::vector<ObjectStoreId> ObjectStore::getValidIds() const {
   std::vector<ObjectStoreId> ids;
   if (!mainResource || !mainResource->isOpen()) return ids;
   // Writers of other objects may grow the map meanwhile.
   SharedLock guard(lock);
   const ObjectStoreIdMap& map = mainResource->getObjectMap();
   for (uint64_t slot = 0; slot < map.capacity(); ++slot)
      if (map.entry(slot).state == ObjectStoreIdMapEntry::Used) ids.push_back(map.entry(slot).id);
   return ids;
}

void ObjectStore::hintDontNeedEntry(const ObjectStoreId& id) const {
   // The main file and the cache hold separate copies under the same id, so each gets its own
   // hint; an id missing from either is skipped there.
   if (auto entry = findMainEntry(id)) mainResource->hintDontNeed(mainResource->getReadHandle(*entry));
   if (!cacheResource) return;
   const ObjectStoreIdMap& shadowMap = cacheResource->getObjectMap();
   if (auto slot = shadowMap.findUsed(id)) cacheResource->hintDontNeed(cacheResource->getReadHandle(shadowMap.entry(*slot)));
}


}
