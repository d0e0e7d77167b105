cmake_minimum_required(VERSION 3.22)

# Corrects the description JUCE 7.0.5 writes into the LV2 bundle (dsp.ttl and manifest.ttl):
#
# - Menu values of choice parameters: JUCE writes them normalised (0, 1/7, ... 1) although the
#   range and the values hosts send are the plain indices (0 ... 7), so a host building its menu
#   from them selects the wrong entry. The k-th entry of every enumerated parameter wider than
#   0..1 becomes minimum + k, and the parameter is declared an integer (rdfs:range atom:Int,
#   lv2:integer) so hosts offer whole indices only.
# - The property BYPASS_ID is left out: JUCE's wrapper overwrites it from the lv2:enabled port
#   every block, so a host control for it would do nothing.
# - The plug-in class (PLUGIN_CLASS besides lv2:Plugin), the version (lv2:minorVersion and
#   lv2:microVersion from VERSION, major.minor.micro), the licence (LICENSE_URI) and the
#   maintainer's e-mail as a mailto: URI (JUCE writes the bare address, which hosts resolve as
#   a file path). Class and version go into the manifest too: lilv reads only the manifest when
#   it picks the newest of two bundles with the same plug-in, and JUCE writes neither there.
#
# Run as: cmake -DBUNDLE=<bundle> -DBYPASS_ID=<id> -DPLUGIN_CLASS=<curie> -DVERSION=<x.y.z>
#               -DLICENSE_URI=<uri> -P FixLv2Description.cmake

foreach(argument IN ITEMS BUNDLE BYPASS_ID PLUGIN_CLASS VERSION LICENSE_URI)
    if(NOT DEFINED ${argument})
        message(FATAL_ERROR "FixLv2Description.cmake: -D${argument}=... is missing")
    endif()
endforeach()

# Each entry of an enumerated integer parameter gets minimum + its position as its value.
function(_renumber_scale_points block minimum out)
    set(rewritten "")
    set(rest "${block}")
    set(index 0)
    while(TRUE)
        string(FIND "${rest}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR valueStart "${at} + 10")
        string(SUBSTRING "${rest}" 0 ${valueStart} head)
        string(SUBSTRING "${rest}" ${valueStart} -1 tail)
        string(FIND "${tail}" " <semicolon>" valueEnd)
        string(SUBSTRING "${tail}" ${valueEnd} -1 rest)
        math(EXPR value "${minimum} + ${index}")
        string(APPEND rewritten "${head}${value}")
        math(EXPR index "${index} + 1")
    endwhile()
    set(${out} "${rewritten}${rest}" PARENT_SCOPE)
endfunction()

# A block of the description (one subject), with ';' spelled <semicolon>, corrected.
function(_fix_block block out)
    if(block MATCHES "^plug:${BYPASS_ID}\n")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()

    if(block MATCHES "lv2:enumeration" AND block MATCHES "lv2:scalePoint"
       AND block MATCHES "lv2:minimum (-?[0-9]+)")
        set(minimum "${CMAKE_MATCH_1}")
        if(block MATCHES "lv2:maximum ([0-9]+)[\t ]" AND CMAKE_MATCH_1 GREATER 1)
            _renumber_scale_points("${block}" ${minimum} block)
            string(REPLACE "rdfs:range atom:Float" "rdfs:range atom:Int" block "${block}")
            string(REPLACE "lv2:portProperty lv2:enumeration" "lv2:portProperty lv2:integer , lv2:enumeration"
                   block "${block}")
        endif()
    endif()

    # The plug-in's own block: it lists the patch properties.
    if(block MATCHES "patch:writable")
        string(REGEX REPLACE "\n\t\tplug:${BYPASS_ID} ,| ,\n\t\tplug:${BYPASS_ID}( <semicolon>)" "\\1" block "${block}")
        string(REPLACE "\ta lv2:Plugin <semicolon>" "\ta lv2:Plugin , ${PLUGIN_CLASS} <semicolon>" block "${block}")
        string(REGEX REPLACE "foaf:mbox <(mailto:)?" "foaf:mbox <mailto:" block "${block}")

        string(REGEX REPLACE "lv2:minorVersion [0-9]+" "lv2:minorVersion ${minor}" block "${block}")
        string(REGEX REPLACE "lv2:microVersion [0-9]+" "lv2:microVersion ${micro}" block "${block}")
        if(NOT block MATCHES "doap:license")
            string(REGEX REPLACE "(\tdoap:description [^\n]*\n)" "\\1\tdoap:license <${LICENSE_URI}> <semicolon>\n"
                   block "${block}")
        endif()
    endif()

    set(${out} "${block}" PARENT_SCOPE)
endfunction()

# The manifest's entry for the plug-in (the one naming its binary) gets its class and version.
function(_fix_manifest_block block out)
    if(block MATCHES "\ta lv2:Plugin <semicolon>\n\tlv2:binary")
        string(REPLACE "\ta lv2:Plugin <semicolon>\n"
               "\ta lv2:Plugin , ${PLUGIN_CLASS} <semicolon>\n\tlv2:minorVersion ${minor} <semicolon>\n\tlv2:microVersion ${micro} <semicolon>\n"
               block "${block}")
    endif()
    set(${out} "${block}" PARENT_SCOPE)
endfunction()

# Rewrites `file` block by block (blocks are separated by an empty line) through `fixer`.
function(_fix_file file fixer)
    file(READ "${file}" text)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "\n\n" ";" blocks "${text}")

    set(result "")
    foreach(block IN LISTS blocks)
        cmake_language(CALL ${fixer} "${block}" fixed)
        # An empty result drops the block; an empty block (the file's end) stays.
        if(NOT fixed STREQUAL "" OR block STREQUAL "")
            list(APPEND result "${fixed}")
        endif()
    endforeach()

    string(REPLACE ";" "\n\n" text "${result}")
    string(REPLACE "<semicolon>" ";" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 1 minor)
list(GET parts 2 micro)

_fix_file("${BUNDLE}/dsp.ttl" _fix_block)
_fix_file("${BUNDLE}/manifest.ttl" _fix_manifest_block)
