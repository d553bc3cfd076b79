// Experimental feature gates and the interpreter that enforces the enabling permission.
#include "infra/util/ExperimentalFeature.hpp"

#include "infra/util/RuntimeException.hpp"

#include <string>

namespace norda {

// Constant-initialised, so it is already false before any dynamic initialisation of static
// objects, such as features declared in other units.
constinit bool ExperimentalFeature::enablingAllowed = false;

SettingInterpretationResult<bool> FeatureFlagInterpreter::interpret(const char* text) const {
   auto result = SettingInterpreter<bool>::interpret(text);
   // A parse error passes through with its own message, and switching off is accepted in any case.
   // With both flags false, a text read as true is refused, and one read as false is accepted.
   if (result.message || !result.value || onByDefault || ExperimentalFeature::enablingAllowed) return result;
   return {LocalizedString("norda/infra/util/ExperimentalFeature", "Setting is not allowed to be enabled."), false};
}

// onByDefault is used twice, as the setting's initial value and in the interpreter, so a feature
// that starts on can be switched back on later.
ExperimentalFeature::ExperimentalFeature(const char* featureName, const char* description,
   LocalizedString disabledMessage, const char* reason, int32_t trackingNumber, bool onByDefault)
   : Setting<bool>(SettingOptions::Mutable, ("experimental_" + std::string(featureName)).c_str(), description, onByDefault,
        std::make_unique<FeatureFlagInterpreter>(onByDefault)),
     disabledMessage(std::move(disabledMessage)), reason(reason), trackingNumber(trackingNumber) {}

ExperimentalFeature::~ExperimentalFeature() = default;

RuntimeException ExperimentalFeature::makeDisabledException(const LocalizedString& hint) const {
   // Copies the message, because the feature keeps its own for later calls.
   RuntimeException exception(makeSqlstate("0A000"), LocalizedString(disabledMessage));
   exception.hint = hint;
   return exception;
}

void ExperimentalFeature::ensureEnabled(const LocalizedString& hint) const {
   if (!get()) throw makeDisabledException(hint);
}

}
