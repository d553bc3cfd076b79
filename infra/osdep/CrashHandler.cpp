// Crash signals, the terminate handler and the crash thread that writes the crash record and has the dumps made.
#include "infra/osdep/CrashHandler.hpp"

#include "infra/osdep/ChildProcess.hpp"
#include "infra/osdep/CrashDump.hpp"
#include "infra/osdep/FaultReporter.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/SehError.hpp"
#include "infra/osdep/StackTrace.hpp"
#include "infra/osdep/WordWait.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/Setting.hpp"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace norda {

Setting<bool> resolveSymbols(SettingOptions::Mutable, "resolve_symbols", "Resolve symbols in stack traces?", false);

// Creates the symbol resolver when resolve_symbols turns on and drops it when it turns off.
class ResolveSymbolsConfigChange : public SettingBase::SettingListener {
   public:
   void onChange(SettingBase&, SettingBase::State, InvocationTime time) override {
      if (time != InvocationTime::After) return;
      if (resolveSymbols.get())
         initializeSymbolResolver();
      else
         releaseSymbolResolver();
   }
};

namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::chrono::milliseconds flushTimeout(5000);

sigset_t crashSignalSet() {
   sigset_t set;
   sigemptyset(&set);
   for (int signal : crashSignals) sigaddset(&set, signal);
   return set;
}
// The alternate stack holds the handler and the unwinder that walks the crashed stack from it.
constexpr size_t alternateStackSize = 64 * 1024;

std::atomic<uint32_t> crashCounter{0};
std::mutex hookMutex;
std::function<void()> crashHook;
std::atomic<std::unique_ptr<FaultReporter>*> faultReporterSlot{nullptr};
std::atomic<TerminateReporter> terminateReporter{nullptr};
ResolveSymbolsConfigChange resolveSymbolsListener;

// Filled by the elected crashing thread before it hands over; read by the crash thread after.
CrashInformation crash;
std::exception_ptr terminatingException;
// 1 once the crash is handed over; 1 once the crash thread has finished with it.
std::atomic<uint32_t> handedOver{0};
std::atomic<uint32_t> handled{0};
thread_local bool crashHandlingThread = false;

