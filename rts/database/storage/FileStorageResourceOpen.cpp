// Creating and opening database files: locking, the header and directory checks, and the recovery of unclaimed space.
#include "rts/database/storage/FileStorageResource.hpp"
#include "infra/util/LogEntries.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ClaimedRanges.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/database/storage/RootRecord.hpp"
#include "rts/rvx/file/Package.hpp"

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/database/FileStorageResource";

// The state thrown here is more than a label: readOpenedFile falls back to the older save only for
// XX001, so damage reported under another state would keep a whole older save from opening.
[[noreturn]] void corrupt(const char* message) {
   throw RuntimeException(makeSqlstate("XX001"), LocalizedString(modulePath, message));
}

Sqlstate stateOf(const std::system_error& error, Sqlstate fallback) {
   return internal::toSqlstate(error.code(), fallback);
}

void pathEntry(logging::Log& log, const StorageIdentifier& identifier) {
   log.writer().objectEntry("path");
   writeStorageIdentifier(log, identifier);
}

// The warning of a save that did not open, with the one that opened instead.
void warnOfDamage(const char* key, const StorageIdentifier& identifier, const StorageResource::RootRecordDamage& damage) {
   logging::Log log(logging::Level::warning, key);
   if (!log.active) return;
   pathEntry(log, identifier);
   writeEntry(log, "slot", damage.slot);
   writeEntry(log, "sequence-number-damaged", damage.namedSequenceNumber);
   writeEntry(log, "sequence-number-opened", damage.openedSequenceNumber);
   // Set only when a directory failed to read. A damaged root record is passed with an empty
   // reason, so its warning has no "reason" entry.
   if (damage.directoryDamage) {
      log.writer().objectEntry("reason");
      log.writer().stringValue(damage.directoryDamage->original());
   }
}

}

// Works in two reads: eight bytes to recognise foreign files, then both root slots at once. The
// selected slot becomes the record; the other one is kept only as far as it is useful, as a
// sequence number when damaged or as a whole record when valid.
FileStorageResource::Header FileStorageResource::readHeader(File& file, const boost::filesystem::path& path,
   bool checkVersion) {
   uint8_t first[8];
   try {
      file.pread(first, sizeof(first), 0);
   } catch (const std::system_error& e) {
      throw RuntimeException(stateOf(e, makeSqlstate("58000")),
         LocalizedString(modulePath, "The file {0} could not be read: {1}", path.string(), std::string(e.what())));
   }
   uint64_t signature;
   std::memcpy(&signature, first, sizeof(signature));
   // Tested before the size, so an RVX file of whatever length gets its own message instead of
   // "not a Norda database".
   if (signature == Package::signature)
      throw RuntimeException(makeSqlstate("42809"),
         LocalizedString(modulePath, "Cannot load the RVX file {0} as a Norda database.", path.string()));
   uint64_t size = 0;
   try {
      size = file.getSize();
   } catch (const std::system_error& e) {
      throw RuntimeException(stateOf(e, makeSqlstate("58000")),
         LocalizedString(modulePath, "The file {0} could not be read: {1}", path.string(), std::string(e.what())));
   }
   // The magic is demanded only of files too short for both slots. In a longer file slot 0 may be
   // the damaged one while slot 1 still holds a good root, so the decision is left to selectValid.
   if (size < RootRecord::slotsSize && std::memcmp(first, RootRecord::magic, sizeof(RootRecord::magic)) != 0)
      throw RuntimeException(makeSqlstate("42809"),
         LocalizedString(modulePath, "The file {0} is not a Norda database.", path.string()));
   std::vector<uint8_t> slots(RootRecord::slotsSize);
   try {
      file.pread(slots.data(), slots.size(), 0);
   } catch (const std::system_error& e) {
      throw RuntimeException(stateOf(e, makeSqlstate("58000")),
         LocalizedString(modulePath, "The header of the database file {0} could not be read: {1}", path.string(),
            std::string(e.what())));
   }
   Header header;
   header.slot = RootRecord::selectValid(slots.data(), checkVersion);
   std::memcpy(header.record.data(), slots.data() + header.slot * RootRecord::size, RootRecord::size);
   // The slots are numbered 0 and 1, so 1 - slot is the other one: with slot 1 selected, this
   // points at the start of the buffer.
   const uint8_t* other = slots.data() + (1 - header.slot) * RootRecord::size;
   if (RootRecord::isDamaged(other, checkVersion)) header.damagedSequenceNumber = RootRecord::sequenceNumber(other);
   if (RootRecord::isValid(other, checkVersion)) {
      header.older.emplace();
      std::memcpy(header.older->data(), other, RootRecord::size);
   }
   return header;
}

