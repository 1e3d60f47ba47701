#include "engine/effect_ids.h"

namespace qel::video {

int toInnerEffectId(int publicId) {
    switch (publicId) {
        case 101: return 201;
        case 102: return 202;
        case 104: return 203;
        case 105: return 204;
        case 201: return 301;
        case 202: return 302;
        case 203: return 303;
        case 204: return 304;
        case 901: return 305;
        default: return -1;
    }
}

int toPublicEffectId(int innerId) {
    switch (innerId) {
        case 201: return 101;
        case 202: return 102;
        case 203: return 104;
        case 204: return 105;
        case 301: return 201;
        case 302: return 202;
        case 303: return 203;
        default: return -1;
    }
}

}  // namespace qel::video
