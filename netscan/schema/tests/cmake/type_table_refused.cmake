# Runs the serializer generation with broken copies of the type identifier table and expects each
# to be refused with its reason: a number given twice, a listed type that is not generated, a
# generated type that is not listed, a name listed twice.
#   -DGENERATE=<run_soapcpp2.cmake> -DTABLE=<type_identifiers.txt> -DSCRATCH=<dir> and the
#   generation's own -DSOAPCPP2 -DINPUT -DIMPORT_PATH -DPARTS -DENUMERATIONS
cmake_minimum_required(VERSION 3.25)

file(READ ${TABLE} table)
# Each case: a name, the table text to use, the reason the generation must give.
string(REPLACE "\n132 zrscn__BORDER_USCOREERASE_USCOREENTRY\n" "\n133 zrscn__BORDER_USCOREERASE_USCOREENTRY\n"
       taken_twice "${table}")
set(not_generated "${table}1300 zrscn__NO_USCORESUCH_USCOREENTRY\n")
string(REPLACE "\n132 zrscn__BORDER_USCOREERASE_USCOREENTRY\n" "\n" not_listed "${table}")
set(listed_twice "${table}1300 zrscn__BORDER_USCOREERASE_USCOREENTRY\n")
set(reason_taken_twice "type identifier 133 is given to both zrscn__BORDER_USCOREERASE_USCOREENTRY and zrscn__CUSTOM_USCORESIZE_USCOREENTRY")
set(reason_not_generated "listed but not generated: zrscn__NO_USCORESUCH_USCOREENTRY")
set(reason_not_listed "generated but not listed: zrscn__BORDER_USCOREERASE_USCOREENTRY listed but not generated:")
set(reason_listed_twice "zrscn__BORDER_USCOREERASE_USCOREENTRY is listed twice")

set(failures 0)
foreach(case taken_twice not_generated not_listed listed_twice)
  if("${${case}}" STREQUAL "${table}")
    message(SEND_ERROR "${case}: the table did not change; the case tests nothing")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  set(dir ${SCRATCH}/${case})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/type_identifiers.txt "${${case}}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOAPCPP2=${SOAPCPP2} -DINPUT=${INPUT} -DIMPORT_PATH=${IMPORT_PATH}
            -DOUT_DIR=${dir} -DSPLIT=120 -DPARTS=${PARTS} -DENUMERATIONS=${ENUMERATIONS}
            -DTYPE_IDS=${dir}/type_identifiers.txt -P ${GENERATE}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  # CMake wraps long messages: compare with every run of blanks and line ends as one blank.
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  string(FIND "${said}" "${reason_${case}}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "${case}: expected the generation to fail with\n  ${reason_${case}}\n"
                       "it ended with ${rc}:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  if(EXISTS ${dir}/soapStub.h)
    message(SEND_ERROR "${case}: the refused generation still handed over soapStub.h")
    math(EXPR failures "${failures} + 1")
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "broken tables were not refused as expected")
endif()
