// The collation of an analysed expression or of a column, with how it was derived.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

struct Collator;
struct Column;
class Type;
namespace sqlparser {
struct Node;
}

struct CollateInfo {
   enum class Derivation : uint8_t { None = 0, ImplicitConflict = 1, ExplicitConflict = 2, Implicit = 3, Explicit = 4 };

   std::string collation;
   Derivation derivation = Derivation::None;

   bool operator==(const CollateInfo&) const = default;

   // Combines the derivation of another operand into this one; other is consumed. Conflicts are
   // recorded, not raised.
   void merge(CollateInfo&& other);
   // 42P21 for a conflict, positioned at the node when the node and the statement are given.
   void checkUnambiguous(const sqlparser::Node* node, const sqlparser::Node* statement) const;
   // Null without a collation and for a byte-wise one, else the resolved collator; raises what checkUnambiguous
   // raises.
   const Collator* getCollator(const sqlparser::Node* node, const sqlparser::Node* statement) const;
   // A collation name as the collators know it: "en-US" is en_US.
   static std::string normalizedName(std::string_view name);
   // "default", "C", "POSIX" and "binary", in any case: the collations that compare the bytes.
   static bool isByteWise(std::string_view name);
   // A stored column's collation as its readers see it: implicit when the column has one.
   static CollateInfo fromColumnDefinition(const Column& column);
   // The collation that the COLLATE clause (its name list) of a column definition gives a column of
   // the type (typeText as written): 0A000 for a qualified name, 42601 for a type that is no string
   // and for an unknown collation.
   static std::string ofColumnDefinition(const sqlparser::Node& nameList, const Type& type, std::string_view typeText);
};

}