// Async-signal-safe text to standard error; a failed write is ignored.
void writeError(const char* text) {
   size_t length = std::strlen(text);
   while (length > 0) {
      ssize_t written = ::write(STDERR_FILENO, text, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text += written;
      length -= static_cast<size_t>(written);
   }
}

[[noreturn]] void blockForever() {
   for (;;) ::pause();
}

// Ends the process with the default action of the signal: the signal is blocked while its
// handler runs, so it arrives when the handler returns (a fault also recurs on return).
void endBySignal(int signal) {
   struct sigaction action {};
   action.sa_handler = SIG_DFL;
   ::sigaction(signal, &action, nullptr);
   ::raise(signal);
}

[[noreturn]] void endByAbort() {
   endBySignal(SIGABRT);
   sigset_t abortOnly;
   sigemptyset(&abortOnly);
   sigaddset(&abortOnly, SIGABRT);
   ::pthread_sigmask(SIG_UNBLOCK, &abortOnly, nullptr);
   ::_exit(3);
}

// Wakes the crash thread and waits until it is done or the time is up.
void handOverAndWait() {
   handedOver.store(1);
   wordwait::wakeAll(handedOver);
   timespec now{};
   ::clock_gettime(CLOCK_MONOTONIC, &now);
   int64_t deadline = now.tv_sec * 1000 + now.tv_nsec / 1000000 + crashHandlingTimeoutMs;
   while (handled.load() == 0) {
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      int64_t left = deadline - (now.tv_sec * 1000 + now.tv_nsec / 1000000);
      if (left <= 0) {
         writeError("The crash handling did not finish in time.\n");
         return;
      }
      wordwait::waitWhileEqual(handled, 0, std::chrono::milliseconds(left));
   }
}

void handleCrash() {
   try {
      if (auto hook = exchangeCrashHook({})) hook();
   } catch (...) {
      // The hook must not throw; the crash report goes on regardless.
   }
   {
      logging::Log log(logging::Level::fatal, "seh-exception");
      if (log.active) {
         try {
            writeCrashRecord(log, crash, terminatingException);
         } catch (...) {
            // The record is submitted with what it holds.
         }
      }
   }
   try {
      logging::flushLogger(flushTimeout);
   } catch (...) {
   }
   try {
      if (auto* owner = faultReporterSlot.load())
         if (*owner) (*owner)->reportCrash(crash);
   } catch (...) {
   }
   try {
      stopChildProcessesAfterCrash();
   } catch (...) {
   }
   { logging::Log end(logging::Level::fatal, "seh-exception-end"); }
   try {
      logging::flushLogger(flushTimeout);
   } catch (...) {
   }
}

void runCrashThread() {
   markCrashHandlingThread();
   try {
      installAlternateSignalStack();
   } catch (...) {
      // Without it a stack overflow here ends the process at once, which is what a fault on
      // this thread does anyway.
   }
   while (handedOver.load() == 0) wordwait::waitWhileEqual(handedOver, 0);
   handleCrash();
   handled.store(1);
   wordwait::wakeAll(handled);
}

class AlternateStack {
   public:
   AlternateStack() {
      stack_t current{};
      if (::sigaltstack(nullptr, &current) != 0) throw std::system_error(errno, std::system_category(), "sigaltstack()");
      // Another owner already gave the thread one.
      if (!(current.ss_flags & SS_DISABLE)) return;
      size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
      size_t wanted = std::max(alternateStackSize, static_cast<size_t>(::sysconf(_SC_SIGSTKSZ)));
      size = (wanted + page - 1) / page * page + page;
      void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (mapping == MAP_FAILED) throw std::system_error(errno, std::system_category(), "mmap()");
      base = static_cast<char*>(mapping);
      // The lowest page stays inaccessible, so that an overflow of the handler faults.
      ::mprotect(base, page, PROT_NONE);
      stack_t stack{};
      stack.ss_sp = base + page;
      stack.ss_size = size - page;
      if (::sigaltstack(&stack, nullptr) != 0) {
         int error = errno;
         ::munmap(base, size);
         base = nullptr;
         throw std::system_error(error, std::system_category(), "sigaltstack()");
      }
   }
   AlternateStack(const AlternateStack&) = delete;
   AlternateStack& operator=(const AlternateStack&) = delete;
   ~AlternateStack() {
      if (!base) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
      ::munmap(base, size);
   }

   private:
   char* base = nullptr;
   size_t size = 0;
};

std::string hex(uint64_t value) {
   char digits[16];
   auto end = std::to_chars(digits, digits + sizeof(digits), value, 16).ptr;
   return std::string(digits, end);
}

const char* accessText(uint64_t type) {
   switch (type) {
      case 0: return "read";
      case 1: return "write";
      case 8: return "DEP";
      default: return "unknown";
   }
}

}

void installAlternateSignalStack() {
   thread_local AlternateStack stack;
}

void installCrashHandlers() {
   static std::once_flag installed;
   std::call_once(installed, [] {
      markFaultSignalsHandled();
      resolveSymbols.registerListener(resolveSymbolsListener, SettingBase::SettingListener::InvocationTime::After);
      if (resolveSymbols.get()) initializeSymbolResolver();
      installAlternateSignalStack();
      // The unwinder sets itself up on first use; that must not happen in a signal handler.
      RawStackFrame warmUp[4];
      captureRawStack(warmUp, 4, 0);
      {
         CrashSignalBlock block;
         std::thread(runCrashThread).detach();
      }
      std::set_terminate(onTerminate);
      struct sigaction action {};
      action.sa_sigaction = onFatalSignal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      // A second fault inside the handler meets a blocked signal, which the kernel answers by
      // ending the process.
      action.sa_mask = crashSignalSet();
      for (int signal : crashSignals) ::sigaction(signal, &action, nullptr);
   });
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
   translateSEH(signal, info, context);
   auto& userContext = *static_cast<ucontext_t*>(context);
   if (crashHandlingThread && (info->si_code == SI_USER || info->si_code == SI_QUEUE) && ::getpid() != ::gettid()) {
      // Sent to the process, not caused by this thread (raise and abort send to the thread itself):
      // the main thread reports it.
      ::syscall(SYS_tgkill, ::getpid(), ::getpid(), signal);
      return;
   }
   if (crashHandlingThread) {
      writeError("Fault while handling a crash.\n");
      endBySignal(signal);
      return;
   }
   if (crashCounter.fetch_add(1) != 0) blockForever();
   crash.threadId = static_cast<int32_t>(::gettid());
   crash.signal = signal;
   crash.exception = ExceptionRecord::fromSignal(*info, userContext);
   crash.context = FaultContext::fromSignal(userContext);
   if (signal == SIGABRT) {
      writeError("`abort()` has been called.\n");
      // The frames begin in this handler and go on through abort to its caller.
      crash.frameCount = captureRawStack(crash.frames, maxStackFrames, 0);
   } else {
      crash.frameCount = captureRawStack(crash.frames, maxStackFrames, userContext);
   }
   handOverAndWait();
   endBySignal(signal);
}

