// The two 4096-byte root-record slots at the start of a database file: their layout, checksum and the choice of the valid one.
#pragma once

#include "rts/database/storage/DatabaseFileInfo.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

class RootRecord {
   public:
   static constexpr size_t size = 4096;
   // Both slots; the heap of object ranges starts behind them.
   static constexpr size_t slotsSize = 2 * size;

   static constexpr size_t magicOffset = 0;
   static constexpr size_t bitnessOffset = 5;
   static constexpr size_t fileTypeOffset = 8;
   static constexpr size_t versionOffset = 10;
   static constexpr size_t encryptedOffset = 12;
   static constexpr size_t lastModifiedVersionOffset = 24;
   static constexpr size_t creationVersionOffset = 36;
   static constexpr size_t sequenceNumberOffset = 48;
   static constexpr size_t sizeAtCommitOffset = 56;
   static constexpr size_t directoryStartOffset = 64;
   static constexpr size_t directorySizeOffset = 72;
   static constexpr size_t directoryAllocationSizeOffset = 80;
   static constexpr size_t redoFileSequenceNumberOffset = 88;
   static constexpr size_t lastWriteOffset = 96;
   static constexpr size_t checksumOffset = 4092;

   static constexpr char magic[5] = {'N', 'o', 'r', 'd', 'a'};
   static constexpr uint8_t bitness = 8;
   // The only file type.
   static constexpr uint16_t databaseFileType = 1;

   // Writes the magic and the bitness into a zeroed record.
   static void initMagic(uint8_t* record) noexcept;
   // CRC-32C of the first 4092 bytes, seed 0.
   static uint32_t computeChecksum(const uint8_t* record) noexcept;
   // Of the 8192 bytes of both slots, the index of the valid slot with the higher sequence
   // number (slot 0 on a tie). Neither valid throws norda::RuntimeException: 42809 for a wrong
   // magic or file type, XX001 for a wrong checksum or bitness, 0AS01 for a version this
   // program does not read (only when checkVersion).
   static uint32_t selectValid(const uint8_t* slots, bool checkVersion);
   // Whether a record (4096 bytes) holds something but not a valid root: a slot never written is
   // all zero and not damaged.
   static bool isDamaged(const uint8_t* record, bool checkVersion) noexcept;
   // Whether a record (4096 bytes) is a root this program can select.
   static bool isValid(const uint8_t* record, bool checkVersion) noexcept;
   static uint64_t sequenceNumber(const uint8_t* record) noexcept;
   // Fills a record (4096 bytes) from the file info with the given sequence number, this
   // program as last-modified version, and the checksum.
   static void build(uint8_t* record, const DatabaseFileInfo& info, uint64_t sequenceNumber,
                     const NordaVersion::VersionNumber& lastModifiedVersion) noexcept;
};

}
