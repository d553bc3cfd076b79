// The query shapes of a connection whose runs are short enough to stay on the network thread that read
// them: a shape is a plain SELECT's text with its literals marked, so that texts that differ in literals
// alone share it. A shape is known short when its last run found its code in the plan cache and ran it
// briefly on one thread; another run then costs less there than the hop to a scheduler worker and back.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace norda {
class Session;
class shared_timed_mutex;
namespace sqlparser {
struct Node;
}
}

namespace server {

class ShortQueries {
   public:
   // The shape of a plain SELECT (no INTO, ORDER BY, LIMIT, locking clause or set operation); none for any
   // other statement.
   static std::optional<std::string> shapeOf(const norda::sqlparser::Node& statement);

   bool isShort(const std::string& shape) const { return shapes.count(shape) != 0; }
   // Records how a run of the shape went: a short one is remembered, any other forgets the shape.
   void note(const std::string& shape, bool wasShort);

   // A network thread that runs a short query may wait there for another session: that many of them may run short
   // queries at once, so that one is always left to read the messages of the connections it serves. None before
   // the server sets its count.
   static void setNetworkThreads(unsigned count);

   // The right to run a short query on the calling network thread, for as long as it lives; taken() says whether
   // it was given. It holds one of the threads that may run short queries and, shared, the change gate of every
   // database the session reads: no block can make its catalog changes pending meanwhile (it waits for the run
   // on its own worker), and one holding them already keeps the query on a worker, where its lookups may wait for
   // the block's end. What else the query may wait for (the latches of a catalog change outside a block) ends
   // without any network thread's help. Taking it hands the steps the calling thread queued to the other
   // network threads.
   class ThreadSlot {
      public:
      explicit ThreadSlot(const norda::Session& session);
      ~ThreadSlot();
      ThreadSlot(const ThreadSlot&) = delete;
      ThreadSlot& operator=(const ThreadSlot&) = delete;
      bool taken() const { return held; }

      private:
      void release() noexcept;

      bool held = false;
      bool thread = false;
      std::vector<norda::shared_timed_mutex*> gates;
   };

   private:
   static std::atomic<int> freeThreads;
   std::unordered_set<std::string> shapes;
};

}
