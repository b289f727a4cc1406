# SPDX-License-Identifier: MIT
# cmake -DMSGMERGE=… -DMSGFMT=… -DPOT=tavocrypt.pot -DPO=LANGUAGE.po -DWORK=FOLDER -P
# catalogue_test.cmake: the translation is complete for the texts of today's
# sources: merged with the template just made, msgfmt --check finds no error and
# --statistics no fuzzy or untranslated message.
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${PO}" NAME)
execute_process(COMMAND "${MSGMERGE}" --quiet --no-fuzzy-matching --output-file "${WORK}/${name}"
        "${PO}" "${POT}"
    RESULT_VARIABLE merged)
if(NOT merged EQUAL 0)
    message(FATAL_ERROR "msgmerge failed on ${PO}")
endif()
execute_process(COMMAND "${MSGFMT}" --check --statistics --output-file /dev/null "${WORK}/${name}"
    RESULT_VARIABLE checked ERROR_VARIABLE statistics OUTPUT_VARIABLE statistics)
message(STATUS "${name}: ${statistics}")
if(NOT checked EQUAL 0 OR statistics MATCHES "fuzzy|untranslated")
    message(FATAL_ERROR "${name} is not complete: ${statistics}(run the update-po target, "
        "then translate what it marks)")
endif()
