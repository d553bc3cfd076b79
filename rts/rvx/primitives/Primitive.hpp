// Primitives: the elementary batch operations of the extract engine, each a static object that states
// its signature in words and holds its kernel, and the process-wide registry that finds them by
// operation and operand signature.
#pragma once

#include "rts/rvx/data/ColumnRecords.hpp"
#include "rts/rvx/data/PropertyMap.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace norda::rvx {

struct primitive_operand {
   // A type code ("long", "usr4", ...).
   std::u16string type;
   // "col", "val" or "vir".
   std::u16string mode;
};

using unary_kernel = uint32_t (*)(uint32_t count, output_column out, input_column in, const uint32_t* selection);
using binary_kernel = uint32_t (*)(uint32_t count, output_column out, input_column in1, input_column in2,
   const uint32_t* selection);

class primitive {
   public:
   primitive(std::u16string kind, std::u16string op, std::u16string result, std::vector<primitive_operand> operands);
   primitive(const primitive&) = delete;
   primitive& operator=(const primitive&) = delete;
   virtual ~primitive();

   // kind, op, the result unless it equals op, and each operand's type and mode, joined by "_"; the
   // last operand of an "agg" primitive is named "uidx".
   const std::u16string& unique_name() const { return name; }
   // The properties of the column this primitive computes from columns of operands' properties.
   PropertyMap& result_properties(PropertyMap& out, const std::vector<PropertyMap>& operands) const;

   const std::u16string kind;
   const std::u16string op;
   const std::u16string result;
   const std::vector<primitive_operand> operands;

   private:
   std::u16string name;
};

template <typename F>
class primitive_func final : public primitive {
   public:
   primitive_func(std::u16string kind, std::u16string op, std::u16string result, std::vector<primitive_operand> operands,
      F kernel)
      : primitive(std::move(kind), std::move(op), std::move(result), std::move(operands)), kernel(kernel) {}

   const F kernel;
};

// Written while the program starts, on one thread; afterwards only read.
class primitive_registry {
   public:
   static primitive_registry& instance();
   static std::u16string signature_key(const std::u16string& op, const std::vector<primitive_operand>& operands);

   // Registrations of one signature keep their order; duplicates stay.
   void register_primitive(const primitive* p);
   std::vector<const primitive*> find(const std::u16string& op, const std::vector<primitive_operand>& operands) const;

   private:
   std::unordered_map<std::u16string, std::vector<const primitive*>> bySignature;
};

// Constructs a static primitive with its kernel and registers it; the object lives until the
// program exits.
template <typename F>
const primitive_func<F>& registerKernel(const char16_t* kind, const char16_t* op, const char16_t* result,
   std::vector<primitive_operand> operands, F kernel);

}
