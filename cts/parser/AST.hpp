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

// The same shape, kind and variant at every node (the end field of list entries left out) and Token
// leaves with equal bytes or else equal decoded texts, wherever they stand in the text. Raises the
// decoding errors of differing tokens (42601 for one over 1 MiB) and 54001 when the stack runs short.
bool equals(const Node* left, const Node* right);

// The tree as JSON: a Token as the string of its bytes, a list as an array, any other node as an object
// with its kind under "t", its variant under "s" and its non-null fields by name. Iterative, so deep
// trees cannot exhaust the stack.
void writeJSON(JSONWriter& writer, const Node* root);

}

}
