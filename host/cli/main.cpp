// The command-line host: loads the extension, lists its filters, creates one,
// applies properties and runs a picture or a Y4M video through it.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "vistrel/parameter_keys.h"
#include "extension_host.h"
#include "extension_keys.h"

namespace fs = std::filesystem;
namespace keys = qel::video::keys;
using namespace qel::host;

namespace {

using Property = std::pair<std::string, std::string>;

// The command line as parse() leaves it; run() then fills in the defaults for the sample, output
// and material paths. A maxFrames of -1 means no limit. lutFile and hdrTableFolder are set by
// placeLut and placeHdrTables, and failureReason reads them.
struct Options {
    std::string extension;
    std::string filter = "vistrel";
    std::vector<std::string> propertyFiles;
    std::vector<Property> properties;
    std::string input, output, sideBySide, materialRoot, lutRoot, makeupRoot;
    bool list = false, landmarks = false, sample = false, verbose = false, help = false;
    long maxFrames = -1;
    // Files the properties name, for the reason of a failed frame.
    std::string lutFile, hdrTableFolder;
};

// What the command line got wrong: one line, then exit 2.
struct UsageError {
    std::string text;
};

// A file or value that cannot be used: one line, then exit 1.
struct RunError {
    std::string text;
};

constexpr char kHelp[] =
    "usage: zelka_host [options]\n"
    "Runs a picture (.png, .jpg, .jpeg) or a Y4M video (.y4m) through one of the extension's filters.\n"
    "Without --input it runs the sample photo with the sample properties (beauty, face shape, the\n"
    "sample makeup and the built-in filter) and writes sample_result.png and sample_side_by_side.png\n"
    "next to the program (an installed program: in the current folder). It needs a display for its GL\n"
    "context: run it under xvfb-run -a without one.\n"
    "\n"
    "  -h, --help              this text\n"
    "  --sample                the sample run (what no --input does); other options still apply\n"
    "  --list                  list the extension's filters and their type codes\n"
    "  --filter NAME           the filter to create (default vistrel):\n"
    "                            vistrel            type 1 (beauty): every effect its properties switch on\n"
    "                            sharpen            type 2 (enhance): the same chain, plus the sharpen cost\n"
    "                                               statistics that ask the host to lower the work\n"
    "                            sdr_hdr_convertor  type 2 (enhance): the same chain; with sdr_hdr_option\n"
    "                                               mode 1 it takes 10-bit HLG/PQ video and writes 8-bit SDR,\n"
    "                                               with mode 2 it writes 10-bit HLG from 8-bit video\n"
    "                          The filter's name selects only those; the properties choose the effects.\n"
    "  --properties FILE       a JSON object of properties: key -> value (objects are sent as their text);\n"
    "                          repeatable, applied in order; members of one key add up\n"
    "  --set KEY=VALUE         one property (repeatable, applied after the files)\n"
    "  --input FILE            .png, .jpg, .jpeg, or .y4m (8-bit 4:2:0; 10-bit 4:2:0 for sdr_hdr_convertor);\n"
    "                          at most 16384 pixels per side and 268435456 pixels in all\n"
    "  --output FILE           a picture: .png, .jpg or .jpeg (written in that format); a video: .y4m\n"
    "                          (default result.png or result.y4m)\n"
    "  --side-by-side FILE     input and result next to each other (pictures only; .png, .jpg or .jpeg)\n"
    "  --landmarks             draw the detected landmarks: on the input half of the side-by-side picture,\n"
    "                          else on the result (on every frame of a video), where face shape has\n"
    "                          moved the face off them (its 3 % edge crop enlarges the picture)\n"
    "  --material-root DIR     where effect-node materials may come from (default: the sample materials)\n"
    "  --lut-root DIR          the folder LUT files of filter_effect_option \"path\" are named in (the\n"
    "                          engine's \"filter_root\"); without it a path names the file itself\n"
    "  --makeup-root DIR       the makeup material set (default: the sample set, samples/makeup)\n"
    "  --frames N              stop after N video frames (a whole number, 1 or more)\n"
    "  --extension FILE        the extension library to load\n"
    "  --verbose               print the filter's log lines\n"
    "\n"
    "Properties (JSON objects unless said): enable_face_beauty (true/false), beauty_effect_option,\n"
    "face_shape_beauty_option, face_shape_area_option, filter_effect_option, makeup_options,\n"
    "color_enhance_option, lowlight_enhance_option, sharpen_option, sdr_hdr_option, engine_param,\n"
    "device_info, and the effect-node commands setEffectNode, removeEffectNode, saveEffectNodeConfig,\n"
    "resetEffectNodeConfig. host/cli/sample_properties.json is the sample's set. Every option group\n"
    "and key, with its type, range, default and an example: docs/OPTIONS.md.\n"
    "\n"
    "Exit status: 0 when every picture or frame was processed, 1 when a file, a property or a frame\n"
    "failed (one line says which and why), 2 for a wrong command line.\n";

// Keys the filter or the engine reads; anything else would be ignored without a word.
bool knownPropertyKey(const std::string& key) {
    namespace e = qel::ext;
    // checkedProperties refuses a key that is missing here, so a property newly read by the filter
    // has to be added or the command line cannot send it.
    static const char* const kKeys[] = {keys::beauty_effect::kGroup,
                                        keys::beauty_custom::kGroup,
                                        keys::face_buffing::kGroup,
                                        keys::makeup::kGroup,
                                        keys::makeup_custom::kGroup,
                                        keys::style_makeup::kGroup,
                                        keys::face_shape_beauty::kGroup,
                                        keys::face_shape_custom::kGroup,
                                        keys::filter_effect::kGroup,
                                        keys::color_enhance::kGroup,
                                        keys::lowlight::kGroup,
                                        keys::sharpen::kGroup,
                                        keys::encode::kGroup,
                                        keys::debug::kGroup,
                                        keys::engine::kGroup,
                                        keys::sdr_hdr::kCommand,
                                        keys::face_landmark::kCommand,
                                        keys::force_glfinish::kCommand,
                                        keys::face_beauty::kCommand,
                                        e::kPropEnableFaceBeauty,
                                        e::kPropDeviceInfo,
                                        e::kCmdSetEffectNode,
                                        e::kCmdRemoveEffectNode,
                                        e::kCmdSaveEffectNodeConfig,
                                        e::kCmdResetEffectNodeConfig,
                                        keys::render_command::kCommand};
    for (const char* k : kKeys)
        if (key == k) return true;
    // These two match by prefix, since further text may follow the group name, so only the start
    // of such a key is checked.
    return key.starts_with(keys::face_shape_area::kGroup) || key.starts_with(e::kParamPrefixSetEffectNodeParam);
}

// Keys whose value is a JSON text (the others are plain words such as "true").
bool jsonPropertyKey(const std::string& key) {
    return key != qel::ext::kPropEnableFaceBeauty && key != keys::force_glfinish::kCommand;
}

std::string executableDir() {
    std::error_code ec;
    // The link leads to the running binary wherever it was started from; if it cannot be read,
    // paths become relative to the current folder.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// The installed data (<prefix>/share/zelka_vistrel) when the program is installed, else the checkout.
struct DataPaths {
    // The members share one type and dataPaths() fills them by position, so a changed order here
    // compiles without complaint and mixes the paths up.
    fs::path samplePhoto, sampleProperties, makeup, materials, hdrTables;
    // The sample's pictures: the build folder's program writes them beside
    // itself, an installed one (whose folder may not be writable) here.
    fs::path sampleOutput;
};

DataPaths dataPaths() {
    // Whether this folder exists decides between the two layouts; the single files in it are not
    // checked here.
    const fs::path installed = fs::path(executableDir()) / ZELKA_HOST_TO_DATA;
    if (fs::is_directory(installed)) {
        const fs::path root = fs::weakly_canonical(installed);
        return {root / "astronaut.png",
                root / "sample_properties.json",
                root / "samples" / "makeup",
                root / "samples",
                root / "hdr_sdr",
                "."};
    }
    const fs::path source = ZELKA_SOURCE_DIR;
    return {source / "tests" / "data" / "astronaut.png",
            source / "host" / "cli" / "sample_properties.json",
            source / "samples" / "makeup",
            source / "samples",
            source / "libVideoProcess" / "res" / "hdr_sdr",
            executableDir()};
}

// The environment variable comes first, then the library of an installed tree if it exists, then
// the path fixed at build time. run() asks only when --extension is not given.
std::string defaultExtension() {
    if (const char* env = std::getenv("ZELKA_EXTENSION")) return env;
    const fs::path installed = fs::path(executableDir()) / ZELKA_HOST_TO_LIB / "libzelka_vistrel_extension.so";
    if (fs::exists(installed)) return installed.string();
    return ZELKA_BUILT_EXTENSION;
}

// std::stol accepts a number followed by other text, so used, the count of characters it took,
// must equal the length: "12abc" gives 12 with used 2 of 5 and is refused. Text without digits or
// beyond the range of long throws, which sets used to 0 and ends in the same message.
long wholeNumber(const std::string& option, const std::string& text) {
    long v = 0;
    size_t used = 0;
    try {
        v = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || v < 1)
        throw UsageError{option + " takes a whole number of 1 or more, not \"" + text + "\""};
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken whatever it looks like: "--output --list" makes --list the output name.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--list")
            o.list = true;
        else if (a == "--landmarks")
            o.landmarks = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--sample")
            o.sample = true;
        else if (a == "--filter")
            o.filter = value();
        else if (a == "--properties")
            o.propertyFiles.push_back(value());
        else if (a == "--set") {
            const std::string v = value();
            // Only the first = separates, so a value may hold more of them: KEY=a=b gives the
            // value a=b. An empty value passes here, an empty key does not.
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) throw UsageError{"--set takes KEY=VALUE, not \"" + v + "\""};
            o.properties.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--input")
            o.input = value();
        else if (a == "--output")
            o.output = value();
        else if (a == "--side-by-side")
            o.sideBySide = value();
        else if (a == "--material-root")
            o.materialRoot = value();
        else if (a == "--lut-root")
            o.lutRoot = value();
        else if (a == "--makeup-root")
            o.makeupRoot = value();
        else if (a == "--extension")
            o.extension = value();
        else if (a == "--frames")
            o.maxFrames = wholeNumber(a, value());
        else
            throw UsageError{"unknown option " + a};
    }
    // --list without an input only lists, so it must not fall back to the sample.
    if (o.input.empty() && !o.list && !o.help) o.sample = true;
    return o;
}

// Why a file named on the command line cannot be read, or empty.
std::string fileProblem(const fs::path& file) {
    // The error_code overloads turn a failing file query into a false answer instead of an
    // exception. Links are followed, so a link to a regular file passes. access() then tests the
    // permission without opening the file.
    std::error_code ec;
    if (!fs::exists(file, ec)) return "no such file";
    if (!fs::is_regular_file(file, ec)) return "not a regular file";
    if (access(file.c_str(), R_OK) != 0) return std::string("cannot read: ") + std::strerror(errno);
    return {};
}

std::string readText(const std::string& path) {
    if (std::string problem = fileProblem(path); !problem.empty()) throw RunError{path + ": " + problem};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunError{path + ": cannot read: " + std::strerror(errno)};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Line and column of a parse error's position in text.
std::string position(const std::string& text, const char* at) {
    // cJSON reports the error as a pointer, which counts only if it points into this very text;
    // otherwise the message goes without a place.
    if (!at || at < text.c_str() || at > text.c_str() + text.size()) return "";
    const size_t offset = size_t(at - text.c_str());
    const long line = 1 + std::count(text.begin(), text.begin() + long(offset), '\n');
    const size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const size_t column = offset - (lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1) + 1;
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Appends the file's members in their order. A string member is passed on as its bare text and any
// other value as compact JSON, so true and "true" arrive alike, and an option group may be written
// as an object or as a string holding one.
void readProperties(const std::string& path, std::vector<Property>* out) {
    const std::string text = readText(path);
    cJSON* root = cJSON_ParseWithLength(text.c_str(), text.size());
    if (!root) throw RunError{path + ": broken JSON" + position(text, cJSON_GetErrorPtr())};
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        throw RunError{path + ": not a JSON object (key -> value)"};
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
}

using JsonPtr = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// Whether a property switches an effect on: an effect group with its switch
// on ("enable", "enable_mu" or a conversion mode), or an effect-node command.
bool switchesEffectOn(const Property& p) {
    namespace e = qel::ext;
    // The answer feeds only the notice in run() that no effect was asked for; a false one blocks
    // nothing. An effect node or a face-shape area counts by its key alone.
    if (p.first == e::kCmdSetEffectNode) return true;
    if (p.first.starts_with(keys::face_shape_area::kGroup)) return true;
    const char* flag = nullptr;
    if (p.first == keys::makeup::kGroup) flag = keys::makeup::kEnable;
    if (p.first == keys::sdr_hdr::kCommand) flag = keys::sdr_hdr::kMode;
    const std::pair<const char*, const char*> enableKeys[] = {
        {keys::beauty_effect::kGroup, keys::beauty_effect::kEnable},
        {keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable},
        {keys::filter_effect::kGroup, keys::filter_effect::kEnable},
        {keys::color_enhance::kGroup, keys::color_enhance::kEnable},
        {keys::lowlight::kGroup, keys::lowlight::kEnable},
        {keys::sharpen::kGroup, keys::sharpen::kEnable},
    };
    for (const auto& [group, key] : enableKeys)
        if (p.first == group) flag = key;
    if (!flag) return false;
    JsonPtr doc(cJSON_Parse(p.second.c_str()), &cJSON_Delete);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(doc.get(), flag);
    // A text that does not parse gives a null doc, for which cJSON's lookup returns null and its
    // type tests false. Both true and a non-zero number count, so an sdr_hdr mode of 2 is on and 0
    // is off.
    return cJSON_IsTrue(item) || (cJSON_IsNumber(item) && item->valuedouble != 0);
}

JsonPtr parseValue(const Property& p) {
    JsonPtr doc(cJSON_ParseWithLength(p.second.c_str(), p.second.size()), &cJSON_Delete);
    if (!doc) throw RunError{"property " + p.first + ": broken JSON" + position(p.second, cJSON_GetErrorPtr())};
    return doc;
}

std::string printed(const cJSON* doc) {
    char* text = cJSON_PrintUnformatted(doc);
    std::string s = text ? text : "";
    cJSON_free(text);
    return s;
}

// Every property checked, object values of one key merged member by member
// (as the engine stores them; the filter replays only a key's last text, and
// one text per area for the face-shape areas).
std::vector<Property> checkedProperties(const std::vector<Property>& all) {
    std::vector<Property> out;
    // Maps a merge key to the place of its first property in out. An index is kept because out
    // grows and may move its elements.
    std::map<std::string, size_t> objectAt;
    for (const Property& p : all) {
        if (!knownPropertyKey(p.first))
            throw RunError{"unknown property " + p.first + " (zelka_host --help lists them)"};
        if (!jsonPropertyKey(p.first)) {
            if (p.second != "true" && p.second != "false")
                throw RunError{"property " + p.first + " takes true or false, not \"" + p.second + "\""};
            out.push_back(p);
            continue;
        }
        JsonPtr doc = parseValue(p);
        // Commands are passed on one by one in their order, as merging two setEffectNode entries
        // would lose one of them. Valid JSON that is no object has no members to merge and passes
        // as it is.
        const bool command = p.first == qel::ext::kCmdSetEffectNode || p.first == qel::ext::kCmdRemoveEffectNode ||
                             p.first == qel::ext::kCmdSaveEffectNodeConfig ||
                             p.first == qel::ext::kCmdResetEffectNodeConfig;
        if (!cJSON_IsObject(doc.get()) || command) {
            out.push_back(p);
            continue;
        }
        // The filter keeps one area option per area, so each area merges apart.
        std::string mergeKey = p.first;
        // For the plain group key the area number is appended, so areas 1 and 2 build up separate
        // entries; entries without a numeric area share "?".
        if (p.first == keys::face_shape_area::kGroup) {
            const cJSON* area = cJSON_GetObjectItemCaseSensitive(doc.get(), keys::face_shape_area::kArea);
            mergeKey += cJSON_IsNumber(area) ? std::to_string(area->valueint) : std::string("?");
        }
        auto at = objectAt.find(mergeKey);
        if (at == objectAt.end()) {
            objectAt[mergeKey] = out.size();
            out.push_back(p);
            continue;
        }
        // The later text wins member by member: {"a":1,"b":2} followed by {"b":3} becomes
        // {"a":1,"b":3}. Only the top level is merged, so a nested object replaces the earlier one
        // whole. The result stays at the place of the first text, ahead of properties that came
        // between.
        Property& earlier = out[at->second];
        JsonPtr merged(cJSON_Parse(earlier.second.c_str()), &cJSON_Delete);
        for (cJSON* item = doc->child; item; item = item->next) {
            // cJSON appends without looking for an equal name, so the old member must go first.
            // The new one is a deep copy because doc frees its own items at the end of the round.
            cJSON_DeleteItemFromObjectCaseSensitive(merged.get(), item->string);
            cJSON_AddItemToObject(merged.get(), item->string, cJSON_Duplicate(item, true));
        }
        earlier.second = printed(merged.get());
    }
    return out;
}

// Callers can set members on the result without a check: text that is empty or holds no object
// turns into {}.
JsonPtr objectOf(const std::string& text) {
    JsonPtr doc(cJSON_Parse(text.c_str()), &cJSON_Delete);
    if (!cJSON_IsObject(doc.get())) doc.reset(cJSON_CreateObject());
    return doc;
}

// Removing first keeps a single member of that name; a second one appended behind it would be
// passed over by a lookup, which returns the first match.
void setString(cJSON* object, const char* key, const std::string& value) {
    cJSON_DeleteItemFromObjectCaseSensitive(object, key);
    cJSON_AddStringToObject(object, key, value.c_str());
}

// The pointer goes stale when the vector gains an element, as it may in propertyFor.
Property* findProperty(std::vector<Property>* properties, const std::string& key) {
    for (Property& p : *properties)
        if (p.first == key) return &p;
    return nullptr;
}

Property& propertyFor(std::vector<Property>* properties, const std::string& key) {
    if (Property* p = findProperty(properties, key)) return *p;
    // Settings first: the effects read them when they are switched on.
    properties->insert(properties->begin(), {key, "{}"});
    return properties->front();
}

// Why a LUT file cannot be used, or empty.
std::string lutFileProblem(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext != ".cube" && ext != ".png") return "a LUT is a .cube file or a PNG LUT image";
    return fileProblem(file);
}

// The LUT of filter_effect_option: the engine takes a name relative to its
// "filter_root"; a path of one's own is split into its folder and its name.
void placeLut(std::vector<Property>* properties, Options& o) {
    Property* filter = findProperty(properties, keys::filter_effect::kGroup);
    if (!filter) return;
    JsonPtr doc = objectOf(filter->second);
    const cJSON* path = cJSON_GetObjectItemCaseSensitive(doc.get(), keys::filter_effect::kPath);
    // The built-in filter's name is no file, and a missing or non-string path leaves nothing to
    // place; both go on unchanged.
    if (!cJSON_IsString(path) || std::string(path->valuestring) == "built_in_whiten_filter") return;
    const std::string name = path->valuestring;
    fs::path folder, file;
    if (!o.lutRoot.empty()) {
        if (!fs::is_directory(o.lutRoot)) throw RunError{"--lut-root " + o.lutRoot + ": not a folder"};
        folder = fs::absolute(o.lutRoot);
        // Joining an absolute name drops the folder in front of it, so such a path is accepted
        // only through the comparison with the folder below.
        file = folder / name;
    } else {
        file = fs::absolute(name);
        folder = file.parent_path();
    }
    if (std::string why = lutFileProblem(file); !why.empty()) throw RunError{"LUT " + file.string() + ": " + why};
    // The remainder, worked out from the text of the paths alone, is the name the engine gets.
    // With --lut-root /luts, "warm/a.cube" stays as it is and the root becomes "/luts/"; without
    // the option, /data/a.cube splits into "a.cube" and "/data/".
    const fs::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        throw RunError{"LUT " + file.string() + ": outside --lut-root " + folder.string()};
    setString(doc.get(), keys::filter_effect::kPath, relative.string());
    // Written before propertyFor runs: that call may insert at the front of the vector, after
    // which filter no longer points to this property.
    filter->second = printed(doc.get());
    o.lutFile = file.string();
    Property& engine = propertyFor(properties, keys::engine::kGroup);
    JsonPtr engineDoc = objectOf(engine.second);
    setString(engineDoc.get(), keys::engine::kFilterRoot, folder.string() + "/");
    engine.second = printed(engineDoc.get());
}

// An effect-node command's material folder: relative paths are taken under the material root.
void checkMaterials(const std::vector<Property>& properties, const Options& o) {
    // Runs before the extension is loaded, so a missing material ends the program with its path
    // named. An absolute material_path replaces the root in the join below.
    for (const Property& p : properties) {
        if (p.first != qel::ext::kCmdSetEffectNode) continue;
        JsonPtr doc = objectOf(p.second);
        const cJSON* path = cJSON_GetObjectItemCaseSensitive(doc.get(), qel::ext::kKeyMaterialPath);
        if (!cJSON_IsString(path)) throw RunError{"setEffectNode: no \"material_path\""};
        const fs::path folder = fs::path(o.materialRoot) / path->valuestring;
        if (!fs::is_directory(folder))
            throw RunError{"setEffectNode: material " + folder.string() + ": no such folder (--material-root " +
                           o.materialRoot + ")"};
    }
}

void placeMakeup(std::vector<Property>* properties, const Options& o, const DataPaths& data) {
    // The option outranks a makeup root given in engine_param, and the sample set is used only
    // when neither names one and its folder exists. The engine group is read back from its text,
    // so the filter root placeLut may have stored there is kept.
    Property& engine = propertyFor(properties, keys::engine::kGroup);
    JsonPtr doc = objectOf(engine.second);
    if (!o.makeupRoot.empty()) {
        if (!fs::is_directory(o.makeupRoot)) throw RunError{"--makeup-root " + o.makeupRoot + ": not a folder"};
        setString(doc.get(), keys::engine::kMakeupRoot, fs::absolute(o.makeupRoot).string());
    } else if (!cJSON_GetObjectItemCaseSensitive(doc.get(), keys::engine::kMakeupRoot) &&
               fs::is_directory(data.makeup)) {
        setString(doc.get(), keys::engine::kMakeupRoot, data.makeup.string());
    }
    engine.second = printed(doc.get());
}

// The tables each conversion mode reads.
std::vector<const char*> hdrTables(int mode) {
    // Mode 1 wants both tables whichever transfer the video has, since they are checked before the
    // video is opened.
    if (mode == 1) return {"hdr2sdr_hlg_lut_512x512_32bit.png", "hdr2sdr_hdr10_lut_512x512_32bit.png"};
    if (mode == 2) return {"sdr2hdr_512x512_32bit.png"};
    return {};
}

// sdr_hdr_option's "resPath": the installed tables by default; a relative
// folder is looked for here, then in the checkout or data folder.
void placeHdrTables(std::vector<Property>* properties, Options& o, const DataPaths& data) {
    Property* option = findProperty(properties, keys::sdr_hdr::kCommand);
    if (!option) return;
    JsonPtr doc = objectOf(option->second);
    const cJSON* modeItem = cJSON_GetObjectItemCaseSensitive(doc.get(), keys::sdr_hdr::kMode);
    // A missing or non-numeric mode counts as 0: no table is needed then, but resPath is still
    // filled in below.
    const int mode = cJSON_IsNumber(modeItem) ? modeItem->valueint : 0;
    if (mode != 0 && mode != 1 && mode != 2)
        throw RunError{"sdr_hdr_option: mode " + std::to_string(mode) +
                       " is none of 0 (off), 1 (HDR to SDR), 2 (SDR to HDR)"};
    if (mode != 0 && !isVideoName(o.input))
        throw UsageError{"sdr_hdr_option mode " + std::to_string(mode) + " converts Y4M videos, not pictures"};
    const cJSON* res = cJSON_GetObjectItemCaseSensitive(doc.get(), keys::sdr_hdr::kResPath);
    fs::path folder = data.hdrTables;
    if (cJSON_IsString(res) && *res->valuestring) {
        folder = res->valuestring;
        if (folder.is_relative() && !fs::exists(folder)) {
            // The bases lie three levels and one level above the table folder. In the checkout
            // "libVideoProcess/res/hdr_sdr" is found from the first, "hdr_sdr" from the second.
            // Once folder has become absolute, joining it to the next base yields folder itself,
            // so the first match stays.
            for (const fs::path& base :
                 {data.hdrTables.parent_path().parent_path().parent_path(), data.hdrTables.parent_path()})
                if (fs::exists(base / folder)) folder = base / folder;
        }
    }
    for (const char* table : hdrTables(mode)) {
        const fs::path file = folder / table;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            throw RunError{"sdr_hdr_option: HDR/SDR table " + file.string() +
                           " not found (\"resPath\" names their folder)"};
        // Each table is a 512 x 512 PNG: a damaged one is named here, not met as failed frames.
        BgrImage image;
        std::string error;
        if (!readPicture(file.string(), &image, &error))
            throw RunError{"sdr_hdr_option: HDR/SDR table " + file.string() + ": " + error};
        if (image.width != 512 || image.height != 512)
            throw RunError{"sdr_hdr_option: HDR/SDR table " + file.string() + " is " + std::to_string(image.width) +
                           "x" + std::to_string(image.height) + ", not 512x512"};
    }
    // The item res points to is freed by this call; folder holds its own copy of the path.
    setString(doc.get(), keys::sdr_hdr::kResPath, fs::absolute(folder).string());
    // Left empty for mode 0, so failureReason names the tables only when a conversion was asked
    // for.
    if (mode != 0) o.hdrTableFolder = fs::absolute(folder).string();
    option->second = printed(doc.get());
}

BgrImage sideBySide(const BgrImage& a, const BgrImage& b) {
    BgrImage s;
    s.width = a.width + b.width;
    s.height = std::max(a.height, b.height);
    // Zeros are black, so the area below the shorter picture stays black. 640 x 480 beside 320 x
    // 200 gives 960 x 480, and the right picture's rows start at pixel 640.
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

// The engine's per-effect timings, as the filter reports them (ms, whole numbers).
struct EffectCosts {
    // frames counts the reports that were added, and print() divides by it, so an effect that
    // reported on 3 of 10 frames shows its mean over those 3.
    struct Sum {
        const char* name;
        double ms = 0;
        long frames = 0;
    };
    std::map<int32_t, Sum> byCode = {{307, {"beauty (with upload and read-back)"}},
                                     {1017, {"advanced beauty"}},
                                     {1109, {"face shape and makeup (with upload and read-back)"}},
                                     {1085, {"filter (with upload and read-back)"}},
                                     {747, {"colour enhance / sharpen"}},
                                     {248, {"low-light"}}};
    // How much of the control's value list has been dealt with. add() and skip() both move it to
    // the end, so a report is not counted twice; this relies on the list only growing.
    size_t seen = 0;

    void add(const std::vector<HostFilterControl::Value>& values) {
        for (size_t i = seen; i < values.size(); ++i) {
            auto it = byCode.find(values[i].code);
            if (it == byCode.end()) continue;
            it->second.ms += std::max(0, values[i].value);
            ++it->second.frames;
        }
        seen = values.size();
    }
    // For frames that failed: their reports are dropped, not charged to the next good frame.
    void skip(const std::vector<HostFilterControl::Value>& values) { seen = values.size(); }
    void print() const {
        for (const auto& [code, sum] : byCode)
            if (sum.frames > 0)
                std::fprintf(stderr, "  %-52s %.1f ms per frame\n", sum.name, sum.ms / double(sum.frames));
    }
};

// Ten frames with 120 ms in calls and 90 ms in the engine print 12.00 per frame, engine 9.00 and
// 3.00 for the rest. The fps figure divides by wall time instead, which also holds reading and
// writing the file.
void printCosts(long frames, double total, double engine, double seconds, const EffectCosts& effects) {
    if (frames == 0) return;
    // The engine's figure is whole milliseconds of another clock: never more than the call.
    const double engineMs = std::min(engine, total) / double(frames);
    std::fprintf(stderr,
                 "processed %ld frames: %.2f ms per frame, engine %.2f, landmark step and parameters %.2f, %.1f fps\n",
                 frames, total / double(frames), engineMs, std::max(0.0, total / double(frames) - engineMs),
                 seconds > 0 ? double(frames) / seconds : 0.0);
    effects.print();
}

// The last error line the filter logged since `from`: the one nearest the failure.
std::string lastErrorSince(FilterRun& run, size_t from) {
    // Callers pass the log length from before the frame, so an older error is not blamed for this
    // failure.
    const auto lines = run.control().logLines();
    for (size_t i = lines.size(); i > from; --i)
        if (lines[i - 1].level >= kHostLogError) return lines[i - 1].text;
    return {};
}

std::string failureReason(FilterRun& run, const Options& o, size_t logFrom, int32_t result) {
    // Builds the reason from the inside out: the last logged error, or the result code if there is
    // none, then the hint about the display, then the files the properties named. Trailing
    // newlines are cut so that more text can follow on the same line.
    std::string reason = lastErrorSince(run, logFrom);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (reason.empty()) reason = "the filter answered " + std::to_string(result);
    if (reason.find("init") != std::string::npos && std::getenv("DISPLAY") == nullptr)
        reason += " (no display: run zelka_host under xvfb-run -a)";
    if (!o.lutFile.empty()) reason = "LUT " + o.lutFile + " not used by the filter (" + reason + ")";
    if (!o.hdrTableFolder.empty()) reason += " (HDR/SDR tables from " + o.hdrTableFolder + ")";
    return reason;
}

// The engine's line for a property or effect-node command it refused, or empty.
std::string engineRefusal(FilterRun& run) {
    // Goes through the whole log from its start and returns the first match, as properties reach
    // the engine some time after they were set. The matching rests on the wording of the log
    // lines, so a changed message is no longer recognised.
    for (const auto& line : run.control().logLines()) {
        if (line.level < kHostLogError) continue;
        const std::string& t = line.text;
        if ((t.starts_with("[VideoProcess] ") && t.find(" failed, ") != std::string::npos) ||
            t.starts_with("setParameter failed") || t.starts_with("extraCommand failed"))
            return t;
    }
    return {};
}

// Green crosses on a 4:2:0 frame (Y 145, U 54, V 34 in 8 bits).
void drawPointsYuv(YuvPicture* p, const std::vector<int>& xy) {
    // The colours are 8-bit values and are scaled to the sample depth: at 10 bits 145 << 2 is 580,
    // stored low byte first as 68 and 2. Callers must have set bytesPerSample and bitDepth to what
    // the buffer holds.
    const int shift = p->bytesPerSample == 2 ? p->bitDepth - 8 : 0;
    const size_t lumaSize = size_t(p->width) * p->height;
    // Chroma planes round up, so a 5-pixel row has 3 chroma samples. Offsets are in samples; put()
    // doubles them for two-byte data.
    const int cw = (p->width + 1) / 2, ch = (p->height + 1) / 2;
    auto put = [&](size_t index, int v) {
        v <<= shift;
        if (p->bytesPerSample == 2) {
            p->bytes[2 * index] = uint8_t(v & 0xff);
            p->bytes[2 * index + 1] = uint8_t(v >> 8);
        } else {
            p->bytes[index] = uint8_t(v);
        }
    };
    auto plot = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= p->width || y >= p->height) return;
        put(size_t(y) * p->width + x, 145);
        // One chroma sample covers 2 x 2 pixels, so the tint can spread a little past the cross.
        const size_t c = size_t(y / 2) * cw + x / 2;
        put(lumaSize + c, 54);
        put(lumaSize + size_t(cw) * ch + c, 34);
    };
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        for (int d = -1; d <= 1; ++d) plot(xy[i] + d, xy[i + 1]), plot(xy[i], xy[i + 1] + d);
}

int runPicture(FilterRun& run, const Options& o) {
    BgrImage input;
    std::string error;
    if (!readPicture(o.input, &input, &error)) throw RunError{o.input + ": " + error};
    YuvPicture picture = bgrToI420(input);
    // The first frame creates the engine; the second is processed by it.
    FrameCost cost;
    size_t logFrom = run.control().logLines().size();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The filter works in place, so each attempt gets a fresh copy; a failed one leaves
        // picture as it was for the second try.
        YuvPicture frame = picture;
        // Moved up on each try, so that the reason given comes from the last attempt and not from
        // the expected first miss.
        logFrom = run.control().logLines().size();
        cost = run.runFrame(&frame, false);
        if (cost.result == kHostOk) {
            picture = std::move(frame);
            break;
        }
    }
    if (cost.result != kHostOk)
        throw RunError{"the filter did not process the picture: " + failureReason(run, o, logFrom, cost.result)};
    BgrImage result = i420ToBgr(picture);
    // The points were found on the input; face shape moves the result away from them.
    BgrImage& marked = o.sideBySide.empty() ? result : input;
    // Two faces are asked for; landmarkPoints is empty for one without stored points, and nothing
    // is drawn. result has already been converted, so marks on input do not get into it.
    if (o.landmarks)
        for (int face = 0; face < 2; ++face) drawPoints(&marked, landmarkPoints(run, face));
    if (!writePicture(o.output, result, &error)) throw RunError{o.output + ": " + error};
    std::fprintf(stderr, "wrote %s (%.1f ms)\n", o.output.c_str(), cost.totalMs);
    if (!o.sideBySide.empty()) {
        if (!writePicture(o.sideBySide, sideBySide(input, result), &error)) throw RunError{o.sideBySide + ": " + error};
        std::fprintf(stderr, "wrote %s\n", o.sideBySide.c_str());
    }
    return 0;
}

