// Effect classes the render engine makes, one line each: internal id, class.
// Included by effect_registry.cpp only; no include guard on purpose.
VE_EFFECT(kInnerYUVToTexture, EffectYUVToTexture)
VE_EFFECT(kInnerTextureTransform, EffectTextureTransform)
VE_EFFECT(kInnerFaceShape, EffectGPUFaceShape)
VE_EFFECT(kInnerYUVOutput, EffectYUVOutputConvertor)
VE_EFFECT(kInnerBeauty, EffectGPUBeauty)
VE_EFFECT(kInnerMakeup, EffectMakeup)
VE_EFFECT(kInnerColorEnhance, EffectColorEnhance)
VE_EFFECT(kInnerLowlight, EffectLowlightEnhance)
VE_EFFECT(kInnerSharpen, EffectSharpen)
VE_EFFECT(kInnerFilter, EffectGPUFilter)
