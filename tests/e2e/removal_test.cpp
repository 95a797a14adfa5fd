#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// The removal takes links away as links: what they point to stays.
TEST_F(LauncherTest, SymbolicLinksInTheRunDirectoryAreRemovedNotFollowed) {
    fs::path outside = scratch() / "outside";
    fs::create_directories(outside / "nested");
    std::ofstream(outside / "nested" / "precious") << "keep me\n";

    Outcome outcome =
        LauncherProcess(probeRun({"symlink", outside.string(), "escape", "symlink",
                                  (scratch() / "nowhere").string(), "dangling", "exit", "0"}))
            .finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
    EXPECT_TRUE(fs::exists(outside / "nested" / "precious"));
}

// Directories of the application's that refuse the removal (no write, no
// read, no search permission) are given owner permissions to get in; deep
// trees and paths far beyond PATH_MAX go too. The application's status stays.
TEST_F(LauncherTest, WhatTheApplicationLockedOrBuriedGoesToo) {
    const std::string longName(200, 'n');
    LaunchOptions options = probeRun({"locked-dir", "keep/locked", "dir-mode", "closed/deeper",
                                      "000", "dir-mode", "closed", "000", "deep-tree", "3000", "d",
                                      "deep-tree", "45", longName.c_str(), "exit", "5"});
    options.withoutPermissionOverride = true;
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 5) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
