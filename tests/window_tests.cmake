# SPDX-License-Identifier: MIT
# Read by CTest as it starts (a TEST_INCLUDE_FILES of tests/): one test for each
# test function the window's test program lists (Qt Test's -functions), each in a
# process of its own, and the check that the list and the tests agree. Set before:
# window_program, window_check, window_cmake, window_screen, window_chinese,
# window_english, window_in_each_language. Each test waits for the note of the
# temporary folder (the fixture temp_folder), as the others do.
execute_process(COMMAND "${window_cmake}" -E env ${window_screen} "${window_program}" -functions
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REGEX MATCHALL "[a-zA-Z0-9_]+\\(\\)" listed "${listed}")
set(functions "")
foreach(entry IN LISTS listed)
    string(REGEX REPLACE "\\(\\)$" "" function "${entry}")
    list(APPEND functions "${function}")
    set(screen ${window_screen})
    if(function MATCHES "AtScaleTwo")
        list(APPEND screen "QT_SCALE_FACTOR=2")
    endif()
    add_test(window.${function} "${window_program}" "${function}")
    set_tests_properties(window.${function} PROPERTIES ENVIRONMENT "${screen};${window_chinese}"
        FIXTURES_REQUIRED temp_folder)
    list(FIND window_in_each_language "${function}" in_each_language)
    if(in_each_language GREATER -1) # (CTest reads this without IN_LIST)
        add_test(window.${function}InEnglish "${window_program}" "${function}")
        set_tests_properties(window.${function}InEnglish PROPERTIES
            ENVIRONMENT "${screen};${window_english}" FIXTURES_REQUIRED temp_folder)
    endif()
endforeach()
if(NOT result EQUAL 0 OR functions STREQUAL "")
    # A program that lists nothing fails here rather than running no window test.
    add_test(window.every_test_function_is_registered "${window_cmake}" -E echo
        "the window tests listed no functions (${result}): ${errors}")
    set_tests_properties(window.every_test_function_is_registered PROPERTIES WILL_FAIL ON)
    return()
endif()
add_test(window.every_test_function_is_registered "${window_check}" "${window_program}"
    ${functions})
set_tests_properties(window.every_test_function_is_registered PROPERTIES
    ENVIRONMENT "${window_screen};${window_english}" FIXTURES_REQUIRED temp_folder)
