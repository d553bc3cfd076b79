// A time-stamped trace of named regions of generated query code, recorded per thread slot without locks
// and written to the file of the setting profile_file when the process ends.
#pragma once

#include "infra/util/Setting.hpp"

#include <cstdint>
#include <string>

namespace norda {

extern Setting<std::string> profileFile; // profile_file

class [[gnu::visibility("default")]] Profile {
   public:
   // Whether profile_file was given a value; only then do translators open trace scopes.
   static bool collectProfile();
   // The id of the region name, 1, 2, ... in order of first registration. The first registration
   // or event of a trace needs a current session (25P01), whose scheduler gives the slot count.
   static uint64_t registerScope(const std::string& name);
   // Start and end of a region on the calling thread's slot; a slot records from one thread at a
   // time. An end before any start of the slot records nothing.
   static void enterTraceScope(uint64_t scopeId);
   static void leaveTraceScope();
   // Writes the trace to profile_file and discards it (a later event starts a new trace with new
   // ids); nothing unless there is a trace and profile_file was given. Runs at process exit.
   static void dumpTrace();
};

}
