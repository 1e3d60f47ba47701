// PNG images decoded from memory, both row orders.
#include "gpu_implement/gl/resources/image_util.h"

using namespace qel::video;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    ImageUtil::loadPngFromMemory(data + 1, length, (data[0] & 1) != 0);
    return 0;
}
