// ".cube" files: the reader takes a path, so each input is written to a file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gpu_implement/gl/resources/cube_lut_util.h"
#include "gpu_implement/gl/resources/lut_image.h"

using namespace qel::video;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/zelka_fuzz_cube_" + std::to_string(getpid()) + ".cube";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    LutImage image;
    CubeLutUtil::loadCubeLut(path.c_str(), image);
    return 0;
}
