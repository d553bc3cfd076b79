// The text dump of VM code: the globals in hexadecimal, the jump tables and the numbered instructions
// under the headers of the functions that start at them.
#include "ir/VMCodeObject.hpp"

#include <algorithm>
#include <ios>
#include <ostream>

namespace norda::codegen {

// Prints VM code as text: one operator writes a single instruction, the other writes the globals,
// the jump tables and then the instructions by index, using the first for each line. For CLoad64
// the operands c and d appear joined as one 64-bit number. A function is known only by its first
// instruction, so its header is printed when the running index reaches that position.
std::ostream& operator<<(std::ostream& out, const VMInstruction& instruction) {
   out << instruction.opcode << ' ' << instruction.a << ' ' << instruction.b;
   if (instruction.opcode == VMOpcode::CLoad64)
      out << " lit " << instruction.literal();
   else
      out << ' ' << instruction.c << ' ' << instruction.d;
   return out;
}

std::ostream& operator<<(std::ostream& out, const VMCodeObject& code) {
   out << "globals (" << code.globalsSize() << " bytes):" << std::hex;
   for (uint32_t i = 0; i < code.globalsSize(); ++i)
      out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(code.globals()[i]);
   out << std::dec << std::endl;

   for (size_t t = 0; t < code.jumpTables.size(); ++t) {
      out << "jumptable " << t << ": ";
      for (uint32_t target : code.jumpTables[t]) out << ' ' << target;
      out << std::endl;
   }

   std::vector<const VMFunction*> sorted;
   for (const VMFunction& function : code.functions) sorted.push_back(&function);
   // The walk below moves on only when a start equals the current index, so it needs ascending
   // starts; the stable sort keeps functions with the same start in table order. The number
   // printed in a header is the rank in this order, not the index in the function table.
   std::stable_sort(sorted.begin(), sorted.end(), [](const VMFunction* x, const VMFunction* y) {
      return x->firstInstruction < y->firstInstruction;
   });
   size_t nextFunction = 0;
   for (size_t i = 0; i < code.instructions.size(); ++i) {
      while (nextFunction < sorted.size() && sorted[nextFunction]->firstInstruction == i) {
         const VMFunction& function = *sorted[nextFunction];
         out << "function " << nextFunction << ":" << std::endl;
         out << "  registers: " << function.frameSize << std::endl;
         for (size_t j = 0; j < function.arguments.size(); ++j)
            out << "  argument " << j << ": " << function.arguments[j].size << " bytes, slot "
                << function.arguments[j].slot << std::endl;
         ++nextFunction;
      }
      out << "     " << std::left;
      out.width(5);
      out << i << " |  " << code.instructions[i] << std::endl;
   }
   return out;
}

}
