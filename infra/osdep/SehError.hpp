// Hardware faults as exception records, and the guarded call that turns the faults of mapped I/O into a C++ exception.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <system_error>

#include <signal.h>
#include <ucontext.h>

namespace norda {

// Fault codes, numbered as the server's logs and dump tools know them.
namespace exception_code {
inline constexpr uint32_t fatalAppExit = 0x40000015;
inline constexpr uint32_t datatypeMisalignment = 0x80000002;
inline constexpr uint32_t breakpoint = 0x80000003;
inline constexpr uint32_t singleStep = 0x80000004;
inline constexpr uint32_t accessViolation = 0xC0000005;
inline constexpr uint32_t inPageError = 0xC0000006;
inline constexpr uint32_t illegalInstruction = 0xC000001D;
inline constexpr uint32_t arrayBoundsExceeded = 0xC000008C;
inline constexpr uint32_t floatDivideByZero = 0xC000008E;
inline constexpr uint32_t floatInexactResult = 0xC000008F;
inline constexpr uint32_t floatInvalidOperation = 0xC0000090;
inline constexpr uint32_t floatOverflow = 0xC0000091;
inline constexpr uint32_t floatUnderflow = 0xC0000093;
inline constexpr uint32_t integerDivideByZero = 0xC0000094;
inline constexpr uint32_t integerOverflow = 0xC0000095;
inline constexpr uint32_t privilegedInstruction = 0xC0000096;
inline constexpr uint32_t stackOverflow = 0xC00000FD;
inline constexpr uint32_t cppException = 0xE06D7363;
}

// What faulted: the code, flags (1: the process cannot go on), the address of the faulting
// instruction and the code's parameters. Access faults carry the access type (0 read, 1 write,
// 8 instruction fetch) and the data address; an in-page error carries the signal's si_code
// (BUS_ADRERR, BUS_OBJERR, BUS_MCEERR_*) as its third parameter, the status of the failed page-in.
struct ExceptionRecord {
   static constexpr uint32_t maxParameters = 15;

   uint32_t code = 0;
   uint32_t flags = 0;
   uint64_t address = 0;
   uint32_t numberParameters = 0;
   uint64_t parameters[maxParameters] = {};

   // The record of a fault signal received with this information and context.
   static ExceptionRecord fromSignal(const siginfo_t& info, const ucontext_t& context);
};

// The fault code of a signal: SIGSEGV an access violation (a stack overflow when the address lies
// next to the stack pointer), SIGBUS an in-page error (a misalignment for BUS_ADRALN), SIGFPE by
// its si_code, SIGILL an illegal (or privileged) instruction, SIGTRAP a breakpoint or single step,
// SIGABRT a fatal application exit.
uint32_t exceptionCodeForSignal(const siginfo_t& info, const ucontext_t& context);

// The registers of a faulting thread, copied out of its signal frame.
struct FaultContext {
   // Indexed with REG_RIP, REG_RSP and the other REG_ constants.
   gregset_t generalRegisters = {};
   // The x87 and SSE state (xmm registers); zero when the frame held none.
   struct _libc_fpstate floatingPoint = {};

   static FaultContext fromSignal(const ucontext_t& context);
};

// The name of a fault code ("EXCEPTION_ACCESS_VIOLATION" ...), or "SEH Exception 0x" and the
// code in at least eight lowercase hexadecimal digits.
std::string sehExceptionName(uint32_t code);
// The symbolic name of a known exception code, or null; safe in a signal handler.
const char* knownSehExceptionName(uint32_t code) noexcept;

// Names fault codes: "seh".
class seh_error_category : public std::error_category {
   public:
   const char* name() const noexcept override;
   std::string message(int code) const override;
   std::error_condition default_error_condition(int code) const noexcept override;
};

const std::error_category& sehCategory() noexcept;

// A fault turned into an exception; callers catch this base and turn it into their own errors.
class signal_error : public std::exception {
   public:
   virtual std::error_code code() const = 0;
   // The data address accessed, or null.
   virtual const void* faultAddress() const = 0;
};

class seh_error : public signal_error {
   public:
   seh_error(const ExceptionRecord& record, const FaultContext& context) : record(record), context(context) {}

   // The name of the code, made on first use.
   const char* what() const noexcept override;
   std::error_code code() const override;
   const void* faultAddress() const override;
   // For access violations and in-page errors: 0 read, 1 write, 8 execute; otherwise -1.
   int32_t accessType() const;
   // For in-page errors the status of the failed page-in (the si_code of the SIGBUS); otherwise 0.
   uint32_t inPageErrorStatus() const;

   ExceptionRecord record;
   FaultContext context;

   private:
   mutable std::string message;
};

// Calls function so that an access violation, an in-page error (a failed read or write of a
// mapped file) or an integer division by zero inside it leaves as a norda::seh_error; other
// faults reach the crash handling unchanged, as do exceptions. The function object is destroyed
// on every way out.
//
// The guard is a sigsetjmp point of the calling thread: the fault signal's handler jumps back to
// it, so the frames between the fault and the guard are abandoned without running their
// destructors. Guarded functions therefore touch mapped memory without owning resources of their
// own; whatever they need outlives the call.
void runTranslatingSEH(std::function<void()> function);

// The first step of every handler of SIGSEGV, SIGBUS and SIGFPE: when the calling thread is inside
// a guarded call and the fault is one of the three translated codes, stores the error as the
// thread's pending one and jumps to the guard (no return). Otherwise returns false.
bool translateSEH(int signal, siginfo_t* info, void* context);

// Called by the crash handling once it owns SIGSEGV, SIGBUS and SIGFPE (and calls translateSEH
// first): guarded calls then install no handlers of their own.
void markFaultSignalsHandled();

}
