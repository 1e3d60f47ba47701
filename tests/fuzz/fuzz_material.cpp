// Material configuration texts: the root and every node kind, read, written
// and read again. The texts are not compared: maps are written in their own
// unspecified order.
#include <string>

#include "fuzz_input.h"
#include "material/material_config.h"
#include "util/reflectjson/rapidjson_reflector.h"

using namespace qel::video;

namespace {

template <typename S>
void roundTrip(const uint8_t* data, size_t size) {
    ReflectorContext context;
    const S first = fromJsonText<S>(reinterpret_cast<const char*>(data), size, &context);
    const std::string text = toJsonText(first);
    ReflectorContext again;
    (void)toJsonText(fromJsonText<S>(text.data(), text.size(), &again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    switch (in.take<uint8_t>() % 4) {
        case 0:
            roundTrip<MaterialRootConfig>(in.data(), in.size());
            break;
        case 1:
            roundTrip<BeautyNodeConfig>(in.data(), in.size());
            break;
        case 2:
            roundTrip<MakeupNodeConfig>(in.data(), in.size());
            break;
        default:
            roundTrip<FilterNodeConfig>(in.data(), in.size());
            break;
    }
    return 0;
}
