# The layering check against a small tree of known breaches
# (tests/layering/breaches/): it must fail, name each breach, and pass over
# what the rules allow there (the OS layer's and a subsystem's own OS files).
#
#   cmake -DCHECK=<check_layering.cmake> -DTREE=<breaches folder> -P check_layering_test.cmake

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
set(failures "")
if(rc EQUAL 0)
  string(APPEND failures "the check passed a tree with breaches\n")
endif()
foreach(expected
        "linkserver/uses_bench.cpp: includes \"bench/latency.h\""
        "pipehost/calls_os.cpp: includes the OS header <windows.h>"
        "pipehost/calls_os.cpp: includes the OS header <sys/socket.h>"
        "pipehost/calls_os.cpp: includes the OS header \"unistd.h\""
        "usb/device_monitor_posix.cpp: includes \"pipehost/plugin.h\""
        "newfolder/thing.cpp: the folder 'newfolder' has no row"
        "layering: 6 breach")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "not reported: ${expected}\n")
  endif()
endforeach()
foreach(allowed "platform/posix/event.cpp" "<libudev.h>")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "reported though allowed: ${allowed}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}--- the check printed:\n${out}")
endif()
message("the layering check found every breach of the fixture tree")
