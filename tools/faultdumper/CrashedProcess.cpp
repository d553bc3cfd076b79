// Stopping a process's threads with PTRACE_SEIZE and PTRACE_INTERRUPT, and reading it through /proc.
#include "tools/faultdumper/CrashedProcess.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace norda::faultdumper {

namespace {

using namespace std::chrono_literals;

// How long the process may take to name this program its tracer, and its threads to stop.
constexpr auto attachPatience = 10s;
constexpr uint64_t pageSize = 4096;

// Every failure to take hold of the process has the same message; only the error code tells them
// apart.
[[noreturn]] void openFailure(int error) { throw std::system_error(error, std::system_category(), "Cannot open process"); }

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// Reads to the end of the stream because files in /proc report a size of 0. A file that cannot be
// opened gives an empty string, not an error.
std::string readWhole(const std::string& path) {
   std::ifstream in(path, std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

std::set<pid_t> listThreads(pid_t pid) {
   std::set<pid_t> threads;
   DIR* directory = ::opendir(procPath(pid, "task").c_str());
   // A process that has gone has no directory.
   if (!directory) openFailure(errno == ENOENT ? ESRCH : errno);
   while (dirent* entry = ::readdir(directory))
      if (entry->d_name[0] != '.') threads.insert(static_cast<pid_t>(std::stol(entry->d_name)));
   ::closedir(directory);
   return threads;
}

}

// Detaching hands each thread its held-back signal; 0 lets it run on without one.
StoppedThreads::~StoppedThreads() {
   for (auto& thread : list)
      ::ptrace(PTRACE_DETACH, thread.tid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(thread.pendingSignal)));
}

// The threads are stopped first, so that the mappings and the memory read afterwards belong to one
// state of the process.
CrashedProcess::CrashedProcess(pid_t pid) : pid(pid) {
   attachAll();
   memory.reset(::open(procPath(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC));
   if (memory.get() < 0) openFailure(errno);
   // Without the page map every page counts as touched.
   pageMap.reset(::open(procPath(pid, "pagemap").c_str(), O_RDONLY | O_CLOEXEC));
   readMappings();
   auxv = readWhole(procPath(pid, "auxv"));
   std::string comm = readWhole(procPath(pid, "comm"));
   name = comm.substr(0, comm.find('\n'));
   arguments = readWhole(procPath(pid, "cmdline"));
   // The arguments are separated and ended by zero bytes: "a\0b\0" becomes "a b " here and "a b"
   // once the trailing blanks are gone.
   std::replace(arguments.begin(), arguments.end(), '\0', ' ');
   while (!arguments.empty() && arguments.back() == ' ') arguments.pop_back();
   std::istringstream status(readWhole(procPath(pid, "status")));
   for (std::string line; std::getline(status, line);)
      if (line.rfind("PPid:", 0) == 0) parent = static_cast<pid_t>(std::stol(line.substr(5)));
}

// Repeats the listing until one brings no new thread. If 10 and 11 are listed and 11 starts 12
// before it stops, the second listing finds 12 and the third ends the loop. Ids of threads that
// ended are remembered too, so they are not tried again.
void CrashedProcess::attachAll() {
   // Threads started while the first ones stop are found by the next listing.
   std::set<pid_t> attached;
   for (;;) {
      auto threads = listThreads(pid);
      bool found = false;
      for (pid_t tid : threads) {
         if (attached.count(tid)) continue;
         attach(tid);
         attached.insert(tid);
         found = true;
      }
      if (!found) return;
   }
}

// Returns with the thread stopped and in the list, or without it when it ended in the meantime.
// While the list is still empty, a vanished thread is taken as a vanished process and throws.
void CrashedProcess::attach(pid_t tid) {
   // One deadline covers both waits: if the permission to trace takes 9 of the 10 seconds, 1
   // second is left for the stop.
   auto deadline = std::chrono::steady_clock::now() + attachPatience;
   while (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
      // A thread that ended meanwhile is no longer part of the dump.
      if (errno == ESRCH && !stoppedThreads.list.empty()) return;
      // EPERM is retried because the process may not have named its tracer yet; other errors are
      // final.
      if (errno != EPERM || std::chrono::steady_clock::now() >= deadline) openFailure(errno);
      std::this_thread::sleep_for(10ms);
   }
   ThreadState thread;
   thread.tid = tid;
   // PTRACE_SEIZE attaches without stopping the thread, so the stop has to be requested
   // separately.
   if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
      // Saved before the detach, which may overwrite errno.
      int error = errno;
      ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      if (error == ESRCH && !stoppedThreads.list.empty()) return;
      openFailure(error);
   }
   for (;;) {
      int status = 0;
      // __WALL also waits for threads made by clone, and WNOHANG returns 0 while the thread still
      // runs, so that the deadline below can be checked.
      pid_t stopped = ::waitpid(tid, &status, __WALL | WNOHANG);
      if (stopped < 0 && errno == EINTR) continue;
      if (stopped < 0) openFailure(errno);
      if (stopped == tid) {
         if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (stoppedThreads.list.empty()) openFailure(ESRCH);
            return;
         }
         // A signal on its way stopped the thread before the interruption did: it is delivered on release.
         if (WIFSTOPPED(status) && (status >> 16) != PTRACE_EVENT_STOP) thread.pendingSignal = WSTOPSIG(status);
         break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
         ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
         openFailure(ETIMEDOUT);
      }
      std::this_thread::sleep_for(1ms);
   }
   // From here the thread is released again by the destructor.
   stoppedThreads.list.push_back(thread);
   // The thread is in the list before its registers are read, so a failure here still detaches it.
   // The reference holds only until the next push_back.
   auto& held = stoppedThreads.list.back();
   if (::ptrace(PTRACE_GETREGS, tid, nullptr, &held.registers) != 0) openFailure(errno);
   if (::ptrace(PTRACE_GETFPREGS, tid, nullptr, &held.floatingPoint) != 0) openFailure(errno);
}

