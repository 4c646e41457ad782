# Writes FILE.gz beside each of the page's text files, which the page's
# server (scripts/serve-page.py) sends to browsers that take gzip: the wasm
# and the scripts shrink to about a third on the way.
#   cmake -DPAGE_DIR=... -DFILES="a;b" -DGZIP=... -P compress_page.cmake
foreach(name ${FILES})
    execute_process(COMMAND ${GZIP} -9 -n -c ${PAGE_DIR}/${name}
                    OUTPUT_FILE ${PAGE_DIR}/${name}.gz RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${PAGE_DIR}/${name}")
    endif()
endforeach()
