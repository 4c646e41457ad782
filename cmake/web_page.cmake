# The browser build (emscripten only): the page, that is the core, the web
# backend and src/web_main.cpp, as zendorak.js and zendorak.wasm beside
# index.html in <build>/page. No SDL2, no native tests, no benchmarks.

# Every browser that runs WebAssembly today has its 128-bit vectors; the
# world view's additive copy takes four pixels at a time with them.
target_compile_options(zendorak_core PRIVATE -msimd128)

# The desktop's cos and sin, for every browser program that runs the game.
add_library(zendorak_web_math OBJECT src/platform/web_math.cpp)
target_include_directories(zendorak_web_math PUBLIC src)
target_compile_options(zendorak_web_math PRIVATE ${ZENDORAK_WARNINGS})

set(ZENDORAK_WEB_LIBRARY ${PROJECT_SOURCE_DIR}/src/platform/web_library.js)
set(ZENDORAK_WEB_PAGE ${PROJECT_SOURCE_DIR}/src/platform/web_page.html)

add_executable(zendorak_page src/web_main.cpp src/platform/web_window.cpp
                             src/platform/web_keymap.cpp src/platform/web_clock.cpp)
target_link_libraries(zendorak_page PRIVATE zendorak_web_math zendorak_core)
target_compile_options(zendorak_page PRIVATE ${ZENDORAK_WARNINGS})
# The game's memory is fixed, so the canvas may keep a view of its pixels.
# The exports are what web_library.js calls in web_window.cpp.
target_link_options(zendorak_page PRIVATE
    -sENVIRONMENT=web -sFILESYSTEM=0 -sMALLOC=emmalloc -sALLOW_MEMORY_GROWTH=0
    -sINITIAL_MEMORY=16MB -sINCOMING_MODULE_JS_API=[onAbort]
    -sEXPORTED_FUNCTIONS=_main,_zendorakFrame,_zendorakKey,_zendorakReleaseKeys,_zendorakPause,_zendorakPassCount
    "SHELL:--js-library ${ZENDORAK_WEB_LIBRARY}")
set_target_properties(zendorak_page PROPERTIES
    OUTPUT_NAME zendorak RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page
    LINK_DEPENDS ${ZENDORAK_WEB_LIBRARY})
configure_file(${ZENDORAK_WEB_PAGE} ${CMAKE_BINARY_DIR}/page/index.html COPYONLY)

if(ZENDORAK_TESTS)
    add_subdirectory(tests/web)
endif()
