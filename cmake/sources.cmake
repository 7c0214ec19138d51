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
