// Test support for the IR: a unit with one function whose entry block is current, and readers of
// its records as bytes and text.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace norda::codegen::ir::test {

// The IR kind of a C++ value type: bool, double and the integers by size.
template <class T>
constexpr uint8_t kindOf() {
   if constexpr (std::is_same_v<T, bool>) return Type::Int1;
   else if constexpr (std::is_same_v<T, double>) return Type::Float64;
   else if constexpr (sizeof(T) == 1) return Type::Int8;
   else if constexpr (sizeof(T) == 2) return Type::Int16;
   else if constexpr (sizeof(T) == 4) return Type::Int32;
   else return Type::Int64;
}

// The constant of a C++ value in the IR kind of its type.
template <class T>
IRValue constantOf(IRCodegen& ir, T value) {
   if constexpr (std::is_same_v<T, bool>) return ir.constInt1(value);
   else if constexpr (std::is_same_v<T, double>) return ir.constFloat64(value);
   else if constexpr (sizeof(T) == 1) return ir.constInt8(value);
   else if constexpr (sizeof(T) == 2) return ir.constInt16(value);
   else if constexpr (sizeof(T) == 4) return ir.constInt32(value);
   else return ir.constInt64(value);
}

// The slot width of a kind.
inline uint32_t bytesOf(uint8_t kind) {
   switch (kind) {
      case Type::Int1:
      case Type::Int8: return 1;
      case Type::Int16: return 2;
      case Type::Int32: return 4;
      default: return 8;
   }
}

// A unit holding the function "f" (id 1) with the given parameters; its block "entry" is current.
class UnitBuilder {
   public:
   explicit UnitBuilder(std::vector<ParameterInfo> parameters = {{"x", Type::Int64, 1}, {"y", Type::Int64, 1}},
                        bool keepNames = true, uint8_t resultKind = Type::Int64)
      : ir(keepNames) {
      function = ir.defineFunction("f", resultKind, parameters);
      entry = ir.createBlock("entry", function);
      ir.currentBlock = entry;
   }

   IRValue argument(uint32_t position) const { return ir.getArgument(position); }

   // The record of a value as bytes.
   std::vector<uint8_t> bytes(IRValue value) const {
      RecordView view = ir.record(value);
      const uint8_t* begin = ir.stream.data() + static_cast<uint32_t>(value) - 1;
      return {begin, begin + view.length()};
   }

   // One instruction line without its indentation and line break.
   std::string line(IRValue instruction) const {
      std::ostringstream out;
      ir.printInstruction(instruction, out);
      std::string text = out.str();
      return text.substr(2, text.size() - 3);
   }

   std::string value(IRValue value) const {
      std::ostringstream out;
      ir.printValue(value, out);
      return out.str();
   }

   // The lines of the current block's instructions.
   std::vector<std::string> lines() const {
      std::vector<std::string> result;
      for (IRValue instruction : ir.block(ir.currentBlock).instructions) result.push_back(line(instruction));
      return result;
   }

   size_t instructionCount() const { return ir.block(ir.currentBlock).instructions.size(); }

   IRCodegen ir;
   IRFunction function;
   BlockId entry;
};

// Walks the stream record by record: every record's length must lead exactly to the next one.
inline void expectRecordsTileTheStream(const IRContainer& ir) {
   size_t position = 0;
   while (position < ir.stream.size()) {
      uint32_t length = ir.record(IRValue{static_cast<uint32_t>(position + 1)}).length();
      ASSERT_GT(length, 6u) << "at " << position;
      position += length;
   }
   EXPECT_EQ(position, ir.stream.size());
}

// Little-endian bytes of a 32-bit field.
inline std::vector<uint8_t> le32(uint32_t value) {
   return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
           static_cast<uint8_t>(value >> 24)};
}

// The concatenation of byte pieces.
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> pieces) {
   std::vector<uint8_t> result;
   for (const auto& piece : pieces) result.insert(result.end(), piece.begin(), piece.end());
   return result;
}

inline std::vector<uint8_t> text(const std::string& characters) {
   return {characters.begin(), characters.end()};
}

// The SQL state of the RuntimeException that action throws; fails the test when it throws none.
inline std::string sqlstateOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return toString(error.state);
   }
   ADD_FAILURE() << "no RuntimeException";
   return {};
}

}
