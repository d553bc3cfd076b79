// The compilation CPU features: the host query, the changes the setting asks for, their logging
// and the listener that recomputes them when the setting changes.
#include "cts/infra/CompilationCpuFeatures.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"

#include <llvm/ADT/StringMap.h>
#include <llvm/MC/SubtargetFeature.h>
#include <llvm/TargetParser/Host.h>

#include <string_view>

namespace norda {

// Keeps one process-wide list of CPU features for compiling generated code. The list starts from
// what LLVM reports for the host and is then edited by the names in this setting. A listener
// recomputes and logs it after a change, while readers take copies under the record's lock. The
// setting is defined ahead of the listener object, so it is constructed first and still exists
// when the listener unregisters.
Setting<std::string> llvmCompilationCpuFeatures(SettingOptions::Public | SettingOptions::Mutable,
   "llvm_compilation_cpu_features",
   "Modifies the automatically detected CPU features withthe given set of CPU features. '-' denotes a deactivated "
   "feature. E.g., \"-AVX2,BMI2\". An empty string will default to the exact set of CPU features supported by the "
   "host CPU.",
   "-avx512ifma,-avx512dq,-avx512er,-avx512vpopcntdq,-avx512vl,-avx512cd,-avx512f,-avx512bw,-avx512vbmi,-avx512pf");

using logging::Level;
using logging::Log;

namespace {

// Recomputes the record after every change of the setting, a reset to the default included.
class FeatureChangeListener final : public SettingBase::SettingListener {
   public:
   FeatureChangeListener() { llvmCompilationCpuFeatures.registerListener(*this, InvocationTime::After); }
   ~FeatureChangeListener() override { unregister(); }

   // The arguments go unused because update reads the setting itself, so this has to run after the
   // new value is in place.
   void onChange(SettingBase&, SettingBase::State, InvocationTime) override {
      CompilationCpuFeatures& record = CompilationCpuFeatures::instance();
      record.update();
      record.log();
   }
};

FeatureChangeListener featureChangeListener;

std::string_view trimBlanks(std::string_view text) {
   size_t first = text.find_first_not_of(" \t");
   // Text of blanks alone ends here, so the second search below finds a character.
   if (first == std::string_view::npos) return {};
   size_t last = text.find_last_not_of(" \t");
   return text.substr(first, last - first + 1);
}

void warnUnknownFeature(std::string_view name, bool enabled) {
   Log log(Level::warning, "compilation-cpu-feature-unknown");
   if (!log.active) return;
   log.writer().objectEntry("feature-name");
   log.writer().stringValue(name);
   log.writer().objectEntry("enabled");
   log.writer().boolValue(enabled);
}

}

CompilationCpuFeatures& CompilationCpuFeatures::instance() {
   // The one-time initialisation of statics makes early threads wait until update has filled the
   // record. update must not call instance, which would re-enter this initialisation.
   static CompilationCpuFeatures* record = [] {
      static CompilationCpuFeatures built;
      built.update();
      return &built;
   }();
   return *record;
}

void CompilationCpuFeatures::update() {
   std::lock_guard guard(lock);
   llvm::StringMap<bool> hostFeatures;
   // A host LLVM cannot query leaves the map empty, so that only the setting's names remain.
   if (!llvm::sys::getHostCPUFeatures(hostFeatures)) hostFeatures.clear();
   // A local copy, because rest, piece and name are views into it.
   std::string text = llvmCompilationCpuFeatures.get();
   std::string_view rest = text;
   while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view piece = trimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (piece.empty()) continue;
      bool enabled = piece.front() != '-';
      std::string_view name = enabled ? piece : piece.substr(1);
      // Later pieces win: "avx2,-avx2" ends disabled. An unknown name is added by its first piece,
      // so a repeat finds it and does not warn again.
      auto entry = hostFeatures.find(llvm::StringRef(name.data(), name.size()));
      if (entry == hostFeatures.end()) {
         warnUnknownFeature(name, enabled);
         hostFeatures[llvm::StringRef(name.data(), name.size())] = enabled;
      } else {
         entry->second = enabled;
      }
   }
   features.clear();
   // The host map can also hold features with the value false: avx2 true and sse4a false become
   // "avx2" and "-sse4a".
   for (const auto& entry : hostFeatures) features.push_back((entry.second ? "" : "-") + entry.first().str());
}

void CompilationCpuFeatures::log() {
   std::lock_guard guard(lock);
   Log log(Level::info, "compilation-cpu-features");
   if (!log.active) return;
   log.writer().objectEntry("cpu");
   // getCpuName relies on its own once flag and does not take the lock, which is already held
   // here.
   log.writer().stringValue(getCpuName());
   log.writer().objectEntry("features");
   beginArray(log);
   for (const std::string& feature : features) log.writer().stringValue(feature);
   endArray(log);
}

std::vector<std::string> CompilationCpuFeatures::getFeatures() {
   std::lock_guard guard(lock);
   return features;
}

const std::string& CompilationCpuFeatures::getCpuName() {
   // Written once and not changed afterwards, so the returned reference can be read without the
   // lock.
   std::call_once(cpuNameKnown, [this] { cpuName = llvm::sys::getHostCPUName().str(); });
   return cpuName;
}

std::string CompilationCpuFeatures::getTargetFeatureString() {
   llvm::SubtargetFeatures attributes;
   // One copy serves both passes, so a concurrent update cannot mix two lists. "-avx512f" and
   // "avx512vl" give "+avx512vl,-avx512f".
   std::vector<std::string> list = getFeatures();
   for (const std::string& feature : list)
      if (!feature.starts_with('-')) attributes.AddFeature(feature, true);
   for (const std::string& feature : list)
      if (feature.starts_with('-')) attributes.AddFeature(std::string_view(feature).substr(1), false);
   return attributes.getString();
}

}
