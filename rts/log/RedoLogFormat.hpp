// The bytes of a redo log file: its header and the tags of its entries, all little-endian and unpadded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norda {

template <class T>
class Setting;

extern Setting<unsigned long long> redoLogSizeLimit; // redo_log_size_limit
extern Setting<bool> logRedo;                        // log_redo
// When on, COMMIT returns before its run is on stable storage: a power loss or an operating
// system crash may then lose the latest acknowledged commits (a crash of the server alone does not).
extern Setting<bool> redoLogRiskLosingCommits;      // redo_log_risk_losing_commits

enum class RedoLogTag : uint8_t {
   // relation u32
   InsertInfo = 1,
   // tuple id u64, length u32, the tuple
   Insert = 2,
   // relation u32, byte length u32, the attribute ids (u32 each)
   UpdateInfo = 3,
   // tuple id u64, length u32, the new values
   Update = 4,
   // relation u32
   DeleteInfo = 5,
   // tuple id u64
   Delete = 6,
   // length u32, the record text
   DDL = 7,
   Commit = 8,
};

// Two forms of the file, told apart by the last byte of the magic. The first holds the entries of
// its runs one after the other. The checked form, the one written, follows its header with the
// CRC-32C of the header and frames each run: its payload length (u64) and the CRC-32C of those 8
// bytes, the payload (the entries, or the sealed entries of an encrypted database), the CRC-32C of
// the payload. Every CRC starts from crcSeed, so that zeroed bytes never check.
struct RedoLogFormat {
   // "NordaRedoLog" and a zero byte: the first form.
   static constexpr char magic[13] = {'N', 'o', 'r', 'd', 'a', 'R', 'e', 'd', 'o', 'L', 'o', 'g', '\0'};
   // "NordaRedoLog" and the byte 2: the checked form.
   static constexpr char checkedMagic[13] = {'N', 'o', 'r', 'd', 'a', 'R', 'e', 'd', 'o', 'L', 'o', 'g', '\2'};
   static constexpr uint64_t magicSize = sizeof(magic);
   static constexpr uint64_t uuidSize = 16;
   static constexpr uint64_t headerSize = magicSize + uuidSize + 8;
   static constexpr uint64_t checkedHeaderSize = headerSize + 4;
   static constexpr uint64_t runHeaderSize = 12;
   static constexpr uint64_t runTrailerSize = 4;
   static constexpr uint32_t crcSeed = 0xFFFFFFFF;
   // The fixed part of each entry kind.
   static constexpr uint64_t infoSize = 5;
   static constexpr uint64_t dataHeaderSize = 13;
   static constexpr uint64_t updateInfoHeaderSize = 9;
   static constexpr uint64_t deleteSize = 9;
   static constexpr uint64_t ddlHeaderSize = 5;
   static constexpr uint64_t commitSize = 1;
};

// The name that log records print: "InsertInfo", "Insert", ..., "DDL", "commit".
const char* redoLogTagName(RedoLogTag tag);

// The record text as log records may show it: the top-level "password" member left out; empty
// when the text is no JSON object, which could hide a password anywhere.
std::string ddlRecordForLog(const std::string& record);

}
