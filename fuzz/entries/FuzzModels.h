#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of the resource models file. The first byte chooses the arrival: even, the rest is a QOD body
// packed into a container with the configuration key (the record reader and the making of resources are
// reached); odd, the rest is the uploaded file itself. Invariants: a refused file makes no model; an accepted
// one makes as many models as it says; every resource made from a new model is a resource or a resource
// folder inside the resource folder, and nothing else is left behind. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzModelsImport(std::span<const std::uint8_t> bytes);
