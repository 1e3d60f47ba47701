/*
 * Defines the one shared table that turns a node flag into its node name.
 */
#include "material/material_config.h"

namespace qel::video {

const std::map<int, std::string> kNodeConfigNames = {
    {kNodeBeauty, keys::material_node::kBeauty},
    {kNodeMakeup, keys::material_node::kMakeup},
    {kNodeFilter, keys::material_node::kFilter},
};

}  // namespace qel::video
