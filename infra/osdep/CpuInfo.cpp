// CPUID decoding and core counts from the kernel's processor topology.
#include "infra/osdep/CpuInfo.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <cpuid.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

namespace norda {

namespace {

// Identifies the processor with CPUID and counts its cores from what the kernel reports. The
// CpuInfo constructor runs CPUID and fills the raw feature words and the decoded fields, which the
// two text forms then only format. The core counts are filled in later by methods that write the
// object without a lock, so threads sharing one object must not ask for them at the same time. The
// static checks need no object, and logCpuInfo builds its own to write the record.
struct Registers {
   uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Passes sub-leaf 0 explicitly, because leaf 7 selects its answer by ECX as well as EAX.
Registers cpuid(uint32_t leaf) {
   Registers r;
   __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
   return r;
}

// SSE3 (bit 0), SSSE3 (9), SSE4.1 (19) and SSE4.2 (20) of leaf 1 ECX.
constexpr uint32_t requiredEcxBits = 0x180201;

// False when the file cannot be opened or does not begin with a number that fits T.
template <typename T>
bool readNumber(const std::string& fileName, T& value) {
   std::ifstream in(fileName);
   return static_cast<bool>(in >> value);
}

}

CpuInfo::CpuInfo() {
   Registers leaf0 = cpuid(0);
   // The twelve letters come in the order EBX, EDX, ECX, not in register order, and have no
   // terminating zero.
   std::memcpy(vendor, &leaf0.ebx, 4);
   std::memcpy(vendor + 4, &leaf0.edx, 4);
   std::memcpy(vendor + 8, &leaf0.ecx, 4);
   Registers leaf1 = cpuid(1);
   featureWords[0] = leaf1.eax;
   featureWords[1] = leaf1.ebx;
   featureWords[2] = leaf1.ecx;
   featureWords[3] = leaf1.edx;
   // Leaf 0 returns the highest basic leaf in EAX; asking for a leaf beyond it would give data of
   // another leaf.
   if (leaf0.eax >= 7) {
      Registers leaf7 = cpuid(7);
      featureWords[4] = leaf7.ebx;
      featureWords[5] = leaf7.ecx;
      featureWords[6] = leaf7.edx;
   }
   // The fields stay as encoded, with the extended parts not added in: 0x906EA gives stepping 10,
   // model 14, family 6, type 0, extended model 9 and extended family 0.
   stepping = leaf1.eax & 0xF;
   model = (leaf1.eax >> 4) & 0xF;
   family = (leaf1.eax >> 8) & 0xF;
   processorType = (leaf1.eax >> 12) & 0x3;
   extendedModel = (leaf1.eax >> 16) & 0xF;
   extendedFamily = (leaf1.eax >> 20) & 0xFF;
}

uint32_t CpuInfo::physicalCoreCount() {
   if (physicalCores) return physicalCores;
   // A core is a distinct (package, core) pair among the processors the kernel knows.
   std::set<std::pair<long, long>> cores;
   long configured = ::sysconf(_SC_NPROCESSORS_CONF);
   for (long cpu = 0; cpu < configured; ++cpu) {
      std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      long package = 0, core = 0;
      // A processor without readable topology files is skipped. Hardware threads of one core give
      // the same pair, which the set keeps once.
      if (readNumber(dir + "physical_package_id", package) && readNumber(dir + "core_id", core)) cores.emplace(package, core);
   }
   // Without any topology the logical count stands in, so hardware threads then count as cores.
   physicalCores = cores.empty() ? logicalCoreCount() : static_cast<uint32_t>(cores.size());
   return physicalCores;
}

uint32_t CpuInfo::logicalCoreCount() {
   if (logicalCores) return logicalCores;
   long online = ::sysconf(_SC_NPROCESSORS_ONLN);
   // hardware_concurrency may return 0; the next call then asks again, since 0 means not yet
   // counted.
   logicalCores = online > 0 ? static_cast<uint32_t>(online) : std::thread::hardware_concurrency();
   return logicalCores;
}

std::string CpuInfo::featureFlagsText() const {
   std::string text;
   // Seven groups of 32 digits and six separators make 230 characters, so the text never grows.
   text.reserve(7 * 33);
   for (unsigned word = 0; word < 7; ++word) {
      if (word) text += '|';
      for (int bit = 31; bit >= 0; --bit) text += ((featureWords[word] >> bit) & 1) ? '1' : '0';
   }
   return text;
}

std::string CpuInfo::toBase64() const {
   uint8_t bytes[sizeof(featureWords)];
   // Writes each word lowest byte first whatever the byte order of the host; bytes 4 to 7 of each
   // word are zero.
   for (unsigned word = 0; word < 7; ++word)
      for (unsigned i = 0; i < 8; ++i) bytes[word * 8 + i] = static_cast<uint8_t>(featureWords[word] >> (8 * i));
   return base64Encode(bytes, false);
}

bool CpuInfo::hasRequiredFeatures() {
   if (cpuid(0).eax < 1) return false;
   // Comparing with the whole mask demands all four bits; a test for non-zero would accept any one
   // of them.
   return (cpuid(1).ecx & requiredEcxBits) == requiredEcxBits;
}

bool CpuInfo::hasAvx2() {
   static const bool available = __builtin_cpu_supports("avx2");
   return available;
}

bool CpuInfo::hasAvx512BytePermutes() {
   static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi");
   return available;
}

// A fixed list that does not depend on the running processor; the views point to string literals
// and stay valid.
std::vector<std::string_view> getBuildCpuFeatures() { return {"sse2", "sse4.2"}; }

void logCpuInfo() {
   CpuInfo info;
   logging::Log log(logging::Level::info, "cpu-info");
   if (!log.active) return;
   auto& w = log.writer();
   auto entry = [&](const char* key, uint64_t value) {
      w.objectEntry(key);
      w.uintValue(value);
   };
   entry("physical-cores", info.physicalCoreCount());
   entry("logical-cores", info.logicalCoreCount());
   w.objectEntry("cpu-vendor");
   // The length is given because the vendor text is not zero-terminated.
   w.stringValue(std::string_view(info.vendor, sizeof(info.vendor)));
   entry("cpu-stepping", info.stepping);
   entry("cpu-model", info.model);
   entry("cpu-family", info.family);
   entry("cpu-processor-type", info.processorType);
   entry("cpu-extended-model", info.extendedModel);
   entry("cpu-extended-family", info.extendedFamily);
   w.objectEntry("feature-flags");
   w.stringValue(info.featureFlagsText());
}

}
