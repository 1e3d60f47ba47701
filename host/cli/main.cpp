// The command-line host: loads the extension, lists its filters, creates one,
// applies properties and runs a picture or a Y4M video through it.
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "extension_host.h"

namespace fs = std::filesystem;
using namespace qel::host;

namespace {

struct Options {
    std::string extension;
    std::string filter = "vistrel";
    std::vector<std::string> propertyFiles;
    std::vector<std::pair<std::string, std::string>> properties;
    std::string input, output, sideBySide, materialRoot;
    bool list = false, landmarks = false, sample = false, verbose = false;
    long maxFrames = -1;
};

void usage() {
    std::fputs(
        "usage: zelka_host [options]\n"
        "  (no --input)            the sample photo with beauty, face shape, sample makeup and the built-in filter\n"
        "  --list                  list the extension's filters\n"
        "  --filter NAME           vistrel (default), sharpen or sdr_hdr_convertor\n"
        "  --properties FILE       a JSON object: key -> value (objects are sent as their text)\n"
        "  --set KEY=VALUE         one property (repeatable, after the files)\n"
        "  --input FILE            .png, .jpg or .y4m (8-bit 4:2:0, or 10-bit for sdr_hdr_convertor)\n"
        "  --output FILE           .png for pictures, .y4m for videos\n"
        "  --side-by-side FILE     input and result next to each other (pictures)\n"
        "  --landmarks             draw the detected landmarks: on the input half of the side-by-side\n"
        "                          picture, else on the result\n"
        "  --material-root DIR     where effect-node materials may come from\n"
        "  --frames N              stop after N video frames\n"
        "  --extension FILE        the extension library to load\n"
        "  --verbose               print the filter's log lines\n",
        stderr);
}

std::string executableDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string defaultExtension() {
    if (const char* env = std::getenv("ZELKA_EXTENSION")) return env;
    const fs::path installed = fs::path(executableDir()) / ".." / "lib" / "libzelka_vistrel_extension.so";
    if (fs::exists(installed)) return installed.string();
    return ZELKA_BUILT_EXTENSION;
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--list")
            o->list = true;
        else if (a == "--landmarks")
            o->landmarks = true;
        else if (a == "--verbose")
            o->verbose = true;
        else if (a == "--sample")
            o->sample = true;
        else if (a == "--filter" && value(&o->filter)) {
        } else if (a == "--properties" && value(&v))
            o->propertyFiles.push_back(v);
        else if (a == "--set" && value(&v) && v.find('=') != std::string::npos)
            o->properties.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        else if (a == "--input" && value(&o->input)) {
        } else if (a == "--output" && value(&o->output)) {
        } else if (a == "--side-by-side" && value(&o->sideBySide)) {
        } else if (a == "--material-root" && value(&o->materialRoot)) {
        } else if (a == "--extension" && value(&o->extension)) {
        } else if (a == "--frames" && value(&v))
            o->maxFrames = std::strtol(v.c_str(), nullptr, 10);
        else {
            std::fprintf(stderr, "unknown or incomplete option: %s\n", a.c_str());
            return false;
        }
    }
    if (o->input.empty() && !o->list) o->sample = true;
    return true;
}

bool readProperties(const std::string& path, std::vector<std::pair<std::string, std::string>>* out) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    if (!cJSON_IsObject(root)) {
        std::fprintf(stderr, "%s: not a JSON object\n", path.c_str());
        cJSON_Delete(root);
        return false;
    }
    for (cJSON* item = root->child; item; item = item->next) {
        if (cJSON_IsString(item)) {
            out->emplace_back(item->string, item->valuestring);
        } else {
            char* printed = cJSON_PrintUnformatted(item);
            out->emplace_back(item->string, printed ? printed : "");
            cJSON_free(printed);
        }
    }
    cJSON_Delete(root);
    return true;
}

