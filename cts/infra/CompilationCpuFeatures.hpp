// The processor that generated code is compiled for: the host CPU name and its feature list as
// changed by llvm_compilation_cpu_features, kept in one process-wide record.
#pragma once

#include "infra/util/Spinlock.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace norda {

template <class T>
class Setting;

extern Setting<std::string> llvmCompilationCpuFeatures; // llvm_compilation_cpu_features

class CompilationCpuFeatures {
   public:
   // The record; the first call builds it and computes the features once.
   static CompilationCpuFeatures& instance();

   CompilationCpuFeatures(const CompilationCpuFeatures&) = delete;
   CompilationCpuFeatures& operator=(const CompilationCpuFeatures&) = delete;

   // Recomputes the features from the host's feature map and the setting: each comma-separated
   // piece (blanks and tabs trimmed, empty ones dropped) enables its name, or disables it when it
   // begins with "-". A name the host does not report is logged as a warning
   // "compilation-cpu-feature-unknown" and added.
   void update();
   // Writes the info record "compilation-cpu-features" with "cpu" and "features".
   void log();

   // One entry per feature: its name when enabled, "-" and its name when disabled.
   std::vector<std::string> getFeatures();
   // The host CPU name, as LLVM names it.
   const std::string& getCpuName();
   // The features as target attributes of a target machine: every enabled feature first, every
   // disabled one last, so that enabling a feature that implies a disabled one cannot switch
   // that one back on.
   std::string getTargetFeatureString();

   private:
   CompilationCpuFeatures() = default;

   std::string cpuName;
   std::once_flag cpuNameKnown;
   std::vector<std::string> features;
   // Guards features.
   Spinlock lock;
};

}
