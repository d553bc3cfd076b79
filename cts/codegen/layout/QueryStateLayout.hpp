// The layout of a compiled query's state: the block of memory, one per running query, that the generated
// functions of the query reach through their "queryState" argument.
#pragma once

#include "cts/codegen/builder/Values.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda::codegen {

// Members are appended in declaration order, each at its kind's natural alignment, so the offset of a member never
// changes when later ones are declared: code generated early stays valid while translators add members.
class QueryStateLayout {
   public:
   using MemberId = uint32_t;

   // Appends a member holding a value of the IR kind (a scalar kind: Int1 to Data128, or Ptr).
   MemberId declareMember(std::string name, uint8_t kind);
   // Appends a member that holds a run-time object by value: size bytes at the alignment (a power of two).
   // It is reached only through its address; its kind reads as Void.
   MemberId declareObject(std::string name, uint32_t size, uint32_t alignment);

   // A member id never declared is a fault of the generator: std::out_of_range, here and in the emitters.
   uint32_t getOffset(MemberId member) const { return members.at(member).offset; }
   uint8_t getKind(MemberId member) const { return members.at(member).kind; }
   // The bytes of the state and their alignment, for the code that allocates it.
   uint32_t getSize() const { return size; }
   uint32_t getAlignment() const { return alignment; }

   // Emits, through the generator of queryState, the member's address within the state at queryState, named
   // after the member with "Ptr" appended; it points to a value of the member's kind (Void for an object).
   values::RTPtr emitMemberPointer(values::RawValue queryState, MemberId member) const;
   // Emits a store of value, of the member's kind, into the member.
   void emitStore(values::RawValue queryState, MemberId member, values::RawValue value) const;
   // Emits a load of the member's value, named after the member.
   values::RTValue emitLoad(values::RawValue queryState, MemberId member) const;

   private:
   struct Member {
      std::string name;
      uint8_t kind;
      uint32_t offset;
   };
   std::vector<Member> members;
   uint32_t size = 0;
   uint32_t alignment = 1;
};

}
