// Operations on whole parse trees: the stored hash of a node, structural equality and the JSON dump.
#pragma once

namespace norda {
class JSONWriter;
}

namespace norda::sqlparser {

struct Node;

namespace AST {

// Computes and stores the node's hash from its header and its children's stored hashes; a Token's hash
// covers its decoded text. Raises 42601 for a token longer than the literal limit.
void computeHash(Node* node);

// Equal headers and pairwise equal children (the end field of list entries left out); Token leaves are
// equal when their bytes or else their decoded texts are.
bool equal(const Node* left, const Node* right);

// The tree as JSON: a Token as the string of its bytes, a list as an array, any other node as an object
// with its kind under "t", its variant under "s" and its non-null fields by name. Iterative, so deep
// trees cannot exhaust the stack.
void writeJSON(JSONWriter& writer, const Node* root);

}

}
