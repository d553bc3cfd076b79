// Fault records and names, the "seh" error category and the per-thread fault guard built on sigsetjmp.
#include "infra/osdep/SehError.hpp"

#include <setjmp.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace norda {

namespace {

// Access type of a page fault from the error code the processor pushed: bit 4 an instruction
// fetch, bit 1 a write.
uint64_t accessTypeOf(const ucontext_t& context) {
   auto error = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_ERR]);
   if (error & 0x10) return 8;
   return (error & 0x2) ? 1 : 0;
}

// Faults this close to the stack pointer are taken as running into the stack's guard area.
constexpr uint64_t stackOverflowDistance = 64 * 1024;

bool isStackOverflow(const siginfo_t& info, const ucontext_t& context) {
   auto address = reinterpret_cast<uint64_t>(info.si_addr);
   auto stackPointer = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
   uint64_t distance = address > stackPointer ? address - stackPointer : stackPointer - address;
   return address != 0 && distance < stackOverflowDistance;
}

// The innermost guard of the thread, or null outside guarded calls. Plain thread-local data, so
// that the signal handler can read it on any thread without constructing anything.
thread_local sigjmp_buf* currentGuard = nullptr;

// The thread's pending error; made by the first guarded call of the thread, before any jump can
// come, so that the handler only copies registers into it.
std::optional<seh_error>& pendingError() {
   thread_local std::optional<seh_error> pending;
   return pending;
}

std::atomic<bool> faultSignalsHandled{false};
// The actions found before the guard installed its own, for the faults it does not translate.
struct sigaction previousActions[3];
constexpr int guardedSignals[3] = {SIGSEGV, SIGBUS, SIGFPE};

void onGuardedSignal(int signal, siginfo_t* info, void* context) {
   if (translateSEH(signal, info, context)) return;
   // Not a fault of a guarded call: hand it to whoever handled the signal before. A synchronous
   // fault repeats when the handler returns and then meets that action.
   for (size_t i = 0; i < 3; ++i)
      if (guardedSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
   if (info->si_code <= 0) ::raise(signal);
}

void ensureGuardSignalHandlers() {
   static std::once_flag installed;
   std::call_once(installed, [] {
      if (faultSignalsHandled.load()) return;
      struct sigaction action {};
      action.sa_sigaction = onGuardedSignal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      for (size_t i = 0; i < 3; ++i) ::sigaction(guardedSignals[i], &action, &previousActions[i]);
   });
}

// Restores the guard of the enclosing call when a guarded call ends.
struct GuardScope {
   sigjmp_buf* outer = currentGuard;
   ~GuardScope() { currentGuard = outer; }
};

// Runs the function under a new innermost guard; true when a fault jumped back. Kept apart so
// that nothing the caller keeps in registers lives across the jump.
[[gnu::noinline]] bool runUnderGuard(std::function<void()>& function) {
   sigjmp_buf jump;
   GuardScope scope;
   // The mask is not saved here (a system call per guarded call); the handler restores the
   // interrupted mask itself before it jumps.
   if (sigsetjmp(jump, 0) != 0) return true;
   currentGuard = &jump;
   function();
   return false;
}

}

ExceptionRecord ExceptionRecord::fromSignal(const siginfo_t& info, const ucontext_t& context) {
   ExceptionRecord record;
   record.code = exceptionCodeForSignal(info, context);
   record.address = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RIP]);
   auto dataAddress = reinterpret_cast<uint64_t>(info.si_addr);
   switch (record.code) {
      case exception_code::accessViolation:
      case exception_code::stackOverflow:
         record.numberParameters = 2;
         record.parameters[0] = accessTypeOf(context);
         record.parameters[1] = dataAddress;
         break;
      case exception_code::inPageError:
         record.numberParameters = 3;
         record.parameters[0] = accessTypeOf(context);
         record.parameters[1] = dataAddress;
         record.parameters[2] = static_cast<uint64_t>(static_cast<uint32_t>(info.si_code));
         break;
      case exception_code::fatalAppExit:
         record.flags = 1;
         break;
      default:
         break;
   }
   return record;
}

uint32_t exceptionCodeForSignal(const siginfo_t& info, const ucontext_t& context) {
   switch (info.si_signo) {
      case SIGSEGV:
         return isStackOverflow(info, context) ? exception_code::stackOverflow : exception_code::accessViolation;
      case SIGBUS:
         return info.si_code == BUS_ADRALN ? exception_code::datatypeMisalignment : exception_code::inPageError;
      case SIGFPE:
         switch (info.si_code) {
            case FPE_INTDIV: return exception_code::integerDivideByZero;
            case FPE_INTOVF: return exception_code::integerOverflow;
            case FPE_FLTDIV: return exception_code::floatDivideByZero;
            case FPE_FLTOVF: return exception_code::floatOverflow;
            case FPE_FLTUND: return exception_code::floatUnderflow;
            case FPE_FLTRES: return exception_code::floatInexactResult;
            case FPE_FLTSUB: return exception_code::arrayBoundsExceeded;
            default: return exception_code::floatInvalidOperation;
         }
      case SIGILL:
         return info.si_code == ILL_PRVOPC ? exception_code::privilegedInstruction : exception_code::illegalInstruction;
      case SIGTRAP:
         return info.si_code == TRAP_TRACE ? exception_code::singleStep : exception_code::breakpoint;
      default:
         return exception_code::fatalAppExit;
   }
}

