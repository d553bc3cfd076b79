// Shared libraries through the dynamic linker (dlopen, dlsym, dlclose).
#include "infra/osdep/SharedLibrary.hpp"

#include <boost/filesystem/path.hpp>

#include <dlfcn.h>

#include <exception>
#include <string>

namespace norda {

namespace {

class SharedLibraryCategory final : public std::error_category {
   public:
   const char* name() const noexcept override { return "dlerror"; }
   std::string message(int value) const override {
      switch (static_cast<SharedLibraryErrc>(value)) {
         case SharedLibraryErrc::LoadFailed: return "the shared library could not be loaded";
         case SharedLibraryErrc::SymbolNotFound: return "the symbol was not found";
         case SharedLibraryErrc::UnloadFailed: return "the shared library could not be unloaded";
      }
      return "unknown dynamic linker error";
   }
};

// text is the linker's explanation (dlerror keeps it per thread), or null.
[[noreturn]] void throwLinkerError(SharedLibraryErrc error, const char* call, const char* text) {
   std::string what = call;
   if (text) {
      what += ": ";
      what += text;
   }
   throw std::system_error(make_error_code(error), what);
}

}

const std::error_category& shared_library_category() noexcept {
   static const SharedLibraryCategory category;
   return category;
}

std::error_code make_error_code(SharedLibraryErrc error) noexcept {
   return {static_cast<int>(error), shared_library_category()};
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
   if (this != &other) {
      try {
         unload();
      } catch (...) {
         std::terminate();
      }
      module = other.module;
      other.module = nullptr;
   }
   return *this;
}

SharedLibrary::~SharedLibrary() {
   if (module) ::dlclose(module);
}

SharedLibrary SharedLibrary::load(const boost::filesystem::path& path, int flags) {
   void* handle = ::dlopen(path.c_str(), RTLD_NOW | flags);
   if (!handle) throwLinkerError(SharedLibraryErrc::LoadFailed, "dlopen()", ::dlerror());
   return SharedLibrary(handle);
}

void* SharedLibrary::getSymbol(const char* name) const {
   // A null handle would make dlsym search the whole process instead.
   if (!module) throwLinkerError(SharedLibraryErrc::SymbolNotFound, "dlsym()", "no library loaded");
   // A symbol may legitimately have the address 0, so only dlerror tells a failure.
   ::dlerror();
   void* address = ::dlsym(module, name);
   if (!address) {
      if (const char* text = ::dlerror()) throwLinkerError(SharedLibraryErrc::SymbolNotFound, "dlsym()", text);
   }
   return address;
}

void SharedLibrary::unload() {
   if (!module) return;
   void* handle = module;
   module = nullptr;
   if (::dlclose(handle) != 0) throwLinkerError(SharedLibraryErrc::UnloadFailed, "dlclose()", ::dlerror());
}

}
