# The program does not link the browser engine; only its browser module and its browser host do. Checked on the build
# tree's files and on an installation made from them.
#   cmake -DPROGRAM=... -DMODULE=... [-DHOST=...] -DBUILD_DIR=... -DINSTALL_DIR=... -DMODULE_DIR_FROM_BIN=... -P NoBrowserEngine.cmake

function(linked_libraries file out)
    execute_process(COMMAND ldd ${file} OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "ldd ${file} failed: ${error}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_no_engine file)
    linked_libraries(${file} text)
    if(text MATCHES "WebEngine")
        message(FATAL_ERROR "${file} links the browser engine:\n${text}")
    endif()
endfunction()

# `built` installed in the program's browser folder, linking the engine there too.
function(expect_installed_with_engine built what)
    get_filename_component(name ${built} NAME)
    set(installed ${INSTALL_DIR}/bin/${MODULE_DIR_FROM_BIN}/${name})
    if(NOT EXISTS ${installed} OR IS_DIRECTORY ${installed})
        message(FATAL_ERROR "the ${what} is not installed where the program looks: ${installed}")
    endif()
    linked_libraries(${installed} text)
    if(NOT text MATCHES "libQt6WebEngineCore")
        message(FATAL_ERROR "the installed ${what} does not list the engine:\n${text}")
    endif()
endfunction()

expect_no_engine(${PROGRAM})
# The same reading finds the engine where it is linked.
linked_libraries(${MODULE} module_text)
if(NOT module_text MATCHES "libQt6WebEngineCore")
    message(FATAL_ERROR "the browser module does not list the engine:\n${module_text}")
endif()

file(REMOVE_RECURSE ${INSTALL_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${INSTALL_DIR}
                OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "installation failed: ${error}")
endif()
expect_no_engine(${INSTALL_DIR}/bin/orbisto)
expect_installed_with_engine(${MODULE} "browser module")
# The host, where there is one, sits beside the module, where the program looks for it.
if(HOST)
    expect_installed_with_engine(${HOST} "browser host")
endif()
file(REMOVE_RECURSE ${INSTALL_DIR})
message(STATUS "the program links no browser engine; the module and the host do")
