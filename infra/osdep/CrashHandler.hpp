// The process's handling of its own death: fatal signals, unhandled exceptions and abort end in one crash report.
//
// A crash runs in two halves. The signal handler, on the crashing thread and on its alternate
// stack, does only what is safe there: it elects the first crashing thread (later ones block for
// good), copies the registers and the raw stack into static storage and wakes the crash thread,
// which was started at installation and waits on a futex. The crash thread runs the crash hook,
// writes the fatal record "seh-exception", has the fault reporter write the dumps, stops the child
// processes and writes "seh-exception-end". The crashing thread then dies of its own signal with
// the default action. A fault on the crash thread or the reporter's thread ends the process at
// once, and the crashing thread stops waiting after crashHandlingTimeoutMs, so a crash never hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <signal.h>

namespace norda {

class FaultReporter;
struct FaultContext;
struct CrashInformation;
template <class T>
class Setting;

namespace logging {
class Log;
}

// resolve_symbols: names symbols in stack traces.
extern Setting<bool> resolveSymbols;

// How long the crashing thread waits for the crash thread before it ends the process anyway:
// three log flushes and the dump writer's time-out, with room to spare.
inline constexpr int crashHandlingTimeoutMs = 180000;

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGABRT, the terminate
// handler and the resolve_symbols listener, gives the calling thread its alternate signal stack and
// starts the crash thread. Called once by start-up; later calls do nothing.
void installCrashHandlers();

// Gives the calling thread an alternate signal stack, so that the crash handler runs even when the
// thread overflowed its own stack. Idempotent; the stack is released when the thread ends. Every
// long-lived thread calls it as it starts (the thread pools do). Failure throws std::system_error
// "mmap()" or "sigaltstack()".
void installAlternateSignalStack();

// The handler of the six crash signals. Faults of guarded calls go to translateSEH first.
void onFatalSignal(int signal, siginfo_t* info, void* context);

// The terminate handler: an exception that nothing caught, or a failed noexcept, is a crash with
// the code of a C++ exception whose frames begin here.
[[noreturn]] void onTerminate();

// Replaces the crash hook (run once, on the crash thread, before the crash record is written;
// it must not throw) and returns the previous one.
std::function<void()> exchangeCrashHook(std::function<void()> hook);

// Replaces the terminate reporter and returns the previous one. The reporter runs first in the
// terminate handler, on the terminating thread (so it sees the current exception), before the
// crash handling is elected; it returns when it has reported. Null removes it.
using TerminateReporter = void (*)() noexcept;
TerminateReporter exchangeTerminateReporter(TerminateReporter reporter);

// Publishes the owner of the fault reporter to the crash handling (null withdraws it) and returns
// the previous owner. Start-up passes its owning pointer after creating the reporter and null
// before destroying it.
std::unique_ptr<FaultReporter>* setFaultReporter(std::unique_ptr<FaultReporter>* reporter);

// Marks the calling thread as part of the crash handling: a fault on it ends the process at once
// instead of waiting for a crash report that it would have to write itself. Unblocks the crash
// signals on the thread (it was started under a CrashSignalBlock); a crash signal sent to the
// process that lands on it later is passed on to the main thread.
void markCrashHandlingThread();

// Blocks the crash signals on the calling thread while it lives. A thread of the crash handling is
// started under it and inherits the block: a signal sent to the process before that thread has
// marked itself would otherwise elect it as the crashing thread, which then waits for the report
// it has to write itself.
class CrashSignalBlock {
   public:
   CrashSignalBlock();
   ~CrashSignalBlock();
   CrashSignalBlock(const CrashSignalBlock&) = delete;
   CrashSignalBlock& operator=(const CrashSignalBlock&) = delete;

   private:
   sigset_t previous;
};

// The text of a code in the crash record: the names of the fault codes, "STATUS_FATAL_APP_EXIT",
// "C++ exception", else "<unknown>".
const char* crashCodeText(uint32_t code);

// Makes the crash record's value: "code", "code-text", "information" (in-page errors), "flags",
// "address", "params", "exception" (an unhandled C++ exception), "frames", "registers",
// "build-version" and "build-type". Ends at the point where writing fails; open containers are
// closed.
void writeCrashRecord(logging::Log& log, const CrashInformation& crash, const std::exception_ptr& exception);

namespace logging {

// Writes the "registers" object (the caller has written the key); nothing when inactive.
void writeRegisters(Log& log, const FaultContext& context);

}

}
