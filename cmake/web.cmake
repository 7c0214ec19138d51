# qel for a browser (WebAssembly, WebGL 2, Web Audio), built with emcmake by
# scripts/build-web.sh: the same sources but for the platform's own files,
# linked against the libraries in QEL_WEB_PREFIX, into qel.js and qel.wasm.
# QEL_NATIVE_BUILD is a native build folder that has made the overlay font
# and the demo's content.

set(QEL_WEB_PREFIX "" CACHE PATH "where the libraries built for the browser are installed")
set(QEL_NATIVE_BUILD "" CACHE PATH "a native build with the overlay font and the demo content")
if(NOT QEL_WEB_PREFIX OR NOT QEL_NATIVE_BUILD)
  message(FATAL_ERROR "the web build needs -DQEL_WEB_PREFIX=... and -DQEL_NATIVE_BUILD=... (scripts/build-web.sh)")
endif()

set(ENV{PKG_CONFIG_LIBDIR} ${QEL_WEB_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_DEPS REQUIRED IMPORTED_TARGET minizip zlib sdl2 libpng libjpeg libmpg123
  libavformat libavcodec libavutil libswscale)

file(GLOB_RECURSE QEL_SOURCES CONFIGURE_DEPENDS src/*.cpp)
# What only a desktop has: X11, EGL without a window, the offline renderer,
# the system's boxes, inotify; the browser's counterparts are the web_ files.
list(FILTER QEL_SOURCES EXCLUDE REGEX "src/shell/(window|x11_window|x11_display|message_box|folder_watch)\\.cpp$")
list(FILTER QEL_SOURCES EXCLUDE REGEX "src/render/opengl/headless\\.cpp$")
list(FILTER QEL_SOURCES EXCLUDE REGEX "src/offline/")
add_executable(qel ${QEL_SOURCES} ${QEL_NATIVE_BUILD}/generated/overlay_font.cpp)
target_include_directories(qel PRIVATE src)
target_compile_definitions(qel PRIVATE QEL_VERSION="${PROJECT_VERSION}")
target_link_libraries(qel PRIVATE PkgConfig::QEL_DEPS)
set_target_properties(qel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
target_link_options(qel PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createQel
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
  -sEXIT_RUNTIME=1 -sINVOKE_RUN=0
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=['FS','callMain']"
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=['$autoResumeAudioContext','$dynCall']")

# The page and the demo beside the program.
add_custom_command(TARGET qel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/page.js
          ${CMAKE_SOURCE_DIR}/web/page.css ${CMAKE_BINARY_DIR}/site/
  COMMAND ${CMAKE_COMMAND} -E copy ${QEL_NATIVE_BUILD}/demo/we_rule.qel ${QEL_NATIVE_BUILD}/demo/video.avi
          ${CMAKE_BINARY_DIR}/site/)
