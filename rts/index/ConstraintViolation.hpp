// The 23505, 23503 and 23502 that generated table code raises for a broken key or a NULL in a NOT NULL column:
// besides the message, the table, constraint and column they name and the key they show ("Key (id)=(1) already
// exists."), as PostgreSQL's clients read them.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class [[gnu::visibility("default")]] ConstraintViolation {
   public:
   // Each key value lies in a slot of this many bytes, as its IR kind holds it (a run-time string, a 128-bit
   // value, or the low bytes of the slot for narrower kinds).
   static constexpr uint32_t slotSize = 16;

   // The text the code generator lays out once per key: table, constraint, the referenced table (empty for a
   // unique key) and the key columns' names, each ended by a NUL byte, then one more NUL byte.
   static std::string describe(const std::string& table, const std::string& constraint, const std::string& referenced,
                               const std::vector<std::string>& columns);

   // The entries of generated code: names is the description, types the key columns' types and keys a slot per
   // key column with its value; without showKey the detail is left out (a key that holds NULLs). a and b of the
   // unique key are the conflicting version's stamps, as RuntimeException::throwUniqueConstraintViolation tells
   // them apart.
   [[noreturn]] static void raiseRepeatedKey(uint64_t a, uint64_t b, const char* names, const Type* types, const uint8_t* keys,
                                             bool showKey);
   [[noreturn]] static void raiseMissingReference(const char* names, const Type* types, const uint8_t* keys, bool showKey);
   // 23502 "non-NULL value required" naming the table and the column: names holds both, each ended by a NUL.
   [[noreturn]] static void raiseNullInColumn(const char* names);

   // The key's column names and values joined by ", " as the details show them; false when a value of a type
   // without a text is among them.
   static bool keyTexts(const std::vector<std::string>& columns, const Type* types, const uint8_t* keys, std::string& names,
                        std::string& values);
};

}
