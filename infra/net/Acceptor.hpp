// Listeners that turn incoming connections into communicators: the common part.
#pragma once

#include "infra/net/Communicator.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace norda {

// An acceptor is used either with its accept loop (startAccept) or with the blocking accept,
// never with both. Completions of the loop run through the acceptor's strand, so its handler
// never runs twice at once. It is destroyed only when the I/O context runs none of its
// completions any more.
class Acceptor {
   public:
   // (outcome, communicator or null, continuing): continuing is false once the acceptor has
   // stopped and calls the handler no more. What the handler leaves of the communicator is
   // destroyed when it returns.
   using AcceptHandler = std::function<void(std::error_code, std::unique_ptr<Communicator>, bool)>;

   virtual ~Acceptor() = default;
   Acceptor(const Acceptor&) = delete;
   Acceptor& operator=(const Acceptor&) = delete;

   // Starts the endless asynchronous accept loop and returns at once.
   virtual void startAccept() = 0;
   // Accepts one connection, driving the I/O context from the calling thread (which must be
   // the only one running it). The timeout counts in whole seconds, the remainder dropped. On
   // failure or timeout (operation aborted) returns null with error set.
   virtual std::unique_ptr<Communicator> accept(std::chrono::milliseconds timeout, std::error_code& error) = 0;
   // Stops listening.
   virtual void close() = 0;
   // The requested TCP endpoint, or the pipe name.
   virtual std::string getEndpointText() = 0;

   // How long the accept loop pauses after a shortage of descriptors or memory.
   static constexpr std::chrono::milliseconds shortagePause{100};

   protected:
   Acceptor(boost::asio::io_context& context, AcceptHandler handler)
      : context(context), handler(std::move(handler)), strand(context.get_executor()), pauseTimer(context) {}

   // For a failed accept of the loop that goes on: a shortage of descriptors or memory (EMFILE,
   // ENFILE, ENOBUFS, ENOMEM) would fail again at once, so the handler hears of the first of a
   // burst only (with continuing true) and startAccept runs again after shortagePause on the
   // strand. True when it took the failure over; the caller then neither reports nor re-arms.
   bool pauseOnShortage(const std::error_code& error);
   // An accept that succeeded ends a burst of shortages.
   void endShortage() noexcept { inShortage = false; }
   // Ends a pause early; its startAccept runs at once and meets the closed listener.
   void cancelPause();

   // The value the outcome of a blocking accept holds until the accept has completed.
   static std::error_code pendingMarker() { return std::make_error_code(std::errc::operation_would_block); }
   // Runs handlers until *outcome is no longer the pending marker; when the timeout passes
   // first, calls cancelAccept once and goes on until the accept completes.
   void awaitWithTimeout(std::chrono::milliseconds timeout, const std::shared_ptr<std::error_code>& outcome,
      const std::function<void()>& cancelAccept);

   boost::asio::io_context& context;
   AcceptHandler handler;
   boost::asio::strand<boost::asio::io_context::executor_type> strand;

   private:
   boost::asio::steady_timer pauseTimer;
   // Read and written on the strand only.
   bool inShortage = false;
};

}
