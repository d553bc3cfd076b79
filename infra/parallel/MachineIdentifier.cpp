// The machine identifier: processor, host name and root file-system id hashed with the period.
#include "infra/parallel/MachineIdentifier.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/Scram.hpp"

#include <cpuid.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <new>

namespace norda {

namespace machine_id {

namespace {

std::array<uint32_t, 4> cpuid(uint32_t leaf) {
   std::array<uint32_t, 4> r{};
   __cpuid_count(leaf, 0, r[0], r[1], r[2], r[3]);
   return r;
}

void appendLittleEndian(std::vector<unsigned char>& bytes, uint32_t value) {
   const unsigned char word[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
   bytes.insert(bytes.end(), word, word + 4);
}

}

int32_t periodOf(std::chrono::system_clock::time_point time) {
   // 100-nanosecond units, whole hours, then periods of 720 hours.
   int64_t units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch()).count();
   return static_cast<int32_t>(units / 36000000000) / 720;
}

Characteristics readCharacteristics(std::chrono::system_clock::time_point now) {
   Characteristics result;
   result.period = periodOf(now);

   char host[HOST_NAME_MAX + 1];
   if (::gethostname(host, sizeof(host)) == 0) {
      host[HOST_NAME_MAX] = '\0';
      result.hostName = host;
   }

   auto leaf0 = cpuid(0);
   result.cpuLeaves.push_back(leaf0);
   uint32_t highestLeaf = leaf0[0] & 0xFF;
   if (highestLeaf != 0) {
      auto leaf1 = cpuid(1);
      // The initial APIC id names the processor the call runs on.
      leaf1[1] &= 0x00FFFFFFu;
      result.cpuLeaves.push_back(leaf1);
   }
   if (highestLeaf >= 7) {
      auto leaf7 = cpuid(7);
      leaf7[0] = 0;
      result.cpuLeaves.push_back(leaf7);
   }

   // The system volume's serial number: here the identifier of the root file system.
   struct statvfs root;
   if (::statvfs("/", &root) == 0) result.volumeSerial = static_cast<uint32_t>(root.f_fsid);
   return result;
}

std::string identifierOf(const Characteristics& characteristics) {
   std::vector<unsigned char> bytes;
   appendLittleEndian(bytes, static_cast<uint32_t>(characteristics.period));
   if (characteristics.hostName) bytes.insert(bytes.end(), characteristics.hostName->begin(), characteristics.hostName->end());
   for (auto& leaf : characteristics.cpuLeaves)
      for (uint32_t reg : leaf) appendLittleEndian(bytes, reg);
   // The platform tag of the identifier's format.
   static constexpr char platform[] = "Windows";
   bytes.insert(bytes.end(), platform, platform + 7);
   if (characteristics.volumeSerial) appendLittleEndian(bytes, *characteristics.volumeSerial);

   std::array<unsigned char, 32> digest;
   // The digest fails only when the library cannot allocate its context.
   if (!sha256(bytes, digest)) throw std::bad_alloc();
   return base64Encode(std::span<const uint8_t>(digest.data(), 9), false);
}

}

std::string computeMachineId() { return machine_id::identifierOf(machine_id::readCharacteristics(std::chrono::system_clock::now())); }

}
