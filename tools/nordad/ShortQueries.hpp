// The query shapes of a connection whose runs are short enough to stay on the network thread that read
// them: a shape is a plain SELECT's text with its literals marked, so that texts that differ in literals
// alone share it. A shape is known short when its last run found its code in the plan cache and ran it
// briefly on one thread; another run then costs less there than the hop to a scheduler worker and back.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

namespace norda::sqlparser {
struct Node;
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

   private:
   std::unordered_set<std::string> shapes;
};

}
