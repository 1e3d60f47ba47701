#include "material/material_config.h"

namespace qel::video {

const std::map<int, std::string> kNodeConfigNames = {
    {kNodeBeauty, kBeautyConfigName},
    {kNodeMakeup, kMakeupConfigName},
    {kNodeFilter, kFilterConfigName},
};

}  // namespace qel::video
