// Reader of the flat YAML subset accepted for configuration files.
#pragma once

#include "infra/util/LocalizedException.hpp"

#include <iosfwd>
#include <memory>

namespace norda {

struct JSONNode;

// Any error of the YAML reader; the message names the offending line.
class YAMLException : public LocalizedException {
   public:
   using LocalizedException::LocalizedException;
};

// Reads a flat mapping of keys to scalars, one entry per line, with comments,
// document markers and plain, single-quoted and double-quoted values. There is
// no nesting, no sequence and no typing: the result is an object whose members
// are all strings, in file order, keys lower-cased in ASCII; repeated keys give
// repeated members.
class YAMLReader {
   public:
   static std::unique_ptr<JSONNode> parse(std::istream& input);
};

}
