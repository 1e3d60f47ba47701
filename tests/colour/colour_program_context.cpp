/*
 * Registers the shared ProgramContext with googletest during static initialisation, before main
 * runs.
 */
#include "gl_test_fixture.h"

namespace {

const auto* const kContext = ::testing::AddGlobalTestEnvironment(new qel::video::test::ProgramContext());

}  // namespace
