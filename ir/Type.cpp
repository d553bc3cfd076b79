// Layout, hashing, equality and printed form of IR memory-layout types.
#include "ir/Type.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstring>
#include <ostream>
#include <sstream>

namespace norda::codegen::ir {

namespace {

constexpr uint64_t murmurMultiplier = 0xc6a4a7935bd1e995ull;

uint64_t hashTwoWords(uint64_t first, uint64_t second) {
   uint64_t words[2] = {first, second};
   return hashWords(words, words + 2);
}

uint64_t alignUp(uint64_t offset, uint8_t alignment) {
   uint64_t mask = (uint64_t{1} << alignment) - 1;
   return (offset + mask) & ~mask;
}

}

class Type::ArrayPayload final : public Type::AdditionalPayload {
   public:
   ArrayPayload(Type element, uint32_t count)
      : AdditionalPayload(hashTwoWords(element.hash(), count), element.getSizeAndAlignment().size * count,
                          element.getSizeAndAlignment().alignment),
        element(std::move(element)), count(count) {}

   const Type element;
   const uint32_t count;
};

class Type::StructPayload final : public Type::AdditionalPayload {
   public:
   StructPayload(uint64_t hash, SizeAndAlignment layout, std::vector<Type>&& members, std::vector<uint64_t>&& offsets,
                 bool packed)
      : AdditionalPayload(hash, layout.size, layout.alignment), members(std::move(members)), offsets(std::move(offsets)),
        packed(packed) {}

   const std::vector<Type> members;
   const std::vector<uint64_t> offsets;
   const bool packed;
};

class Type::ClassPayload final : public Type::AdditionalPayload {
   public:
   explicit ClassPayload(const ClassDescriptor& descriptor)
      : AdditionalPayload(hashBytes(descriptor.name, std::strlen(descriptor.name), 0), descriptor.size,
                          static_cast<uint8_t>(descriptor.alignment)),
        descriptor(&descriptor) {}

