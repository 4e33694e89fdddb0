// Text items measure and paint with GDI+, which a program starts with its first PNG image; the
// test programs start it before any test runs.
#include <gtest/gtest.h>

#include "toolkit/skins/image_pools.h"

namespace {

class ImagePoolsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartImagePools(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ImagePoolsEnvironment);

}  // namespace
