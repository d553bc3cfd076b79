// The IR text of a unit, a value or an instruction, for diagnostics.
#include "ir/IRContainer.hpp"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace norda::codegen::ir {

namespace {

using F = InstructionFamily;

// Switches the stream back to decimal afterwards, because std::hex stays set and would turn every
// later integer of the text into hexadecimal.
void printHex(std::ostream& out, uint64_t value) { out << "0x" << std::hex << value << std::dec; }

// Writes the payload alone, since printValue has already written the kind. The payload begins at
// byte 6 of the record: one byte for a truth value, one 64-bit word for a pointer, and two words
// at 6 and 14 for the 16-byte kind.
void printConstant(RecordView constant, std::ostream& out) {
   switch (constant.kind()) {
      case Type::Int1: out << (constant.u8(6) ? "true" : "false"); break;
      case Type::Float64: {
         // The largest double has 309 digits before the point under "%f"; with the sign, the
         // point, six decimals and the terminator that makes 318 bytes, so 512 cut no number off.
         char text[512];
         std::snprintf(text, sizeof(text), "%f", constant.constantDouble());
         out << text;
         break;
      }
      case Type::Data128: out << '{' << constant.u64(6) << ", " << constant.u64(14) << '}'; break;
      case Type::Ptr: printHex(out, constant.u64(6)); break;
      default: out << constant.constantBits(); break;
   }
}

}

// Puts the name of its kind before every value. Constants, function references and header pointers
// are spelt out in place; other values show as a % name, which is the same at the definition and
// at each use because both come through here.
void IRContainer::printValue(IRValue value, std::ostream& out) const {
   RecordView view = record(value);
   out << getBasicTypeName(view.kind()) << ' ';
   switch (view.opcode()) {
      case Opcode::FunctionRef: out << "lambdaPtr " << function(view.function()).name; break;
      case Opcode::HdrPtr:
         out << "hdrPtr {" << view.headerWord() << ", ";
         // Recurses for the pointer half, so it appears with its own kind and name inside the
         // braces.
         printValue(view.headerPointer(), out);
         out << '}';
         break;
      case Opcode::Const: printConstant(view, out); break;
      default: {
         out << '%';
         const char* name = view.name();
         // The number is written even after a name: x with number 7 prints as %x_7, an unnamed
         // value as %7. The test reads the first character, so an unnamed value must give an empty
         // string, not a null pointer.
         if (*name) out << name << '_';
         out << view.number();
      }
   }
}

