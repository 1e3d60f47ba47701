#pragma once
// Names only the extension and the host exchange; the parameter groups and
// keys the engine also reads are in vistrel/parameter_keys.h.
#include <cstdint>

#include "vistrel/parameter_keys.h"

namespace qel::ext {

namespace keys = video::keys;

// Registration.
inline constexpr char kModuleGroupName[] = "zelka_vistrel_extension";
inline constexpr char kExtensionName[] = "zelka_video_filters_vistrel";
inline constexpr char kFilterVistrel[] = "vistrel";
inline constexpr char kFilterSharpen[] = "sharpen";
inline constexpr char kFilterSdrHdr[] = "sdr_hdr_convertor";
inline constexpr int32_t kExtensionTypeBeauty = 1;
inline constexpr int32_t kExtensionTypeEnhance = 2;

// Host resource tasks.
inline constexpr char kResourceTaskName[] = "glfw_resource";
inline constexpr uint8_t kResourceTaskFlags[2] = {1, 0};

// Filter properties.
inline constexpr char kPropEnableFaceBeauty[] = "enable_face_beauty";
inline constexpr char kPropDeviceInfo[] = "device_info";
inline constexpr char kPropQueryDelimiter[] = "##";
// The directory effect-node materials must lie under. Kept by the filter for
// its wrappers; never forwarded to the engine, cached or answered.
inline constexpr char kPropMaterialRoot[] = "material_root";

// Effect-node commands.
inline constexpr char kCmdSetEffectNode[] = "setEffectNode";
inline constexpr char kCmdRemoveEffectNode[] = "removeEffectNode";
inline constexpr char kCmdSaveEffectNodeConfig[] = "saveEffectNodeConfig";
inline constexpr char kCmdResetEffectNodeConfig[] = "resetEffectNodeConfig";
inline constexpr char kParamPrefixSetEffectNodeParam[] = "setEffectNodeParam";

// Members of the effect-node commands, the device information and the host events.
inline constexpr char kKeyScore[] = "score";
inline constexpr char kKeyMaterialPath[] = "material_path";
inline constexpr char kKeyNodeId[] = "node_id";
inline constexpr char kKeyConfigName[] = "config_name";
inline constexpr char kKeyOption[] = "option";
inline constexpr char kKeyKey[] = "key";
inline constexpr char kKeyValue[] = "value";
inline constexpr char kKeyType[] = "type";

// Host reports.
inline constexpr char kEventSharpenType[] = "sharpen_type";
inline constexpr char kMessageCostTooLarge[] = "aver_costtime too large";
inline constexpr int32_t kRecordParameters = 774;
inline constexpr int32_t kReportSharpenType = 241;
inline constexpr int32_t kReportSharpenCost = 242;
inline constexpr int32_t kSharpenTypeFull = 11;
inline constexpr int32_t kSharpenTypeLowered = 0;

// Engine getEffectParameter value types.
enum EffectValueType : int {
    kValueBool = 0,
    kValueInt = 1,
    kValueFloat = 2,
    kValueDouble = 3,
    kValueString = 4,
};

}  // namespace qel::ext
