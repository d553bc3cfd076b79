// Test support for the transport: network threads, a counting continuation callback, a private pipe directory, a throwaway certificate.
#pragma once

#include "infra/net/Continuation.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/Logger.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/filesystem.hpp>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norda::test {

// An I/O context run by a few threads for the lifetime of the object.
class NetworkThreads {
   public:
   explicit NetworkThreads(unsigned count = 2) : work(boost::asio::make_work_guard(context)) {
      for (unsigned i = 0; i < count; ++i) threads.emplace_back([this] { context.run(); });
   }
   ~NetworkThreads() { stop(); }
   // Stops and joins the threads; the context stays for the objects that use it.
   void stop() {
      work.reset();
      context.stop();
      for (auto& thread : threads) thread.join();
      threads.clear();
   }
   NetworkThreads(const NetworkThreads&) = delete;
   NetworkThreads& operator=(const NetworkThreads&) = delete;

   boost::asio::io_context context;

   private:
   boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
   std::vector<std::thread> threads;
};

// Declared after the acceptors of a test: stops the network threads before they are destroyed,
// since an acceptor must not go while its completions may still run.
class StopOnExit {
   public:
   explicit StopOnExit(NetworkThreads& threads) : threads(threads) {}
   ~StopOnExit() { threads.stop(); }
   StopOnExit(const StopOnExit&) = delete;
   StopOnExit& operator=(const StopOnExit&) = delete;

   private:
   NetworkThreads& threads;
};

class CountingCallback final : public AsioContinuationCallback {
   public:
   void continuationStarted() override { started.fetch_add(1); }
   void continuationFinished() override { finished.fetch_add(1); }
   std::atomic<int> started{0};
   std::atomic<int> finished{0};
};

// A continuation of plain functions.
inline Continuation plainContinuation(const char* name, std::function<void()> work, std::function<void()> error,
   Continuation::CallbackHolder* holder = nullptr) {
   return Continuation(std::make_unique<Continuation::Function>(std::move(work)),
      std::make_unique<Continuation::Function>(std::move(error)), name, logging::LogContext(), holder);
}

// Points XDG_RUNTIME_DIR at a fresh private directory, so that pipe sockets live there.
class PrivateRuntimeDirectory {
   public:
   PrivateRuntimeDirectory() {
      const char* old = std::getenv("XDG_RUNTIME_DIR");
      if (old) previous = old;
      hadPrevious = old != nullptr;
      boost::filesystem::permissions(directory.path, boost::filesystem::owner_all);
      setenv("XDG_RUNTIME_DIR", directory.path.c_str(), 1);
   }
   ~PrivateRuntimeDirectory() {
      if (hadPrevious)
         setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
      else
         unsetenv("XDG_RUNTIME_DIR");
   }
   PrivateRuntimeDirectory(const PrivateRuntimeDirectory&) = delete;
   PrivateRuntimeDirectory& operator=(const PrivateRuntimeDirectory&) = delete;

   TemporaryDirectory directory;

   private:
   std::string previous;
   bool hadPrevious = false;
};

// A server context with a self-signed P-256 certificate for CN=localhost, made on the spot.
inline std::unique_ptr<boost::asio::ssl::context> makeSelfSignedServerContext() {
   std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
   std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
   if (!key || !certificate) return nullptr;
   X509_set_version(certificate.get(), 2);
   ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
   X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
   X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
   X509_set_pubkey(certificate.get(), key.get());
   X509_NAME* name = X509_get_subject_name(certificate.get());
   X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
   X509_set_issuer_name(certificate.get(), name);
   if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) return nullptr;
   auto context = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
   if (SSL_CTX_use_certificate(context->native_handle(), certificate.get()) != 1) return nullptr;
   if (SSL_CTX_use_PrivateKey(context->native_handle(), key.get()) != 1) return nullptr;
   return context;
}

}
