#pragma once

// Number and value conversions and the ShortString helpers.
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
