// The output of one VM compilation and the only input of the interpreter: the globals area, the one
// instruction array of all functions, the function table, the jump tables and the closures.
#pragma once

#include "ir/VMOpcode.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

namespace norda::codegen {

// One instruction: an opcode and four operands whose kinds (slot, globals offset, displacement,
// scale, target, literal, function or jump-table index) the opcode fixes. Unused operands are 0.
struct VMInstruction {
   VMOpcode opcode = VMOpcode::Unreachable;
   uint32_t a = 0;
   uint32_t b = 0;
   uint32_t c = 0;
   uint32_t d = 0;

   // cload64 keeps its 64-bit literal in c (low half) and d (high half).
   static VMInstruction withLiteral(VMOpcode opcode, uint32_t a, uint64_t literal) {
      return {opcode, a, 0, static_cast<uint32_t>(literal), static_cast<uint32_t>(literal >> 32)};
   }
   uint64_t literal() const { return c | static_cast<uint64_t>(d) << 32; }
};
static_assert(sizeof(VMInstruction) == 20);

// A parameter: its size in the packed argument block and the slot the interpreter copies it to.
struct VMArgument {
   uint32_t size;
   uint32_t slot;
};

struct VMFunction {
   // Execution starts at this instruction.
   uint32_t firstInstruction;
   // Bytes of register file the function needs.
   uint32_t frameSize;
   // One record per parameter, in parameter order.
   std::vector<VMArgument> arguments;
};
static_assert(sizeof(VMFunction) == 32);

class VMCodeObject;

// The context of the callable of one compiled function.
struct VMClosure {
   const VMCodeObject* code;
   uint32_t function;
};

class VMCodeObject {
   // The globals area: 16-byte aligned, addressed by u32 offsets, grown only by addGlobal.
   uint8_t* globalsBegin = nullptr;
   uint8_t* globalsEnd = nullptr;
   uint8_t* globalsCapacityEnd = nullptr;

   public:
   // The compiler appends to these directly and patches targets and jump-table entries in place;
   // a jump-table entry holds 0xFFFFFFFF only while it waits for its patch.
   std::vector<VMInstruction> instructions;
   std::vector<VMFunction> functions;
   std::vector<std::vector<uint32_t>> jumpTables;
   // Callables hold closure addresses: none is appended once the compilation has finished. Moving
   // the code object keeps them in place and points them at the new object.
   std::vector<VMClosure> closures;

   VMCodeObject() = default;
   VMCodeObject(VMCodeObject&& other) noexcept;
   VMCodeObject& operator=(VMCodeObject&& other) noexcept;
   VMCodeObject(const VMCodeObject&) = delete;
   VMCodeObject& operator=(const VMCodeObject&) = delete;
   ~VMCodeObject();

   // Appends size bytes at the next multiple of alignment (a power of two) and returns their
   // offset; the padding reads as zero. Size 0 appends nothing and returns 0. An area that would
   // pass 2^32 - 1 bytes raises 54000 and stays as it was.
   uint32_t addGlobal(const void* data, uint32_t size, uint32_t alignment);
   const uint8_t* globals() const { return globalsBegin; }
   uint32_t globalsSize() const { return static_cast<uint32_t>(globalsEnd - globalsBegin); }
   uint32_t globalsCapacity() const { return static_cast<uint32_t>(globalsCapacityEnd - globalsBegin); }

   // Bytes held, by capacities; the jump tables' contents are not counted.
   uint64_t memoryFootprint() const;

   // Builder steps of the compiler. A function starts at the next instruction appended.
   uint32_t addFunction(uint32_t frameSize, std::vector<VMArgument> arguments);
   uint32_t append(const VMInstruction& instruction);
   // A list of u32 entries (slots, or a count and pairs) in the globals area, 4-byte aligned.
   uint32_t addOperandList(std::span<const uint32_t> entries);
   uint32_t addJumpTable(std::vector<uint32_t> targets);
   uint32_t addClosure(uint32_t function);

   // Runs the function to completion: the packed argument block in, the return value written to
   // the result buffer. Reentrant and lock-free; raises 54001 when the thread's stack is spent, and
   // lets every exception of called code pass.
   void run(uint32_t function, void* result, const void* arguments) const;

   private:
   // One activation on the register file that run prepared.
   void interpret(uint32_t function, void* result, const void* arguments, uint8_t* registers) const;
   void releaseGlobals() noexcept;
   void retargetClosures() noexcept;
};

// "name A B C D", or for cload64 "name A B lit L"; no line end.
std::ostream& operator<<(std::ostream& out, const VMInstruction& instruction);
// The globals, the jump tables and the instruction listing with the function headers.
std::ostream& operator<<(std::ostream& out, const VMCodeObject& code);

}
