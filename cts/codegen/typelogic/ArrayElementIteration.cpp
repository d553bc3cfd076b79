// Emitting the decoding of an array value, the loop over its elements and the load of one element.
#include "cts/codegen/typelogic/ArrayElementIteration.hpp"

#include "cts/codegen/proxy/RuntimeArrayProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

namespace {

using Field = proxy::NamedField;
using View = proxy::RuntimeArray;

// The element type of an array type: the scalar tag below the array tag, nullable, with the array's modifiers.
Type elementTypeOf(const Type& arrayType) {
   return Type(static_cast<TypeTag>(arrayType.getTagCode() & ~1u), true, arrayType.getFirstModifier(), arrayType.getSecondModifier());
}

}

ArrayElementReader::ArrayElementReader(CodeGen& codegen, const SqlValue& array)
   : codegen(&codegen), elementType(elementTypeOf(array.type)), elementLogic(&TypeLogic::get(elementType.getTag())),
     storageKind(TypeLogic::getStorageClass(elementType.getTag())),
     elementIRType(hasVariableSizeElements() ? ir::Type(ir::Type::Int32) : ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(elementType)))) {
   layout = codegen.createAlloca(View::getType(), "arrayLayout").value;
   View::Cinit::call(values::RawValue{&codegen, layout}, array.data, codegen.getTypeConstant(elementType));
}

ir::IRValue ArrayElementReader::loadField(uint32_t index, std::string_view name) const {
   ir::IRCodegen& builder = codegen->getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(index))};
   return builder.load(View::getType(), layout, path, name);
}

ir::IRValue ArrayElementReader::elementsPointer() const { return loadField(View::elements.index, View::elements.name); }

SqlValue ArrayElementCursor::load() const {
   CodeGen& codegen = reader->getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue elements = reader->elementsPointer();
   const ir::IRValue at[] = {index};
   SqlValue result{{}, {}, reader->getElementType()};
   if (!reader->hasVariableSizeElements()) {
      result.data = {&codegen, builder.load(reader->getElementIRType(), elements, at, "element")};
   } else {
      // Slots hold end offsets from "data"; the first element starts at "strings", every other at
      // its predecessor's end. The predecessor's slot read for the first element is its own, unused.
      ir::IRValue isFirst = builder.eq(index, builder.constInt64(0), "isFirst");
      ir::IRValue previousIndex = builder.select(isFirst, index, builder.sub(index, builder.constInt64(1)), "previousIndex");
      const ir::IRValue previousAt[] = {previousIndex};
      ir::IRValue end = builder.zext(builder.load(reader->getElementIRType(), elements, at, "end"), ir::Type::Int64);
      ir::IRValue previousEnd = builder.zext(builder.load(reader->getElementIRType(), elements, previousAt, "previousEnd"), ir::Type::Int64);
      ir::IRValue data = reader->loadField(proxy::RuntimeArray::data.index, proxy::RuntimeArray::data.name);
      ir::IRValue strings = reader->loadField(proxy::RuntimeArray::strings.index, proxy::RuntimeArray::strings.name);
      ir::IRValue stringsOffset = builder.sub(builder.ptr2int(strings), builder.ptr2int(data), "stringsOffset");
      ir::IRValue startOffset = builder.select(isFirst, stringsOffset, previousEnd, "startOffset");
      const ir::IRValue startAt[] = {startOffset};
      ir::IRValue start = builder.gep(ir::Type(ir::Type::Int8), data, startAt, "start");
      ir::IRValue length = builder.trunc(builder.sub(end, startOffset), ir::Type::Int32, "length");
      values::RawValue array{&codegen, reader->loadField(proxy::RuntimeArray::array.index, proxy::RuntimeArray::array.name)};
      result.data = proxy::StringRuntime::Csubstr::call(array, values::RawValue{&codegen, start}, values::RawValue{&codegen, length});
   }
   ir::IRValue nulls = reader->loadField(proxy::RuntimeArray::nulls.index, proxy::RuntimeArray::nulls.name);
   const ir::IRValue byteAt[] = {builder.lshr(index, builder.constInt64(3))};
   ir::IRValue bits = builder.zext(builder.load(ir::Type(ir::Type::Int8), nulls, byteAt, "nullBits"), ir::Type::Int64);
   ir::IRValue bit = builder.bitAnd(builder.lshr(bits, builder.bitAnd(index, builder.constInt64(7))), builder.constInt64(1));
   result.nullIndicator = {&codegen, builder.isNotZero(bit, "isNull")};
   return result;
}

ArrayElementLoop::ArrayElementLoop(const ArrayElementReader& reader)
   : reader(reader), loop("Array", values::RawValue{&reader.getCodeGen(), ir::IRValue::None}), current(reader, ir::IRValue::None) {
   CodeGen& codegen = reader.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const PhiLoopBuilder::LoopVariable index{ir::Type(ir::Type::Int64), {&codegen, builder.constInt64(0, "index")}, "index"};
   ir::IRValue count = reader.loadField(proxy::RuntimeArray::numElements.index, proxy::RuntimeArray::numElements.name);
   loop.begin({&codegen, builder.neq(index.initial.value, count)}, &index, 1);
   current = ArrayElementCursor(reader, loop.getValue(0).value);
}

void ArrayElementLoop::next() {
   CodeGen& codegen = reader.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const values::RawValue following{&codegen, builder.add(loop.getValue(0).value, builder.constInt64(1), "nextIndex")};
   ir::IRValue count = reader.loadField(proxy::RuntimeArray::numElements.index, proxy::RuntimeArray::numElements.name);
   loop.next({&codegen, builder.neq(following.value, count)}, &following);
}

}
