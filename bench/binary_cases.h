// The batch cases of run_bench that run the real binary (binary_cases.cpp).
#pragma once

// The benchmark name of the long case of about a million motions; it is
// registered only when the filter names it.
inline constexpr const char* kMillionMotionCase = "BM_binary_million";

// Registers the million-motion case (one thread and all threads).
void register_million_motion_case();
