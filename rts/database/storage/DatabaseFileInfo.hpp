// The in-memory form of a database file's root record, its comparison, hash and log form.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

class JSONWriter;

struct NordaVersion {
   struct VersionNumber {
      uint32_t major = 0;
      uint32_t minor = 0;
      uint32_t patch = 0;

      // "major.minor.patch".
      std::string toString() const;
      bool operator==(const VersionNumber&) const = default;
   };

   // The version of this program, read from its version record ("0.1.0" and the like); parts
   // that are not numbers count as 0.
   static VersionNumber current();
};

// The file-format version that marks experimental files.
inline constexpr uint16_t experimentalFileVersion = 65535;
// "experimental" for the experimental version, else its number.
std::string fileVersionText(uint16_t version);
// The newest file-format version this program reads and writes.
inline constexpr uint16_t maxSupportedFileVersion = 1;

// The seed of directory and object checksums: 0x1234 from version 1 on (also the experimental
// version), else 0.
uint32_t crcSeedForVersion(uint16_t version) noexcept;

struct DatabaseFileInfo {
   uint16_t version = 0;
   bool encrypted = false;
   NordaVersion::VersionNumber creationVersion;
   NordaVersion::VersionNumber lastModifiedVersion;
   uint64_t sizeAtCommit = 0;
   // The number the next commit writes.
   uint64_t nextRootSequenceNumber = 0;
   uint64_t directoryStart = 0;
   uint64_t directorySize = 0;
   uint64_t directoryAllocationSize = 0;
   uint64_t lastWrite = 0;
   uint64_t redoFileSequenceNumber = 0;
   bool hasUncommittedChanges = false;
   // The slot, 0 or 1, that holds the current root record.
   uint32_t lastRootBlock = 0;
   // CRC-32C of the current directory as last read or written; 0 when reading skipped it.
   uint32_t directoryChecksum = 0;

   // From the 4096 bytes of a root record; the caller sets lastRootBlock and directoryChecksum.
   static DatabaseFileInfo fromRootRecord(const uint8_t* record);

   bool operator==(const DatabaseFileInfo&) const = default;
   // MurmurHash64A over the fields, so that the database cache recognises an unchanged file.
   uint64_t hash() const noexcept;
   // Writes the fields as entries of the JSON object the writer is in.
   void writeLog(JSONWriter& writer) const;
};

}
