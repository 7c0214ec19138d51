# qel for a browser (WebAssembly, WebGL 2, Web Audio), built with emcmake by
# scripts/build-web.sh: the same sources but for the platform's own folder,
# linked against the libraries in QEL_WEB_PREFIX, into qel.js and qel.wasm.
# QEL_NATIVE_BUILD is a native build folder that has made the overlay font
# and the demo's content.

set(QEL_WEB_PREFIX "" CACHE PATH "where the libraries built for the browser are installed")
set(QEL_NATIVE_BUILD "" CACHE PATH "a native build with the overlay font and the demo content")
if(NOT QEL_WEB_PREFIX OR NOT QEL_NATIVE_BUILD)
  message(FATAL_ERROR "the web build needs -DQEL_WEB_PREFIX=... and -DQEL_NATIVE_BUILD=... (scripts/build-web.sh)")
endif()

set(ENV{PKG_CONFIG_LIBDIR} ${QEL_WEB_PREFIX}/lib/pkgconfig)
# The toolchain looks for libraries in emscripten's own folder only.
list(APPEND CMAKE_FIND_ROOT_PATH ${QEL_WEB_PREFIX})
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_DEPS REQUIRED IMPORTED_TARGET minizip zlib sdl2 libpng libjpeg libmpg123
  libavformat libavcodec libavutil libswscale)

# The same sources as the native build but for the platform's folder, in a
# library, so that the program takes from it only what it reaches (not the
# offline renderer's movie writing, say).
qel_sources(web QEL_SOURCES)
add_library(qel_engine STATIC ${QEL_SOURCES} ${QEL_NATIVE_BUILD}/generated/overlay_font.cpp)
target_include_directories(qel_engine PUBLIC src)
# emcc puts its own old SDL's headers first unless told that none is used:
# the program is built on the SDL 2 of QEL_WEB_PREFIX.
target_compile_options(qel_engine PUBLIC -sUSE_SDL=0)
target_link_libraries(qel_engine PUBLIC PkgConfig::QEL_DEPS)
add_executable(qel src/app/main.cpp)
# No demo is installed in a browser.
target_compile_definitions(qel PRIVATE QEL_VERSION="${PROJECT_VERSION}" QEL_INSTALLED_ARCHIVE="")
target_link_libraries(qel PRIVATE qel_engine)
set_target_properties(qel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
target_link_options(qel PRIVATE -sUSE_SDL=0
  -sMODULARIZE=1 -sEXPORT_NAME=createQel
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
  -sEXIT_RUNTIME=1 -sINVOKE_RUN=0
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=['FS','callMain']"
  # SDL's sound calls these JavaScript functions (read from a file, as a
  # command line would take the $ in their names for the shell's).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/cmake/web-library-funcs.json)

# The page and the demo beside the program.
set(QEL_SITE_FILES)
foreach(file web/index.html web/page.js web/page.css)
  get_filename_component(name ${file} NAME)
  list(APPEND QEL_SITE_FILES ${CMAKE_BINARY_DIR}/site/${name})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/site/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${file} ${CMAKE_BINARY_DIR}/site/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${file})
endforeach()
foreach(name we_rule.qel video.avi)
  list(APPEND QEL_SITE_FILES ${CMAKE_BINARY_DIR}/site/${name})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/site/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${QEL_NATIVE_BUILD}/demo/${name} ${CMAKE_BINARY_DIR}/site/${name}
    DEPENDS ${QEL_NATIVE_BUILD}/demo/${name})
endforeach()
# The page's icon: the menu entry's.
list(APPEND QEL_SITE_FILES ${CMAKE_BINARY_DIR}/site/qel.png)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/site/qel.png
  COMMAND ${CMAKE_COMMAND} -E copy ${QEL_NATIVE_BUILD}/content/qel.png ${CMAKE_BINARY_DIR}/site/qel.png
  DEPENDS ${QEL_NATIVE_BUILD}/content/qel.png)
add_custom_target(site ALL DEPENDS ${QEL_SITE_FILES})
