// The built-in function table: every scalar function the algebra knows by number, with its plan name and properties.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda::algebra {

// The expression class of a call: 1 UnaryExpression, 2 BinaryExpression, 0 BuiltinExpression.
enum class FunctionGroup : uint32_t { Nary = 0, Unary = 1, Binary = 2 };

struct FunctionDescriptor {
   // Property bits; no other bits are ever set.
   static constexpr uint64_t NeverThrows = 0x80;
   static constexpr uint64_t Associative = 0x40;
   static constexpr uint64_t UsesCollation = 0x20;
   static constexpr uint64_t Volatile = 0x10;
   static constexpr uint64_t Idempotent = 0x08;
   static constexpr uint64_t HandlesNull = 0x04;
   static constexpr uint64_t Commutative = 0x02;

   // Numbers the algebra uses by value; functionCount means no function.
   static constexpr uint32_t extractYear = 35;
   static constexpr uint32_t falseOrNull = 37;
   static constexpr uint32_t isNotNull = 42;
   static constexpr uint32_t isNull = 43;
   static constexpr uint32_t notFunction = 51;
   static constexpr uint32_t trueOrNull = 78;
   static constexpr uint32_t andFunction = 124;
   static constexpr uint32_t between = 137;
   static constexpr uint32_t betweenSymmetric = 138;
   static constexpr uint32_t contains = 142;
   static constexpr uint32_t endsWith = 147;
   static constexpr uint32_t like = 162;
   static constexpr uint32_t likeInsensitive = 163;
   static constexpr uint32_t orFunction = 168;
   static constexpr uint32_t startsWith = 182;
   static constexpr uint32_t recordIsNull = 209;
   static constexpr uint32_t recordIsNotNull = 210;
   static constexpr uint32_t functionCount = 211;

   uint32_t id;
   FunctionGroup group;
   // Lower-case name in JSON plans and plan output.
   const char* name;
   uint64_t flags;

   bool has(uint64_t flag) const { return (flags & flag) != 0; }

   // The entry of an id below functionCount; callers only hold ids taken from this table.
   static const FunctionDescriptor& get(uint32_t id);
   // The entry written under that plan name; null for a name that is no built-in function.
   static const FunctionDescriptor* find(std::string_view name);
};

}
