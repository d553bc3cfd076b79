// Stack walks through the unwind tables, names from the dynamic loader, and their log form.
#include "infra/osdep/StackTrace.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

namespace norda {

namespace {

// Lowercase hexadecimal digits without leading zeros ("0" for zero).
std::string hex(uint64_t value) {
   char digits[16];
   auto end = std::to_chars(digits, digits + sizeof(digits), value, 16).ptr;
   return std::string(digits, end);
}

std::string prefixedHex(uint64_t value) { return "0x" + hex(value); }

struct CaptureState {
   RawStackFrame* frames;
   size_t capacity;
   size_t count = 0;
   // Frames still to drop before the first one kept.
   unsigned skip = 0;
   // With a signal context: the interrupted instruction and stack pointer; frames are dropped
   // until that instruction shows up.
   uint64_t startInstruction = 0;
   uint64_t startStackPointer = 0;
   bool started = false;
   // The call-frame address of the previous (inner) frame, which is this frame's stack pointer
   // at its call instruction.
   uint64_t innerFrameAddress = 0;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* argument) {
   auto& state = *static_cast<CaptureState*>(argument);
   uint64_t instruction = _Unwind_GetIP(context);
   uint64_t stackPointer = state.innerFrameAddress;
   state.innerFrameAddress = _Unwind_GetCFA(context);
   if (!state.started) {
      if (state.startInstruction) {
         if (instruction != state.startInstruction) return _URC_NO_REASON;
         stackPointer = state.startStackPointer;
      } else if (state.skip) {
         --state.skip;
         return _URC_NO_REASON;
      }
      state.started = true;
   }
   if (instruction == 0) return _URC_END_OF_STACK;
   state.frames[state.count++] = RawStackFrame{instruction, stackPointer};
   return state.count == state.capacity ? _URC_END_OF_STACK : _URC_NO_REASON;
}

std::atomic<std::shared_ptr<const SymbolResolver>> publishedResolver;
std::atomic<std::shared_ptr<const GeneratedCodeResolver>> generatedCodeResolver;

const char* baseName(const char* path) {
   const char* slash = std::strrchr(path, '/');
   return slash ? slash + 1 : path;
}

// One line of /proc/self/maps, as far as the code-byte collection needs it.
struct MemoryArea {
   uint64_t begin;
   uint64_t end;
   bool readableCode;
};

std::vector<MemoryArea> readMemoryAreas() {
   std::vector<MemoryArea> areas;
   std::ifstream maps("/proc/self/maps");
   std::string line;
   while (std::getline(maps, line)) {
      unsigned long long begin = 0;
      unsigned long long end = 0;
      char permissions[5] = {};
      if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, permissions) != 3) continue;
      areas.push_back(MemoryArea{begin, end, permissions[0] == 'r' && permissions[2] == 'x'});
   }
   return areas;
}

bool isReadableCode(const std::vector<MemoryArea>& areas, uint64_t address) {
   for (auto& area : areas)
      if (address >= area.begin && address < area.end) return area.readableCode;
   return false;
}

std::string describeCodeBytes(uint64_t address, const std::vector<MemoryArea>& areas) {
   std::string bytes;
   int64_t start = -128;
   for (int64_t i = start; i <= 127;) {
      uint64_t at = address + static_cast<uint64_t>(i);
      if (isReadableCode(areas, at)) {
         if (i != start) bytes += ' ';
         char digits[3];
         std::snprintf(digits, sizeof(digits), "%02x", *reinterpret_cast<const unsigned char*>(at));
         bytes += digits;
         ++i;
      } else if (i >= 0) {
         break;
      } else {
         start /= 2;
         i = start;
      }
   }
   return "The current instruction is at 0x" + hex(static_cast<uint64_t>(-start)) +
      ". Preceding instructions may require manual realignment. Call: echo '" + bytes +
      "' | xxd -r -p - norda.log.asm && objdump -D -b binary -m i386 -M x86-64 norda.log.asm && rm norda.log.asm";
}

}

size_t captureRawStack(RawStackFrame* frames, size_t capacity, unsigned skipFrames) {
   if (capacity == 0) return 0;
   CaptureState state{frames, capacity};
   // The first frame the unwinder reports is this function.
   state.skip = skipFrames + 1;
   _Unwind_Backtrace(collectFrame, &state);
   return state.count;
}

size_t captureRawStack(RawStackFrame* frames, size_t capacity, const ucontext_t& signalContext) {
   if (capacity == 0) return 0;
   CaptureState state{frames, capacity};
   state.startInstruction = static_cast<uint64_t>(signalContext.uc_mcontext.gregs[REG_RIP]);
   state.startStackPointer = static_cast<uint64_t>(signalContext.uc_mcontext.gregs[REG_RSP]);
   _Unwind_Backtrace(collectFrame, &state);
   if (state.count == 0) {
      frames[0] = RawStackFrame{state.startInstruction, state.startStackPointer};
      return 1;
   }
   return state.count;
}

