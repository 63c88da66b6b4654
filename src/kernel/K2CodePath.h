#pragma once

#include <atomic>
#include <cstdint>

// Which code the kernel's ciphers, digests and checksums run. They use the processor's own instructions
// (AES-NI, carry-less multiplication) when it has them and portable C++ otherwise; both give the same bytes.
// Tests and benchmarks force the portable code so that it is checked and measured on a machine that would
// never pick it on its own. The program itself never touches the switch.

enum class TCodePath : std::uint8_t {
    Hardware, // the processor's instructions where it has them, the portable code where it does not
    Portable, // the portable code everywhere
    Narrow, // the processor's instructions, but no vectors wider than 128 bits where wider ones are used
};

namespace code_path_detail {
inline std::atomic<TCodePath> g_forced { TCodePath::Hardware };
} // namespace code_path_detail

inline void ForceCodePath(TCodePath path) { code_path_detail::g_forced.store(path, std::memory_order_relaxed); }

inline TCodePath ForcedCodePath() { return code_path_detail::g_forced.load(std::memory_order_relaxed); }

#if defined(__x86_64__) || defined(__i386__)
// True when the processor has AES-NI (and the SSE4.1 the multi-block code uses) and nothing forces the
// portable code.
[[nodiscard]] inline bool UseAesInstructions()
{
    if (ForcedCodePath() == TCodePath::Portable) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

// True when the processor has carry-less multiplication (PCLMULQDQ) and nothing forces the portable code.
[[nodiscard]] inline bool UseCarrylessMultiply()
{
    if (ForcedCodePath() == TCodePath::Portable) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
#else
[[nodiscard]] inline bool UseAesInstructions() { return false; }
[[nodiscard]] inline bool UseCarrylessMultiply() { return false; }
#endif
