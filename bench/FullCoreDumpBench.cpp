// The time of a full core dump of a process that holds 1 GiB of written memory, and the same
// reservation untouched (whose pages the dump skips).
#include "bench/BenchDirectory.hpp"
#include "tools/faultdumper/CoreDumpWriter.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr size_t held = size_t(1) << 30;

// A child holding the memory, written when touched is set, until it is killed.
class MemoryHolder {
   public:
   // Returns only once the child has reported over the pipe, so a touched holder has all its
   // memory written before any dump starts. When the pipe, the fork or the mapping fails, ok stays
   // false.
   explicit MemoryHolder(bool touched) {
      int ready[2];
      if (::pipe(ready) != 0) return;
      pid = ::fork();
      // The child never leaves this branch: it ends in the endless pause, so it cannot run the
      // benchmark code or the destructor.
      if (pid == 0) {
         ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
         void* memory = ::mmap(nullptr, held, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
         // Private anonymous pages get memory of their own only when written, so without this step
         // the mapping is mere address space.
         if (memory != MAP_FAILED && touched) std::memset(memory, 0x5a, held);
         char byte = memory != MAP_FAILED;
         [[maybe_unused]] ssize_t written = ::write(ready[1], &byte, 1);
         for (;;) ::pause();
      }
      ::close(ready[1]);
      char byte = 0;
      // The parent has closed its own write end, so a child that dies early yields end of file
      // here instead of a read that blocks forever.
      ok = pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
      ::close(ready[0]);
   }
   ~MemoryHolder() {
      // Needed because kill with -1 would signal every process it may reach, not one child.
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
   }
   // A copy would kill and reap the same child a second time.
   MemoryHolder(const MemoryHolder&) = delete;
   MemoryHolder& operator=(const MemoryHolder&) = delete;

   pid_t pid = -1;
   bool ok = false;
};

void fullDump(benchmark::State& state, bool touched) {
   MemoryHolder holder(touched);
   if (!holder.ok) {
      state.SkipWithError("the memory holder did not start");
      return;
   }
   norda::bench::BenchDirectory directory("norda-core-bench");
   auto path = (directory.path / "holder-full.dmp").string();
   for (auto _ : state) {
      norda::faultdumper::CrashedProcess process(holder.pid);
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      norda::faultdumper::writeCoreDump(fd, process, norda::faultdumper::DumpKind::Full, {holder.pid, 0});
      ::close(fd);
   }
   // Counts the full reservation for both variants, so the untouched rate is per reserved byte,
   // not per byte dumped.
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(held));
}

void BM_FullCoreDumpOfWrittenGiB(benchmark::State& state) { fullDump(state, true); }
void BM_FullCoreDumpOfUntouchedGiB(benchmark::State& state) { fullDump(state, false); }

}

// Real time includes waiting for the file system, which CPU time would miss. The fixed count
// avoids calibration runs, each of which would fork and fill another holder.
BENCHMARK(BM_FullCoreDumpOfWrittenGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FullCoreDumpOfUntouchedGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
