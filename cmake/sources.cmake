# The sources every build of qel compiles, but the programs' entry points:
# everything under src/ but the platforms' own folders, and then the folder
# of the one platform the build is for (src/platform/desktop/ natively,
# src/platform/web/ for a browser). Nothing else differs between the two.
function(qel_sources platform out)
  file(GLOB_RECURSE common CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
  list(FILTER common EXCLUDE REGEX "/src/platform/[a-z_]+/")
  list(FILTER common EXCLUDE REGEX "/src/app/main\\.cpp$")
  file(GLOB_RECURSE own CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/${platform}/*.cpp)
  set(${out} ${common} ${own} PARENT_SCOPE)
endfunction()

# The duck field rounds two cosines to single precision before it adds
# them; GCC 12's SLP vectoriser pairs the two sums and drops that rounding
# (tests/model_effects_test.cpp, DuckfieldDeform.EveryRoundingAsWrittenBitForBit).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/effects/duckfield.cpp
    PROPERTIES COMPILE_OPTIONS -fno-tree-slp-vectorize)
endif()
