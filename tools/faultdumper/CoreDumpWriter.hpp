// ELF core files of a stopped process, which gdb and readelf read.
//
// A core holds one note segment (the process's NT_PRPSINFO, NT_SIGINFO when the crash signal is
// known, NT_AUXV and NT_FILE, then NT_PRSTATUS and NT_PRFPREG of every thread, the crashed thread
// first) and one load segment per part of a readable mapping. A part left out has no bytes in the
// file (its size there is 0), so a reader takes file mappings from the files themselves.
//   short: the stacks (from 128 bytes below each thread's stack pointer up to 256 KiB above it),
//          the written data of the loaded files, the first page of every mapped ELF file and the
//          vDSO: enough for every thread's stack trace;
//   full:  also all private memory, anonymous shared memory and the rest of the written file data.
// Neither holds mappings marked to stay out of dumps (MADV_DONTDUMP) nor shared file mappings
// (mapped database files). Pages never touched are not read and stay holes in the file.
#pragma once

#include "tools/faultdumper/CrashedProcess.hpp"

namespace norda::faultdumper {

enum class DumpKind { Short, Full };

// What is known of the crash: the thread, and its signal (0 when unknown).
struct CrashedThread {
   pid_t tid = 0;
   int signal = 0;
};

// Writes the core to the open descriptor, from its start. Failures throw std::system_error naming
// the call ("write()", "ftruncate()").
void writeCoreDump(int fd, const CrashedProcess& process, DumpKind kind, const CrashedThread& crash);

}
