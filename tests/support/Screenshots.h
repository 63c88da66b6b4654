#pragma once

// Where a test's images go for a person to look at: build/test/screenshots/ (DORVAN_BINARY_DIR), else the
// test's temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string ShotPath(const std::string& name)
{
    const char* binary = std::getenv("DORVAN_BINARY_DIR");
    const std::string folder
        = binary != nullptr ? std::string(binary) + "/screenshots/" : std::string(::testing::TempDir());
    std::filesystem::create_directories(folder);
    return folder + name;
}
