#pragma once

// The one switch of the fast paths of the search and the listing reader. BRINDLE_SIMD_X86 is set
// on x86-64 unless the build asks for the portable code only (BRINDLE_NO_SIMD, the portable
// preset): SSE2, which every x86-64 processor has, is used as it is; AVX2 and POPCNT only where the
// processor reports them. Every fast path has a plain fallback that gives the same answers, and the
// tests run both.

#if defined(__x86_64__) && !defined(BRINDLE_NO_SIMD)
#define BRINDLE_SIMD_X86 1
#include <immintrin.h>
#endif
