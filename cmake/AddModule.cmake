# add_addrovex_module(NAME name SOURCES a.cpp ... LIBS lib ...)
# A library of the program's own, loaded on first use (platform/Module.h): built as NAME.so into the build's
# module folder and installed into the installed one. Only its entry function is exported; the static code it
# carries stays its own, and every symbol must resolve against its own libraries.
# The multiarch folder of the architecture's private libraries where there is one (the package's ldconfig is left out
# as a folder below lib/ itself would bring it in).
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(ADDROVEX_MODULE_INSTALL_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/addrovex)
else()
    set(ADDROVEX_MODULE_INSTALL_DIR lib/addrovex)
endif()
set(ADDROVEX_MODULE_BUILD_DIR ${CMAKE_BINARY_DIR}/lib/addrovex)

function(add_addrovex_module)
    cmake_parse_arguments(M "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_library(${M_NAME} MODULE ${M_SOURCES})
    target_include_directories(${M_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} PRIVATE ${M_LIBS})
    set_target_properties(${M_NAME} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ADDROVEX_MODULE_BUILD_DIR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # Every library named is recorded, the C library too where the module calls none of it directly.
    target_link_options(${M_NAME} PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs -Wl,--no-as-needed)
    install(TARGETS ${M_NAME} LIBRARY DESTINATION ${ADDROVEX_MODULE_INSTALL_DIR})
endfunction()
