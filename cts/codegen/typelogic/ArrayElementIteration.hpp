// Generated code that visits the elements of an SQL array value: the decoding of the value into a
// norda::RuntimeArray record on the stack, a loop over the element indexes and the load of one
// element with its NULL flag.
#pragma once

#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

namespace norda::codegen {

class ArrayElementReader {
   public:
   // Emits the stack slot "arrayLayout" and the call that decodes the (non-NULL) array into it.
   ArrayElementReader(CodeGen& codegen, const SqlValue& array);

   CodeGen& getCodeGen() const { return *codegen; }
   // The array's element type, always nullable.
   const Type& getElementType() const { return elementType; }
   const TypeLogic& getElementLogic() const { return *elementLogic; }
   bool hasVariableSizeElements() const { return storageKind == static_cast<uint32_t>(BasicType::Varlen); }
   // The IR type of one element slot: 32-bit end offsets for variable-size elements.
   const ir::Type& getElementIRType() const { return elementIRType; }
   // The record's slot.
   ir::IRValue getLayout() const { return layout; }

   // Emits the load of a field of the record by index and name.
   ir::IRValue loadField(uint32_t index, std::string_view name) const;
   // Emits the load of "elements", the start of the element slots.
   ir::IRValue elementsPointer() const;

   private:
   CodeGen* codegen;
   Type elementType;
   const TypeLogic* elementLogic;
   uint32_t storageKind;
   ir::Type elementIRType;
   ir::IRValue layout;
};

// The element at the current index of a reader's array.
class ArrayElementCursor {
   public:
   ArrayElementCursor(const ArrayElementReader& reader, ir::IRValue index) noexcept : reader(&reader), index(index) {}

   // The unsigned 64-bit index.
   ir::IRValue getIndex() const { return index; }
   // Emits the load of the element with its NULL flag; a variable-size element refers to the array's bytes.
   SqlValue load() const;

   private:
   const ArrayElementReader* reader;
   ir::IRValue index;
};

// The loop "arrayloop" over the element indexes: the body is what is generated between the
// construction and next(); it runs zero times for an empty array.
class ArrayElementLoop {
   public:
   explicit ArrayElementLoop(const ArrayElementReader& reader);
   ArrayElementLoop(const ArrayElementLoop&) = delete;
   ArrayElementLoop& operator=(const ArrayElementLoop&) = delete;

   const ArrayElementCursor& cursor() const { return current; }
   // Ends the body and the loop; code generated afterwards runs after the loop.
   void next();

   private:
   const ArrayElementReader& reader;
   PhiLoopBuilder loop;
   ArrayElementCursor current;
};

}
