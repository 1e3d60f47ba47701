// Typed values from text and back, in every type a caller may name.
#include <string>

#include "fuzz_input.h"
#include "vistrel/ve_value.h"

using qel::video::VEValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qel::video::fuzz::FuzzInput in(data, size);
    const int type = in.take<uint8_t>() % 10;
    const std::optional<VEValue> value = VEValue::fromText(in.text(), type);
    if (!value) return 0;
    std::string text;
    for (int t = 0; t < 10; ++t) value->toText(text, t);
    int key = 0, second = 0;
    value->toPair(key, second);
    (void)value->toBool();
    (void)value->toInt();
    (void)value->toFloat();
    (void)value->toDouble();
    (void)value->toString();
    return 0;
}
