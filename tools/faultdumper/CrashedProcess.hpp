// A crashed process held still for dumping: every thread stopped under ptrace, its registers, mappings,
// auxiliary vector and memory read through /proc.
#pragma once

#include "tools/faultdumper/ScopedHandle.hpp"

#include <sys/types.h>
#include <sys/user.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda::faultdumper {

struct ThreadState {
   pid_t tid = 0;
   user_regs_struct registers{};
   user_fpregs_struct floatingPoint{};
   // The signal that stopped the thread on its way to delivery; handed back when the thread is released.
   int pendingSignal = 0;
};

// One line of /proc/PID/smaps with the two of its fields the dumps look at.
struct Mapping {
   uint64_t start = 0;
   uint64_t end = 0;
   uint64_t offset = 0;
   bool readable = false;
   bool writable = false;
   bool executable = false;
   bool shared = false;
   // The file, a "[name]" of the kernel, or empty for anonymous memory.
   std::string path;
   // Marked to stay out of dumps (MADV_DONTDUMP): it holds secrets.
   bool excluded = false;
   // Pages of its own were written (the copies of a private file mapping, or anonymous memory).
   bool hasAnonymousPages = false;

   bool isFile() const { return !path.empty() && path.front() == '/'; }
};

// The stopped threads, released (detached) when the holder goes, also when the attaching fails half-way.
class StoppedThreads {
   public:
   StoppedThreads() = default;
   StoppedThreads(const StoppedThreads&) = delete;
   StoppedThreads& operator=(const StoppedThreads&) = delete;
   ~StoppedThreads();

   std::vector<ThreadState> list;
};

class CrashedProcess {
   public:
   // Attaches to every thread and stops it. Waits up to attachPatience for the process to let
   // itself be traced (the server names its dump writer as its tracer right after starting it).
   // Throws std::system_error "Cannot open process" with the errno of the failing call.
   explicit CrashedProcess(pid_t pid);
   // The threads are released when it goes; they run on where they stopped.
   CrashedProcess(const CrashedProcess&) = delete;
   CrashedProcess& operator=(const CrashedProcess&) = delete;

   pid_t processId() const { return pid; }
   const std::vector<ThreadState>& threads() const { return stoppedThreads.list; }
   const std::vector<Mapping>& mappings() const { return memoryMappings; }
   const std::string& auxiliaryVector() const { return auxv; }
   // The program's short name and the start of its command line with blanks between the arguments.
   const std::string& programName() const { return name; }
   const std::string& commandLine() const { return arguments; }
   pid_t parentId() const { return parent; }

   // Reads size bytes at the address; returns how many could be read (pages that cannot be read end it).
   size_t read(uint64_t address, void* buffer, size_t size) const;
   // Whether each of count pages from the page at address is present or swapped out: a page never
   // touched is neither. All true where the page map cannot be read.
   std::vector<bool> touchedPages(uint64_t address, size_t count) const;

   // Takes the registers of a thread from a record of the process, in place of those it stopped with.
   void replaceRegisters(pid_t tid, const user_regs_struct& registers, const user_fpregs_struct& floatingPoint);

   private:
   void attachAll();
   void attach(pid_t tid);
   void readMappings();

   pid_t pid;
   pid_t parent = 0;
   StoppedThreads stoppedThreads;
   std::vector<Mapping> memoryMappings;
   std::string auxv;
   std::string name;
   std::string arguments;
   ScopedHandle memory;
   ScopedHandle pageMap;
};

}
