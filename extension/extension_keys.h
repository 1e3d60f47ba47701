#pragma once
// Names the extension layer exchanges with the host and the engine besides the
// engine's own parameter groups (engine/parameter_groups.h).
#include <cstdint>

namespace qel::ext {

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

// Effect-node commands.
inline constexpr char kCmdSetEffectNode[] = "setEffectNode";
inline constexpr char kCmdRemoveEffectNode[] = "removeEffectNode";
inline constexpr char kCmdSaveEffectNodeConfig[] = "saveEffectNodeConfig";
inline constexpr char kCmdResetEffectNodeConfig[] = "resetEffectNodeConfig";
inline constexpr char kParamPrefixSetEffectNodeParam[] = "setEffectNodeParam";

// JSON members.
inline constexpr char kKeyEnable[] = "enable";
inline constexpr char kKeyEnableMakeup[] = "enable_mu";
inline constexpr char kKeyArea[] = "area";
inline constexpr char kKeyStrength[] = "strength";
inline constexpr char kKeyStyle[] = "style";
inline constexpr char kKeyIntensity[] = "intensity";
inline constexpr char kKeyMode[] = "mode";
inline constexpr char kKeyScore[] = "score";
inline constexpr char kKeyMaterialPath[] = "material_path";
inline constexpr char kKeyNodeId[] = "node_id";
inline constexpr char kKeyConfigName[] = "config_name";
inline constexpr char kKeyOption[] = "option";
inline constexpr char kKeyKey[] = "key";
inline constexpr char kKeyValue[] = "value";
inline constexpr char kKeyType[] = "type";
inline constexpr char kKeySmoothness[] = "smoothness";
inline constexpr char kKeyLightness[] = "lightness";
inline constexpr char kKeyRedness[] = "redness";
inline constexpr char kKeySharpness[] = "sharpness";
inline constexpr char kKeyContrast[] = "contrast";
inline constexpr char kKeySharpenLevel[] = "sharpenLevel";
inline constexpr char kKeyMaxCostTime[] = "max_costtime";
inline constexpr char kKeyUid[] = "uid";
inline constexpr char kKeyResetFirstInit[] = "reset_first_init";

// Engine commands and host reports.
inline constexpr char kEngineRenderCommand[] = "render_command";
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

// Where effect-node materials may come from; commands naming a path outside it are refused.
inline constexpr char kMaterialRootVariable[] = "ZELKA_MATERIAL_ROOT";

}  // namespace qel::ext
