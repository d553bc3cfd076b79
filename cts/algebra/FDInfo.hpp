// The functional dependencies and candidate keys of an operator's output.
#pragma once

#include "cts/algebra/IUSet.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace norda {

namespace algebra {
class Expression;
class IUMapping;
}

class FDInfo {
   public:
   // The join rule of the join builder.
   enum class JoinMode : uint8_t { FullOuter = 0, Single = 1, Outer = 2, Inner = 3 };
   // The IUs of the side whose rows all appear, and of the side outer joins pad with NULLs.
   struct JoinSides {
      algebra::IUSet preserved;
      algebra::IUSet other;
   };

   FDInfo() = default;
   // The dependencies and keys of a join of the two inputs (left is the preserved side).
   FDInfo(const FDInfo& left, const FDInfo& right, JoinMode mode, const algebra::Expression* condition, const JoinSides* sides);
   // The source with every IU replaced by its image.
   FDInfo(const FDInfo& source, const algebra::IUMapping& mapping);

   void addKey(const algebra::IUSet& key, const algebra::IUSet& determined);
   void addDependency(const algebra::IUSet& determinant, const algebra::IU* dependent);
   // Unites the dependents into those of the determinant, creating the entry.
   void addDependencies(const algebra::IUSet& determinant, const algebra::IUSet& dependents);
   // The dependencies an equality predicate implies; sides only for outer and single joins.
   void addConditionFDs(const algebra::Expression& condition, const JoinSides* sides);
   // Extends the set by everything it determines.
   void computeClosure(algebra::IUSet& set) const;
   bool isKey(const algebra::IUSet& set) const;
   // A subset of the set that still determines all of it.
   algebra::IUSet reduce(const algebra::IUSet& set) const;

   // Each determinant once, in the order of its first addition, so that iteration does not
   // depend on addresses.
   std::vector<std::pair<algebra::IUSet, algebra::IUSet>> dependencies;
   std::vector<algebra::IUSet> keys;

   static constexpr uint64_t maxJoinKeys = 51;
};

}
