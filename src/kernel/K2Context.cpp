#include "kernel/K2Context.h"

#include "kernel/K2Buffer.h"

TKernelContext::TKernelContext()
    : store(StoreBuiltIn())
{ }

TKernelContext::TKernelContext(TNestedBase base)
    : TNestedContext(base)
    , store(StoreBuiltIn())
{ }

TKernelContext::~TKernelContext() = default;

TKernelContext& KernelContext()
{
    if (TKernelContext* current = TKernelContext::Current()) return *current;
    // In force before main or a test builds a context, and between two of them.
    static TKernelContext base { TNestedBase {} };
    return base;
}
