#pragma once
// Inlining hints for the byte-at-a-time decode paths: the hot step goes
// into its caller's loop, the rare steps stay calls of their own. The stub
// is built for size, where the compiler would otherwise decide the other
// way round for both.
//
// VEK_PREFETCH asks for a cache line that is about to be read; it never
// faults, so any address will do.
#if defined(__GNUC__)
#define VEK_ALWAYS_INLINE inline __attribute__((always_inline))
#define VEK_NOINLINE __attribute__((noinline))
#define VEK_PREFETCH(address) __builtin_prefetch(address)
#else
#define VEK_ALWAYS_INLINE inline
#define VEK_NOINLINE
#define VEK_PREFETCH(address) ((void)0)
#endif
