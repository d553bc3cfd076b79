// The memory-layout type of the IR: a basic kind, a pointer depth and a shared payload for arrays,
// structs and run-time classes.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace norda::codegen::ir {

class Type;

// A run-time object of the server that generated code reaches by pointer. Descriptors have static
// lifetime; generated code reads only the listed members directly.
struct ClassDescriptor {
   // Qualified class name, such as "norda::Sort".
   const char* name;
   uint32_t size;
   // log2 of the alignment; 0 lays the members out without alignment.
   uint32_t alignment;
   std::vector<Type> members;
};

struct SizeAndAlignment {
   uint64_t size;
   // log2 of the alignment in bytes.
   uint8_t alignment;
};

class Type {
   public:
   enum Kind : uint8_t {
      Void = 0,
      Int1 = 1,
      Int8 = 2,
      Int16 = 3,
      Int32 = 4,
      Int64 = 5,
      Float64 = 6,
      Data128 = 7,
      Ptr = 8,
      Array = 128,
      Struct = 129,
      Class = 130
   };

   // The shared, immutable part of a composite type, counted by the types holding it.
   class AdditionalPayload {
      public:
      AdditionalPayload(uint64_t hash, uint64_t size, uint8_t alignment) : hash(hash), size(size), alignment(alignment) {}
      AdditionalPayload(const AdditionalPayload&) = delete;
      AdditionalPayload& operator=(const AdditionalPayload&) = delete;
      virtual ~AdditionalPayload() = default;

      std::atomic<int64_t> referenceCount{1};
      const uint64_t hash;
      const uint64_t size;
      const uint8_t alignment;
   };
   class ArrayPayload;
   class StructPayload;
   class ClassPayload;

   // void
   constexpr Type() noexcept = default;
   // A basic type of that kind.
   constexpr Type(Kind kind) noexcept : kind(kind) {}
   Type(const Type& other) noexcept;
   Type(Type&& other) noexcept;
   Type& operator=(const Type& other) noexcept;
   Type& operator=(Type&& other) noexcept;
   ~Type();

   Kind getKind() const noexcept { return kind; }
   int32_t getPointerDepth() const noexcept { return pointerDepth; }
   bool isComposite() const noexcept { return kind & 0x80; }
   bool isPointer() const noexcept { return pointerDepth != 0; }

   Type pointerTo() const;
   // The caller guarantees a pointer depth of at least 1.
   Type getPointeeType() const;
   Type arrayOf(uint32_t count) const;
   static Type structOf(std::span<const Type> members, bool packed);
   // The descriptor must outlive every use of the type.
   static Type classOf(const ClassDescriptor& descriptor);

   SizeAndAlignment getSizeAndAlignment() const noexcept;

   // Accessors of one composite kind; calling them on another kind or with an index outside the
   // members is a caller error.
   const Type& getElementType() const;
   uint32_t getArrayCount() const;
   const Type& getMemberType(uint32_t index) const;
   uint64_t getMemberOffset(uint32_t index) const;
   const std::vector<Type>& getMembers() const;
   bool isPacked() const;
   const char* getClassName() const;

   // The type a gep index path addresses from this pointer type; the first index steps over the
   // pointer, each further one selects an array element or a member.
   Type getIndexedType(std::span<const uint64_t> indices) const;

   uint64_t hash() const noexcept;
   friend bool operator==(const Type& a, const Type& b) noexcept;

   void print(std::ostream& out) const;
   std::string toString() const;

   private:
   Type(Kind kind, AdditionalPayload* payload) noexcept : kind(kind), payload(payload) {}
   void release() noexcept;

   Kind kind = Void;
   int32_t pointerDepth = 0;
   AdditionalPayload* payload = nullptr;
};

// "void" … "ptr" for the basic kinds 0 to 8, "<bad>" for every other code.
const char* getBasicTypeName(uint8_t kind) noexcept;

}