// Reads, filters and writes one frame at a time. A failed frame is still written, so none goes
// missing from the output, and it turns the exit status to 1. An unusable input or output ends the
// run by exception instead.
int runVideo(FilterRun& run, const Options& o) {
    Y4mReader reader;
    std::string error;
    if (!reader.open(o.input, &error)) throw RunError{o.input + ": " + error};
    const bool hdr = reader.bitDepth() > 8;
    if (hdr && o.filter != "sdr_hdr_convertor")
        throw RunError{o.input + ": 10-bit video is taken only by --filter sdr_hdr_convertor"};
    Y4mWriter writer;
    bool writerOpen = false;
    YuvPicture picture;
    long frames = 0, processed = 0, failed = 0;
    double total = 0, engine = 0;
    EffectCosts effects;
    const bool progress = isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    while ((o.maxFrames < 0 || frames < o.maxFrames) && reader.readFrame(&picture)) {
        ++frames;
        // SDR to HDR writes 16-bit samples over the frame: the buffer has room for them.
        if (!hdr && o.filter == "sdr_hdr_convertor")
            picture.bytes.resize(pictureBytes(picture.width, picture.height, 2), 0);
        size_t logFrom = run.control().logLines().size();
        FrameCost cost = run.runFrame(&picture, hdr);
        // Just this one result on the very first frame is forgiven. runFrame starts with the
        // queued tasks, so the repeat comes after the creation task has run; later failures are
        // counted.
        if (cost.result == kHostFrameNotProcessed && processed == 0 && failed == 0) {
            // The engine is created by the first frame's task; run that frame again.
            effects.skip(run.control().values());
            logFrom = run.control().logLines().size();
            cost = run.runFrame(&picture, hdr);
        }
        if (cost.result == kHostOk) {
            // Only processed frames enter the sums, because printCosts divides them by processed.
            ++processed;
            total += cost.totalMs;
            engine += cost.engineMs;
            effects.add(run.control().values());
        } else {
            effects.skip(run.control().values());
            // One line at the first failure; the count at the end.
            if (failed++ == 0)
                std::fprintf(stderr, "%sframe %ld failed: %s\n", progress ? "\n" : "", frames,
                             failureReason(run, o, logFrom, cost.result).c_str());
        }
        const HostFrameDescription& d = run.lastDescription();
        // The filter may answer in another depth than it was given, so a processed frame goes by
        // the output description. A failed frame keeps the input's sample size.
        const int32_t outBytesPerSample = cost.result == kHostOk && d.format == kHostFormatI420x16 ? 2
                                          : cost.result == kHostOk                                 ? 1
                                                                   : picture.bytesPerSample;
        // Opened only now, since the output's bit depth is not known until a frame has been
        // through the filter.
        if (!writerOpen) {
            // 10-bit output keeps the input's transfer; SDR to HDR makes HLG.
            writerOpen = writer.open(o.output, picture.width, picture.height, outBytesPerSample == 2 ? 10 : 8,
                                     reader.frameRate(), &error, hdr ? reader.transfer() : kTransferHlg);
            if (!writerOpen) throw RunError{o.output + ": " + error};
        }
        // A copy, because picture is also the reader's buffer for the next frame, and the marks
        // and the new size must not stay in it. The resize cuts off spare room: 1280 x 720 in
        // 4:2:0 is 1382400 bytes in 8-bit and 2764800 in 16-bit.
        YuvPicture out = picture;
        out.bytesPerSample = outBytesPerSample;
        out.bitDepth = outBytesPerSample == 2 ? 10 : 8;
        out.bytes.resize(pictureBytes(picture.width, picture.height, outBytesPerSample));
        if (o.landmarks && cost.result == kHostOk)
            for (int face = 0; face < 2; ++face) drawPointsYuv(&out, landmarkPoints(run, face));
        if (!writer.writeFrame(out)) throw RunError{o.output + ": cannot write: " + std::strerror(errno)};
        if (progress) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "\rframe %ld  %s  %.1f fps   ", frames, cost.result == kHostOk ? "ok    " : "failed",
                         seconds > 0 ? double(frames) / seconds : 0.0);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) std::fputc('\n', stderr);
    // readFrame returns false both at the end and on damage; the reader's error text tells them
    // apart. Frames written before it are kept and the status is 1.
    if (!reader.error().empty()) {
        std::fprintf(stderr, "zelka_host: %s: %s (%ld frames before it written to %s)\n", o.input.c_str(),
                     reader.error().c_str(), frames, o.output.c_str());
        return 1;
    }
    if (frames == 0) throw RunError{o.input + ": no frames"};
    printCosts(processed, total, engine, seconds, effects);
    std::fprintf(stderr, "wrote %s (%ld frames)\n", o.output.c_str(), frames);
    if (failed > 0) {
        std::fprintf(stderr, "%ld of %ld frames failed and were written unchanged\n", failed, frames);
        return 1;
    }
    return 0;
}

