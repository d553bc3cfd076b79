// The crash record's fault context turned into the ptrace register layout.
#include "tools/faultdumper/CrashRecord.hpp"

#include "infra/osdep/CrashDump.hpp"

#include <cstring>
#include <memory>

namespace norda::faultdumper {

namespace {

// Copies the faulting thread's registers out of a record in the crashed process's memory, so that
// the dumps show the fault and not the handler. takeCrashRecord reads the record, checks it
// against the thread id, and passes its context with the stopped registers to registersOf. The
// result replaces the copy held by the CrashedProcess, so this has to run before a dump is
// written.
user_regs_struct registersOf(const FaultContext& context, const user_regs_struct& stopped) {
   const auto& r = context.generalRegisters;
   auto value = [&](int index) { return static_cast<unsigned long long>(r[index]); };
   // Segment and base registers are not in the signal frame: those the thread stopped with hold.
   user_regs_struct registers = stopped;
   registers.r8 = value(REG_R8);
   registers.r9 = value(REG_R9);
   registers.r10 = value(REG_R10);
   registers.r11 = value(REG_R11);
   registers.r12 = value(REG_R12);
   registers.r13 = value(REG_R13);
   registers.r14 = value(REG_R14);
   registers.r15 = value(REG_R15);
   registers.rdi = value(REG_RDI);
   registers.rsi = value(REG_RSI);
   registers.rbp = value(REG_RBP);
   registers.rbx = value(REG_RBX);
   registers.rdx = value(REG_RDX);
   registers.rax = value(REG_RAX);
   registers.rcx = value(REG_RCX);
   registers.rsp = value(REG_RSP);
   registers.rip = value(REG_RIP);
   registers.eflags = value(REG_EFL);
   // All ones (-1) marks a thread outside a system call; the value copied from the stopped thread
   // belongs to the place where it waits.
   registers.orig_rax = ~0ULL;
   return registers;
}

}

CrashedThread takeCrashRecord(CrashedProcess& process, uint32_t threadId, uint64_t address) {
   CrashedThread crashed{static_cast<pid_t>(threadId), 0};
   if (address == 0) return crashed;
   // Large (it holds the raw frames): kept off the stack.
   auto record = std::make_unique<CrashInformation>();
   // A partial read counts as no record, since the fields past its end would still hold their
   // initial values.
   if (process.read(address, record.get(), sizeof(CrashInformation)) != sizeof(CrashInformation)) return crashed;
   if (static_cast<uint32_t>(record->threadId) != threadId || record->context.generalRegisters[REG_RIP] == 0) return crashed;
   for (auto& thread : process.threads()) {
      if (thread.tid != crashed.tid) continue;
      user_fpregs_struct floatingPoint{};
      static_assert(sizeof(floatingPoint) == sizeof(record->context.floatingPoint));
      std::memcpy(&floatingPoint, &record->context.floatingPoint, sizeof(floatingPoint));
      process.replaceRegisters(thread.tid, registersOf(record->context, thread.registers), floatingPoint);
      // Set only once the thread was found among the stopped ones, so a signal other than 0
      // implies that its registers were replaced.
      crashed.signal = record->signal;
   }
   return crashed;
}

}
