// The informational listings of the server program: version, licences and capabilities.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

namespace norda {
class LeanStringStreamBase;
}

namespace server {

// The highest database file-format version this build reads and writes.
inline constexpr unsigned maxSupportedDatabaseVersion = 1;
// The version of capabilities that only the experimental file format has.
inline constexpr uint16_t experimentalDatabaseVersion = 0xFFFF;

struct Capability {
   const char* name;
   const char* description;
   // The database file-format version that introduced it.
   uint16_t version;
};

extern const std::span<const Capability> capabilityTable;

// "Norda version <long version>" and "Maximum supported database version <n>".
void writeVersionText(std::ostream& out);
// The version text, the notice and the licences of the libraries the program is built with.
void writeLicenseListing(std::ostream& out);
// The table of the capabilities that are not experimental, by version and then name.
void writeCapabilityListing(norda::LeanStringStreamBase& out, std::span<const Capability> table);

}
