// What the memory regions of each allocation provenance are built from: tracker names, limit messages and file-memory thresholds.
#pragma once

#include "rts/runtime/session/GlobalInfrastructure.hpp"

#include <cstdint>

namespace norda {

template <class T>
class Setting;

extern Setting<unsigned long long> readBufferFileAllocation; // read_buffer_file_allocation
extern Setting<unsigned long long> stringPoolFileAllocation; // string_pool_file_allocation

struct ProvenanceTrackers {
   // The local tracker, a child of the global tracker of the provenance.
   const char* localName;
   // What its memory-limit error names (module path infra/util/MemoryTracker).
   const char* limitMessage;
   // The local disk tracker, unlimited, a child of the global disk tracker of the provenance.
   const char* diskName;
   // The context's name, quoted in errors.
   const char* contextName;
};

const ProvenanceTrackers& provenanceTrackers(AllocationProvenance provenance);
// The setting's current value for read buffers and string pools; 0 (no file memory) otherwise.
uint64_t fileMemoryThreshold(AllocationProvenance provenance);

}
