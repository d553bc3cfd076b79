// One SQL datum as the compiler holds it: 16 data bytes, a payload for variable-size values, its type and a null flag.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda {

class ParameterBlock;
class StringAllocator;
struct Collator;
struct KernelHandle;
namespace ErrorHandling {
enum Type : uint8_t;
}

class SqlValue {
   public:
   // The void value: zero data, no payload, type word 0, not NULL.
   SqlValue() = default;
   SqlValue(const SqlValue& other) = default;
   SqlValue& operator=(const SqlValue& other) = default;
   // The source becomes the void value.
   SqlValue(SqlValue&& other) noexcept;
   // The source keeps its data, type and null flag and loses its payload.
   SqlValue& operator=(SqlValue&& other) noexcept;

   static SqlValue fromData(data128_t data, bool null, Type type);
   static SqlValue fromString(std::string&& payload, bool null, Type type);
   static SqlValue fromStringCopy(const std::string& payload, Type type);
   // NULL for a nullable type, else the zero of the type.
   static SqlValue makeDefault(Type type);
   // Zero data (the empty byte sequence for variable-size types), not NULL.
   static SqlValue makeZero(Type type);
   // A non-NULL value of a type of basic type 1 to 6, stored in the type's width.
   static SqlValue fromInteger(int64_t value, Type type);
   // A non-NULL double precision value of the type.
   static SqlValue fromDouble(double value, Type type);

   const Type& getType() const { return type; }
   bool isNull() const { return null; }
   const std::string& getPayload() const { return payload; }
   data128_t getData() const {
      data128_t result;
      std::memcpy(&result, data, 16);
      return result;
   }

   // Not NULL and data byte 0 non-zero.
   bool isTrue() const { return !null && data[0] != 0; }
   // The value read by the basic type of the given type (2 to 6 only).
   int64_t getIntegerValue(Type asType) const;
   double getDoubleValue() const;
   // A view of the payload, valid while this value is unchanged.
   RuntimeString getRuntimeString() const;

   // "NULL" for NULL, else the type's text form. 0A000 for a type without one.
   std::string toString(StringAllocator* allocator) const;
   // Empty for NULL, else the bytes of the format: 0 text, 1 PostgreSQL binary, 2 the engine's
   // own binary form. 0A000 for a type without that form.
   std::vector<char> toBytes(StringAllocator* allocator, int format) const;

   // The bytes the value takes in an execution's parameter block: its slot, and the bytes of a
   // string too long to be kept inline.
   uint64_t getPackedSize() const;
   // The block of the values, one slot after another in their order; each value has the type of its
   // parameter, which is how generated code reads it.
   static ParameterBlock packParameters(const std::vector<SqlValue>& values);

   // 0 for NULL; the mixed value, or the string hash (under the collator when it is not byte-wise).
   // -0.0 hashes like 0.0, since they compare equal.
   uint64_t hash(const Collator* collator) const;

   // Conversion and comparison through the typed kernels of the kernel catalog.
   // The value in the target type; 23502 for NULL into a non-nullable variant of its own type.
   SqlValue castTo(Type target, ErrorHandling::Type mode) const;
   // The value in the target type for an equality test; lossy is set when no value of the
   // target type can equal this one (a cut of characters included).
   SqlValue castForEquality(Type target, bool& lossy) const;
   SqlValue applyUnaryKernel(const KernelHandle& kernel, Type resultType) const;
   SqlValue applyBinaryKernel(const KernelHandle& kernel, const SqlValue& right, Type resultType) const;
   // Booleans, nullable when either operand's type is; with a collator strings compare under it.
   SqlValue equal(const SqlValue& right, const Collator* collator) const;
   SqlValue notEqual(const SqlValue& right, const Collator* collator) const;
   SqlValue isNotDistinctFrom(const SqlValue& right, const Collator* collator) const;
   SqlValue isDistinctFrom(const SqlValue& right, const Collator* collator) const;
   SqlValue lessThan(const SqlValue& right, const Collator* collator) const;
   SqlValue lessOrEqual(const SqlValue& right, const Collator* collator) const;
   // Three-valued AND and OR of two booleans.
   SqlValue logicalAnd(const SqlValue& right, Type resultType) const;
   SqlValue logicalOr(const SqlValue& right, Type resultType) const;

   // Tuples of constants in the form generated code gives tuples: the compact row image (fields
   // non-nullable first, wider first, then by index; a null bitmap by index; variable bytes last)
   // and the tuple hash that generated code computes for the same values.
   struct CompactOrder {
      boost::container::small_vector<uint32_t, 4> fields;
      uint32_t nonNullableCount = 0;
      uint64_t fixedSize = 0;
   };
   static CompactOrder getCompactOrder(const SqlValue* values, uint64_t count);
   static uint64_t getCompactSize(const SqlValue* values, uint64_t count);
   // Writes the image into a buffer of getCompactSize bytes; returns the end.
   static char* storeCompact(char* destination, const SqlValue* values, uint64_t count);
   // Strings stored as their lengths, their bytes appended in index order.
   static uint64_t getCompactSizeSeparateStrings(const std::vector<SqlValue>& values);
   static char* storeCompactSeparateStrings(char* destination, const std::vector<SqlValue>& values);
   // One collator (or null) per value; the default tuple hash of generated code. -0.0 hashes like 0.0, every NaN
   // alike, and a NULL as its type's zero.
   static uint64_t hashValues(const std::vector<SqlValue>& values, const std::vector<const Collator*>& collators);

   // 0 TRUE, 1 FALSE, 2 NULL (1 when NULL counts as FALSE).
   int truthCode(bool nullAsFalse) const;
   // Code 2 without the flag: NULL of the nullable boolean type; else a non-nullable boolean.
   static SqlValue fromTruthCode(int code, bool nullAsFalse);

   private:
   SqlValue compare(uint8_t kind, const SqlValue& right, const Collator* collator) const;
   SqlValue compareCollated(uint8_t kind, const SqlValue& right, const Collator* collator) const;
   // The kernel's output (data bytes or a run-time string) into this value.
   void takeKernelOutput(const unsigned char* output, bool outputNull, unsigned limit, bool trimBlanks);

   alignas(8) unsigned char data[16] = {};
   std::string payload;
   Type type;
   bool null = false;
};

namespace algebra {
class Expression;
}

// The expression is constant and evaluates to NULL.
bool isConstantNull(const algebra::Expression& expression);
// For a constant, non-NULL dynamic string: its payload into out and true; else false, out unchanged.
bool getConstantString(const algebra::Expression& expression, std::string& out);

}
