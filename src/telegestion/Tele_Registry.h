#pragma once

// The classes of the telegestion folder and its agents, by class code: saved trees and the folder page's
// creation of an agent name them by code. Each family of agents has its own registration function, listed
// once in RegisterTeleClasses.

class TNodClassRegistry;

void RegisterTeleClasses(TNodClassRegistry& registry);
