// Writing, checksumming and selecting root records.
#include "rts/database/storage/RootRecord.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/Crc32c.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/database/storage/RootRecord";

// Copies through memcpy because the record is a plain byte buffer: a typed pointer into it would
// break the aliasing rules and could be misaligned. The bytes are taken in host order.
template <typename T>
T load(const uint8_t* record, size_t offset) {
   T value;
   std::memcpy(&value, record + offset, sizeof(T));
   return value;
}

// T is deduced from the argument, so the type of the value passed decides how many bytes of the
// record are written. Changing a field's type in the file info therefore changes the stored
// layout.
template <typename T>
void store(uint8_t* record, size_t offset, T value) {
   std::memcpy(record + offset, &value, sizeof(T));
}

// The experimental version is compared on its own, so it is accepted even if it lies above the
// maximum. There is no lower bound.
bool isSupportedVersion(uint16_t version) {
   return version == experimentalFileVersion || version <= maxSupportedFileVersion;
}

// Why a slot is not valid, in rising order of how much of it looks right; -1 when it is valid.
int classify(const uint8_t* record, bool checkVersion) {
   // A slot never written is all zero and ends here with class 0.
   if (std::memcmp(record, RootRecord::magic, sizeof(RootRecord::magic)) != 0) return 0;
   // The checksum comes before the fields below, so classes 2 to 4 describe a record that is
   // intact but unsuitable, not one with random damage.
   if (load<uint32_t>(record, RootRecord::checksumOffset) != RootRecord::computeChecksum(record)) return 1;
   if (record[RootRecord::bitnessOffset] != RootRecord::bitness) return 2;
   if (load<uint16_t>(record, RootRecord::fileTypeOffset) != RootRecord::databaseFileType) return 3;
   if (checkVersion && !isSupportedVersion(load<uint16_t>(record, RootRecord::versionOffset))) return 4;
   return -1;
}

// The parts lie 4 bytes apart: the last-modified version at 24 has its patch at 32, and the
// creation version follows at 36.
void storeVersion(uint8_t* record, size_t offset, const NordaVersion::VersionNumber& version) {
   store(record, offset, version.major);
   store(record, offset + 4, version.minor);
   store(record, offset + 8, version.patch);
}

}

void RootRecord::initMagic(uint8_t* record) noexcept {
   // The magic has no terminating zero: it fills bytes 0 to 4, and the bitness sits right behind
   // it at 5.
   std::memcpy(record + magicOffset, magic, sizeof(magic));
   record[bitnessOffset] = bitness;
}

// Stops short of the checksum's own 4 bytes, so the result can be stored in the record it covers.
uint32_t RootRecord::computeChecksum(const uint8_t* record) noexcept { return crc32c(0, record, checksumOffset); }

// With checkVersion set, an intact record of an unsupported version counts as damaged too.
bool RootRecord::isDamaged(const uint8_t* record, bool checkVersion) noexcept {
   if (classify(record, checkVersion) < 0) return false;
   return std::any_of(record, record + size, [](uint8_t b) { return b != 0; });
}

bool RootRecord::isValid(const uint8_t* record, bool checkVersion) noexcept { return classify(record, checkVersion) < 0; }

// Does not validate the record; the number means something only once isValid has accepted the same
// bytes.
uint64_t RootRecord::sequenceNumber(const uint8_t* record) noexcept { return load<uint64_t>(record, sequenceNumberOffset); }

uint32_t RootRecord::selectValid(const uint8_t* slots, bool checkVersion) {
   const uint8_t* records[2] = {slots, slots + size};
   int classes[2] = {classify(records[0], checkVersion), classify(records[1], checkVersion)};
   if (classes[0] < 0 && classes[1] < 0)
      return load<uint64_t>(records[1], sequenceNumberOffset) > load<uint64_t>(records[0], sequenceNumberOffset) ? 1 : 0;
   if (classes[0] < 0) return 0;
   if (classes[1] < 0) return 1;
   // Neither slot is usable, so the error comes from the one that passed more checks. With slot 0
   // never written (class 0) and slot 1 of a too new version (class 4), the user is told about the
   // version, not about a wrong magic.
   int worst = std::max(classes[0], classes[1]);
   const uint8_t* culprit = classes[0] == worst ? records[0] : records[1];
   switch (worst) {
      case 0:
         throw RuntimeException(makeSqlstate("42809"),
            LocalizedString(modulePath, "invalid magic value in header. This is not a Norda database or the database is "
                                        "corrupt and needs to be re-created."));
      case 1:
         throw RuntimeException(makeSqlstate("XX001"),
            LocalizedString(modulePath, "invalid header checksum. The database is corrupt and needs to be re-created."));
      case 2:
         throw RuntimeException(makeSqlstate("XX001"),
            LocalizedString(modulePath, "invalid bitness value in header. Either the database has been created on an "
                                        "unsupported platform or the database is corrupt and needs to be re-created."));
      case 3:
         throw RuntimeException(makeSqlstate("42809"),
            LocalizedString(modulePath, "unsupported file type {0} (supported file type: {1})",
               load<uint16_t>(culprit, fileTypeOffset), databaseFileType));
      // Only class 4 gets here, and only when checkVersion is set.
      default:
         throw RuntimeException(makeSqlstate("0AS01"),
            LocalizedString(modulePath,
               "unsupported version {0} (max supported version: {1}). To open this database, please update your product.",
               load<uint16_t>(culprit, versionOffset), maxSupportedFileVersion));
   }
}

void RootRecord::build(uint8_t* record, const DatabaseFileInfo& info, uint64_t sequenceNumber,
   const NordaVersion::VersionNumber& lastModifiedVersion) noexcept {
   // Clears the gaps between the fields as well: they are covered by the checksum, and leftover
   // bytes would make equal roots differ.
   std::memset(record, 0, size);
   initMagic(record);
   store(record, fileTypeOffset, databaseFileType);
   store(record, versionOffset, info.version);
   record[encryptedOffset] = info.encrypted ? 1 : 0;
   storeVersion(record, lastModifiedVersionOffset, lastModifiedVersion);
   storeVersion(record, creationVersionOffset, info.creationVersion);
   store(record, sequenceNumberOffset, sequenceNumber);
   store(record, sizeAtCommitOffset, info.sizeAtCommit);
   store(record, directoryStartOffset, info.directoryStart);
   store(record, directorySizeOffset, info.directorySize);
   store(record, directoryAllocationSizeOffset, info.directoryAllocationSize);
   store(record, redoFileSequenceNumberOffset, info.redoFileSequenceNumber);
   store(record, lastWriteOffset, info.lastWrite);
   // Has to stay the last store, since any later change to the first 4092 bytes would make the
   // record fail its own check.
   store(record, checksumOffset, computeChecksum(record));
}

}
