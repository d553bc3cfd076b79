// Dumps of the own process in the server's dump format: what crashed, threads, registers, stacks and memory.
//
// Format (all integers little-endian):
//   header:  the 8 bytes "NORDADMP", u32 format version (1), u32 kind (1 short, 2 full)
//   then sections up to the end of the file, each:
//            u32 type, u32 reserved (0), u64 address (0 where none), u64 size,
//            size bytes of content, zero bytes up to a multiple of 8
//   section types:
//     1 description: one compact JSON object: "pid", "executable", "crashed-thread" (0 without a
//       crash), and with a crash "signal", "code", "code-name", "flags", "address", "params",
//       "registers" (as in the crash record); then "threads": one object per thread with "tid",
//       "name", "state" and, when known, "pc" and "sp" (the crashed thread's from its registers,
//       the others' while they sit in a system call, from /proc/self/task/<tid>/syscall)
//     2 mappings: the text of /proc/self/maps
//     3 memory: the bytes at the section's address; unreadable pages read as zeros
// A short dump holds the description, the mappings and the stack memory of every thread whose
// stack pointer is known (from 128 bytes below it up to 256 KiB above it, within its mapping). A
// full dump holds the description, the mappings and every readable, writable, private mapping
// (heap, data segments, anonymous memory and so all stacks) in address order, up to
// fullDumpMemoryLimit bytes of memory in all; shared file mappings such as mapped database files
// are left out. Memory marked to stay out of dumps (excludeFromDumps, the secure
// memory pool) is in no dump; the mappings section still lists it.
#pragma once

#include "infra/osdep/SehError.hpp"
#include "infra/osdep/StackTrace.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norda {

class JSONWriter;

// What the crashing thread captured before it handed over: all of it plain data, filled without
// allocating.
struct CrashInformation {
   int32_t threadId = 0;
   // The signal, or 0 for a crash without one (an unhandled C++ exception).
   int signal = 0;
   ExceptionRecord exception;
   FaultContext context;
   size_t frameCount = 0;
   RawStackFrame frames[maxStackFrames];
};

enum class DumpKind : uint32_t { Short = 1, Full = 2 };

// The memory a full dump holds at most: a server holding gigabytes of data would otherwise write
// gigabytes into the log folder at every crash.
constexpr uint64_t fullDumpMemoryLimit = uint64_t{512} << 20;

// Writes a dump of the own process to the open descriptor; crash null for a dump on request.
// Write failures throw std::system_error "write()".
void writeCrashDump(int fd, DumpKind kind, const CrashInformation* crash);

// The text of a 128-bit vector register: the high half in hexadecimal without leading zeros, then
// the low half filled with zeros to 16 digits, so that the text reads as one 128-bit number.
std::string formatVectorRegister(uint64_t high, uint64_t low);

// Writes the registers as entries of the open object: "Rip", "Rsp", "Rbp", "Rsi", "Rdi", "Rax",
// "Rbx", "Rcx", "Rdx", "R8" to "R15" in hexadecimal with the prefix 0x, then "Xmm0" to "Xmm15"
// with the prefix 0x and formatVectorRegister.
void writeRegisterEntries(JSONWriter& writer, const FaultContext& context);

namespace osdep {

// Writes a full dump of the process, without crash, to "norda-coredump.dmp" in the working
// directory (mode 0600). File errors throw std::system_error.
void writeCoreDump();

}

}
