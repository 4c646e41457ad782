# libsodium, as the INTERFACE target zendorak_sodium: the pairing's
# password-authenticated key exchange (ristretto255), its hashes (BLAKE2b)
# and the sealing of every message after it. The desktop takes Debian's
# libsodium-dev through pkg-config; the page builds the same source for
# WebAssembly (sodium_wasm.cmake).
if(EMSCRIPTEN)
    include(${CMAKE_CURRENT_LIST_DIR}/sodium_wasm.cmake)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    add_library(zendorak_sodium INTERFACE)
    target_link_libraries(zendorak_sodium INTERFACE PkgConfig::SODIUM)
endif()