FaultContext FaultContext::fromSignal(const ucontext_t& context) {
   FaultContext result;
   std::memcpy(result.generalRegisters, context.uc_mcontext.gregs, sizeof(result.generalRegisters));
   if (context.uc_mcontext.fpregs) result.floatingPoint = *context.uc_mcontext.fpregs;
   return result;
}

const char* knownSehExceptionName(uint32_t code) noexcept {
   switch (code) {
      case 0x80000002: return "EXCEPTION_DATATYPE_MISALIGNMENT";
      case 0x80000003: return "EXCEPTION_BREAKPOINT";
      case 0x80000004: return "EXCEPTION_SINGLE_STEP";
      case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
      case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
      case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
      case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
      case 0xC0000026: return "EXCEPTION_INVALID_DISPOSITION";
      case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
      case 0xC000008D: return "EXCEPTION_FLT_DENORMAL_OPERAND";
      case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
      case 0xC000008F: return "EXCEPTION_FLT_INEXACT_RESULT";
      case 0xC0000090: return "EXCEPTION_FLT_INVALID_OPERATION";
      case 0xC0000091: return "EXCEPTION_FLT_OVERFLOW";
      case 0xC0000092: return "EXCEPTION_FLT_STACK_CHECK";
      case 0xC0000093: return "EXCEPTION_FLT_UNDERFLOW";
      case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
      case 0xC0000095: return "EXCEPTION_INT_OVERFLOW";
      case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
      case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
      default: return nullptr;
   }
}

std::string sehExceptionName(uint32_t code) {
   if (const char* name = knownSehExceptionName(code)) return name;
   char buffer[64];
   std::snprintf(buffer, sizeof(buffer), "SEH Exception 0x%.8lx", static_cast<unsigned long>(code));
   return buffer;
}

const char* seh_error_category::name() const noexcept { return "seh"; }

std::string seh_error_category::message(int code) const { return sehExceptionName(static_cast<uint32_t>(code)); }

std::error_condition seh_error_category::default_error_condition(int code) const noexcept {
   return std::error_condition(code, *this);
}

const std::error_category& sehCategory() noexcept {
   static const seh_error_category category;
   return category;
}

const char* seh_error::what() const noexcept {
   if (message.empty()) message = sehCategory().message(static_cast<int>(record.code));
   return message.c_str();
}

std::error_code seh_error::code() const { return std::error_code(static_cast<int>(record.code), sehCategory()); }

const void* seh_error::faultAddress() const {
   if (record.code != exception_code::accessViolation && record.code != exception_code::inPageError) return nullptr;
   return reinterpret_cast<const void*>(record.parameters[1]);
}

int32_t seh_error::accessType() const {
   if (record.code != exception_code::accessViolation && record.code != exception_code::inPageError) return -1;
   return static_cast<int32_t>(record.parameters[0]);
}

uint32_t seh_error::inPageErrorStatus() const {
   return record.code == exception_code::inPageError ? static_cast<uint32_t>(record.parameters[2]) : 0;
}

void runTranslatingSEH(std::function<void()> function) {
   ensureGuardSignalHandlers();
   auto& pending = pendingError();
   if (!pending) pending.emplace(ExceptionRecord{}, FaultContext{});
   bool faulted = runUnderGuard(function);
   // The abandoned frames left the function object as it was; it goes here as on a normal return.
   function = nullptr;
   if (faulted) throw seh_error(*pending);
}

bool translateSEH(int signal, siginfo_t* info, void* context) {
   if (signal != SIGSEGV && signal != SIGBUS && signal != SIGFPE) return false;
   if (!currentGuard) return false;
   auto& userContext = *static_cast<ucontext_t*>(context);
   uint32_t code = exceptionCodeForSignal(*info, userContext);
   if (code != exception_code::accessViolation && code != exception_code::inPageError &&
      code != exception_code::integerDivideByZero)
      return false;
   // Field copies only: the pending error's message stays empty, so nothing is freed here.
   auto& pending = *pendingError();
   pending.record = ExceptionRecord::fromSignal(*info, userContext);
   pending.context = FaultContext::fromSignal(userContext);
   // The handler runs with the fault signals blocked; the guard goes on with the mask of the
   // interrupted code.
   ::pthread_sigmask(SIG_SETMASK, &userContext.uc_sigmask, nullptr);
   siglongjmp(*currentGuard, 1);
}

void markFaultSignalsHandled() { faultSignalsHandled.store(true); }

}
