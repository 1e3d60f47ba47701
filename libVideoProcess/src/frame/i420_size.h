#pragma once

// The engine's name for the I420 sizes; the extension includes them from
// vistrel/internal/ as it includes nothing else of the engine.
#include "vistrel/internal/i420_size.h"