void onTerminate() {
   if (crashHandlingThread) {
      writeError("Unhandled exception while handling a crash.\n");
      endByAbort();
   }
   if (TerminateReporter reporter = terminateReporter.load()) reporter();
   if (crashCounter.fetch_add(1) != 0) blockForever();
   terminatingException = std::current_exception();
   ucontext_t context;
   ::getcontext(&context);
   crash.threadId = static_cast<int32_t>(::gettid());
   crash.signal = 0;
   crash.exception = ExceptionRecord{};
   crash.exception.code = exception_code::cppException;
   crash.exception.flags = 1;
   crash.exception.address = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RIP]);
   crash.context = FaultContext::fromSignal(context);
   crash.frameCount = captureRawStack(crash.frames, maxStackFrames, 0);
   handOverAndWait();
   endByAbort();
}

TerminateReporter exchangeTerminateReporter(TerminateReporter reporter) { return terminateReporter.exchange(reporter); }

std::function<void()> exchangeCrashHook(std::function<void()> hook) {
   std::lock_guard guard(hookMutex);
   std::swap(hook, crashHook);
   return hook;
}

std::unique_ptr<FaultReporter>* setFaultReporter(std::unique_ptr<FaultReporter>* reporter) {
   return faultReporterSlot.exchange(reporter);
}

void markCrashHandlingThread() {
   crashHandlingThread = true;
   sigset_t crashOnly = crashSignalSet();
   ::pthread_sigmask(SIG_UNBLOCK, &crashOnly, nullptr);
}

CrashSignalBlock::CrashSignalBlock() {
   sigset_t crashOnly = crashSignalSet();
   ::pthread_sigmask(SIG_BLOCK, &crashOnly, &previous);
}

CrashSignalBlock::~CrashSignalBlock() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

const char* crashCodeText(uint32_t code) {
   switch (code) {
      case 0x40000015: return "STATUS_FATAL_APP_EXIT";
      case 0xE06D7363: return "C++ exception";
   }
   const char* name = knownSehExceptionName(code);
   return name ? name : "<unknown>";
}

void writeCrashRecord(logging::Log& log, const CrashInformation& crash, const std::exception_ptr& exception) {
   if (!log.active) return;
   auto& writer = log.writer();
   auto& record = crash.exception;
   writer.objectEntry("code");
   writer.stringValue(hex(record.code));
   writer.objectEntry("code-text");
   writer.stringValue(crashCodeText(record.code));
   if (record.code == exception_code::inPageError) {
      writer.objectEntry("information");
      logging::beginObject(log);
      writer.objectEntry("access");
      writer.stringValue(accessText(record.parameters[0]));
      writer.objectEntry("ntstatus");
      writer.stringValue(hex(static_cast<uint32_t>(record.parameters[2])));
      logging::endObject(log);
   }
   writer.objectEntry("flags");
   writer.stringValue(hex(record.flags));
   writer.objectEntry("address");
   writer.stringValue("0x" + hex(record.address));
   writer.objectEntry("params");
   logging::beginArray(log);
   for (uint32_t i = 0; i < record.numberParameters && i < ExceptionRecord::maxParameters; ++i)
      writer.stringValue(hex(record.parameters[i]));
   logging::endArray(log);
   if (exception) {
      try {
         std::rethrow_exception(exception);
      } catch (const std::exception& thrown) {
         log << thrown;
      } catch (...) {
         // Nothing to describe of an exception of another type.
      }
   }
   auto frames = resolveStackFrames(crash.frames, crash.frameCount);
   writer.objectEntry("frames");
   logging::writeStackFrames(log, frames);
   writer.objectEntry("registers");
   logging::writeRegisters(log, crash.context);
   writer.objectEntry("build-version");
   writer.stringValue(VersionInfo::get().longBuildVersion);
   writer.objectEntry("build-type");
   writer.stringValue(buildType());
}

namespace logging {

void writeRegisters(Log& log, const FaultContext& context) {
   if (!log.active) return;
   beginObject(log);
   writeRegisterEntries(log.writer(), context);
   endObject(log);
}

}

}
