// How a database is opened: read-write or read-only, with the names clients and logs use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

// Distinct from the file access mode of the operating-system layer (norda::AccessMode).
enum class DatabaseAccessMode : uint32_t { ReadWrite = 0, ReadOnly = 1 };

// "readwrite" or "readonly", compared exactly (case-sensitive); any other text throws 42602
// "`{0}` is not a valid access mode.".
DatabaseAccessMode parseAccessMode(std::string_view text);
// "readwrite" or "readonly".
std::string toString(DatabaseAccessMode mode);

}
