// The rule at every export: the body's exceptions become a returned error record, none leaves the library.
#pragma once

#include "api/Error.hpp"

#include <exception>
#include <new>

namespace nordaapi {

// Runs body; null on success, else a new record the caller owns. Building the record itself
// cannot throw past here: the function is noexcept, so such a failure ends the process.
template <class Body>
norda_error_t* guardExport(uint32_t contextId, Body&& body) noexcept {
   try {
      body();
      return nullptr;
   } catch (const Error& error) {
      auto* copy = new (std::nothrow) Error(error);
      return copy ? copy : Error::OutOfMemory();
   } catch (const std::bad_alloc&) {
      return Error::OutOfMemory();
   } catch (const std::exception& error) {
      auto* record = new (std::nothrow) Error(Error::FromException(error, contextId));
      return record ? record : Error::OutOfMemory();
   } catch (...) {
      auto* record = new (std::nothrow) Error("XX000", "An unexpected exception occurred.", contextId);
      return record ? record : Error::OutOfMemory();
   }
}

// For exports whose missing argument is a caller error: 22023 with the argument's name.
void requireArgument(const void* pointer, const char* name, uint32_t contextId);

}