// Writes one line: two blanks, the instruction, a newline. The layout is chosen by family rather
// than opcode, so a new opcode of a listed family prints without a change here. The verifier
// quotes this text in its messages and strips the blanks and the newline.
void IRContainer::printInstruction(IRValue value, std::ostream& out) const {
   RecordView view = record(value);
   const char* mnemonic = getOpcodeName(static_cast<uint8_t>(view.opcode()));
   // Writes the left-hand side. It is called per family: stores, jumps, switches and intrinsic
   // calls leave it out, and the other calls do so when their kind is void.
   auto result = [&] {
      printValue(value, out);
      out << " = ";
   };
   // Takes the half-open range from first to end; an empty range writes nothing, so a call without
   // arguments ends in "()".
   auto operands = [&](uint32_t first, uint32_t end, const char* separator) {
      for (uint32_t i = first; i < end; ++i) {
         if (i != first) out << separator;
         printValue(view.operand(i), out);
      }
   };
   auto label = [&](BlockId id) { out << block(id).getLabel(); };
   out << "  ";
   switch (view.family()) {
      case F::Unary:
         // Ret belongs to the unary family but defines no value, so it must not get a left-hand
         // side.
         if (view.opcode() == Opcode::Ret) {
            out << "ret ";
         } else {
            result();
            out << mnemonic << ' ';
         }
         printValue(view.operand(0), out);
         break;
      case F::Binary:
      case F::Ternary:
         result();
         out << mnemonic << ' ';
         operands(0, view.operandCount(), ", ");
         break;
      case F::ExtractHalf:
         result();
         out << mnemonic << ' ';
         printValue(view.operand(0), out);
         out << ", " << (view.half() ? '1' : '0');
         break;
      case F::NoOperand: out << mnemonic; break;
      case F::Overflow:
         result();
         out << mnemonic;
         break;
      case F::BinaryBranch:
      case F::TernaryBranch:
         result();
         out << mnemonic << ' ';
         operands(0, view.operandCount(), ", ");
         out << ", cont=";
         label(view.continueBlock());
         out << ", overflow=";
         label(view.overflowBlock());
         break;
      case F::Phi:
         result();
         out << mnemonic;
         for (uint32_t i = 0; i < view.phiCount(); ++i) {
            out << " [";
            label(view.phiBlock(i));
            out << ',';
            printValue(view.phiValue(i), out);
            out << ']';
         }
         break;
      case F::Access:
         result();
         out << mnemonic << ' ';
         type(view.typeIndex()).print(out);
         out << ' ';
         printValue(view.base(), out);
         for (uint32_t i = 0; i < view.indexCount(); ++i) {
            out << ", ";
            printValue(view.index(i), out);
         }
         break;
      case F::Store:
         out << mnemonic << ' ';
         type(view.typeIndex()).print(out);
         out << ' ';
         printValue(view.base(), out);
         out << ' ';
         printValue(view.storedValue(), out);
         for (uint32_t i = 0; i < view.indexCount(); ++i) {
            out << ", ";
            printValue(view.index(i), out);
         }
         break;
      case F::CompareExchange:
         result();
         out << mnemonic << ' ';
         printValue(view.operand(0), out);
         out << " expected=";
         printValue(view.operand(1), out);
         out << " desired=";
         printValue(view.operand(2), out);
         break;
      case F::Call:
         if (view.kind() != Type::Void) result();
         out << mnemonic << ' ' << function(view.function()).name << '(';
         operands(0, view.argumentCount(), ", ");
         out << ')';
         break;
      case F::CallLambda:
         if (view.kind() != Type::Void) result();
         out << mnemonic << " {";
         printValue(view.lambdaCallee(), out);
         out << "} (";
         // Starts at operand 1, as the callee already stands in the braces.
         operands(1, view.operandCount(), ", ");
         out << ')';
         break;
      case F::CallIntrinsic:
         // Whatever is neither Memcpy nor Memset prints as prefetch, so a further intrinsic needs
         // its own arm here.
         out << mnemonic << ' '
             << (view.intrinsic() == Intrinsic::Memcpy ? "memcpy" : view.intrinsic() == Intrinsic::Memset ? "memset" : "prefetch") << '(';
         operands(0, view.argumentCount(), ", ");
         out << ')';
         break;
      case F::Switch:
         out << mnemonic << ' ';
         printValue(view.switchCondition(), out);
         out << " default=";
         label(view.defaultBlock());
         for (uint64_t i = 0; i < view.caseCount(); ++i) {
            out << ", ";
            printValue(view.caseValue(i), out);
            out << " label=";
            label(view.caseBlock(i));
         }
         break;
      case F::Jump:
         out << "br ";
         label(view.jumpTarget());
         break;
      case F::CondJump:
         out << "br ";
         printValue(view.operand(0), out);
         out << ' ';
         label(view.trueBlock());
         out << ", ";
         label(view.falseBlock());
         break;
      // A family without a case leaves just the indentation and the newline.
      default: break;
   }
   out << '\n';
}

// Shared by the declare and define lines, so both show one signature in the same form.
void IRContainer::printFunctionHeader(const FunctionInfo& info, std::ostream& out) const {
   out << getBasicTypeName(info.resultKind) << " @" << info.name << '(';
   const char* separator = "";
   // With argument values present, the list shows them through printValue, under the names the
   // body uses; otherwise kinds and names come from the parameter table.
   if (!info.argumentValues.empty()) {
      for (IRValue argument : info.argumentValues) {
         out << separator;
         printValue(argument, out);
         separator = ", ";
      }
   } else {
      for (const ParameterInfo& parameter : info.parameters) {
         out << separator << getBasicTypeName(parameter.kind) << " %" << parameter.name;
         separator = ", ";
      }
   }
   out << ')';
}

