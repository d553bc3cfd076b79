/*
 * Keeps a process-wide catalogue of batch kernels. registerKernel wraps a kernel pointer in a
 * primitive, gives ownership to a deque per kernel type and files the raw pointer under a key of
 * operation and operands; find rebuilds that key to return the candidates. Nothing here locks, so
 * registration must finish before other threads look anything up.
 */
#include "rts/rvx/primitives/Primitive.hpp"

#include "rts/rvx/primitives/PrimitiveResult.hpp"

#include <deque>
#include <memory>

namespace norda::rvx {

primitive::primitive(std::u16string kind, std::u16string op, std::u16string result, std::vector<primitive_operand> operands)
   : kind(std::move(kind)), op(std::move(op)), result(std::move(result)), operands(std::move(operands)) {
   // Members are read through this-> because the parameters of the same names have been moved
   // from. Kind sel, op lt, result ulng over uchr col and oid val gives
   // sel_lt_ulng_uchr_col_oid_val.
   name = this->kind + u"_" + this->op;
   if (this->result != this->op) name += u"_" + this->result;
   bool aggregate = this->kind == u"agg";
   size_t named = aggregate && !this->operands.empty() ? this->operands.size() - 1 : this->operands.size();
   for (size_t i = 0; i < named; ++i) name += u"_" + this->operands[i].type + u"_" + this->operands[i].mode;
   if (aggregate && !this->operands.empty()) name += u"_uidx_" + this->operands.back().mode;
}

primitive::~primitive() = default;

PropertyMap& primitive::result_properties(PropertyMap& out, const std::vector<PropertyMap>& operandMaps) const {
   return primitive_result_registry::find(op).derive_properties(out, *this, operandMaps);
}

primitive_registry& primitive_registry::instance() {
   static primitive_registry registry;
   return registry;
}

// Kind and result stay out of the key, so primitives differing only in those share one list and
// the caller must choose among them.
std::u16string primitive_registry::signature_key(const std::u16string& op, const std::vector<primitive_operand>& operands) {
   std::u16string key;
   key.reserve(64);
   key += op;
   for (const primitive_operand& operand : operands) key += u"_" + operand.type + u"_" + operand.mode;
   return key;
}

void primitive_registry::register_primitive(const primitive* p) {
   bySignature[signature_key(p->op, p->operands)].push_back(p);
}

std::vector<const primitive*> primitive_registry::find(const std::u16string& op,
   const std::vector<primitive_operand>& operands) const {
   auto found = bySignature.find(signature_key(op, operands));
   return found == bySignature.end() ? std::vector<const primitive*>() : found->second;
}

namespace {

// The static primitives, in order of construction; destroyed in reverse at exit, before the
// registry that points at them (which was created by the first registration).
template <typename F>
std::deque<std::unique_ptr<primitive_func<F>>>& registered() {
   static std::deque<std::unique_ptr<primitive_func<F>>> objects;
   return objects;
}

}

template <typename F>
const primitive_func<F>& registerKernel(const char16_t* kind, const char16_t* op, const char16_t* result,
   std::vector<primitive_operand> operands, F kernel) {
   primitive_registry& registry = primitive_registry::instance();
   auto& objects = registered<F>();
   objects.push_back(std::make_unique<primitive_func<F>>(kind, op, result, std::move(operands), kernel));
   registry.register_primitive(objects.back().get());
   return *objects.back();
}

// The template body is visible only in this source file, so a further kernel type needs its own
// instantiation here or its registrations will not link.
template const primitive_func<unary_kernel>& registerKernel(const char16_t*, const char16_t*, const char16_t*,
   std::vector<primitive_operand>, unary_kernel);
template const primitive_func<binary_kernel>& registerKernel(const char16_t*, const char16_t*, const char16_t*,
   std::vector<primitive_operand>, binary_kernel);

}
