#pragma once

// Names of the parameter groups and of the keys the engine itself reads or
// writes. An effect defines the keys only it reads in its own header.
namespace qel::video {

// Groups the engine owns.
inline constexpr char kGroupPrivate[] = "private_param";
inline constexpr char kGroupDebug[] = "debug_param";
inline constexpr char kGroupAlgorithm[] = "algorithm_param";
inline constexpr char kGroupEncode[] = "encode_param";
inline constexpr char kGroupEngine[] = "engine_param";

// Groups of the effects, named here because the engine routes them.
inline constexpr char kGroupBeautyEffect[] = "beauty_effect_option";
inline constexpr char kGroupBeautyCustom[] = "beauty_custom_option";
inline constexpr char kGroupFaceBuffing[] = "face_buffing_option";
inline constexpr char kGroupMakeup[] = "makeup_options";
inline constexpr char kGroupMakeupCustom[] = "makeup_custom_option";
inline constexpr char kGroupStyleMakeup[] = "style_makeup_option";
inline constexpr char kGroupFaceShapeBeauty[] = "face_shape_beauty_option";
inline constexpr char kGroupFaceShapeArea[] = "face_shape_area_option";
inline constexpr char kGroupFaceShapeCustom[] = "face_shape_custom_option";
inline constexpr char kGroupFilterEffect[] = "filter_effect_option";
inline constexpr char kGroupColorEnhance[] = "color_enhance_option";
inline constexpr char kGroupLowlightEnhance[] = "lowlight_enhance_option";
inline constexpr char kGroupSharpen[] = "sharpen_option";

// setParameter keys the facade handles itself (besides the groups above).
inline constexpr char kCommandSdrHdr[] = "sdr_hdr_option";
inline constexpr char kCommandFaceLandmark[] = "face_landmark";
inline constexpr char kCommandForceGlFinish[] = "force_glfinish";
inline constexpr char kCommandFaceBeauty[] = "face_beauty";

// Keys of kGroupPrivate.
inline constexpr char kKeyForceGlFinish[] = "force_glfinish";
inline constexpr char kKeyEnableFaceBuffing[] = "enable_fb";

// Keys of kGroupDebug.
inline constexpr char kKeyLogfileEnable[] = "logfile_enable";

// Keys of kGroupAlgorithm: the landmark texts and cover flags of up to two faces.
inline constexpr char kKeyRotation[] = "rotation";
inline constexpr const char* kKeyFaceTexts[] = {"face0", "face1", "box0", "box1"};
inline constexpr const char* kKeyCoverFlags[] = {"face_covered0", "face_covered1", "lip_covered0", "lip_covered1"};

// Keys of kGroupLowlightEnhance that the facade writes.
inline constexpr char kKeyLowlightEnable[] = "enable";
inline constexpr char kKeyLowlightAdaptive[] = "adaptive";
inline constexpr char kKeyLowlightMode[] = "mode";
inline constexpr char kKeyLowlightLevel[] = "level";

}  // namespace qel::video
