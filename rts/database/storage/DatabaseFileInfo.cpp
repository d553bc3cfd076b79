// Building the in-memory root record from its bytes, and its hash and log form.
#include "rts/database/storage/DatabaseFileInfo.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONWriter.hpp"
#include "rts/database/storage/RootRecord.hpp"

#include <cstdlib>
#include <cstring>

namespace norda {

// Turns the raw bytes of a root record into a DatabaseFileInfo and gives that struct a hash and a
// log form. fromRootRecord copies the stored fields, and hash and writeLog read the resulting
// members, so a new field has to be considered in all three. The version helpers stand apart:
// current parses the program's version text into the three numbers that toString joins with dots
// again.
std::string NordaVersion::VersionNumber::toString() const {
   return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// A missing or unusable piece leaves its part at 0: "1.4" gives 1.4.0, and so does "1.4.2-dev",
// because "2-dev" is not all digits.
NordaVersion::VersionNumber NordaVersion::current() {
   const std::string& text = VersionInfo::get().serverVersion;
   uint32_t parts[3] = {0, 0, 0};
   size_t begin = 0;
   for (uint32_t& part : parts) {
      // After the last piece, begin is one past the end of the text, where substr would throw
      // std::out_of_range.
      if (begin > text.size()) break;
      size_t end = text.find('.', begin);
      if (end == std::string::npos) end = text.size();
      std::string piece = text.substr(begin, end - begin);
      // Nine digits reach at most 999999999, which fits in 32 bits; a longer piece counts as 0.
      if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos && piece.size() <= 9)
         part = static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 10));
      begin = end + 1;
   }
   return {parts[0], parts[1], parts[2]};
}

std::string fileVersionText(uint16_t version) {
   return version == experimentalFileVersion ? "experimental" : std::to_string(version);
}

uint32_t crcSeedForVersion(uint16_t version) noexcept { return version >= 1 ? 0x1234u : 0u; }

DatabaseFileInfo DatabaseFileInfo::fromRootRecord(const uint8_t* record) {
   // The memcpy lets a field sit at any alignment; its bytes are taken in the machine's own order.
   auto u16 = [&](size_t offset) {
      uint16_t value;
      std::memcpy(&value, record + offset, sizeof(value));
      return value;
   };
   auto u32 = [&](size_t offset) {
      uint32_t value;
      std::memcpy(&value, record + offset, sizeof(value));
      return value;
   };
   auto u64 = [&](size_t offset) {
      uint64_t value;
      std::memcpy(&value, record + offset, sizeof(value));
      return value;
   };
   auto versionAt = [&](size_t offset) {
      return NordaVersion::VersionNumber{u32(offset), u32(offset + 4), u32(offset + 8)};
   };
   DatabaseFileInfo info;
   info.version = u16(RootRecord::versionOffset);
   info.encrypted = record[RootRecord::encryptedOffset] != 0;
   info.creationVersion = versionAt(RootRecord::creationVersionOffset);
   info.lastModifiedVersion = versionAt(RootRecord::lastModifiedVersionOffset);
   info.sizeAtCommit = u64(RootRecord::sizeAtCommitOffset);
   // The record holds the number it was written with, so a stored 7 gives 8 here.
   info.nextRootSequenceNumber = u64(RootRecord::sequenceNumberOffset) + 1;
   info.directoryStart = u64(RootRecord::directoryStartOffset);
   info.directorySize = u64(RootRecord::directorySizeOffset);
   info.directoryAllocationSize = u64(RootRecord::directoryAllocationSizeOffset);
   info.redoFileSequenceNumber = u64(RootRecord::redoFileSequenceNumberOffset);
   info.lastWrite = u64(RootRecord::lastWriteOffset);
   return info;
}

uint64_t DatabaseFileInfo::hash() const noexcept {
   // lastModifiedVersion takes part in operator== but not in the hash. The order of the words
   // counts: moving or adding one changes the hash of an unchanged file.
   const uint64_t words[15] = {nextRootSequenceNumber, lastWrite, sizeAtCommit, directoryChecksum, directoryStart,
      directorySize, directoryAllocationSize, redoFileSequenceNumber, creationVersion.major, creationVersion.minor,
      creationVersion.patch, version, hasUncommittedChanges, encrypted, lastRootBlock};
   return hashWords(words, words + 15);
}

void DatabaseFileInfo::writeLog(JSONWriter& writer) const {
   auto number = [&](const char* key, uint64_t value) {
      writer.objectEntry(key);
      writer.uintValue(value);
   };
   // This is the number for the next commit, one above the number in the record that was read.
   number("root-sequence-number", nextRootSequenceNumber);
   number("last-write", lastWrite);
   number("size-at-commit", sizeAtCommit);
   number("directory-crc", directoryChecksum);
   number("last-directory-start", directoryStart);
   number("last-directory-size", directorySize);
   number("last-directory-allocation-size", directoryAllocationSize);
   number("redo-file-seq-number", redoFileSequenceNumber);
   writer.objectEntry("creation-norda-version");
   writer.stringValue(creationVersion.toString());
   number("version", version);
   writer.objectEntry("has-uncommitted-changes");
   writer.boolValue(hasUncommittedChanges);
   writer.objectEntry("is-encrypted");
   writer.boolValue(encrypted);
   number("last-root-block", lastRootBlock);
}

}