void addSampleMakeup(std::vector<std::pair<std::string, std::string>>* properties) {
    const fs::path makeup = fs::path(ZELKA_SOURCE_DIR) / "samples" / "makeup";
    if (!fs::exists(makeup)) {
        std::fputs("sample makeup not found; makeup is left off\n", stderr);
        return;
    }
    properties->emplace_back("engine_param", "{\"makeup_root\":\"" + makeup.string() + "\"}");
    // A component draws only with a style and a strength above 0.
    properties->emplace_back("makeup_options",
                             R"({"enable_mu":1,"blushStyle":1,"blushStrength":0.6,"lipStyle":1,"lipStrength":0.7,)"
                             R"("facialStyle":1,"facialStrength":0.5,"browStyle":1,"browStrength":0.5,)"
                             R"("shadowStyle":1,"shadowStrength":0.5,"lashStyle":1,"lashStrength":0.7,)"
                             R"("pupilStyle":1,"pupilStrength":0.4,"wocanStyle":1,"wocanStrength":0.5})");
}

BgrImage sideBySide(const BgrImage& a, const BgrImage& b) {
    BgrImage s;
    s.width = a.width + b.width;
    s.height = std::max(a.height, b.height);
    s.pixels.assign(size_t(s.width) * s.height * 3, 0);
    for (int y = 0; y < s.height; ++y) {
        if (y < a.height)
            std::copy_n(&a.pixels[size_t(y) * a.width * 3], a.width * 3, &s.pixels[size_t(y) * s.width * 3]);
        if (y < b.height)
            std::copy_n(&b.pixels[size_t(y) * b.width * 3], b.width * 3,
                        &s.pixels[(size_t(y) * s.width + a.width) * 3]);
    }
    return s;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void printCosts(const char* what, long frames, double total, double engine, double seconds) {
    if (frames == 0) return;
    std::fprintf(stderr, "%s: %ld frames, landmark step and parameters %.2f ms, engine %.2f ms per frame, %.1f fps\n",
                 what, frames, (total - engine) / frames, engine / frames, seconds > 0 ? frames / seconds : 0.0);
}

int runPicture(FilterRun& run, const Options& o) {
    BgrImage input;
    std::string error;
    if (!readPicture(o.input, &input, &error)) {
        std::fprintf(stderr, "%s: %s\n", o.input.c_str(), error.c_str());
        return 1;
    }
    YuvPicture picture = bgrToI420(input);
    // The first frame creates the engine; the second is processed by it.
    FrameCost cost;
    for (int attempt = 0; attempt < 2; ++attempt) {
        YuvPicture frame = picture;
        cost = run.runFrame(&frame, false);
        if (cost.result == kHostOk) {
            picture = std::move(frame);
            break;
        }
    }
    if (cost.result != kHostOk) {
        std::fputs("the filter did not process the picture (see --verbose)\n", stderr);
        return 1;
    }
    BgrImage result = i420ToBgr(picture);
    // The points were found on the input; face shape moves the result away from them.
    BgrImage& marked = o.sideBySide.empty() ? result : input;
    if (o.landmarks)
        for (int face = 0; face < 2; ++face) drawPoints(&marked, landmarkPoints(run, face));
    if (!writePng(o.output, result, &error)) {
        std::fprintf(stderr, "%s: %s\n", o.output.c_str(), error.c_str());
        return 1;
    }
    std::fprintf(stderr, "wrote %s (%.1f ms)\n", o.output.c_str(), cost.totalMs);
    if (!o.sideBySide.empty()) {
        if (!writePng(o.sideBySide, sideBySide(input, result), &error)) {
            std::fprintf(stderr, "%s: %s\n", o.sideBySide.c_str(), error.c_str());
            return 1;
        }
        std::fprintf(stderr, "wrote %s\n", o.sideBySide.c_str());
    }
    return 0;
}

int runVideo(FilterRun& run, const Options& o) {
    Y4mReader reader;
    std::string error;
    if (!reader.open(o.input, &error)) {
        std::fprintf(stderr, "%s: %s\n", o.input.c_str(), error.c_str());
        return 1;
    }
    const bool hdr = reader.bitDepth() > 8;
    if (hdr && o.filter != "sdr_hdr_convertor") {
        std::fputs("10-bit video is only taken by the sdr_hdr_convertor filter\n", stderr);
        return 1;
    }
    Y4mWriter writer;
    bool writerOpen = false;
    YuvPicture picture;
    long frames = 0, processed = 0;
    double total = 0, engine = 0;
    const auto start = std::chrono::steady_clock::now();
    while ((o.maxFrames < 0 || frames < o.maxFrames) && reader.readFrame(&picture)) {
        ++frames;
        // SDR to HDR writes 16-bit samples over the frame: the buffer has room for them.
        if (!hdr && o.filter == "sdr_hdr_convertor")
            picture.bytes.resize(pictureBytes(picture.width, picture.height, 2), 0);
        FrameCost cost = run.runFrame(&picture, hdr);
        if (cost.result == kHostFrameNotProcessed && processed == 0) {
            // The engine is created by the first frame's task; run that frame again.
            cost = run.runFrame(&picture, hdr);
        }
        if (cost.result == kHostOk) {
            ++processed;
            total += cost.totalMs;
            engine += cost.engineMs;
        }
        const HostFrameDescription& d = run.lastDescription();
        const int32_t outBytesPerSample = cost.result == kHostOk && d.format == kHostFormatI420x16 ? 2
                                          : cost.result == kHostOk                                 ? 1
                                                                   : picture.bytesPerSample;
        if (!writerOpen) {
            writerOpen = writer.open(o.output, picture.width, picture.height, outBytesPerSample == 2 ? 10 : 8,
                                     reader.frameRate(), &error);
            if (!writerOpen) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        YuvPicture out = picture;
        out.bytesPerSample = outBytesPerSample;
        out.bytes.resize(pictureBytes(picture.width, picture.height, outBytesPerSample));
        writer.writeFrame(out);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\rframe %ld  %s  %.1f fps   ", frames, cost.result == kHostOk ? "ok     " : "skipped",
                     frames / seconds);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fputc('\n', stderr);
    printCosts("processed", processed, total, engine, seconds);
    std::fprintf(stderr, "wrote %s\n", o.output.c_str());
    return processed > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    if (o.sample) {
        o.input = std::string(ZELKA_SOURCE_DIR) + "/tests/data/astronaut.png";
        o.propertyFiles.insert(o.propertyFiles.begin(),
                               std::string(ZELKA_SOURCE_DIR) + "/host/cli/sample_properties.json");
        const std::string dir = executableDir();
        if (o.output.empty()) o.output = dir + "/sample_result.png";
        if (o.sideBySide.empty()) o.sideBySide = dir + "/sample_side_by_side.png";
    }
    if (o.materialRoot.empty()) o.materialRoot = std::string(ZELKA_SOURCE_DIR) + "/samples";

    ExtensionHost host;
    std::string error;
    const std::string library = o.extension.empty() ? defaultExtension() : o.extension;
    if (!host.load(library, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), error.c_str());
        return 1;
    }
    if (o.list) {
        for (const auto& r : host.filters()) std::printf("%s (type %d)\n", r.name, r.type);
        if (o.input.empty()) return 0;
    }
    if (o.input.empty()) {
        usage();
        return 2;
    }
    if (o.output.empty()) o.output = endsWith(o.input, ".y4m") ? "result.y4m" : "result.png";

    std::vector<std::pair<std::string, std::string>> properties;
    for (const auto& file : o.propertyFiles)
        if (!readProperties(file, &properties)) return 1;
    if (o.sample) addSampleMakeup(&properties);
    properties.insert(properties.end(), o.properties.begin(), o.properties.end());

    auto filter = host.createFilter(o.filter);
    if (!filter) {
        std::fprintf(stderr, "the extension made no filter named %s\n", o.filter.c_str());
        return 1;
    }
    FilterRun run(std::move(filter), o.verbose ? kHostLogInfo : kHostLogError);
    // Before the properties, so that effect-node commands among them find it.
    if (run.setProperty(kMaterialRootProperty, o.materialRoot) != kHostOk)
        std::fputs("material root refused\n", stderr);
    for (const auto& [key, value] : properties)
        if (run.setProperty(key, value) != kHostOk) std::fprintf(stderr, "property refused: %s\n", key.c_str());
    return endsWith(o.input, ".y4m") ? runVideo(run, o) : runPicture(run, o);
}
