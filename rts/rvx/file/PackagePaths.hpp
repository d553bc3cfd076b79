// Paths inside a package (components separated by a backslash) and the property text of its files.
#pragma once

#include "rts/rvx/data/PropertyMap.hpp"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>

namespace norda::rvx {

// The one separator of package paths; '/' is an ordinary character.
inline constexpr char16_t PathSeparator = u'\\';

// a, a separator unless a ends with '/' or one, and b; an empty part gives the other.
std::u16string JoinPath(std::u16string_view a, std::u16string_view b);
// The parent (before the last separator) and the leaf (after it); without a separator the parent
// is empty. A path of two separators and a name has the two separators as its parent.
std::pair<std::u16string_view, std::u16string_view> SplitPath(std::u16string_view path);
// The stem and the extension (from the leaf's last '.', which no later blank follows); a leaf
// whose only '.' comes first has none.
std::pair<std::u16string, std::u16string> SplitExtension(const std::u16string& path);
// Lines "name: value": lines beginning with '#', without ':', or with an empty name or value
// store nothing; the value loses blanks at both ends; a later line replaces an earlier one.
// Ill-formed UTF-8 in a line that counts fails with SQLSTATE 22021.
PropertyMap& ReadProperties(std::istream& input, PropertyMap& list);
PropertyMap& MergeProperties(PropertyMap& list, const PropertyMap& other);

}
