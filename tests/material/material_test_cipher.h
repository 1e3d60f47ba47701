#pragma once

#include "material/material_cipher.h"

namespace qel::video::test {

// The tests' own cipher settings; the enciphered sample material is made with
// them, and the material benchmark reads it with them.
inline MaterialCipherSettings testCipherSettings() {
    return {"zk-mat-%s-test",
            {0x3a, 0x91, 0x0c, 0x5e, 0x77, 0xd2, 0x48, 0x1f, 0xb6, 0x23, 0xe9, 0x84, 0x60, 0x1d, 0xca, 0x55}};
}

}  // namespace qel::video::test
