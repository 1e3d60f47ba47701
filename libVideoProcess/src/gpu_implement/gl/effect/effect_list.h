// Effect classes the render engine makes, one line each: internal id, class.
// Included by effect_registry.cpp only; no include guard on purpose.
VE_EFFECT(103, EffectYUVToTexture)
VE_EFFECT(108, EffectTextureTransform)
VE_EFFECT(901, EffectYUVOutputConvertor)
VE_EFFECT(303, EffectMakeup)