// Only the exceptions matter to the caller: the selected header is dropped, and the directory is
// not looked at, so a file that passes can still fail to open with a damaged directory.
void FileStorageResource::checkDatabaseFile(const boost::filesystem::path& path, bool checkVersion) {
   File file;
   try {
      file.open(path, false);
   } catch (const std::system_error& e) {
      throw RuntimeException(stateOf(e, makeSqlstate("58000")),
         LocalizedString(modulePath, "The database file \"{0}\" could not be opened: {1}", path.string(),
            std::string(e.what())));
   }
   readHeader(file, path, checkVersion);
}

// Reads in the order writeDirectory wrote: object map, count of free ranges, the ranges, guard,
// then padding that is ignored. The maps are filled while checking goes on, so after an exception
// they may hold part of a directory and the caller must clear them before reading another.
uint32_t FileStorageResource::readDirectory(const uint8_t* bytes, uint64_t length, bool skipValidation,
   uint32_t seed, FreeSpaceMap& freeSpace, ObjectStoreIdMap& objectMap, ClaimedRanges& claims) {
   if (length < 4) corrupt("directory checksum invalid. The database is corrupt and needs to be re-created.");
   // The last four bytes are the checksum, which covers everything before them, padding included.
   // The length test above keeps this subtraction from wrapping.
   uint64_t contentLength = length - 4;
   uint32_t checksum = 0;
   if (!skipValidation) {
      // The seed depends on the file version and has to be the one writeDirectory used, or a whole
      // directory would be refused.
      checksum = crc32c(seed, bytes, contentLength);
      uint32_t stored;
      std::memcpy(&stored, bytes + contentLength, sizeof(stored));
      if (checksum != stored) corrupt("directory checksum invalid. The database is corrupt and needs to be re-created.");
   }
   ObjectStoreReader reader(bytes, contentLength);
   objectMap.read(reader);
   if (reader.remaining() < 8) corrupt("invalid free list");
   uint64_t count;
   reader.read64(count);
   // Every range takes 16 bytes and the guard 8 more: a count the bytes cannot hold is damage.
   if (reader.remaining() < 8 || count > (reader.remaining() - 8) / 16) corrupt("invalid free list");
   for (uint64_t i = 0; i < count; ++i) {
      ByteRange range;
      reader.read64(range.offset);
      reader.read64(range.size);
      // An overlap is damage; ranges that touch are merged as any freed range.
      if (!claims.claim(range)) corrupt("invalid free list");
      freeSpace.insert(range);
   }
   uint64_t guard;
   // The guard directly follows the free ranges, so it has to be read here, but it is judged last:
   // a bad object entry is reported ahead of a bad guard.
   reader.read64(guard);
   for (uint64_t slot = 0; slot < objectMap.capacity(); ++slot) {
      const ObjectStoreIdMapEntry& object = objectMap.entry(slot);
      if (object.state == ObjectStoreIdMapEntry::Empty || object.state == ObjectStoreIdMapEntry::Erased) continue;
      if (object.state != ObjectStoreIdMapEntry::Used) corrupt("invalid 'used' field");
      // Objects share one set of claims with the root slots, the directory and the free ranges, so
      // an object that overlaps one of these or another object is refused under validation.
      if (!claims.claim({object.offset, object.allocationSize})) corrupt("invalid object position");
      if (object.compression > 2) corrupt("invalid 'compression' field");
   }
   if (guard != FileStorageResource::directoryGuard) corrupt("invalid guard value");
   return checksum;
}