// Judges the name only; the UsageError gives exit status 2 before the extension is loaded.
void checkOutputName(const std::string& option, const std::string& path, bool video) {
    if (video && !isVideoName(path)) throw UsageError{option + " " + path + ": a video is written as .y4m"};
    if (!video && !isPictureName(path))
        throw UsageError{option + " " + path + ": a picture is written as .png, .jpg or .jpeg"};
}

// Checks go from cheap to costly: command line, names, files and properties, display, and only
// then the extension. No output is written before the filter has taken the properties. Returns 0
// or 1 as the exit status; other failures leave as exceptions that main() maps.
int run(int argc, char** argv) {
    Options o = parse(argc, argv);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const DataPaths data = dataPaths();
    if (o.sample) {
        // --sample replaces an --input given beside it.
        o.input = data.samplePhoto.string();
        // Put in front, so the user's own files and --set values merge over the sample's.
        o.propertyFiles.insert(o.propertyFiles.begin(), data.sampleProperties.string());
        if (o.output.empty()) o.output = (data.sampleOutput / "sample_result.png").string();
        if (o.sideBySide.empty()) o.sideBySide = (data.sampleOutput / "sample_side_by_side.png").string();
    }
    if (o.materialRoot.empty()) o.materialRoot = data.materials.string();

    std::vector<Property> properties;
    // --list without an input skips all of this and reads no properties.
    if (!o.input.empty()) {
        const bool video = isVideoName(o.input);
        if (!video && !isPictureName(o.input))
            throw UsageError{"--input " + o.input + ": takes .png, .jpg, .jpeg or .y4m"};
        if (o.output.empty()) o.output = video ? "result.y4m" : "result.png";
        checkOutputName("--output", o.output, video);
        if (!o.sideBySide.empty()) {
            if (video) throw UsageError{"--side-by-side is for pictures, not videos"};
            checkOutputName("--side-by-side", o.sideBySide, false);
        }
        // A missing or unreadable input is said before the extension loads.
        if (std::string problem = fileProblem(o.input); !problem.empty()) throw RunError{o.input + ": " + problem};
        for (const auto& file : o.propertyFiles) readProperties(file, &properties);
        // After the files, so that checkedProperties lets --set win over them for the same member.
        properties.insert(properties.end(), o.properties.begin(), o.properties.end());
        properties = checkedProperties(properties);
        // The place steps take the first entry of a key and treat its value as an object, so they
        // depend on the properties having been checked and merged.
        placeLut(&properties, o);
        placeHdrTables(&properties, o, data);
        placeMakeup(&properties, o, data);
        checkMaterials(properties, o);
    }

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !o.list && !o.input.empty())
        throw RunError{"no display for the GL context: run zelka_host under xvfb-run -a"};

    // Declared before filter and run, and so destroyed after them: the filter is stopped while the
    // host still holds its provider.
    ExtensionHost host;
    std::string error;
    const std::string library = o.extension.empty() ? defaultExtension() : o.extension;
    if (!host.load(library, &error)) throw RunError{"cannot load " + library + ": " + error};
    const auto filters = host.filters();
    if (o.list) {
        for (const auto& r : filters)
            std::printf("%s (type %d: %s)\n", r.name, r.type, r.type == 1 ? "beauty" : "enhance");
        if (o.input.empty()) return 0;
    }
    std::string names;
    bool offered = false;
    for (const auto& r : filters) {
        names += (names.empty() ? "" : ", ") + std::string(r.name);
        offered = offered || o.filter == r.name;
    }
    if (!offered) throw UsageError{"unknown filter " + o.filter + " (the extension offers " + names + ")"};
    if (std::none_of(properties.begin(), properties.end(), switchesEffectOn))
        std::fputs(
            "no effect given: none of the properties switches an effect on (\"enable\":1), so the result is "
            "the input (see zelka_host --help)\n",
            stderr);

    auto filter = host.createFilter(o.filter);
    if (!filter) throw RunError{"the extension made no filter named " + o.filter};
    FilterRun run(std::move(filter), o.verbose ? kHostLogInfo : 0);
    // Before the properties, so that effect-node commands among them find it.
    if (run.setProperty(kMaterialRootProperty, o.materialRoot) != kHostOk) throw RunError{"material root refused"};
    // Sent in the order of the list, so a settings entry that propertyFor inserted at the front
    // reaches the filter before the effects.
    for (const auto& [key, value] : properties)
        if (run.setProperty(key, value) != kHostOk) throw RunError{"property " + key + " refused by the filter"};
    const int status = isVideoName(o.input) ? runVideo(run, o) : runPicture(run, o);
    // The filter takes every property at once and hands it to the engine later;
    // what the engine refused shows only in its log.
    if (std::string refused = engineRefusal(run); !refused.empty() && status == 0)
        throw RunError{"the engine refused a property: " + refused};
    return status;
}

}  // namespace

// UsageError and RunError do not derive from std::exception, so they need handlers of their own.
// bad_alloc does, and must stand before the general handler, which also takes filesystem errors
// thrown by the path calls without an error_code.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelka_host: %s (see zelka_host --help)\n", e.text.c_str());
        return 2;
    } catch (const RunError& e) {
        std::fprintf(stderr, "zelka_host: %s\n", e.text.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("zelka_host: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelka_host: %s\n", e.what());
        return 1;
    }
}
