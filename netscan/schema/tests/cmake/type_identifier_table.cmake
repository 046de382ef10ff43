# Turns data/type_identifiers.txt (number, kind, XML name) into rows of the type identifier test:
# the generated type name that the kind and the XML name give, the number the constant has when the
# type was generated (or the marker that it was not), and for classes the class itself.
#   -DTABLE=<data/type_identifiers.txt> -DOUTPUT=<file of C++ rows>
cmake_minimum_required(VERSION 3.25)

# "zrscn:BORDER_ERASE_ENTRY" -> zrscn__BORDER_USCOREERASE_USCOREENTRY: the prefix, two underscores
# and the local name with each underscore written _USCORE. Schema types of the authentication and
# device-information schemas keep their own prefix. xsd:string is held in std::string; the numeric
# built-ins are named by their C type.
function(type_name xml result)
  if(xml STREQUAL "xsd:string")
    set(${result} std__string PARENT_SCOPE)
    return()
  endif()
  if(xml MATCHES "^xsd:(int|byte|unsignedInt|unsignedByte)$")
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    return()
  endif()
  if(NOT xml MATCHES "^([a-z]+):([A-Za-z0-9_]+)$")
    message(FATAL_ERROR "${TABLE}: not an XML type name: '${xml}'")
  endif()
  set(prefix ${CMAKE_MATCH_1})
  string(REPLACE "_" "_USCORE" local "${CMAKE_MATCH_2}")
  set(${result} ${prefix}__${local} PARENT_SCOPE)
endfunction()

# What goes before the type name of the XML name, by kind.
foreach(kind class string enum builtin)
  set(before_${kind} "")
endforeach()
set(before_message _)
set(before_request PointerTo_)
set(before_wrapper __)
set(before_optional PointerTo)
set(before_repeated-class std__vectorTemplateOfPointerTo)
set(before_repeated-value std__vectorTemplateOf)

file(STRINGS ${TABLE} rows REGEX "^[^#]")
set(out "// Generated from ${TABLE}.\n")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^([0-9]+) ([a-z-]+) ([^ ]+)$")
    message(FATAL_ERROR "${TABLE}: not a type identifier line: '${row}'")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(kind ${CMAKE_MATCH_2})
  set(xml ${CMAKE_MATCH_3})
  set(object nullptr)
  if(kind STREQUAL "text" AND xml STREQUAL "xsd:string")
    set(name string)
  elseif(kind STREQUAL "text" AND xml STREQUAL "xsd:QName")
    set(name _QName)
  elseif(kind MATCHES "^(header|fault)$" AND xml MATCHES "^SOAP-ENV:([A-Za-z]+)$")
    set(name SOAP_ENV__${CMAKE_MATCH_1})
  elseif(kind STREQUAL "choice")
    type_name(${xml} name)
    string(REGEX REPLACE "^([a-z]+)__" "_\\1__union_" name "${name}")
  elseif(DEFINED before_${kind})
    type_name(${xml} name)
    set(name ${before_${kind}}${name})
  else()
    message(FATAL_ERROR "${TABLE}: no type name rule for '${row}'")
  endif()
  if(kind MATCHES "^(class|message)$")
    set(object "&SoapTypeOf<${name}>")
  endif()
  string(APPEND out
    "#ifdef SOAP_TYPE_${name}\n"
    "{${id}, \"${kind} ${xml}\", \"SOAP_TYPE_${name}\", SOAP_TYPE_${name}, ${object}},\n"
    "#else\n"
    "{${id}, \"${kind} ${xml}\", \"SOAP_TYPE_${name}\", kNotGenerated, nullptr},\n"
    "#endif\n")
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${out}" @ONLY)
