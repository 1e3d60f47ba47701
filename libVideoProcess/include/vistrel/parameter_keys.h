#pragma once

// Every parameter group and key name the host, the extension, the engine, the
// effects and the material files share, one namespace per group: kGroup is
// the group's own name, the other constants are its keys.
namespace qel::video::keys {

// Groups the engine owns.
namespace private_param {
inline constexpr char kGroup[] = "private_param";
inline constexpr char kForceGlFinish[] = "force_glfinish";
inline constexpr char kEnableFaceBuffing[] = "enable_fb";
}  // namespace private_param

namespace debug {
inline constexpr char kGroup[] = "debug_param";
inline constexpr char kLogfileEnable[] = "logfile_enable";
inline constexpr char kShowLandmark[] = "show_landmark";
inline constexpr char kShowBeautyFaceMask[] = "show_basicbeauty_facemask";
}  // namespace debug

// The landmark texts and cover flags of up to two faces.
namespace algorithm {
inline constexpr char kGroup[] = "algorithm_param";
inline constexpr char kRotation[] = "rotation";
inline constexpr const char* kFaceTexts[] = {"face0", "face1", "box0", "box1"};
inline constexpr const char* kCoverFlags[] = {"face_covered0", "face_covered1", "lip_covered0", "lip_covered1"};
}  // namespace algorithm

namespace encode {
inline constexpr char kGroup[] = "encode_param";
}  // namespace encode

// The device band and the material directory and each node's directory.
namespace engine {
inline constexpr char kGroup[] = "engine_param";
inline constexpr char kDevice[] = "device";
inline constexpr char kWorkRoot[] = "work_root";
inline constexpr char kBeautyRoot[] = "beauty_root";
inline constexpr char kMakeupRoot[] = "makeup_root";
inline constexpr char kFilterRoot[] = "filter_root";
}  // namespace engine

// Written by materials only.
namespace engine_option {
inline constexpr char kGroup[] = "engine_option";
inline constexpr char kIdentifier[] = "identifier";
inline constexpr char kVersion[] = "version";
inline constexpr char kAspect[] = "aspect";
inline constexpr char kPreferredFps[] = "preferred_fps";
inline constexpr char kEncrypted[] = "encrypted";
inline constexpr char kPerformanceMode[] = "performance_mode";
}  // namespace engine_option

// The root configuration file of a material: node names -> directories.
namespace user_interface {
inline constexpr char kGroup[] = "user_interface_option";
}  // namespace user_interface

// Node names of a material's root file; each is also the root key naming the
// node's directory entry.
namespace material_node {
inline constexpr char kBeauty[] = "beauty_config";
inline constexpr char kMakeup[] = "makeup_config";
inline constexpr char kFilter[] = "filter_config";
}  // namespace material_node

// Groups of the effects.
namespace beauty_effect {
inline constexpr char kGroup[] = "beauty_effect_option";
inline constexpr char kEnable[] = "enable";
inline constexpr char kSmoothness[] = "smoothness";
inline constexpr char kLightness[] = "lightness";
inline constexpr char kRedness[] = "redness";
inline constexpr char kContrast[] = "contrast";                   // level, before material version 200
inline constexpr char kContrastStrength[] = "contrast_strength";  // from material version 200 on
inline constexpr char kSharpness[] = "sharpness";
inline constexpr char kNoiseLevel[] = "noise_level";
}  // namespace beauty_effect

namespace beauty_custom {
inline constexpr char kGroup[] = "beauty_custom_option";
inline constexpr char kBrightnessFactor[] = "brightness_factor";
inline constexpr char kAutoSharpness[] = "auto_sharpness";
}  // namespace beauty_custom

namespace face_buffing {
inline constexpr char kGroup[] = "face_buffing_option";
inline constexpr char kEyePouch[] = "eye_pouch";
inline constexpr char kBrightenEye[] = "brighten_eye";
inline constexpr char kNasolabialFold[] = "nasolabial_fold";
inline constexpr char kWhitenTeeth[] = "whiten_teeth";
}  // namespace face_buffing

namespace makeup {
inline constexpr char kGroup[] = "makeup_options";
inline constexpr char kEnable[] = "enable_mu";
inline constexpr char kResPath[] = "resPath";
inline constexpr char kBrowStyle[] = "browStyle";
inline constexpr char kBrowColor[] = "browColor";
inline constexpr char kBrowStrength[] = "browStrength";
inline constexpr char kLashStyle[] = "lashStyle";
inline constexpr char kLashColor[] = "lashColor";
inline constexpr char kLashStrength[] = "lashStrength";
inline constexpr char kShadowStyle[] = "shadowStyle";
inline constexpr char kShadowColor[] = "shadowColor";
inline constexpr char kShadowStrength[] = "shadowStrength";
inline constexpr char kPupilStyle[] = "pupilStyle";
inline constexpr char kPupilColor[] = "pupilColor";
inline constexpr char kPupilStrength[] = "pupilStrength";
inline constexpr char kBlushStyle[] = "blushStyle";
inline constexpr char kBlushColor[] = "blushColor";
inline constexpr char kBlushStrength[] = "blushStrength";
inline constexpr char kLipStyle[] = "lipStyle";
inline constexpr char kLipColor[] = "lipColor";
inline constexpr char kLipStrength[] = "lipStrength";
// The facial and wocan keys are read from material version 200 on.
inline constexpr char kFacialStyle[] = "facialStyle";
inline constexpr char kFacialColor[] = "facialColor";
inline constexpr char kFacialStrength[] = "facialStrength";
inline constexpr char kWocanStyle[] = "wocanStyle";
inline constexpr char kWocanColor[] = "wocanColor";
inline constexpr char kWocanStrength[] = "wocanStrength";
}  // namespace makeup

namespace makeup_custom {
inline constexpr char kGroup[] = "makeup_custom_option";
inline constexpr char kBrowCustomFactor[] = "brow_custom_factor";
inline constexpr char kShadowCustomFactor[] = "shadow_custom_factor";
inline constexpr char kLashCustomFactor[] = "lash_custom_factor";
inline constexpr char kWocanCustomFactor[] = "wocan_custom_factor";
inline constexpr char kPupilCustomFactor[] = "pupil_custom_factor";
inline constexpr char kBlushCustomFactor[] = "blush_custom_factor";
inline constexpr char kFacialCustomFactor[] = "facial_custom_factor";
inline constexpr char kLipCustomFactor[] = "lip_custom_factor";
inline constexpr char kEyeCloseThreshold[] = "eye_close_threshold";
inline constexpr char kPupilSizeThreshold[] = "pupil_size_threshold";
inline constexpr char kLipOpenThreshold[] = "lip_open_threshold";
}  // namespace makeup_custom

// The makeup node's own filter and its style strength.
namespace style_makeup {
inline constexpr char kGroup[] = "style_makeup_option";
inline constexpr char kFilterEnable[] = "filterEnable";
inline constexpr char kFilterPath[] = "filterPath";
inline constexpr char kFilterStrength[] = "filterStrength";
inline constexpr char kStyleIntensity[] = "styleIntensity";
}  // namespace style_makeup

namespace face_shape_beauty {
inline constexpr char kGroup[] = "face_shape_beauty_option";
inline constexpr char kEnable[] = "enable";
inline constexpr char kStyle[] = "style";
inline constexpr char kIntensity[] = "intensity";
}  // namespace face_shape_beauty

// The store keeps one entry per area, keyed by the area id's decimal text.
namespace face_shape_area {
inline constexpr char kGroup[] = "face_shape_area_option";
inline constexpr char kArea[] = "area";
inline constexpr char kStrength[] = "strength";
}  // namespace face_shape_area

namespace face_shape_custom {
inline constexpr char kGroup[] = "face_shape_custom_option";
inline constexpr char kFaceCustomFactor[] = "face_custom_factor";
inline constexpr char kEyeCustomFactor[] = "eye_custom_factor";
inline constexpr char kNoseCustomFactor[] = "nose_custom_factor";
inline constexpr char kMouthCustomFactor[] = "mouth_custom_factor";
inline constexpr char kEyebrowCustomFactor[] = "eyebrow_custom_factor";
}  // namespace face_shape_custom

namespace filter_effect {
inline constexpr char kGroup[] = "filter_effect_option";
inline constexpr char kEnable[] = "enable";
inline constexpr char kPath[] = "path";
inline constexpr char kStrength[] = "strength";
}  // namespace filter_effect

namespace color_enhance {
inline constexpr char kGroup[] = "color_enhance_option";
inline constexpr char kEnable[] = "enable";
inline constexpr char kStrength[] = "strength";
inline constexpr char kSkinProtect[] = "skinProtect";
}  // namespace color_enhance

namespace lowlight {
inline constexpr char kGroup[] = "lowlight_enhance_option";
inline constexpr char kEnable[] = "enable";
inline constexpr char kAdaptive[] = "adaptive";
inline constexpr char kMode[] = "mode";
inline constexpr char kLevel[] = "level";
}  // namespace lowlight

// The extension also reads the cost limit and the caller's uid from it.
namespace sharpen {
inline constexpr char kGroup[] = "sharpen_option";
inline constexpr char kEnable[] = "enable";
inline constexpr char kSharpenLevel[] = "sharpenLevel";
inline constexpr char kSharpenScale[] = "sharpenScale";
inline constexpr char kMaxCostTime[] = "max_costtime";
inline constexpr char kUid[] = "uid";
}  // namespace sharpen

// setParameter keys the facade handles itself, besides the groups above.
namespace sdr_hdr {
inline constexpr char kCommand[] = "sdr_hdr_option";
inline constexpr char kMode[] = "mode";
inline constexpr char kResPath[] = "resPath";
}  // namespace sdr_hdr

namespace face_landmark {
inline constexpr char kCommand[] = "face_landmark";
}  // namespace face_landmark

namespace force_glfinish {
inline constexpr char kCommand[] = "force_glfinish";
}  // namespace force_glfinish

namespace face_beauty {
inline constexpr char kCommand[] = "face_beauty";
}  // namespace face_beauty

// extraCommand keys.
namespace render_command {
inline constexpr char kCommand[] = "render_command";
inline constexpr char kResetFirstInit[] = "reset_first_init";
}  // namespace render_command

}  // namespace qel::video::keys
