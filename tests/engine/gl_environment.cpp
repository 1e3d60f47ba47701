/*
 * Registers a ProgramContext with googletest during static initialisation; googletest deletes it.
 */
#include <gtest/gtest.h>

#include "gl_test_fixture.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qel::video::test::ProgramContext());

}  // namespace
