#pragma once

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
 #include <xmmintrin.h>
 #define VANTOR_SSE_CONTROL_REGISTER 1
#endif

namespace Vantor
{

/** Flush-to-zero and denormals-are-zero while it lives, the caller's mode restored after: for one
    process call, so the decaying tails and filter states never fall into slow subnormal
    arithmetic even when a caller forgot to set the mode. */
class ScopedFlushDenormals
{
public:
#if defined(VANTOR_SSE_CONTROL_REGISTER)
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    static constexpr unsigned int kFlushToZero = 0x8000u;
    static constexpr unsigned int kDenormalsAreZero = 0x0040u;
    unsigned int saved;
#elif defined(__aarch64__)
    ScopedFlushDenormals() noexcept
    {
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        asm volatile ("msr fpcr, %0" : : "r"(saved | kFlushToZero));
    }
    ~ScopedFlushDenormals() { asm volatile ("msr fpcr, %0" : : "r"(saved)); }

private:
    static constexpr unsigned long long kFlushToZero = 1ull << 24;
    unsigned long long saved = 0;
#else
    ScopedFlushDenormals() noexcept = default;
#endif

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

} // namespace Vantor
