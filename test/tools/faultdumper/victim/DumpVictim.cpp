// A process to dump. Two threads wait in victimWaitOne and victimWaitTwo, a third in
// victimCrashSite, which leaves a crash record of itself as the server's crash handler does; the
// main thread waits in victimMainWait until its standard input closes. Memory: a marker in the heap,
// another in a page marked to stay out of dumps, and 256 MiB of anonymous memory of which only the
// first page is touched. Once all is in place it writes one line to standard output:
// "<crash record address> <crashed thread id> <untouched area address>".
#include "infra/osdep/CrashDump.hpp"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int blocker[2];
int started[2];
norda::CrashInformation crashRecord;

// Blocks for good: nobody writes the pipe.
__attribute__((noinline)) void block() {
   char byte;
   while (::read(blocker[0], &byte, 1) != 0) {
   }
}

void announce() {
   char byte = 1;
   [[maybe_unused]] ssize_t written = ::write(started[1], &byte, 1);
}

__attribute__((noinline)) void victimWaitOne() {
   announce();
   block();
   asm volatile("");
}

__attribute__((noinline)) void victimWaitTwo() {
   announce();
   block();
   asm volatile("");
}

__attribute__((noinline)) void victimCrashSite() {
   ucontext_t context;
   ::getcontext(&context);
   crashRecord.threadId = static_cast<int32_t>(::syscall(SYS_gettid));
   crashRecord.signal = SIGSEGV;
   std::memcpy(crashRecord.context.generalRegisters, context.uc_mcontext.gregs, sizeof(crashRecord.context.generalRegisters));
   std::memcpy(&crashRecord.context.floatingPoint, context.uc_mcontext.fpregs, sizeof(crashRecord.context.floatingPoint));
   announce();
   block();
   asm volatile("");
}

__attribute__((noinline)) void victimMainWait() {
   char byte;
   while (::read(0, &byte, 1) > 0) {
   }
   asm volatile("");
}

// Puts the two halves next to each other, so that the whole marker exists only there.
void placeMarker(char* at, const char* first, const char* second) {
   std::memcpy(at, first, std::strlen(first));
   std::memcpy(at + std::strlen(first), second, std::strlen(second) + 1);
}

}

int main() {
   if (::pipe(blocker) != 0 || ::pipe(started) != 0) return 1;
   // The dump writer is a sibling, not a descendant: where the kernel asks, any process may trace this one.
   ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
   char* heapMarker = new char[64];
   placeMarker(heapMarker, "victim-heap-", "marker-3b8f0d");
   void* excluded = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   constexpr size_t untouchedSize = size_t(256) << 20;
   void* untouched = ::mmap(nullptr, untouchedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
   if (excluded == MAP_FAILED || untouched == MAP_FAILED || ::madvise(excluded, 4096, MADV_DONTDUMP) != 0) return 1;
   placeMarker(static_cast<char*>(excluded), "victim-excluded-", "marker-91c4e2");
   static_cast<char*>(untouched)[0] = 1;
   std::thread one(victimWaitOne), two(victimWaitTwo), crash(victimCrashSite);
   for (int i = 0; i < 3; ++i) {
      char byte;
      if (::read(started[0], &byte, 1) != 1) return 1;
   }
   std::printf("%llu %d %llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&crashRecord)), crashRecord.threadId,
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(untouched)));
   std::fflush(stdout);
   victimMainWait();
   // The waiting threads never end: leave without joining them.
   std::_Exit(0);
}
