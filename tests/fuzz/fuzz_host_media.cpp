// The host's picture and video readers: the first byte picks PNG, JPEG or Y4M,
// the rest is written to a file (the readers take paths). Run with a memory
// limit: a header that claims more than the file holds must not be allocated.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "media_io.h"

using namespace qel::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".png", ".jpg", ".y4m"};
    const char* extension = kExtensions[data[0] % 3];
    const std::string path = "/tmp/zelka_fuzz_media_" + std::to_string(getpid()) + extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    std::string error;
    if (data[0] % 3 == 2) {
        Y4mReader reader;
        if (!reader.open(path, &error)) return 0;
        YuvPicture picture;
        for (int frames = 0; frames < 8 && reader.readFrame(&picture); ++frames) {
        }
    } else {
        BgrImage image;
        readPicture(path, &image, &error);
    }
    return 0;
}
