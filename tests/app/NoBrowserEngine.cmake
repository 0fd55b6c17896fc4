# The program does not link the browser engine; only its browser module does. Checked on the build
# tree's files and on an installation made from them.
#   cmake -DPROGRAM=... -DMODULE=... -DBUILD_DIR=... -DINSTALL_DIR=... -DMODULE_DIR_FROM_BIN=... -P NoBrowserEngine.cmake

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
get_filename_component(module_name ${MODULE} NAME)
set(installed_module ${INSTALL_DIR}/bin/${MODULE_DIR_FROM_BIN}/${module_name})
if(NOT EXISTS ${installed_module})
    message(FATAL_ERROR "the browser module is not installed where the program looks: ${installed_module}")
endif()
linked_libraries(${installed_module} installed_text)
if(NOT installed_text MATCHES "libQt6WebEngineCore")
    message(FATAL_ERROR "the installed browser module does not list the engine:\n${installed_text}")
endif()
file(REMOVE_RECURSE ${INSTALL_DIR})
message(STATUS "the program links no browser engine; the module does")
