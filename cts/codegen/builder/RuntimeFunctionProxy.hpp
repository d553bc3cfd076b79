// The proxy of one exported run-time function, derived from the function's C++ declaration: its IR
// signature, parameter kinds and signs, member flag, symbol and entry point.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/builder/RuntimeFunctionBinding.hpp"
#include "infra/util/Data128.hpp"
#include "ir/IRContainer.hpp"
#include "ir/Type.hpp"
#include "rts/types/RuntimeString.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace norda {
template <class Signature>
class TypedLambda;
}

namespace norda::codegen::proxy {

// The proxy-side class of a run-time class X: specialise with `using type = proxy::X;`, where
// proxy::X has `static ir::Type getType()`, the class type that stands for X in generated code.
// Pointers and references to X may then appear in proxied signatures.
template <class T>
struct ProxyClassOf;

// A run-time class of 8 trivially copyable bytes that the C++ calling convention passes by value in one
// integer register: specialise as true, and generated code passes it as a 64-bit word.
template <class T>
inline constexpr bool isWordClass = false;

namespace detail {

template <class T>
inline constexpr bool alwaysFalse = false;

// Values of 16 bytes that generated code passes as data128 (two integer registers).
template <class T>
inline constexpr bool isSixteenByteValue = std::is_same_v<T, data128_t> || std::is_same_v<T, RuntimeString>;
static_assert(std::is_trivially_copyable_v<RuntimeString> && sizeof(RuntimeString) == 16);

// A callback of generated code, passed as its holder's address (int8*).
template <class T>
inline constexpr bool isTypedLambda = false;
template <class Signature>
inline constexpr bool isTypedLambda<TypedLambda<Signature>> = true;

// Declares the bound function in the IR program that codegen builds; the first declaration of
// its entry point in a program wins, later ones return its id.
ir::IRFunction declareRuntimeFunction(CodeGen& codegen, const BoundRuntimeFunction& function, bool isMember, uint8_t resultKind,
                                      uint8_t resultSigned, std::span<const ir::ParameterInfo> parameters, uint32_t attributes);

// The IR kind of a run-time parameter or result type.
template <class T>
consteval uint8_t kindOf() {
   using U = std::remove_cv_t<T>;
   if constexpr (std::is_reference_v<T> || std::is_pointer_v<U> || isTypedLambda<U>)
      return ir::Type::Ptr;
   else if constexpr (std::is_enum_v<U>)
      return kindOf<std::underlying_type_t<U>>();
   else if constexpr (std::is_void_v<U>)
      return ir::Type::Void;
   else if constexpr (std::is_same_v<U, bool>)
      return ir::Type::Int1;
   else if constexpr (std::is_integral_v<U> && sizeof(U) == 1)
      return ir::Type::Int8;
   else if constexpr (std::is_integral_v<U> && sizeof(U) == 2)
      return ir::Type::Int16;
   else if constexpr (std::is_integral_v<U> && sizeof(U) == 4)
      return ir::Type::Int32;
   else if constexpr (std::is_integral_v<U> && sizeof(U) == 8)
      return ir::Type::Int64;
   else if constexpr (std::is_same_v<U, double>)
      return ir::Type::Float64;
   else if constexpr (isSixteenByteValue<U>)
      return ir::Type::Data128;
   else if constexpr (isWordClass<U>)
      return ir::Type::Int64;
   else
      static_assert(alwaysFalse<T>, "generated code cannot pass a value of this type");
}

// 1 for a signed integer (char, short, int, 64-bit), 0 for everything else.
template <class T>
consteval uint8_t isSignedKind() {
   using U = std::remove_cv_t<T>;
   if constexpr (std::is_reference_v<T>)
      return 0;
   else if constexpr (std::is_enum_v<U>)
      return isSignedKind<std::underlying_type_t<U>>();
   else
      return std::is_integral_v<U> && !std::is_same_v<U, bool> && std::is_signed_v<U>;
}

template <class T>
ir::Type signatureTypeOf();

// The signature type of what a pointer or reference designates, with one more pointer level.
template <class T>
ir::Type pointerTypeTo() {
   using P = std::remove_cv_t<T>;
   if constexpr (std::is_void_v<P> || std::is_function_v<P> || std::is_same_v<P, char> ||
                 std::is_same_v<P, signed char> || std::is_same_v<P, unsigned char>)
      return ir::Type(ir::Type::Int8).pointerTo();
   else if constexpr (std::is_pointer_v<P>)
      return pointerTypeTo<std::remove_pointer_t<P>>().pointerTo();
   else if constexpr (requires { typename ProxyClassOf<P>::type; })
      return ProxyClassOf<P>::type::getType().pointerTo();
   else if constexpr (std::is_class_v<P> && !isSixteenByteValue<P>)
      static_assert(alwaysFalse<T>, "a run-time class reached by pointer needs a ProxyClassOf specialisation");
   else
      return ir::Type(static_cast<ir::Type::Kind>(kindOf<P>())).pointerTo();
}

template <class T>
ir::Type signatureTypeOf() {
   if constexpr (std::is_reference_v<T>)
      return pointerTypeTo<std::remove_reference_t<T>>();
   else if constexpr (std::is_pointer_v<T>)
      return pointerTypeTo<std::remove_pointer_t<T>>();
   else if constexpr (isTypedLambda<std::remove_cv_t<T>>)
      return ir::Type(ir::Type::Int8).pointerTo();
   else
      return ir::Type(static_cast<ir::Type::Kind>(kindOf<T>()));
}

// The parts of a run-time function's type: result, parameters and, for a member, its class.
template <class F>
struct FunctionTraits;

template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
   using Result = R;
   using Object = void;
   using Parameters = std::tuple<A...>;
   static constexpr bool isMember = false;
};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...)> {
   using Result = R;
   using Object = C;
   using Parameters = std::tuple<C&, A...>;
   static constexpr bool isMember = true;
};
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) const> : FunctionTraits<R (C::*)(A...)> {
   using Parameters = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) noexcept> : FunctionTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) const noexcept> : FunctionTraits<R (C::*)(A...) const> {};

