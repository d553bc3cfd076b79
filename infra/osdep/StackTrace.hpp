// Stack walks of the calling thread (also from inside a signal handler) and their frames written into log records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ucontext.h>

namespace norda::logging {
class Log;
}

namespace norda {

// One walked frame.
struct StackFrame {
   // Load address of the module (0 when no module holds the address).
   uint64_t moduleBase = 0;
   // File name of the module without directory, or "<generated>" for code made at run time.
   std::string moduleName;
   // Demangled function name; empty when symbols are not resolved or none is known.
   std::string symbol;
   uint64_t instructionAddress = 0;
   // The frame's stack pointer at that instruction; 0 when the walk could not tell.
   uint64_t stackPointer = 0;
};

// A frame as the unwinder reports it, before any name is looked up.
struct RawStackFrame {
   uint64_t instructionAddress;
   uint64_t stackPointer;
};

// Walks are cut after this many frames.
inline constexpr size_t maxStackFrames = 128;

// Unwinds the calling thread; the first frame is the caller of this function. Innermost first.
std::vector<StackFrame> walkStack();

// Unwinds the calling thread from within a handler of a signal it received with this context:
// the frames of the handler and of the signal trampoline are dropped, so the first frame is the
// interrupted instruction with the context's stack pointer. When the unwinder cannot get past the
// trampoline the walk holds that one frame.
std::vector<StackFrame> walkStack(const ucontext_t& signalContext);

// The async-signal-safe part of a walk: fills at most capacity raw frames without allocating or
// locking and returns their count. skipFrames frames above the caller are left out (0: the caller
// of this function comes first). With a signal context the walk starts at its interrupted
// instruction, as walkStack does.
[[gnu::noinline]] size_t captureRawStack(RawStackFrame* frames, size_t capacity, unsigned skipFrames);
[[gnu::noinline]] size_t captureRawStack(RawStackFrame* frames, size_t capacity, const ucontext_t& signalContext);

// Names the raw frames: module through the dynamic loader, symbols through the symbol resolver
// when one is published, generated code through the registered resolver of generated code.
std::vector<StackFrame> resolveStackFrames(const RawStackFrame* frames, size_t count);

// Looks up symbols of loaded modules: the nearest dynamic symbol that covers an address, demangled.
// Exists only while resolve_symbols is on; every look-up has its own buffers, so concurrent walks
// (a crash walk too) never wait for each other.
class SymbolResolver {
   public:
   // Empty when the address has no dynamic symbol.
   std::string symbolFor(uint64_t address) const;
};

// The published resolver, or null.
std::shared_ptr<const SymbolResolver> currentSymbolResolver();
// Creates and publishes the resolver unless one is published.
void initializeSymbolResolver();
// Drops the process-wide reference; walks that took the resolver keep it until they finish.
void releaseSymbolResolver();

// Names frames that lie in code generated at run time (which no loaded module covers). The code
// generator registers one; without it such frames are named "<generated>" with no symbol.
class GeneratedCodeResolver {
   public:
   virtual ~GeneratedCodeResolver();
   // Fills the symbol (and, where the code has one, the base address of its unit) of a frame whose
   // module is "<generated>" and returns true when the address lies in code this resolver knows;
   // else leaves the frame alone and returns false.
   virtual bool describe(uint64_t address, StackFrame& frame) const = 0;
};

// Replaces the registered resolver of generated code (null removes it); returns the previous one.
std::shared_ptr<const GeneratedCodeResolver> exchangeGeneratedCodeResolver(std::shared_ptr<const GeneratedCodeResolver> resolver);

// The "assembly" text of a frame: the executable bytes from up to 128 before the instruction to
// up to 128 from it, with a command line that disassembles them.
std::string describeCodeBytes(uint64_t instructionAddress);

namespace logging {

// Writes the frames as a JSON array at the writer's position (the caller has written the key);
// nothing when the record is inactive.
void writeStackFrames(Log& log, const std::vector<StackFrame>& frames);

}

}
