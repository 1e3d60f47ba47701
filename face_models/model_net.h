#pragma once
// A compiled-in network with the input size its runs write into the input
// tensor. The net type is the runtime build's.

#include <cstdint>

namespace qel::face {

template <typename Net>
struct ModelNet {
    Net* net = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Takes the built net over; an empty record when it is null.
template <typename Net>
ModelNet<Net> makeModelNet(Net* net, uint32_t width, uint32_t height) {
    ModelNet<Net> result;
    if (net != nullptr) result = {net, width, height};
    return result;
}

// Deletes the net (a complete type where this is instantiated).
template <typename Net>
void destroyModelNet(ModelNet<Net>* model) {
    delete model->net;
    *model = ModelNet<Net>{};
}

}  // namespace qel::face
