#pragma once

// The classes of every function block, by class code: saved trees and the block page's creation control name
// blocks by code. Each family of blocks has its own registration function, listed once in
// RegisterFnctClasses.

class TNodClassRegistry;

void RegisterFnctClasses(TNodClassRegistry& registry);
