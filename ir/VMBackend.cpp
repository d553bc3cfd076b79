// The VM backend: the holder table, the translation of a unit into one code object, and the
// holders of the functions it hands out.
#include "ir/VMBackend.hpp"

#include "infra/util/RuntimeException.hpp"
#include "ir/CallSignatureLookup.hpp"
#include "ir/TrampolineRegistry.hpp"
#include "ir/VMCodeObject.hpp"
#include "ir/VMTranslator.hpp"

#include <sstream>

namespace norda::codegen {

namespace {
// Reads none of its arguments, so any native call may reach it; it never returns.
[[noreturn]] void refuseNativeCall() {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("ir/VMBackend", "The VM function has no native entry for its signature."));
}
}

struct VMBackend::Impl {
   explicit Impl(FunctionResolver resolver) : resolver(std::move(resolver)) {}

   FunctionResolver resolver;
   // One per function of the latest container; the code embeds the addresses of some.
   std::unique_ptr<LambdaHolder[]> holders;
   size_t holderCount = 0;
   std::unique_ptr<VMCodeObject> code;
};

VMBackend::VMBackend(FunctionResolver resolver) : impl(std::make_unique<Impl>(std::move(resolver))) {}

VMBackend::~VMBackend() = default;

void VMBackend::compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                        std::string* dump) {
   // The holders exist before translation: function references embed their addresses.
   size_t count = container.functions.size();
   auto holders = std::make_unique<LambdaHolder[]>(count);
   VMTranslator translator(container, std::span<LambdaHolder>(holders.get(), count), impl->resolver);
   translator.translate(functions);
   auto code = std::make_unique<VMCodeObject>(std::move(translator.code()));

   // Native callers enter through the thunk of the function's signature; a function of a
   // signature native code never calls gets an entry that refuses the call.
   auto fill = [&](ir::IRFunction function) {
      uint32_t index = *translator.functionIndex(function);
      LambdaHolder& holder = holders[static_cast<uint32_t>(function) - 1];
      const void* thunk = findLambdaEntryThunk(getLambdaEntrySignature(container.function(function)));
      if (!thunk) thunk = reinterpret_cast<const void*>(&refuseNativeCall);
      holder.owner = this;
      holder.context.store(&code->closures[index], std::memory_order_relaxed);
      holder.entry.store(thunk, std::memory_order_relaxed);
   };
   for (ir::IRFunction function : translator.addressTakenFunctions()) fill(function);
   for (ir::IRFunction function : functions) fill(function);

   std::string text;
   if (dump) {
      std::ostringstream out;
      out << *code;
      text = out.str();
   }
   impl->code = std::move(code);
   impl->holders = std::move(holders);
   impl->holderCount = count;
   if (dump) *dump = std::move(text);
}

Lambda VMBackend::getFunction(ir::IRFunction function) {
   return Lambda(&impl->holders[static_cast<uint32_t>(function) - 1]);
}

uint64_t VMBackend::getMemoryFootprint() const {
   uint64_t footprint = sizeof(Impl) + impl->holderCount * sizeof(LambdaHolder);
   if (impl->code) footprint += impl->code->memoryFootprint();
   return footprint;
}

const VMCodeObject* VMBackend::getCode() const { return impl->code.get(); }

void runVMLambda(Lambda lambda, void* result, const void* packedArguments) {
   const auto* closure = static_cast<const VMClosure*>(lambda.getHolder()->context.load(std::memory_order_acquire));
   if (!closure)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString("ir/VMBackend", "The lambda designates no compiled VM function."));
   closure->code->run(closure->function, result, packedArguments);
}

}
