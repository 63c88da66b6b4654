#pragma once

#include <cstdint>
#include <span>

// The fuzz entries of the operator's resources, shared by their libFuzzer targets and randomised GoogleTests;
// a broken invariant aborts through Check.
//
// FuzzLTCurve: the transfer law's curve text (as written to its Curve property, loaded from a saved tree or
// posted). The first byte chooses the limits of Y; the rest is the text. Checks that the curve has its points
// 1 and 10, X strictly increasing among the present points, every Y within the limits, and that its text
// holds nine "|" within 255 characters and parses again into a curve with the same invariants.
void FuzzLTCurve(std::span<const std::uint8_t> bytes);

// FuzzSnapShotPicture: a picture posted to a snapshot resource's receiving property. Checks that it is taken
// only when it is a whole JPEG of at most 2 MB (the web store's picture walk says so), that a refused one
// leaves the picture received before as it was, and that a taken one is stored byte for byte.
void FuzzSnapShotPicture(std::span<const std::uint8_t> bytes);
