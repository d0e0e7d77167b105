cmake_minimum_required(VERSION 3.22)

# JUCE 7.0.5 writes the menu entries of a choice parameter in the LV2 description as
# normalised values (0, 1/7, ... 1) although the parameter's range and the values hosts send
# are the plain indices (0 ... 7): a host that builds its menu from them selects the wrong
# entry. This rewrites the k-th entry of every enumerated parameter wider than 0..1 to
# minimum + k. Run as: cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ChoiceValues.cmake

file(READ "${TTL}" text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n\n" ";" blocks "${text}")

set(result "")
foreach(block IN LISTS blocks)
    if(block MATCHES "lv2:enumeration" AND block MATCHES "lv2:scalePoint"
       AND block MATCHES "lv2:minimum (-?[0-9]+)" )
        set(minimum "${CMAKE_MATCH_1}")
        if(block MATCHES "lv2:maximum ([0-9]+)[\t ]" AND CMAKE_MATCH_1 GREATER 1)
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
            set(block "${rewritten}${rest}")
        endif()
    endif()
    list(APPEND result "${block}")
endforeach()

string(REPLACE ";" "\n\n" text "${result}")
string(REPLACE "<semicolon>" ";" text "${text}")
file(WRITE "${TTL}" "${text}")
