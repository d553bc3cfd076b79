// Depth-first walks over plans: every node, or each node once where explicit scans share a subplan.
#pragma once

#include "cts/algebra/Operator.hpp"
#include "infra/parallel/Transaction.hpp"

#include <unordered_set>

namespace norda::algebra {

namespace detail {

inline void forEachInput(Operator& node, const std::function<void(Operator&)>& f) { node.enumerateInputs(f); }
inline void forEachInput(const Operator& node, const std::function<void(const Operator&)>& f) { node.enumerateInputs(f); }
inline void forEachInput(std::unique_ptr<Operator>& slot, const Operator::SlotCallback& f) { slot->enumerateInputs(f); }

inline const void* addressOf(const Operator& node) { return &node; }
inline const void* addressOf(const std::unique_ptr<Operator>& slot) { return &slot; }

struct NoPost {
   template <typename Node>
   void operator()(Node&) const {}
};

}

// Pre-order: pre(node) decides whether the node's inputs are walked; post(node) runs after them,
// only for nodes whose inputs were walked. The optimizer walks a deep plan at every level, so the walk
// is where a statement's time limit and a cancel request reach it.
template <typename Node, typename Pre, typename Post>
void enumerateImpl(Node& node, Pre&& pre, Post&& post) {
   TransactionBase::checkCurrentForCancelation();
   if (pre(node) != EnumerationMode::Continue) return;
   using Input = std::remove_reference_t<Node>;
   detail::forEachInput(node, std::function<void(Input&)>([&](Input& input) { enumerateImpl(input, pre, post); }));
   post(node);
}

template <typename Node, typename Pre>
void enumerateImpl(Node& node, Pre&& pre) {
   enumerateImpl(node, pre, detail::NoPost{});
}

// As enumerateImpl, but a node met again (a shared subplan) is neither called back nor walked.
template <typename Node, typename Pre, typename Post>
void enumerateOnceImpl(Node& root, Pre&& pre, Post&& post) {
   std::unordered_set<const void*> visited;
   auto once = [&](Node& node) {
      if (!visited.insert(detail::addressOf(node)).second) return EnumerationMode::SkipInputs;
      return pre(node);
   };
   enumerateImpl(root, once, post);
}

template <typename Node, typename Pre>
void enumerateOnceImpl(Node& root, Pre&& pre) {
   enumerateOnceImpl(root, pre, detail::NoPost{});
}

}
