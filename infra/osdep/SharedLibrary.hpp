// Owner of one loaded shared library: loading, symbol lookup and unloading.
#pragma once

#include <string>
#include <system_error>

namespace boost::filesystem {
class path;
}

namespace norda {

// What failed in the dynamic linker. It reports its failures as text only (dlerror), so the
// errors carry this kind as their code and the linker's text in their message.
enum class SharedLibraryErrc : int { LoadFailed = 1, SymbolNotFound = 2, UnloadFailed = 3 };

// The error category "dlerror".
const std::error_category& shared_library_category() noexcept;
std::error_code make_error_code(SharedLibraryErrc error) noexcept;

// Movable, not copyable. Failures throw std::system_error in the "dlerror" category whose text
// is the call ("dlopen()", "dlsym()", "dlclose()") followed by the linker's
// own explanation.
class SharedLibrary {
   public:
   SharedLibrary() noexcept = default;
   SharedLibrary(SharedLibrary&& other) noexcept : module(other.module) { other.module = nullptr; }
   // Unloads what this object holds first; a failure to do so ends the process.
   SharedLibrary& operator=(SharedLibrary&& other) noexcept;
   SharedLibrary(const SharedLibrary&) = delete;
   SharedLibrary& operator=(const SharedLibrary&) = delete;
   // Unloads a held library; a failure is dropped.
   ~SharedLibrary();

   // Loads the library with all its symbols bound at once (RTLD_NOW); flags adds further
   // dlopen mode bits such as RTLD_GLOBAL, 0 keeps the symbols local. A path without a slash
   // is searched for the way the dynamic linker searches for dependencies.
   static SharedLibrary load(const boost::filesystem::path& path, int flags = 0);

   // The address of the symbol; the library stays loaded when it lacks it.
   void* getSymbol(const char* name) const;
   // Unloads the library; the object is empty afterwards, also when the call fails.
   void unload();

   bool loaded() const noexcept { return module != nullptr; }

   // The file-name ending of shared libraries, for library names given without one.
   static constexpr const char* extension = ".so";

   private:
   explicit SharedLibrary(void* module) noexcept : module(module) {}

   // The dlopen handle, null when nothing is loaded.
   void* module = nullptr;
};

}

template <>
struct std::is_error_code_enum<norda::SharedLibraryErrc> : std::true_type {};
