// Member offsets of the query state and the code that addresses them.
#include "cts/codegen/QueryStateLayout.hpp"

#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/Type.hpp"

namespace norda::codegen {

// Members are laid out one after another in declaration order, each at the next offset that fits
// its alignment, while size and alignment grow to describe the whole state. The returned id is an
// index into the members, so entries must keep their positions. The emit methods turn an id back
// into a byte offset from the state's pointer and take the access type from the recorded kind.
QueryStateLayout::MemberId QueryStateLayout::declareMember(std::string name, uint8_t kind) {
   if (kind == ir::Type::Void || kind > ir::Type::Ptr)
      RuntimeException::throwAssertionFailed("a query-state member holds one scalar value");
   ir::SizeAndAlignment layout = ir::Type(static_cast<ir::Type::Kind>(kind)).getSizeAndAlignment();
   // The IR reports alignment as a power-of-two exponent, so 3 means 8 bytes.
   uint32_t memberAlignment = uint32_t{1} << layout.alignment;
   // Rounds up to the alignment: with size 5 and alignment 8, 12 / 8 * 8 gives offset 8.
   uint32_t offset = (size + memberAlignment - 1) / memberAlignment * memberAlignment;
   members.push_back({std::move(name), kind, offset});
   size = offset + static_cast<uint32_t>(layout.size);
   if (memberAlignment > alignment) alignment = memberAlignment;
   return static_cast<MemberId>(members.size() - 1);
}

QueryStateLayout::MemberId QueryStateLayout::declareObject(std::string name, uint32_t objectSize, uint32_t objectAlignment) {
   // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4 and is refused.
   if (objectAlignment == 0 || (objectAlignment & (objectAlignment - 1)))
      RuntimeException::throwAssertionFailed("a query-state object's alignment is a power of two");
   uint32_t offset = (size + objectAlignment - 1) / objectAlignment * objectAlignment;
   // Void marks an object without a scalar type; it is reached through emitMemberPointer, not
   // emitLoad or emitStore.
   members.push_back({std::move(name), ir::Type::Void, offset});
   size = offset + objectSize;
   if (objectAlignment > alignment) alignment = objectAlignment;
   return static_cast<MemberId>(members.size() - 1);
}

ir::IRValue QueryStateLayout::emitMemberPointer(ir::IRCodegen& builder, ir::IRValue queryState, MemberId member) const {
   const ir::IRValue offset = builder.constInt64(members[member].offset);
   // Indexing by Int8 makes the offset count bytes.
   return builder.gep(ir::Type(ir::Type::Int8), queryState, {&offset, 1}, members[member].name + "Ptr");
}

void QueryStateLayout::emitStore(ir::IRCodegen& builder, ir::IRValue queryState, MemberId member, ir::IRValue value) const {
   builder.store(ir::Type(static_cast<ir::Type::Kind>(members[member].kind)), emitMemberPointer(builder, queryState, member), value, {});
}

ir::IRValue QueryStateLayout::emitLoad(ir::IRCodegen& builder, ir::IRValue queryState, MemberId member) const {
   return builder.load(ir::Type(static_cast<ir::Type::Kind>(members[member].kind)), emitMemberPointer(builder, queryState, member), {},
                       members[member].name);
}

}