   const ClassDescriptor* const descriptor;
};

Type::Type(const Type& other) noexcept : kind(other.kind), pointerDepth(other.pointerDepth), payload(other.payload) {
   if (payload) payload->referenceCount.fetch_add(1, std::memory_order_relaxed);
}

Type::Type(Type&& other) noexcept : kind(other.kind), pointerDepth(other.pointerDepth), payload(other.payload) {
   other.kind = Void;
   other.pointerDepth = 0;
   other.payload = nullptr;
}

Type& Type::operator=(const Type& other) noexcept {
   if (this == &other) return *this;
   if (other.payload) other.payload->referenceCount.fetch_add(1, std::memory_order_relaxed);
   release();
   kind = other.kind;
   pointerDepth = other.pointerDepth;
   payload = other.payload;
   return *this;
}

Type& Type::operator=(Type&& other) noexcept {
   if (this == &other) return *this;
   release();
   kind = other.kind;
   pointerDepth = other.pointerDepth;
   payload = other.payload;
   other.kind = Void;
   other.pointerDepth = 0;
   other.payload = nullptr;
   return *this;
}

Type::~Type() { release(); }

void Type::release() noexcept {
   if (payload && payload->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete payload;
   payload = nullptr;
}

Type Type::pointerTo() const {
   Type result(*this);
   ++result.pointerDepth;
   return result;
}

Type Type::getPointeeType() const {
   Type result(*this);
   --result.pointerDepth;
   return result;
}

Type Type::arrayOf(uint32_t count) const { return Type(Array, new ArrayPayload(*this, count)); }

Type Type::structOf(std::span<const Type> members, bool packed) {
   std::vector<Type> copies(members.begin(), members.end());
   std::vector<uint64_t> offsets;
   offsets.reserve(copies.size());
   uint64_t offset = 0;
   uint8_t alignment = 0;
   uint64_t hash;
   {
      uint64_t packedWord = packed ? 1 : 0;
      hash = hashWords(&packedWord, &packedWord + 1);
   }
   for (const Type& member : copies) {
      SizeAndAlignment layout = member.getSizeAndAlignment();
      if (!packed) {
         offset = alignUp(offset, layout.alignment);
         if (layout.alignment > alignment) alignment = layout.alignment;
      }
      offsets.push_back(offset);
      offset += layout.size;
      hash = (hash * murmurMultiplier) ^ member.hash();
   }
   SizeAndAlignment layout{packed ? offset : alignUp(offset, alignment), alignment};
   return Type(Struct, new StructPayload(hash, layout, std::move(copies), std::move(offsets), packed));
}

Type Type::classOf(const ClassDescriptor& descriptor) { return Type(Class, new ClassPayload(descriptor)); }

SizeAndAlignment Type::getSizeAndAlignment() const noexcept {
   if (pointerDepth != 0) return {8, 3};
   if (payload) return {payload->size, payload->alignment};
   switch (kind) {
      case Int1:
      case Int8: return {1, 0};
      case Int16: return {2, 1};
      case Int32: return {4, 2};
      case Int64:
      case Float64:
      case Ptr: return {8, 3};
      case Data128: return {16, 3};
      default: return {0, 0};
   }
}

const Type& Type::getElementType() const { return static_cast<const ArrayPayload*>(payload)->element; }

uint32_t Type::getArrayCount() const { return static_cast<const ArrayPayload*>(payload)->count; }

const Type& Type::getMemberType(uint32_t index) const { return getMembers()[index]; }

uint64_t Type::getMemberOffset(uint32_t index) const {
   if (kind == Struct) return static_cast<const StructPayload*>(payload)->offsets[index];
   const ClassDescriptor& descriptor = *static_cast<const ClassPayload*>(payload)->descriptor;
   uint64_t offset = 0;
   for (uint32_t i = 0;; ++i) {
      SizeAndAlignment layout = descriptor.members[i].getSizeAndAlignment();
      if (descriptor.alignment != 0) offset = alignUp(offset, layout.alignment);
      if (i == index) return offset;
      offset += layout.size;
   }
}

const std::vector<Type>& Type::getMembers() const {
   if (kind == Struct) return static_cast<const StructPayload*>(payload)->members;
   return static_cast<const ClassPayload*>(payload)->descriptor->members;
}

bool Type::isPacked() const {
   if (kind == Struct) return static_cast<const StructPayload*>(payload)->packed;
   return static_cast<const ClassPayload*>(payload)->descriptor->alignment == 0;
}

const char* Type::getClassName() const { return static_cast<const ClassPayload*>(payload)->descriptor->name; }

Type Type::getIndexedType(std::span<const uint64_t> indices) const {
   Type result = getPointeeType();
   if (indices.empty()) return result;
   for (uint64_t index : indices.subspan(1)) {
      if (result.pointerDepth != 0) continue;
      switch (result.kind) {
         case Class:
         case Struct: {
            const std::vector<Type>& members = result.getMembers();
            if (index >= members.size())
               throw RuntimeException(makeSqlstate("XX000"),
                                      LocalizedString("norda/ir/Type", "The IR index {0} selects no member of the type {1}.",
                                                      index, result.toString()));
            result = Type(members[index]);
            break;
         }
         case Array: result = Type(result.getElementType()); break;
         default: break;
      }
   }
   return result;
}

uint64_t Type::hash() const noexcept {
   uint64_t word = (static_cast<uint64_t>(static_cast<uint32_t>(pointerDepth)) << 8) + kind;
   if (!isComposite()) return word;
   return hashTwoWords(payload->hash, word);
}

bool operator==(const Type& a, const Type& b) noexcept {
   if (a.kind != b.kind || a.pointerDepth != b.pointerDepth) return false;
   if (a.payload == b.payload) return true;
   if (!a.payload || !b.payload) return false;
   switch (a.kind) {
      case Type::Array: return a.getArrayCount() == b.getArrayCount() && a.getElementType() == b.getElementType();
      case Type::Class:
         return static_cast<const Type::ClassPayload*>(a.payload)->descriptor ==
                static_cast<const Type::ClassPayload*>(b.payload)->descriptor;
      case Type::Struct: return a.isPacked() == b.isPacked() && a.getMembers() == b.getMembers();
      default: return false;
   }
}

void Type::print(std::ostream& out) const {
   if (kind <= Ptr) {
      out << getBasicTypeName(kind);
   } else if (kind < Array) {
      out << "<bad>";
   } else if (kind == Array) {
      getElementType().print(out);
      out << '[' << getArrayCount() << ']';
   } else if (kind == Struct) {
      bool packed = isPacked();
      if (packed) out << '<';
      out << '{';
      const char* separator = "";
      for (const Type& member : getMembers()) {
         out << separator;
         member.print(out);
         separator = ", ";
      }
      out << '}';
      if (packed) out << '>';
   } else if (kind == Class) {
      out << getClassName();
   }
   for (int32_t level = 0; level < pointerDepth; ++level) out << '*';
}

std::string Type::toString() const {
   std::ostringstream out;
   print(out);
   return out.str();
}

const char* getBasicTypeName(uint8_t kind) noexcept {
   static constexpr const char* names[] = {"void", "int1", "int8", "int16", "int32", "int64", "float64", "data128", "ptr"};
   return kind <= Type::Ptr ? names[kind] : "<bad>";
}

}
