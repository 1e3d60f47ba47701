#pragma once

#include <map>
#include <string>

#include "core/tensor.h"

namespace ZAI_NS {

// Tensors by name; a lookup of a missing name inserts an empty tensor, and
// addresses stay fixed while the entry lives (layers keep pointers).
using TensorMap = std::map<std::string, Tensor>;

}  // namespace ZAI_NS