// Each header line starts a new mapping, and the field lines after it apply to the last one added.
void CrashedProcess::readMappings() {
   std::istringstream smaps(readWhole(procPath(pid, "smaps")));
   for (std::string line; std::getline(smaps, line);) {
      auto colon = line.find(':');
      // In a field line such as "Anonymous: 12 kB" the colon comes before the first blank. A
      // header line also has a colon, in its device number, but only after the blank that follows
      // the address range.
      bool field = colon != std::string::npos && line.find(' ') > colon;
      if (!field) {
         // "start-end perms offset dev inode path"
         std::istringstream header(line);
         Mapping mapping;
         std::string range, permissions, device, inode;
         header >> range >> permissions >> std::hex >> mapping.offset >> device >> inode;
         auto dash = range.find('-');
         if (dash == std::string::npos || permissions.size() < 4) continue;
         mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
         mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
         mapping.readable = permissions[0] == 'r';
         mapping.writable = permissions[1] == 'w';
         mapping.executable = permissions[2] == 'x';
         mapping.shared = permissions[3] == 's';
         // Takes the rest of the line, so a path with blanks stays whole; for anonymous memory
         // nothing is left and the path stays empty.
         std::getline(header >> std::ws, mapping.path);
         memoryMappings.push_back(std::move(mapping));
      } else if (!memoryMappings.empty()) {
         auto& mapping = memoryMappings.back();
         std::string key = line.substr(0, colon), value = line.substr(colon + 1);
         if (key == "Anonymous") mapping.hasAnonymousPages = std::stoull(value) > 0;
         // The blanks around the value let the flag match as a whole word, also at either end of
         // the list.
         if (key == "VmFlags") mapping.excluded = (" " + value + " ").find(" dd ") != std::string::npos;
      }
   }
}

// A single pread may return less than asked, so it goes on from where the last one ended. With
// 8192 bytes asked and only the first page readable, the second call fails and 4096 is returned.
size_t CrashedProcess::read(uint64_t address, void* buffer, size_t size) const {
   size_t done = 0;
   while (done < size) {
      ssize_t got = ::pread(memory.get(), static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(address + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
   }
   return done;
}

std::vector<bool> CrashedProcess::touchedPages(uint64_t address, size_t count) const {
   std::vector<bool> touched(count, true);
   if (pageMap.get() < 0) return touched;
   std::vector<uint64_t> entries(count);
   size_t bytes = count * sizeof(uint64_t);
   // The page map has one 8-byte entry per page: address 0x403000 is page 1027, whose entry starts
   // at byte 8216.
   ssize_t got = ::pread(pageMap.get(), entries.data(), bytes, static_cast<off_t>(address / pageSize * sizeof(uint64_t)));
   // After a short read the pages count as touched, which at worst costs extra reading, while the
   // opposite would leave data out.
   if (got != static_cast<ssize_t>(bytes)) return touched;
   constexpr uint64_t present = uint64_t(1) << 63, swapped = uint64_t(1) << 62;
   for (size_t i = 0; i < count; ++i) touched[i] = (entries[i] & (present | swapped)) != 0;
   return touched;
}

// Changes only the copy kept here for the dumps; the thread itself runs on with its own registers.
// An unknown thread id changes nothing.
void CrashedProcess::replaceRegisters(pid_t tid, const user_regs_struct& registers, const user_fpregs_struct& floatingPoint) {
   for (auto& thread : stoppedThreads.list) {
      if (thread.tid != tid) continue;
      thread.registers = registers;
      thread.floatingPoint = floatingPoint;
   }
}

}
