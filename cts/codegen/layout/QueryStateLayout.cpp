// Member offsets of the query state and the code that addresses them.
#include "cts/codegen/layout/QueryStateLayout.hpp"

#include "infra/util/RuntimeException.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/Type.hpp"

namespace norda::codegen {

// Rounds the running size up to the kind's alignment and places the member there. The alignment
// from the IR type is an exponent, so 3 means 1 << 3 = 8 bytes; with size at 9, the offset becomes
// (9 + 7) / 8 * 8 = 16. Void is refused here because it marks the members made by declareObject.
QueryStateLayout::MemberId QueryStateLayout::declareMember(std::string name, uint8_t kind) {
   if (kind == ir::Type::Void || kind > ir::Type::Ptr)
      RuntimeException::throwAssertionFailed("a query-state member holds one scalar value");
   ir::SizeAndAlignment layout = ir::Type(static_cast<ir::Type::Kind>(kind)).getSizeAndAlignment();
   uint32_t memberAlignment = uint32_t{1} << layout.alignment;
   uint32_t offset = (size + memberAlignment - 1) / memberAlignment * memberAlignment;
   members.push_back({std::move(name), kind, offset});
   // The size ends right after the last member and is not rounded up to the state's alignment.
   size = offset + static_cast<uint32_t>(layout.size);
   if (memberAlignment > alignment) alignment = memberAlignment;
   return static_cast<MemberId>(members.size() - 1);
}

QueryStateLayout::MemberId QueryStateLayout::declareObject(std::string name, uint32_t objectSize, uint32_t objectAlignment) {
   // Zero needs its own test, since 0 & (0 - 1) is 0 and would pass as a power of two; 24 & 23 is
   // 16 and is refused. The rounding below would also divide by zero.
   if (objectAlignment == 0 || (objectAlignment & (objectAlignment - 1)))
      RuntimeException::throwAssertionFailed("a query-state object's alignment is a power of two");
   uint32_t offset = (size + objectAlignment - 1) / objectAlignment * objectAlignment;
   members.push_back({std::move(name), ir::Type::Void, offset});
   size = offset + objectSize;
   if (objectAlignment > alignment) alignment = objectAlignment;
   return static_cast<MemberId>(members.size() - 1);
}

values::RTPtr QueryStateLayout::emitMemberPointer(values::RawValue queryState, MemberId member) const {
   const Member& entry = members.at(member);
   // Viewed as bytes, so that the member's offset is counted in bytes whatever the member's kind.
   const values::Ptr<values::UInt8> bytes(queryState);
   const values::Int64 offset = values::Int64::constant(*queryState.codegen, entry.offset);
   return {queryState.codegen, bytes.offsetBy(offset, entry.name + "Ptr").value, ir::Type(static_cast<ir::Type::Kind>(entry.kind))};
}

void QueryStateLayout::emitStore(values::RawValue queryState, MemberId member, values::RawValue value) const {
   emitMemberPointer(queryState, member).store(value);
}

values::RTValue QueryStateLayout::emitLoad(values::RawValue queryState, MemberId member) const {
   values::RTPtr pointer = emitMemberPointer(queryState, member);
   // The unchecked index is enough here, because emitMemberPointer has already thrown for an
   // undeclared id.
   return pointer.load(members[member].name);
}

}