// Replaces the closed file from the constructor, which had a no-op hook and no limit, with one
// that carries the caller's hook and the configured size limit. Both are in place before the file
// is opened and can grow.
void FileStorageResource::openFile(GrowableFile::OnAllocate& hook) {
   file = GrowableFile(hook);
   file.setSizeLimit(dbSizeLimit.get());
   try {
      // The qualified name picks the base class's open, whatever GrowableFile declares itself. The
      // flag asks for write access in every mode but ReadOnly.
      file.File::open(path, accessMode != AccessMode::ReadOnly);
   } catch (const std::system_error& e) {
      std::string reason = e.what();
      if (e.code() == std::errc::operation_would_block)
         throw RuntimeException(makeSqlstate("55006"),
            LocalizedString(modulePath, "The database file {0} is locked by another process: {1}", path.string(), reason));
      if (e.code() == std::errc::permission_denied)
         throw RuntimeException(makeSqlstate("42501"),
            LocalizedString(modulePath, "The database file \"{0}\" cannot be opened in `{1}` mode: {2}", path.string(),
               accessModeName(accessMode), reason));
      throw RuntimeException(stateOf(e, makeSqlstate("58000")),
         LocalizedString(modulePath, "The database file \"{0}\" could not be opened: {1}", path.string(), reason));
   }
}

// Replaces the whole file info, so nothing of a previously selected save remains. The slot is
// remembered because the next commit writes to 1 - slot: a save opened from slot 0 stays intact
// while the new root goes into slot 1.
void FileStorageResource::selectSave(const uint8_t* record, uint32_t slot) {
   fileInfo = DatabaseFileInfo::fromRootRecord(record);
   fileInfo.lastRootBlock = slot;
}

// Needs fileSize and the file info of the selected save to be set, and empty maps. Claims go in
// the order root slots, directory, free ranges, objects; what is left between them up to the
// committed size is the gaps.
uint64_t FileStorageResource::readSaveDirectory(bool validate) {
   ClaimedRanges claims(validate, fileInfo.sizeAtCommit);
   if (!claims.claim({0, RootRecord::slotsSize}))
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "database file \"{0}\" corrupted: invalid root record position", identifier.path));
   // Checked also without validation: the directory is read from the file, never from beyond it.
   uint64_t directoryEnd = fileInfo.directoryStart + fileInfo.directoryAllocationSize;
   // The first comparison catches a sum that wraps: a start 4096 below 2^64 with an allocation of
   // 8192 ends at 4096, which is less than the start. The size is compared before the subtraction
   // so that this cannot wrap either, and the 4 bytes are room for the checksum.
   bool directoryInFile = directoryEnd >= fileInfo.directoryStart && directoryEnd <= fileSize &&
      fileInfo.directorySize <= fileInfo.directoryAllocationSize &&
      fileInfo.directoryAllocationSize - fileInfo.directorySize >= 4;
   if (!directoryInFile || !claims.claim({fileInfo.directoryStart, fileInfo.directoryAllocationSize}))
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "database file \"{0}\" corrupted: invalid directory position", identifier.path));

   // The position check above bounds this buffer by the size of the file, so a damaged size field
   // cannot ask for an arbitrary amount of memory.
   std::vector<uint8_t> directory(fileInfo.directorySize + 4);
   try {
      file.pread(directory.data(), directory.size(), fileInfo.directoryStart);
   } catch (const std::system_error& e) {
      throwFileError(e);
   }
   fileInfo.directoryChecksum = readDirectory(directory.data(), directory.size(), !validate,
      crcSeedForVersion(fileInfo.version), freeSpace, objectMap, claims);
   uint64_t recovered = 0;
   // Without this the gaps would stay lost, since neither the object map nor the free list names
   // them.
   for (const ByteRange& gap : claims.gaps()) {
      freeSpace.insert(gap);
      recovered += gap.size;
   }
   return recovered;
}

void FileStorageResource::open(bool skipValidation, GrowableFile::OnAllocate& hook) {
   logging::Log log(logging::Level::info, "objstore-open");
   if (log.active) pathEntry(log, identifier);
   logging::LogTimer timer(log);
   openFile(hook);
   timer.endPhase("elapsed-open-file");
   readOpenedFile(skipValidation, log, timer);
}

