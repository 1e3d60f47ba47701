#pragma once

#include <string>

namespace qel::video {

// The file a filter name selects: the root text followed directly by the name
// (a root ending in a separator names a folder). Returns false, with out
// untouched, for an absolute name, a name with a ".." segment, or a name whose
// canonical path leaves the root's folder through a link.
bool joinFilterPath(const std::string& root, const std::string& name, std::string& out);

}  // namespace qel::video
