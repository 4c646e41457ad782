# zendorak_sodium for the page: libsodium built with emcc from Debian's own
# source package, which `scripts/install-deps.sh web` unpacks outside the
# checkout. Only the parts online play uses are compiled, for size, with the
# definitions libsodium's configure arrives at under emscripten: no threads,
# no x86 intrinsics or assembly, random bytes from the browser's crypto.
include_guard(GLOBAL)

set(ZENDORAK_SODIUM_SOURCE /var/cache/zendorak/libsodium/source
    CACHE PATH "Debian's libsodium source tree, unpacked")
set(zendorak_sodium_src ${ZENDORAK_SODIUM_SOURCE}/src/libsodium)
if(NOT EXISTS ${ZENDORAK_SODIUM_SOURCE}/configure.ac OR NOT EXISTS ${zendorak_sodium_src})
    message(FATAL_ERROR
        "libsodium's source is not in ZENDORAK_SODIUM_SOURCE (${ZENDORAK_SODIUM_SOURCE}): "
        "run `scripts/install-deps.sh web` (as root or with sudo), which fetches Debian's "
        "libsodium source package there")
endif()

enable_language(C)

# The headers as an installed libsodium lays them out, with version.h, the one
# header configure writes; its numbers come from configure.ac itself, so that
# a newer Debian upload needs no change here.
file(READ ${ZENDORAK_SODIUM_SOURCE}/configure.ac zendorak_sodium_configure)
string(REGEX MATCH "AC_INIT\\(\\[libsodium\\],\\[([0-9.]+)\\]" _ "${zendorak_sodium_configure}")
set(VERSION ${CMAKE_MATCH_1})
string(REGEX MATCH "SODIUM_LIBRARY_VERSION_MAJOR=([0-9]+)" _ "${zendorak_sodium_configure}")
set(SODIUM_LIBRARY_VERSION_MAJOR ${CMAKE_MATCH_1})
string(REGEX MATCH "SODIUM_LIBRARY_VERSION_MINOR=([0-9]+)" _ "${zendorak_sodium_configure}")
set(SODIUM_LIBRARY_VERSION_MINOR ${CMAKE_MATCH_1})
if(NOT VERSION OR NOT SODIUM_LIBRARY_VERSION_MAJOR OR NOT SODIUM_LIBRARY_VERSION_MINOR)
    message(FATAL_ERROR "No libsodium version in ${ZENDORAK_SODIUM_SOURCE}/configure.ac")
endif()
# ristretto255 is outside libsodium's minimal build.
set(SODIUM_LIBRARY_MINIMAL_DEF "")
set(zendorak_sodium_include ${CMAKE_BINARY_DIR}/sodium/include)
file(COPY ${zendorak_sodium_src}/include/ DESTINATION ${zendorak_sodium_include}
     FILES_MATCHING PATTERN "*.h" PATTERN private EXCLUDE)
configure_file(${zendorak_sodium_src}/include/sodium/version.h.in
               ${zendorak_sodium_include}/sodium/version.h @ONLY)
message(STATUS "libsodium ${VERSION} for the page from ${ZENDORAK_SODIUM_SOURCE}")
unset(VERSION)
unset(SODIUM_LIBRARY_VERSION_MAJOR)
unset(SODIUM_LIBRARY_VERSION_MINOR)
unset(SODIUM_LIBRARY_MINIMAL_DEF)

set(zendorak_sodium_sources
    # sodium_init, its helpers, and the random bytes it stirs
    sodium/core.c sodium/runtime.c sodium/utils.c sodium/codecs.c sodium/version.c
    randombytes/randombytes.c
    # sodium_init picks the fastest code of these too, and so links them
    crypto_pwhash/argon2/argon2-core.c crypto_pwhash/argon2/argon2-fill-block-ref.c
    crypto_pwhash/argon2/blake2b-long.c
    crypto_scalarmult/curve25519/scalarmult_curve25519.c
    crypto_scalarmult/curve25519/ref10/x25519_ref10.c
    crypto_stream/salsa20/stream_salsa20.c crypto_stream/salsa20/ref/salsa20_ref.c
    crypto_core/salsa/ref/core_salsa_ref.c
    # BLAKE2b: crypto_generichash
    crypto_generichash/crypto_generichash.c crypto_generichash/blake2b/generichash_blake2.c
    crypto_generichash/blake2b/ref/generichash_blake2b.c
    crypto_generichash/blake2b/ref/blake2b-ref.c
    crypto_generichash/blake2b/ref/blake2b-compress-ref.c
    # ristretto255: points, scalars and their products
    crypto_core/ed25519/ref10/ed25519_ref10.c crypto_core/ed25519/core_ristretto255.c
    crypto_core/ed25519/core_ed25519.c
    crypto_scalarmult/ristretto255/ref10/scalarmult_ristretto255_ref10.c
    crypto_hash/sha512/hash_sha512.c crypto_hash/sha512/cp/hash_sha512_cp.c
    # Ed25519 signatures and their keys' X25519 form, and X25519: the quick
    # match's notes and the pair's key
    crypto_sign/crypto_sign.c crypto_sign/ed25519/sign_ed25519.c
    crypto_sign/ed25519/ref10/keypair.c crypto_sign/ed25519/ref10/sign.c
    crypto_sign/ed25519/ref10/open.c crypto_scalarmult/crypto_scalarmult.c
    # ChaCha20-Poly1305 and XChaCha20-Poly1305
    crypto_aead/chacha20poly1305/sodium/aead_chacha20poly1305.c
    crypto_aead/xchacha20poly1305/sodium/aead_xchacha20poly1305.c
    crypto_core/hchacha20/core_hchacha20.c
    crypto_stream/chacha20/stream_chacha20.c crypto_stream/chacha20/ref/chacha20_ref.c
    crypto_onetimeauth/poly1305/onetimeauth_poly1305.c
    crypto_onetimeauth/poly1305/donna/poly1305_donna.c
    crypto_verify/sodium/verify.c)
list(TRANSFORM zendorak_sodium_sources PREPEND ${zendorak_sodium_src}/)

add_library(zendorak_sodium STATIC ${zendorak_sodium_sources})
target_include_directories(zendorak_sodium SYSTEM PUBLIC ${zendorak_sodium_include})
target_include_directories(zendorak_sodium PRIVATE
    ${zendorak_sodium_src}/include/sodium ${zendorak_sodium_include}/sodium)
target_compile_definitions(zendorak_sodium PUBLIC SODIUM_STATIC=1)
# What configure finds under emcc (dist-build/emscripten.sh runs it with
# --disable-asm --without-pthreads); WebAssembly is little-endian.
target_compile_definitions(zendorak_sodium PRIVATE
    CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_INLINE_ASM=1 HAVE_C_VARARRAYS=1
    HAVE_EXPLICIT_BZERO=1 HAVE_POSIX_MEMALIGN=1 HAVE_SYS_MMAN_H=1 HAVE_GETPID=1
    HAVE_NANOSLEEP=1)
# For size, as the rest of the page; its own warnings are not ours to fix.
target_compile_options(zendorak_sodium PRIVATE -Os -w)
set_target_properties(zendorak_sodium PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
