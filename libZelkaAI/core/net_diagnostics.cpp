/*
 * Makes readable labels for layers and writes their outputs as raw element data, without a header,
 * to files in the working directory. dumpLayer first decides from the flags and dumpNames whether
 * the layer is wanted, then picks the buffer and element size for each output. The file name
 * carries the tensor name, its extents and the element type, which a reader needs to interpret the
 * bytes.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/layer.h"
#include "core/net.h"

namespace ZAI_NS {

namespace {

// A tensor conv/1 with n 1, h 8, w 8, c 16 gives zelkaai_infer_conv/1_nhwc_1_8_8_16. The extents
// come in that order whatever t.layout says.
std::string rawDumpStem(const Tensor& t) {
    std::string stem = "zelkaai_infer_";
    stem.append(t.name).append("_nhwc_");
    const uint32_t extents[4] = {t.n, t.h, t.w, t.c};
    for (int i = 0; i < 4; ++i) {
        if (i != 0) stem.push_back('_');
        stem.append(std::to_string(static_cast<int32_t>(extents[i])));
    }
    return stem;
}

// Tensor names carry "/" and ":"; a dump always lands in the working directory.
std::string sanitizeFileName(std::string text) {
    for (char& ch : text) {
        // Explicit ranges make the test independent of the locale. The loop works on bytes, so a
        // multi-byte character becomes several underscores.
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                          ch == '.' || ch == '_' || ch == '-';
        if (!keep) ch = '_';
    }
    return text;
}

}  // namespace

std::string Net::dumpFileStem(const Tensor& t) { return sanitizeFileName(rawDumpStem(t)); }

// Bit 1 of labelMask adds the name, 2 the type, 4 the tag. The default 7 gives name:type_tag; a
// separator belongs to the part after it, so mask 2 alone gives :type.
std::string Net::layerLabel(const Layer* layer) const {
    std::string label;
    if ((labelMask & 1) != 0) label.append(layer->name);
    if ((labelMask & 2) != 0) label.append(":").append(layer->type);
    if ((labelMask & 4) != 0) label.append("_").append(layer->tag);
    return label;
}

bool Net::dumpLayer(Layer* layer, const std::string& label) {
    if (layer == nullptr || env == nullptr) return false;
    // A layer nobody asked to dump counts as success. dumpAll overrides both noInstrumentation and
    // the name list below; dumpEnabled obeys both.
    if (!(dumpAll != 0 || (dumpEnabled != 0 && env->noInstrumentation == 0))) return true;
    if (dumpAll == 0 && std::find(dumpNames.begin(), dumpNames.end(), layer->name) == dumpNames.end()) return true;
    bool ok = true;
    for (size_t k = 0; k < layer->outputs.size(); ++k) {
        Tensor* t = layer->outputs[k];
        if (t == nullptr) continue;
        const std::string raw = rawDumpStem(*t);
        ZAI_PRINT("** str_dump: %s\n", raw.c_str());
        const std::string stem = sanitizeFileName(raw);
        ZAI_PRINT("** str_dump: %s\n", stem.c_str());
        ZAI_PRINT("%s output%d(n:%d, c:%d, h:%d, w:%d):\n", label.c_str(), static_cast<int>(k), static_cast<int>(t->n),
                  static_cast<int>(t->c), static_cast<int>(t->h), static_cast<int>(t->w));
        const void* data;
        size_t elementSize;
        const char* suffix;
        // Tested before fp16Mode, so the outputs of a Quantize layer are written as bytes in
        // either mode.
        if (layer->type == "Quantize") {
            data = t->u8Data(0);
            elementSize = 1;
            suffix = "_dtype_u8_dump.bin";
        } else if (env->fp16Mode == 0) {
            data = t->fp32Data(0);
            elementSize = 4;
            suffix = "_dtype_fp32_dump.bin";
        } else {
            data = t->fp16Data(0);
            elementSize = 2;
            suffix = "_dtype_fp16_dump.bin";
        }
        // The cast makes the whole product 64-bit; in 32 bits 65536 x 65536 would wrap to 0. The
        // limit below counts elements, not bytes.
        const int64_t elements = static_cast<int64_t>(t->n) * t->h * t->w * t->c;
        const std::string fileName = stem + suffix;
        if (data == nullptr || elements > INT32_MAX) {
            ZAI_PRINT("Dump of %s skipped: no data.\n", fileName.c_str());
            // A failed output only clears ok; the layer's other outputs are still tried.
            ok = false;
            continue;
        }
        std::FILE* file = std::fopen(fileName.c_str(), "wb");
        if (file == nullptr) {
            ZAI_PRINT("Dump file %s cannot be created.\n", fileName.c_str());
            ok = false;
            continue;
        }
        const size_t written = std::fwrite(data, elementSize, static_cast<size_t>(elements), file);
        // fclose stands first so that the file is closed even after a short write, and because
        // buffered data may only fail to reach the disk at that point.
        if (std::fclose(file) != 0 || written != static_cast<size_t>(elements)) {
            ZAI_PRINT("Dump file %s was not written completely.\n", fileName.c_str());
            ok = false;
        }
    }
    ZAI_PRINT("\n");
    return ok;
}

}  // namespace ZAI_NS