// The entry point of a function; null for a member function that has none of its own (a virtual
// one, or one reached through an adjusted object), which the binding then refuses.
template <auto Function>
const void* entryPointOf() noexcept {
   if constexpr (FunctionTraits<decltype(Function)>::isMember) {
      // The Itanium C++ ABI's member-function pointer: the entry point (odd for a virtual
      // function, where it is the vtable offset plus one) and the adjustment of the object.
      struct MemberFunctionPointer {
         uintptr_t pointer;
         ptrdiff_t adjustment;
      };
      static_assert(sizeof(decltype(Function)) == sizeof(MemberFunctionPointer));
      constexpr auto function = Function;
      MemberFunctionPointer raw;
      std::memcpy(&raw, &function, sizeof raw);
      if ((raw.pointer & 1) || raw.adjustment != 0) return nullptr;
      return reinterpret_cast<const void*>(raw.pointer);
   } else {
      return reinterpret_cast<const void*>(Function);
   }
}

}

// The proxy of the run-time function Function with the IR attribute bits Attributes
// (ir::FunctionFlags). Self names the function in its `functionName`; use
// NORDA_RUNTIME_FUNCTION_PROXY to define one.
template <class Self, auto Function, uint32_t Attributes>
class RuntimeFunctionProxy : public values::ProxyMethod {
   using Traits = detail::FunctionTraits<decltype(Function)>;
   using Parameters = typename Traits::Parameters;
   static constexpr size_t argumentCount = std::tuple_size_v<Parameters>;

   public:
   using Result = typename Traits::Result;
   static constexpr bool isMember = Traits::isMember;
   static constexpr uint8_t resultKind = detail::kindOf<Result>();
   static constexpr uint8_t resultSigned = detail::isSignedKind<Result>();
   static constexpr uint32_t attributes = Attributes;

   // The one proxy object, constant-initialised.
   static const Self& object() noexcept {
      static constexpr Self instance{};
      return instance;
   }

   // The entry point and symbol, bound once (by the unit's start-up binding at the latest).
   static const BoundRuntimeFunction& binding() {
      static const BoundRuntimeFunction bound =
         bindRuntimeFunction(Self::functionName, detail::entryPointOf<Function>(), {isMember, resultKind, resultSigned, parameters()});
      return bound;
   }

   static values::ProxySignature signature() {
      static const ir::Type result = detail::signatureTypeOf<Result>();
      static const std::array<ir::Type, argumentCount> arguments = argumentTypes(std::make_index_sequence<argumentCount>());
      return {result, arguments.data(), argumentCount};
   }

   // The parameter kinds and signs that the declaration passes to the IR, with empty names.
   static std::span<const ir::ParameterInfo> parameters() {
      static const std::array<ir::ParameterInfo, argumentCount> list = parameterList(std::make_index_sequence<argumentCount>());
      return list;
   }

   static ir::IRFunction declareIn(CodeGen& codegen) {
      return detail::declareRuntimeFunction(codegen, binding(), isMember, resultKind, resultSigned, parameters(), Attributes);
   }

   // Emits a call with the argument values in parameter order (the object first for a member).
   template <class... Values>
      requires(sizeof...(Values) == argumentCount && sizeof...(Values) > 0 &&
               (std::derived_from<Values, values::RawValue> && ...))
   static values::RawValue call(Values... arguments) {
      const std::array<values::RawValue, argumentCount> list{arguments...};
      CodeGen& codegen = *list[0].codegen;
      return codegen.callRuntime(declareIn(codegen), list);
   }
   static values::RawValue call(CodeGen& codegen)
      requires(argumentCount == 0)
   {
      return codegen.callRuntime(declareIn(codegen), {});
   }

   values::ProxySignature getSignature() const override { return signature(); }
   ir::IRFunction declare(CodeGen& codegen) const override { return declareIn(codegen); }

   private:
   template <size_t... I>
   static std::array<ir::Type, argumentCount> argumentTypes(std::index_sequence<I...>) {
      return {detail::signatureTypeOf<std::tuple_element_t<I, Parameters>>()...};
   }
   template <size_t... I>
   static std::array<ir::ParameterInfo, argumentCount> parameterList(std::index_sequence<I...>) {
      return {ir::ParameterInfo{{}, detail::kindOf<std::tuple_element_t<I, Parameters>>(),
                                detail::isSignedKind<std::tuple_element_t<I, Parameters>>()}...};
   }
};

}

// Defines the proxy class Proxy of the run-time function at &function with the IR attribute bits
// attributes, e.g. NORDA_RUNTIME_FUNCTION_PROXY(Creset, &norda::SpoolingSort::reset, 0).
#define NORDA_RUNTIME_FUNCTION_PROXY(Proxy, function, attributes)                                             \
   struct Proxy final : ::norda::codegen::proxy::RuntimeFunctionProxy<Proxy, function, attributes> { \
      static constexpr const char* functionName = #function;                                                 \
   }
