#pragma once

// The program's default tree made inside a benchmark tool, as DorvanTool makes it at start: a program context
// of the tool's own, the program folder, the kernel and its clock, the classes, and the tree (loaded from the
// folder's saved one when there is one). Members go in the reverse order of their making.

#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "system/Main_Explore.h"
#include "tree/Nod_BDClass.h"
#include "windows/ProgramContext.h"

#include <memory>
#include <string>

struct TBenchToolTree {
    explicit TBenchToolTree(const std::string& folder)
    {
        SetProgramFolder(folder);
        (void)OsMakePrivateFolder(ProgramFolder() + "Param");
        KernelInit();
        hard = THard::Create<THard_Win>();
        ClockInit();
        RegisterProgramClasses(registry);
        root = CreateExploreRoot(registry, TExploreMode::Tool);
    }

    TProgramContext context;
    std::unique_ptr<THard_Win> hard;
    TNodClassRegistry registry;
    TNodRootOwner root; // nil when the tree could not be made
};
