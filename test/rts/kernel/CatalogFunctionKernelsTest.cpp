// The kernels of the catalog and session functions in a program of the run time alone, which has no catalog and no
// parser: a NULL argument gives NULL without any call, a value refuses with 0A000 and never gives a made-up answer;
// current_setting reads the session of the current transaction.
#include "rts/runtime/common/KernelCatalog.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace norda {
namespace {

struct Slot {
   alignas(16) unsigned char bytes[16] = {};
};

// A value's slot: an identifier or an integer of 4 bytes, else a text.
Slot slotOf(Type type, const std::string& value) {
   Slot slot;
   if (type.getTag() == TypeTag::Varchar) {
      RuntimeString text = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
      std::memcpy(slot.bytes, &text, sizeof(text));
   } else {
      const auto number = static_cast<uint32_t>(std::stoul(value));
      std::memcpy(slot.bytes, &number, sizeof(number));
   }
   return slot;
}

// A call: the function, its argument types and values (null for NULL; a second argument of type void for none), and
// what it gives: NULL, the SQL state it raises, or its text.
struct Call {
   uint32_t function;
   Type left;
   const char* leftValue;
   Type right;
   const char* rightValue;
   std::string expected;
};

TEST(CatalogFunctionKernelsTest, NullsWithoutACallValuesWithoutACatalogRefused) {
   const Type oid(TypeTag::Oid, true), regclass(TypeTag::RegClass, true), integer(TypeTag::Integer, true), text(TypeTag::Varchar, true);
   const Type none;
   const Call calls[] = {
      {functionnumbers::PgTableIsVisible, oid, nullptr, none, nullptr, "NULL"},
      {functionnumbers::PgTableIsVisible, regclass, "1259", none, nullptr, "0A000"},
      {functionnumbers::PgFunctionIsVisible, oid, nullptr, none, nullptr, "NULL"},
      {functionnumbers::PgFunctionIsVisible, oid, "1299", none, nullptr, "0A000"},
      {functionnumbers::PgGetUserById, oid, nullptr, none, nullptr, "NULL"},
      {functionnumbers::PgGetUserById, oid, "10", none, nullptr, "0A000"},
      {functionnumbers::KvDumpSQLAst, text, nullptr, none, nullptr, "NULL"},
      {functionnumbers::KvDumpSQLAst, text, "SELECT 1", none, nullptr, "0A000"},
      {functionnumbers::CurrentSetting, text, nullptr, none, nullptr, "NULL"},
      {functionnumbers::CurrentSetting, text, "DateStyle", none, nullptr, "ISO, MDY"},
      {functionnumbers::CurrentSetting, text, "no_such_setting", none, nullptr, "42704"},
      {functionnumbers::ColDescription, regclass, nullptr, integer, "1", "NULL"},
      {functionnumbers::ColDescription, regclass, "16384", integer, nullptr, "NULL"},
      {functionnumbers::ColDescription, regclass, "16384", integer, "1", "0A000"},
   };
   test::QueryEnvironment environment;
   CurrentTransactionScope scope(environment.transaction);
   test::LargeQueryResources resources(environment.transaction);
   for (const Call& call : calls) {
      const bool binary = call.right.getTag() != TypeTag::Void;
      KernelHandle kernel =
         binary ? KernelCatalog::lookupBinaryFunction(call.function, call.left, call.right) : KernelCatalog::lookupUnaryFunction(call.function, call.left);
      ASSERT_NE(kernel.entry, nullptr) << call.function;
      const bool leftNull = !call.leftValue, rightNull = !call.rightValue;
      const Slot left = slotOf(call.left, leftNull ? "0" : call.leftValue), right = binary ? slotOf(call.right, rightNull ? "0" : call.rightValue) : Slot{};
      Slot output;
      bool outputNull = false;
      std::string outcome;
      try {
         if (binary)
            reinterpret_cast<BinaryKernel>(kernel.entry)(&resources, left.bytes, &leftNull, right.bytes, &rightNull, output.bytes, &outputNull,
                                                         kernel.context());
         else
            reinterpret_cast<UnaryKernel>(kernel.entry)(&resources, left.bytes, &leftNull, output.bytes, &outputNull, kernel.context());
         if (outputNull) {
            outcome = "NULL";
         } else {
            RuntimeString result;
            std::memcpy(&result, output.bytes, sizeof(result));
            outcome = std::string(result.data(), result.length());
         }
      } catch (const RuntimeException& error) {
         outcome = toString(error.state);
      }
      EXPECT_EQ(outcome, call.expected) << "function " << call.function << " of " << (call.leftValue ? call.leftValue : "NULL");
   }
}

}
}