std::vector<StackFrame> resolveStackFrames(const RawStackFrame* frames, size_t count) {
   auto resolver = currentSymbolResolver();
   auto generated = generatedCodeResolver.load();
   std::vector<StackFrame> result;
   result.reserve(count);
   for (size_t i = 0; i < count; ++i) {
      StackFrame frame;
      frame.instructionAddress = frames[i].instructionAddress;
      frame.stackPointer = frames[i].stackPointer;
      // Below the first frame the address is a return address, which may already lie beyond
      // the calling function (after a call that does not return), so its names are those of
      // the byte before it.
      uint64_t lookup = i == 0 ? frame.instructionAddress : frame.instructionAddress - 1;
      Dl_info info;
      if (::dladdr(reinterpret_cast<void*>(lookup), &info) && info.dli_fname) {
         frame.moduleBase = reinterpret_cast<uint64_t>(info.dli_fbase);
         frame.moduleName = baseName(info.dli_fname);
         if (resolver) frame.symbol = resolver->symbolFor(lookup);
      } else {
         frame.moduleName = "<generated>";
         if (generated) generated->describe(lookup, frame);
      }
      result.push_back(std::move(frame));
   }
   return result;
}

std::vector<StackFrame> walkStack() {
   RawStackFrame frames[maxStackFrames];
   // Leaves out this function.
   size_t count = captureRawStack(frames, maxStackFrames, 1);
   return resolveStackFrames(frames, count);
}

std::vector<StackFrame> walkStack(const ucontext_t& signalContext) {
   RawStackFrame frames[maxStackFrames];
   size_t count = captureRawStack(frames, maxStackFrames, signalContext);
   return resolveStackFrames(frames, count);
}

std::string SymbolResolver::symbolFor(uint64_t address) const {
   Dl_info info;
   if (!::dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname) return {};
   int status = 0;
   std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
   return status == 0 && demangled ? std::string(demangled.get()) : std::string(info.dli_sname);
}

std::shared_ptr<const SymbolResolver> currentSymbolResolver() { return publishedResolver.load(); }

void initializeSymbolResolver() {
   if (publishedResolver.load()) return;
   static std::mutex creation;
   std::lock_guard guard(creation);
   if (publishedResolver.load()) return;
   publishedResolver.store(std::make_shared<const SymbolResolver>());
}

void releaseSymbolResolver() { publishedResolver.store(nullptr); }

GeneratedCodeResolver::~GeneratedCodeResolver() = default;

std::shared_ptr<const GeneratedCodeResolver> exchangeGeneratedCodeResolver(std::shared_ptr<const GeneratedCodeResolver> resolver) {
   return generatedCodeResolver.exchange(std::move(resolver));
}

std::string describeCodeBytes(uint64_t instructionAddress) { return describeCodeBytes(instructionAddress, readMemoryAreas()); }

namespace logging {

void writeStackFrames(Log& log, const std::vector<StackFrame>& frames) {
   if (!log.active) return;
   auto& writer = log.writer();
   std::vector<MemoryArea> areas;
   beginArray(log);
   for (size_t i = 0; i < frames.size(); ++i) {
      auto& frame = frames[i];
      beginObject(log);
      writer.objectEntry("base-address");
      writer.stringValue(prefixedHex(frame.moduleBase));
      writer.objectEntry("module");
      writer.stringValue(frame.moduleName);
      writer.objectEntry("symbol");
      writer.stringValue(frame.symbol);
      writer.objectEntry("address");
      writer.stringValue(prefixedHex(frame.instructionAddress));
      writer.objectEntry("base-relative-address");
      writer.stringValue(prefixedHex(frame.instructionAddress - frame.moduleBase));
      if (frame.stackPointer) {
         writer.objectEntry("rsp");
         writer.stringValue(hex(frame.stackPointer));
      }
      if (i == 0 || frame.moduleName == "<generated>") {
         if (areas.empty()) areas = readMemoryAreas();
         writer.objectEntry("assembly");
         writer.stringValue(describeCodeBytes(frame.instructionAddress, areas));
      }
      endObject(log);
   }
   endArray(log);
}

void Log::logStackTrace() {
   if (!active) return;
   RawStackFrame frames[maxStackFrames];
   // This function is the first frame.
   size_t count = captureRawStack(frames, maxStackFrames, 0);
   writer().objectEntry("frames");
   writeStackFrames(*this, resolveStackFrames(frames, count));
}

}

}
