/*
 * Pins the translation between public and inner effect ids: seven pairs map in both directions,
 * while inner 304 and 305 are reached from public 204 and 901 but have no way back.
 */
#include <gtest/gtest.h>

#include "engine/effect_ids.h"

namespace qel::video {
namespace {

TEST(EffectIdsTest, MapsBothWays) {
    const struct {
        int publicId;
        int innerId;
    } table[] = {{101, 201}, {102, 202}, {104, 203}, {105, 204}, {201, 301}, {202, 302}, {203, 303}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.publicId);
        EXPECT_EQ(toInnerEffectId(row.publicId), row.innerId);
        EXPECT_EQ(toPublicEffectId(row.innerId), row.publicId);
        EXPECT_EQ(toPublicEffectId(toInnerEffectId(row.publicId)), row.publicId);
    }
}

TEST(EffectIdsTest, IdsWithoutCounterpart) {
    EXPECT_EQ(toInnerEffectId(204), 304);
    EXPECT_EQ(toInnerEffectId(901), 305);
    for (int id : {0, -1, 103, 106, 107, 108, 301, 900, 1000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(toInnerEffectId(id), kNoEffectId);
    }
    // The numberings overlap: 201 means 301 going inward but 101 going outward.
    for (int id : {0, -1, 101, 103, 106, 107, 108, 304, 305, 900, 901}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(toPublicEffectId(id), kNoEffectId);
    }
}

}  // namespace
}  // namespace qel::video
