#pragma once

namespace qel::video {

// A per-frame detection result, attached to a frame under its type.
class IMetaDataInfo {
public:
    virtual ~IMetaDataInfo() = default;
    int metaType = 0;
};

}  // namespace qel::video
