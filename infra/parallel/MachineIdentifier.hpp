// A short text identifying the machine for telemetry, changing every 30 days.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda {

// 12 base64 characters: a hash of processor, host and system-volume characteristics and of the
// current period of 720 hours since 1970-01-01 00:00 UTC. Characteristics that cannot be read
// are left out.
std::string computeMachineId();

namespace machine_id {

// What the identifier hashes, in hashing order.
struct Characteristics {
   int32_t period = 0;
   std::optional<std::string> hostName;
   // Processor identification leaves 0, 1 and 7 (as far as present), registers EAX, EBX, ECX,
   // EDX; the parts that differ between the processors of one machine are zeroed.
   std::vector<std::array<uint32_t, 4>> cpuLeaves;
   std::optional<uint32_t> volumeSerial;
};

// The number of whole 720-hour periods since 1970-01-01 00:00 UTC.
int32_t periodOf(std::chrono::system_clock::time_point time);
Characteristics readCharacteristics(std::chrono::system_clock::time_point now);
// The first 9 bytes of the SHA-256 digest of the characteristics' bytes, in base64.
std::string identifierOf(const Characteristics& characteristics);

}

}
