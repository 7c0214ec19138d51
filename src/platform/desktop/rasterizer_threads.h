#pragma once

// Mesa's software rasterizer (llvmpipe) starts one thread per core. Its
// threads share the cores with the demo's own thread, which builds the
// geometry of the heaviest frames on the processor (the metaballs' surface,
// the particles, the duck's swelling) while earlier draws are rasterized.
// With more rasterizer threads than cores those frames finish sooner:
// measured on two cores without a GPU, the slowest hundredth of the default
// demo's frames took 8.0 to 9.5 ms with eight threads against 10.1 to 10.9
// with two, and anything from six to sixteen threads did about as well. The
// pixels do not depend on the number of threads.
//
// Asks for eight threads (LP_NUM_THREADS) on a machine of fewer cores,
// unless the user has set the number; other drivers read no such setting.
// Call it before the first OpenGL or EGL context is made, while the process
// has one thread.
void choose_rasterizer_threads();
