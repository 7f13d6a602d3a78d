/*
 * Checks the encoder on lengths that need two, one and no padding characters, and on empty and
 * binary input.
 */
#include "platform/util/base64.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64Test, Base64ComPreenchimento) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64(std::string("\0\xFF", 2)), "AP8=");
}

}  // namespace
}  // namespace platform
