#pragma once

// The marks an options structure's reflect() puts on a member beside its key:
//     v("key", s.field, ValueRange{lo, hi})  a number the program takes only within [lo, hi]
//     v("key", s.field, kEnumKind)           an enumeration held as int32_t
//     v("key", s.field, kStoreOnly)          a key the host sets, which files never hold

namespace qel::video {

struct ValueRange {
    double min;
    double max;
};

struct EnumKind {};
inline constexpr EnumKind kEnumKind{};

struct StoreOnlyKind {};
inline constexpr StoreOnlyKind kStoreOnly{};

}  // namespace qel::video
