# Runs soapcpp2 on the device services' interface header and hands the generated files over under
# fixed names, so that the build knows them before they exist.
#   -DSOAPCPP2=<program> -DINPUT=<main header> -DIMPORT_PATH=<dir:dir:...> -DOUT_DIR=<dir>
#   -DSPLIT=<serializers per file> -DPARTS=<number of soapC_NNN.cpp files the build expects>
#   -DENUMERATIONS=<number of schema enumerations>
#   -DTYPE_IDS=<table of type identifiers: number and generated type name per line>
cmake_minimum_required(VERSION 3.25)

set(work ${OUT_DIR}/soapcpp2.work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# -2 SOAP 1.2, -i proxies and services derive from soap, -L no library stubs, -x no sample messages,
# -w no WSDL/XSD, -f split the serializers over several files for a parallel build.
execute_process(
  COMMAND ${SOAPCPP2} -2 -i -L -x -w -f${SPLIT} -d ${work} -I${IMPORT_PATH} ${INPUT}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "soapcpp2 failed (${rc}):\n${out}\n${err}")
endif()

file(GLOB parts RELATIVE ${work} ${work}/soapC_*.cpp)
list(LENGTH parts count)
if(count GREATER PARTS)
  message(FATAL_ERROR "soapcpp2 wrote ${count} serializer files; raise ZR_SOAPC_PARTS to at least ${count}")
endif()

# soapcpp2 numbers the types in the order it meets them, so any change of the interface headers
# would move them. The registry, the serializers and the runtime's allocation and reference records
# only agree through these constants, so every one takes its number from the table instead. The
# table is judged against what soapcpp2 wrote before anything is patched: a table that does not
# match stops the generation without the patching's work, and no patch adds or renames a type.
file(STRINGS ${TYPE_IDS} rows REGEX "^[^#]")
set(listed)
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^([0-9]+) ([A-Za-z0-9_]+)$")
    message(FATAL_ERROR "${TYPE_IDS}: not a type identifier line: '${row}'")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(DEFINED taken_${id})
    message(FATAL_ERROR "${TYPE_IDS}: type identifier ${id} is given to both ${taken_${id}} and ${name}")
  endif()
  if(DEFINED ZR_TYPE_ID_${name})
    message(FATAL_ERROR "${TYPE_IDS}: ${name} is listed twice")
  endif()
  set(taken_${id} ${name})
  set(ZR_TYPE_ID_${name} ${id})
  list(APPEND listed ${name})
endforeach()

# The constants live in soapStub.h today; look at every generated file so that none is missed.
file(GLOB outputs RELATIVE ${work} ${work}/*.h ${work}/*.cpp)
set(headers)
set(unlisted)
foreach(output IN LISTS outputs)
  file(READ ${work}/${output} text)
  string(REGEX MATCHALL "\n#define SOAP_TYPE_[A-Za-z0-9_]+ \\([0-9]+\\)" defines "${text}")
  if(defines)
    list(APPEND headers ${output})
  endif()
  foreach(define IN LISTS defines)
    string(REGEX REPLACE "^\n#define SOAP_TYPE_([A-Za-z0-9_]+) .*$" "\\1" name "${define}")
    set(generated_${name} TRUE)
    if(NOT DEFINED ZR_TYPE_ID_${name})
      list(APPEND unlisted ${name})
    endif()
  endforeach()
endforeach()
set(missing)
foreach(name IN LISTS listed)
  if(NOT generated_${name})
    list(APPEND missing ${name})
  endif()
endforeach()
if(unlisted OR missing)
  list(REMOVE_DUPLICATES unlisted)
  string(REPLACE ";" " " unlisted "${unlisted}")
  string(REPLACE ";" " " missing "${missing}")
  message(FATAL_ERROR "${TYPE_IDS} does not match the generated types:\n"
                      "generated but not listed: ${unlisted}\nlisted but not generated: ${missing}")
endif()

# The runtime fills forward-referenced container items through soap_finsert at an index recorded
# when the item was read. Guard every such store so that a hostile message cannot write past a
# container's end.
set(guards 0)
foreach(part IN LISTS parts)
  file(READ ${work}/${part} text)
  string(REGEX MATCHALL "\\(\\*\\(std::vector<[^>]*> \\*\\)p\\)\\[index\\] = " found "${text}")
  list(LENGTH found n)
  math(EXPR guards "${guards} + ${n}")
  string(REGEX REPLACE
    "\\(\\*\\(std::vector<([^>]*)> \\*\\)p\\)\\[index\\] = "
    "if (index < (*(std::vector<\\1> *)p).size()) (*(std::vector<\\1> *)p)[index] = "
    text "${text}")
  file(WRITE ${work}/${part} "${text}")
endforeach()
if(guards EQUAL 0)
  message(FATAL_ERROR "no container insertion found to guard in the generated serializers")
endif()

# Replaces every `call` in the generated parts by `replacement`; fails when there is none, so a
# change of the generator cannot silently bring the runtime's own code back.
function(replace_runtime_call call replacement what)
  set(count 0)
  foreach(part IN LISTS parts)
    file(READ ${work}/${part} text)
    string(FIND "${text}" "${call}" at)
    if(at GREATER -1)
      math(EXPR count "${count} + 1")
      string(REPLACE "${call}" "${replacement}" text "${text}")
      file(WRITE ${work}/${part} "${text}")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "no ${what} found to replace in the generated serializers")
  endif()
endfunction()

# Base64 element text (image chunks) is read by our own reader straight from the receive buffer
# (base64_text_reader.h) and written by our own writer in large blocks (base64_text_writer.h); the
# runtime's reader and writer go one character or one group of four at a time.
replace_runtime_call("soap_getbase64(soap, &a->__size, 0)" "zr::schema::ReadBase64Text(soap, &a->__size)"
                     "base64 reader")
replace_runtime_call("soap_putbase64(soap, a->__ptr, a->__size)"
                     "zr::schema::WriteBase64Text(soap, a->__ptr, a->__size)" "base64 writer")

# Replaces each `call` within the generated function that begins with `head` by `replacement`;
# fails unless the function holds exactly `expected` of them, so that a change of the generator
# cannot silently bring the runtime's own code back or replace more than meant.
function(replace_in_function head call replacement expected what)
  set(found 0)
  foreach(part IN LISTS parts)
    file(READ ${work}/${part} text)
    string(FIND "${text}" "${head}" start)
    if(start EQUAL -1)
      continue()
    endif()
    string(SUBSTRING "${text}" 0 ${start} before)
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "\n}\n" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "no end found of the generated function for ${what}")
    endif()
    math(EXPR end "${end} + 3")
    string(SUBSTRING "${rest}" 0 ${end} function_text)
    string(SUBSTRING "${rest}" ${end} -1 after)
    string(LENGTH "${function_text}" with_calls)
    string(REPLACE "${call}" "" stripped "${function_text}")
    string(LENGTH "${stripped}" without_calls)
    string(LENGTH "${call}" call_length)
    math(EXPR found "${found} + (${with_calls} - ${without_calls}) / ${call_length}")
    string(REPLACE "${call}" "${replacement}" function_text "${function_text}")
    file(WRITE ${work}/${part} "${before}${function_text}${after}")
  endforeach()
  if(NOT found EQUAL expected)
    message(FATAL_ERROR "found ${found} ${what} to replace in the generated serializers, not ${expected}")
  endif()
endfunction()

# An image element holds its text or one MTOM reference and nothing else, and an element marked
# nil or given by an href attribute holds nothing. The runtime reads one reference and skips
# whatever else the element holds (more references, text, a reference inside the reference), so an
# answer would read whole with part of its image left out; ours refuses it. An element both marked
# nil and given by an href is refused too (the runtime takes the nil and leaves the part unread), and
# so is a second image element in the answer, which the runtime skips.
set(base64_in "SOAP_FMAC3 xsd__base64Binary * SOAP_FMAC4 soap_in_xsd__base64Binary(struct soap *soap")
set(image_pointer_in "SOAP_FMAC3 zrscn__BINARY_USCOREDATA_USCORETYPE ** SOAP_FMAC4 \
soap_in_PointerTozrscn__BINARY_USCOREDATA_USCORETYPE(struct soap *soap")
set(end_of_element "if (soap->body && soap_element_end_in(soap, tag))")
set(end_of_empty_element "if (zr::schema::EndEmptyElement(soap, tag))")
replace_in_function("${base64_in}" "soap_xop_forward(soap, " "zr::schema::ForwardBase64Reference(soap, " 1
                    "MTOM step of base64 elements")
replace_in_function("${base64_in}" "${end_of_element}" "${end_of_empty_element}" 1
                    "end of base64 elements given by reference")
replace_in_function("${image_pointer_in}" "${end_of_element}" "${end_of_empty_element}" 1
                    "end of nil or referenced image elements")
set(image_answer_in "SOAP_FMAC3 _zrscn__retrieve_USCOREimageResponse * SOAP_FMAC4 \
soap_in__zrscn__retrieve_USCOREimageResponse(struct soap *soap")
replace_in_function("${image_answer_in}" "soap->error = soap_ignore_element(soap);"
                    "soap->error = zr::schema::RefuseRepeatedImageElement(soap);" 1
                    "skips of elements in the image answer")

# A number read for an enumeration is any code outside strict mode and one of its codes only in
# strict mode; empty content is a type mismatch like any other text that is no name and no number.
set(strict_checks 0)
set(empty_checks 0)
foreach(part IN LISTS parts)
  file(READ ${work}/${part} text)
  string(REGEX MATCHALL "soap_s2int\\(soap, s, &n\\) \\|\\| n < 0 \\|\\| n > [0-9]+\\)" found "${text}")
  list(LENGTH found n)
  math(EXPR strict_checks "${strict_checks} + ${n}")
  string(REGEX REPLACE
    "soap_s2int\\(soap, s, &n\\) \\|\\| n < 0 \\|\\| n > ([0-9]+)\\)"
    "soap_s2int(soap, s, &n) || ((soap->mode & SOAP_XML_STRICT) && (n < 0 || n > \\1)))"
    text "${text}")
  string(REGEX MATCHALL "else if \\(!\\*s\\)\n\t\treturn soap->error = SOAP_EMPTY" found "${text}")
  list(LENGTH found n)
  math(EXPR empty_checks "${empty_checks} + ${n}")
  string(REGEX REPLACE "else if \\(!\\*s\\)\n\t\treturn soap->error = SOAP_EMPTY"
    "else if (!*s)\n\t\treturn soap->error = SOAP_TYPE" text "${text}")
  file(WRITE ${work}/${part} "${text}")
endforeach()
if(NOT strict_checks EQUAL ENUMERATIONS OR NOT empty_checks EQUAL ENUMERATIONS)
  message(FATAL_ERROR "found ${strict_checks} range checks and ${empty_checks} empty checks in the "
                      "enumeration converters, not ${ENUMERATIONS}")
endif()

# The schema enumerations must hold any code the peer sends (an unknown code is written as a
# number): give them a fixed underlying type, which soapcpp2 does not declare.
file(READ ${work}/soapStub.h stub)
string(REGEX REPLACE "\nenum (zr[a-z]+__[A-Za-z0-9_]+) {" "\nenum \\1 : int {" stub "${stub}")
file(WRITE ${work}/soapStub.h "${stub}")

# One pass per header: each number becomes a placeholder that string(CONFIGURE) fills from the table.
foreach(header IN LISTS headers)
  file(READ ${work}/${header} text)
  string(REGEX REPLACE "\n#define SOAP_TYPE_([A-Za-z0-9_]+) \\([0-9]+\\)"
    "\n#define SOAP_TYPE_\\1 (@ZR_TYPE_ID_\\1@)" text "${text}")
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE ${work}/${header} "${text}")
endforeach()

# A proxy made without modes starts with its service's modes: UTF-8 texts both ways (the runtime's
# multibyte mode would convert them through the C library's locale, see api/session/transport.cpp),
# and attachments for the scan service, the only one that sends them. A reset proxy runs with no
# modes at all until its user sets them again, as callers of reset expect.
foreach(proxy_mode IN ITEMS "ScanOperationSoapBinding=SOAP_ENC_MTOM | SOAP_C_UTFSTRING"
                            "ZRSCN_DeviceInformationSoapBinding=SOAP_C_UTFSTRING"
                            "ZRSCN_AuthenticationAuthorizationSoapBinding=SOAP_C_UTFSTRING")
  string(REPLACE "=" ";" proxy_mode "${proxy_mode}")
  list(GET proxy_mode 0 binding)
  list(GET proxy_mode 1 mode)
  set(file ${work}/soap${binding}Proxy.cpp)
  file(READ ${file} text)
  set(call "${binding}Proxy_init(SOAP_IO_DEFAULT, SOAP_IO_DEFAULT);")
  set(reset_call "soap_initialize(this);\n\t${call}")
  string(REGEX MATCHALL "${binding}Proxy_init\\(SOAP_IO_DEFAULT, SOAP_IO_DEFAULT\\)" found "${text}")
  string(FIND "${text}" "${reset_call}" reset_at)
  list(LENGTH found n)
  if(NOT n EQUAL 3 OR reset_at EQUAL -1)
    message(FATAL_ERROR "found ${n} default mode settings in ${binding}Proxy.cpp, not 3 with one in reset")
  endif()
  string(REPLACE "${reset_call}" "soap_initialize(this);\n\t${binding}Proxy_init(0, 0);" text "${text}")
  string(REPLACE "${call}" "${binding}Proxy_init(${mode}, ${mode});" text "${text}")
  file(WRITE ${file} "${text}")
endforeach()

# Fixed file set: missing parts become empty translation units.
foreach(i RANGE 1 ${PARTS})
  string(LENGTH "${i}" len)
  if(len EQUAL 1)
    set(name soapC_00${i}.cpp)
  elseif(len EQUAL 2)
    set(name soapC_0${i}.cpp)
  else()
    set(name soapC_${i}.cpp)
  endif()
  if(NOT EXISTS ${work}/${name})
    file(WRITE ${work}/${name} "// empty: soapcpp2 needed fewer serializer files\n")
  endif()
endforeach()

file(GLOB generated ${work}/*)
foreach(f IN LISTS generated)
  get_filename_component(name ${f} NAME)
  file(COPY_FILE ${f} ${OUT_DIR}/${name} ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE ${work})
