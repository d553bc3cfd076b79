// The crashed server's own record of its crash, read from its memory.
#pragma once

#include "tools/faultdumper/CoreDumpWriter.hpp"
#include "tools/faultdumper/CrashedProcess.hpp"

#include <cstdint>

namespace norda::faultdumper {

// Reads the record at the address (0 for none) and, when it belongs to the thread, gives that
// thread the registers it faulted with, in place of those of the crash handler it waits in.
// Returns the crashed thread with the record's signal, or with signal 0 when the record is
// missing, unreadable or of another thread.
CrashedThread takeCrashRecord(CrashedProcess& process, uint32_t threadId, uint64_t address);

}