// Chooses among three forms: a list of typed integers for the wider element kinds, quoted text for
// printable bytes, and a list of byte numbers for the rest. Empty byte data counts as printable
// and gives a pair of quotes.
void IRContainer::printGlobal(IRValue value, std::ostream& out) const {
   RecordView view = record(value);
   out << '@' << view.name() << " = ";
   const uint8_t* bytes = view.data();
   uint64_t length = view.dataLength();
   uint8_t kind = view.elementKind();
   if (kind == Type::Int16 || kind == Type::Int32 || kind == Type::Int64) {
      uint32_t width = kind == Type::Int16 ? 2 : kind == Type::Int32 ? 4 : 8;
      out << '[';
      // Takes whole elements only: with 10 bytes of a 4-byte kind it prints those at 0 and 4 and
      // stops, because 8 + 4 exceeds 10.
      for (uint64_t at = 0; at + width <= length; at += width) {
         // Cleared for each element, because memcpy fills just its first width bytes. The value
         // prints unsigned: a 16-bit -1 reads as 65535 on a little-endian host.
         uint64_t element = 0;
         std::memcpy(&element, bytes + at, width);
         if (at) out << ',';
         out << getBasicTypeName(kind) << ' ' << element;
      }
      out << ']';
      return;
   }
   // Only control characters below 0x20 and 0x7f rule out the text form; bytes from 0x80 up pass,
   // so UTF-8 text stays readable.
   bool printable = true;
   for (uint64_t i = 0; i < length; ++i)
      if (bytes[i] < 0x20 || bytes[i] == 0x7f) printable = false;
   if (printable) {
      out << '"';
      out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
      out << '"';
   } else {
      out << '[';
      // The cast makes the stream write a number; a uint8_t would be written as a character.
      for (uint64_t i = 0; i < length; ++i) out << (i ? "," : "") << static_cast<unsigned>(bytes[i]);
      out << ']';
   }
}

void IRContainer::printDefinition(const FunctionInfo& info, std::ostream& out) const {
   out << "define ";
   printFunctionHeader(info, out);
   out << '\n';
   // Stack slots are listed ahead of the first block because they are kept in the function record,
   // not in a block's instruction list.
   for (IRValue slot : info.allocas) {
      RecordView view = record(slot);
      out << "  ";
      printValue(slot, out);
      out << " = alloca ";
      type(view.typeIndex()).print(out);
      // A count of 0 means a single slot rather than an array, and prints no brackets.
      if (view.allocaCount() != 0) out << '[' << view.allocaCount() << ']';
      out << " align " << static_cast<unsigned>(view.allocaAlignment()) << '\n';
   }
   // Follows the chain of blocks through next; id 0 ends it, so no block may have that id.
   for (BlockId id = info.firstBlock; id != 0; id = block(id).next) {
      out << block(id).getLabel() << ":\n";
      for (IRValue instruction : block(id).instructions) printInstruction(instruction, out);
   }
}

// Writes the globals, then a declare line for each function, then the bodies. Functions with a
// native address have no body here, and their declare line ends in that address.
void IRContainer::print(std::ostream& out) const {
   for (IRValue value : globalData) {
      printGlobal(value, out);
      out << '\n';
   }
   if (!globalData.empty()) out << '\n';
   for (const FunctionInfo& info : functions) {
      out << "declare ";
      printFunctionHeader(info, out);
      if (info.nativeAddress) {
         out << " = ";
         printHex(out, reinterpret_cast<uint64_t>(info.nativeAddress));
      }
      out << ";\n";
   }
   for (const FunctionInfo& info : functions) {
      if (info.nativeAddress) continue;
      out << '\n';
      printDefinition(info, out);
   }
}

std::string IRContainer::toString() const {
   std::ostringstream out;
   print(out);
   return out.str();
}

}
