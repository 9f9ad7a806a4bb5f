# korvan -list in a copy of the samples, with tables and an INI that are not
# there: each is named in the folder it was looked for in, not in the
# program's folder.
# Run as: cmake -DPROGRAM=<korvan> -DSAMPLES=<samples> -DWORK=<folder> -P list_names_missing_tables.cmake
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SAMPLES}/" DESTINATION "${WORK}")
# arguments | the line -list must print
set(cases
  "missing.ttl|tool table: ${WORK}/missing.ttl (not found)"
  "sub/none.ctl|controller table: ${WORK}/sub/none.ctl (not found)"
  "none.mtl|machine table: ${WORK}/none.mtl (not found)"
  "other.ini|settings: ${WORK}/other.ini (not found: every key takes its default)")
set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 argument)
  list(GET parts 1 expected)
  execute_process(COMMAND "${PROGRAM}" -list "${argument}" bracket.nc
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(FIND "${out}" "${expected}\n" at)
  if(at EQUAL -1)
    string(APPEND failed "korvan -list ${argument}: no line \"${expected}\" in:\n${out}${err}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
