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

struct RedoLogFormat {
   // "NordaRedoLog" and a zero byte.
   static constexpr char magic[13] = {'N', 'o', 'r', 'd', 'a', 'R', 'e', 'd', 'o', 'L', 'o', 'g', '\0'};
   static constexpr uint64_t magicSize = sizeof(magic);
   static constexpr uint64_t uuidSize = 16;
   static constexpr uint64_t headerSize = magicSize + uuidSize + 8;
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
