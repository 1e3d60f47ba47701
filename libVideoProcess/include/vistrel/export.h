#pragma once

// The library is built with hidden visibility; only what carries this mark is
// part of its external interface.
#define VISTREL_EXPORT __attribute__((visibility("default")))
