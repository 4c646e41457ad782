# Writes the page's service worker with the hash of the page's files in its
# cache name, so that a page whose files changed is fetched anew.
#   cmake -DPAGE_DIR=... -DTEMPLATE=... -P make_service_worker.cmake
set(contents "")
foreach(name index.html zendorak.js zendorak.wasm zendorak.webmanifest icon-192.png icon-512.png)
    file(SHA256 ${PAGE_DIR}/${name} hash)
    string(APPEND contents "${name} ${hash}\n")
endforeach()
string(SHA256 combined "${contents}")
string(SUBSTRING ${combined} 0 16 ZENDORAK_PAGE_HASH)
configure_file(${TEMPLATE} ${PAGE_DIR}/service-worker.js @ONLY)
