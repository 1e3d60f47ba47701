// Effect classes the render engine makes, one line each:
//   VE_EFFECT(internal id, class, report, the groups whose changes it reads...)
// The report says how the frame result and the observer's reports count the
// effect (EffectReport). Included by effect_registry.cpp only; no include guard
// on purpose.
VE_EFFECT(kInnerYUVToTexture, EffectYUVToTexture, kConversion)
VE_EFFECT(kInnerTextureTransform, EffectTextureTransform, kUncounted)
VE_EFFECT(kInnerFaceShape, EffectGPUFaceShape, kFace, keys::face_shape_beauty::kGroup, keys::face_shape_area::kGroup,
          keys::face_shape_custom::kGroup, keys::debug::kGroup)
VE_EFFECT(kInnerYUVOutput, EffectYUVOutputConvertor, kConversion)
VE_EFFECT(kInnerBeauty, EffectGPUBeauty, kBeauty, keys::beauty_effect::kGroup, keys::face_buffing::kGroup,
          keys::beauty_custom::kGroup, keys::debug::kGroup, keys::private_param::kGroup)
VE_EFFECT(kInnerMakeup, EffectMakeup, kFace, keys::makeup::kGroup, keys::engine::kGroup, keys::style_makeup::kGroup,
          keys::makeup_custom::kGroup)
VE_EFFECT(kInnerColorEnhance, EffectColorEnhance, kOwn, keys::color_enhance::kGroup)
VE_EFFECT(kInnerLowlight, EffectLowlightEnhance, kOwn, keys::lowlight::kGroup)
VE_EFFECT(kInnerSharpen, EffectSharpen, kOwn, keys::sharpen::kGroup)
VE_EFFECT(kInnerFilter, EffectGPUFilter, kFilter, keys::filter_effect::kGroup, keys::engine::kGroup,
          keys::style_makeup::kGroup)
