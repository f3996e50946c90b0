# add_qt_test(NAME name SOURCES a.cpp ... LIBS lib ... [TIMEOUT seconds])
# The one place where tests get the offscreen platform and a time limit.
function(add_qt_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ADDROVEX_SHARED_CORPUS=${CMAKE_SOURCE_DIR}/../shared/corpus/msg"
        TIMEOUT ${T_TIMEOUT})
endfunction()