void FileStorageResource::openAdopted(bool skipValidation) {
   logging::Log log(logging::Level::info, "objstore-open");
   if (log.active) pathEntry(log, identifier);
   logging::LogTimer timer(log);
   readOpenedFile(skipValidation, log, timer);
}

// The file must be open already. The order matters: the size on disk comes first because the later
// checks compare against it, then the root record, then the directory, and only a save that was
// read completely lets the file be cut or marked as accepted.
void FileStorageResource::readOpenedFile(bool skipValidation, logging::Log& log, logging::LogTimer& timer) {
   try {
      fileSize = file.getSize();
   } catch (const std::system_error& e) {
      throwFileError(e);
   }
   Header header = readHeader(file, path, true);
   selectSave(header.record.data(), header.slot);
   if (header.damagedSequenceNumber) {
      // Opening the older save is right, doing it silently is not: when the damaged slot held the
      // newer save, everything committed after the older one is lost, and the next commit writes
      // over the slot.
      rootRecordDamage = RootRecordDamage{1 - header.slot, *header.damagedSequenceNumber,
         RootRecord::sequenceNumber(header.record.data()), std::nullopt};
      warnOfDamage("objstore-root-slot-damaged", identifier, *rootRecordDamage);
   }
   // These entries describe the save the header selected. If the older one is opened further down,
   // the separate warning tells so.
   if (log.active) {
      if (fileSize != fileInfo.sizeAtCommit) writeEntry(log, "file-size-on-disk", fileSize);
      log.writer().objectEntry("database-version");
      log.writer().stringValue(fileVersionText(fileInfo.version));
      log.writer().objectEntry("creation-norda-version");
      log.writer().stringValue(fileInfo.creationVersion.toString());
      writeEntry(log, "encrypted", fileInfo.encrypted ? 1 : 0);
      writeEntry(log, "database-size", fileInfo.sizeAtCommit);
      log.writer().objectEntry("last-write");
      log.writer().stringValue(DateTimeRuntime::timestampToString(fileInfo.lastWrite));
      writeEntry(log, "directory-bytes", fileInfo.directorySize);
   }

   bool validate = objectstoreValidateBlocks.get() && !skipValidation;
   // A file shorter than its root says is refused at once; the cut of a longer one waits until
   // its directory has been read and accepted.
   if (fileSize < fileInfo.sizeAtCommit) adjustFileSize();
   timer.endPhase("elapsed-adjust-file-size");
   uint64_t recovered = 0;
   try {
      recovered = readSaveDirectory(validate);
   } catch (const RuntimeException& newer) {
      // A valid root whose directory is damaged (a flush that never reached the disk, a range
      // written over): the other slot's older save may be whole. It opens, loudly, as with a
      // damaged root record; when it does not, the newer save's damage is the error.
      uint64_t damagedSequenceNumber = RootRecord::sequenceNumber(header.record.data());
      // Three cases keep the error as it is: a failure that is not damage, such as a read error;
      // no valid record in the other slot; and a record there that is not older than the failed
      // one.
      if (newer.state != makeSqlstate("XX001") || !header.older ||
         RootRecord::sequenceNumber(header.older->data()) >= damagedSequenceNumber)
         throw;
      // The failed read may have left objects and free ranges in the maps, and the older directory
      // would be added on top of them.
      objectMap.clear();
      freeSpace.clear();
      uint32_t damagedSlot = header.slot;
      selectSave(header.older->data(), 1 - damagedSlot);
      // Compared here instead of through adjustFileSize, so that a file too short for the older
      // save ends in the newer save's error and not in one about truncation.
      bool olderOpens = fileSize >= fileInfo.sizeAtCommit;
      if (olderOpens) {
         try {
            recovered = readSaveDirectory(validate);
         } catch (const RuntimeException&) {
            olderOpens = false;
         }
      }
      // The inner handler has ended by now, so this rethrows the newer save's exception, not the
      // older one's.
      if (!olderOpens) throw;
      rootRecordDamage = RootRecordDamage{damagedSlot, damagedSequenceNumber,
         RootRecord::sequenceNumber(header.older->data()), newer.message};
      warnOfDamage("objstore-directory-damaged", identifier, *rootRecordDamage);
   }
   if (recovered && log.active) writeEntry(log, "recovered-bytes", recovered);
   timer.endPhase("elapsed-read-directory");
   // Measures against the save that was opened, which after a fallback is the older one with its
   // own committed size.
   adjustFileSize();
   accepted = true;
   afterOpen();
}

