/*
 * Holds the single world that tests and fake engines share.
 */
#include "fake_engine.h"

namespace qel::ext::test {

FakeEngineWorld& fakeWorld() {
    static FakeEngineWorld world;
    return world;
}

}  // namespace qel::ext::test
