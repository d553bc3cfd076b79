// Cause, admission and output of the abnormal-termination report.
#include "infra/net/TerminationReport.hpp"

#include "infra/net/ConnectionRegistry.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <new>
#include <system_error>

namespace server {

namespace {

constexpr size_t detailCapacity = 1024;
constexpr size_t messageCapacity = 256;

std::atomic<ConnectionRegistry*> recordedRegistry{nullptr};

// Admits one report per process; the reporting thread never releases it.
std::mutex& reportMutex() {
   static std::mutex mutex;
   return mutex;
}

}

void installTerminateHandler(ConnectionRegistry& registry) { recordedRegistry.store(&registry); }

void uninstallTerminateHandler() { recordedRegistry.store(nullptr); }

TerminationCause describeTermination() noexcept {
   char detail[detailCapacity] = {};
   const char* reason = "termination event without an active exception";
   auto copy = [&](const char* text) {
      std::strncpy(detail, text, detailCapacity);
      detail[detailCapacity - 1] = '\0';
   };
   if (std::exception_ptr active = std::current_exception()) {
      try {
         std::rethrow_exception(active);
      } catch (const std::bad_alloc& e) {
         reason = "out of memory";
         copy(e.what());
      } catch (const std::system_error& e) {
         reason = "system error";
         copy(e.what());
      } catch (const std::exception& e) {
         reason = "standard exception";
         copy(e.what());
      } catch (const norda::RuntimeException& e) {
         reason = "runtime exception";
         copy(e.message.original());
      } catch (...) {
         reason = "unknown exception";
      }
   }
   try {
      return {reason, detail};
   } catch (...) {
      // No memory for the detail: the cause alone still says what happened.
      return {reason, {}};
   }
}

void reportAbnormalTermination() noexcept {
   std::mutex& mutex = reportMutex();
   if (!mutex.try_lock()) {
      // Another thread is reporting and never lets go; should it ever, end here.
      mutex.lock();
      std::abort();
   }
   TerminationCause cause = describeTermination();
   char message[messageCapacity];
   std::snprintf(message, sizeof(message), "The server is terminating abnormally (cause: %s)", cause.reason);
   try {
      std::cerr << message << '\n' << cause.detail << std::endl;
      norda::logging::Log log(norda::logging::Level::fatal, "server-termination");
      if (log.active) {
         log.writer().objectEntry("reason");
         log.writer().stringValue(cause.reason);
         log.writer().objectEntry("detail");
         log.writer().stringValue(cause.detail);
      }
   } catch (...) {
      // The process is going down; the clients are still to be told.
   }
   if (ConnectionRegistry* registry = recordedRegistry.load()) {
      try {
         registry->tryTerminateAllConnections(norda::LocalizedString::fromText(message));
      } catch (...) {
         // Nothing more can be done for the clients.
      }
   }
}

}