void FileStorageResource::create(uint16_t version, bool failIfExists, bool encrypted, bool skipFileCreation,
   GrowableFile::OnAllocate& hook) {
   logging::Log log(!skipFileCreation, logging::Level::info, "objstore-create");
   if (log.active) pathEntry(log, identifier);
   logging::LogTimer timer(log);
   if (!skipFileCreation) {
      file = GrowableFile(hook);
      file.setSizeLimit(dbSizeLimit.get());
      try {
         // Rows and password verifiers: the owner's alone.
         file.create(path, failIfExists, AccessMode::ReadWrite, 0600);
      } catch (const std::system_error& e) {
         std::string reason = e.what();
         bool locked = e.code() == std::errc::operation_would_block;
         logging::Log failure(logging::Level::error, "file-creation-failed");
         if (failure.active) {
            failure.writer().objectEntry("file-name");
            failure << path;
            failure.writer().objectEntry("reason");
            failure.writer().stringValue(reason);
            if (locked) {
               failure.writer().objectEntry("file-locked");
               failure.writer().boolValue(true);
            }
         }
         if (locked)
            throw RuntimeException(makeSqlstate("55006"),
               LocalizedString(modulePath, "The database file {0} is locked by another process: {1}", path.string(),
                  reason));
         throw RuntimeException(stateOf(e, makeSqlstate("58000")),
            LocalizedString(modulePath, "The database file could not be created: {0}", reason));
      }
      fileSize = 0;
      accepted = true;
      timer.endPhase("elapsed-create-file");
   }
   afterOpen();
   setUpNewDatabase(version, encrypted);
   timer.endPhase("elapsed-setup-metadata");
   // The caller that opened the file itself gets only the metadata in memory: no root record is
   // written and the directory entry is not synced.
   if (skipFileCreation) return;

   commitFirstRootRecord();
   timer.endPhase("elapsed-commit-root-record");
   try {
      // The path is made absolute first because a bare file name has an empty parent path.
      osdep::directoryHook(boost::filesystem::absolute(path).parent_path());
   } catch (const std::system_error& e) {
      throwFileError(e);
   }
   timer.endPhase("sync-directory");
}

void FileStorageResource::setUpNewDatabase(uint16_t version, bool encrypted) {
   objectMap.resetForNewDatabase();
   fileInfo = DatabaseFileInfo{};
   fileInfo.version = version;
   fileInfo.encrypted = encrypted;
   fileInfo.creationVersion = NordaVersion::current();
   // The first commit writes to 1 - 1 = slot 0, so the new file begins with a root record, whose
   // magic readHeader looks for at offset 0.
   fileInfo.lastRootBlock = 1;
}

void FileStorageResource::commitFirstRootRecord() {
   // Must be the first allocation in the empty file: the slots have their fixed place at its
   // start, and the directory that commit allocates has to lie behind them. The handle is dropped,
   // but the range stays reserved.
   allocate(RootRecord::slotsSize);
   // Without the mark, commit would take its branch for unchanged files, which can return without
   // writing a root record.
   markUncommittedChanges();
   commit();
}

void FileStorageResource::createInAdopted(uint16_t version, bool encrypted) {
   try {
      fileSize = file.getSize();
   } catch (const std::system_error& e) {
      throwFileError(e);
   }
   if (fileSize != 0)
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath, "The database file {0} cannot be created in a file that is not empty.", path.string()));
   // Set only after the file proved empty, so that closing does not cut or pad a refused file that
   // has content.
   accepted = true;
   afterOpen();
   setUpNewDatabase(version, encrypted);
   commitFirstRootRecord();
}

}
