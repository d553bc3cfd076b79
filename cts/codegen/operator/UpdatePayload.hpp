// The payload an update stores per row to change, for stored tables and script table variables alike: the
// new value of every assigned column, checked against NOT NULL while the input is read, then the values the
// operators above read that the update does not define; and their binding when the row has changed.
#pragma once

#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <span>
#include <vector>

namespace norda::algebra {
class IU;
class Update;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

class UpdatePayload {
   public:
   // columns are the target's column types. XX000 for an assignment to a column the target lacks, 0A000 for a
   // new value whose storage class is not its column's.
   UpdatePayload(const algebra::Update& update, const std::vector<Type>& columns, const algebra::IUSet& requiredIUs);

   // The payload's types: the new values' in assignment order, then the passed-on IUs'.
   const std::vector<Type>& getTypes() const { return types; }
   // The IUs the payload reads from the update's input.
   const algebra::IUSet& getInputs() const { return inputs; }

   // The payload of the context's tuple; 23502 for a NULL new value of a NOT NULL column.
   std::vector<SqlValue> evaluate(CompilationContext& compilation, ConsumerContext& context) const;
   // Binds the assignments' result IUs and the passed-on IUs to a changed row's payload.
   void bind(ConsumerContext& row, std::span<const SqlValue> payload) const;

   private:
   const algebra::Update& update;
   const std::vector<Type> columns;
   std::vector<Type> types;
   algebra::IUSet inputs;
   // The IUs read above the update that it does not define, after the new values.
   std::vector<const algebra::IU*> passedOn;
};

}
