/*
 * Pins the text that encodeRandomText makes of the bytes generateRandomBytes gives for 1.
 */
#include <gtest/gtest.h>

#include "naming/identity.h"

TEST(RandomText, StateOneGivesKnownText) {
    unsigned char bytes[kRandomByteCount];
    generateRandomBytes(1, bytes);
    char text[kRandomTextCapacity];
    encodeRandomText(bytes, text);
    EXPECT_STREQ(text, "IQHFT9HQGrI");
}
