# The layering of the tree, checked from the sources (cmake -P, no build):
#
#   cmake -DROOT=<source tree> -P check_layering.cmake
#
# 1. OS headers (<windows.h>, <unistd.h>, socket headers, ...) are included
#    only by the OS layer (platform/) and by a subsystem's own OS files, named
#    name_win32.* / name_posix.*. A few files outside are allowed by name
#    below, each with its reason.
# 2. A folder includes only from the folders its row below allows: the layers
#    of docs/architecture.md.
#
# Prints one line per breach and fails when there is one.

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layering.cmake")
endif()

# Headers of an operating system or of a platform library. Standard C and C++
# headers (<csignal>, <errno.h>, ...) are not among them.
set(os_header_regex
    "^(windows|winsock2?|ws2tcpip|ws2def|mswsock|iphlpapi|setupapi|cfgmgr32|devguid|initguid|dbt|winusb|usbiodef|objbase|ole2|oleauto|oaidl|ocidl|olectl|comdef|shlobj|shellapi|shlwapi|wininet|winhttp|tlhelp32|psapi|winsvc|aclapi|sddl|winreg|winuser|winbase|winioctl|wincrypt|winternl|io|process|direct|unistd|fcntl|poll|dlfcn|pthread|sched|semaphore|dirent|termios|netdb|libudev|libusb|umockdev|ifaddrs|spawn|pwd|grp|syslog)\\.h$|^(sys|netinet|arpa|net|linux|asm|libusb-1\\.0|curl)/")

# Files outside the OS layer that may include OS headers, and why.
set(os_header_allowed
    # Tests of the OS layer look at the OS objects it makes (descriptors,
    # processes, raw sockets standing in for peers).
    "^tests/platform/"
    # Helper programs of those tests: a handle's inheritance seen from a child.
    "^tests/helpers/check_handle\\.cpp$"
    # Network namespaces for tests across two hosts (native only).
    "^tests/support/netns\\.h$"
    # The raw-socket baselines the pipe benchmark measures the layer against.
    "^bench/pipe_bench\\.cpp$")

# Folder -> the folders it may include from (by the include's first path
# parts). "qor" is the public headers (include/qor/).
set(allowed_platform "platform")
# The client connections report QorLink's results by their public names.
set(allowed_link "platform;link;qor")
set(allowed_client "platform;link;client;qor")
set(allowed_pipehost "platform;link;pipehost;qor")
set(allowed_transports_udp "platform;transports/udp;qor")
set(allowed_transports_tcp "platform;transports/tcp;qor")
set(allowed_tools "platform;tools;qor")
set(allowed_dispatch "platform;dispatch;qor")
set(allowed_automation "platform;dispatch;automation;qor")
set(allowed_usb "platform;usb;qor")
set(allowed_usergrant "platform;usergrant;usb/drivers;qor")
set(allowed_webpost "platform;dispatch;webpost;qor")
set(allowed_linkserver "platform;linkserver;qor")
set(allowed_apps "platform;link;webpost;apps;qor")
set(allowed_include "qor")
# The installer package's helpers load the deliverables; they include none of them.
set(allowed_packaging "packaging")
# Tests, benchmarks and fuzz targets reach into what they exercise; a
# benchmark may use the tests' raw peers, but nothing includes a benchmark.
set(allowed_tests "platform;link;client;pipehost;transports;tools;dispatch;automation;usb;usergrant;webpost;linkserver;apps;tests;qor")
set(allowed_bench "platform;link;client;pipehost;transports;tools;dispatch;automation;usb;usergrant;webpost;linkserver;apps;tests;bench;qor")
set(allowed_fuzz "platform;link;client;pipehost;transports;tools;dispatch;automation;usb;usergrant;webpost;linkserver;apps;fuzz;qor")

# The row of a file: its folder, with transports/ split by driver.
function(row_of file out)
  string(REGEX MATCH "^[^/]+" top "${file}")
  if(top STREQUAL "transports")
    string(REGEX MATCH "^transports/[^/]+" top "${file}")
  endif()
  string(REPLACE "/" "_" top "${top}")
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

# The folder an include names, matched against a row's entries: the entry
# must equal the include's leading path parts ("usb/drivers" takes
# "usb/drivers/slist.h", "transports" takes "transports/tcp/x.h").
function(include_allowed include entries out)
  foreach(entry ${entries})
    string(LENGTH "${entry}" n)
    string(SUBSTRING "${include}" 0 ${n} head)
    string(LENGTH "${include}" total)
    if(head STREQUAL entry AND total GREATER n)
      string(SUBSTRING "${include}" ${n} 1 next)
      if(next STREQUAL "/")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Every top-level folder but build trees (which hold Wine prefixes with
# thousands of files) and hidden ones.
file(GLOB tops RELATIVE "${ROOT}" "${ROOT}/*")
set(sources "")
foreach(top ${tops})
  if(IS_DIRECTORY "${ROOT}/${top}" AND NOT top MATCHES "^(build.*|\\..*)$")
    file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.h")
    list(APPEND sources ${found})
  endif()
endforeach()
# The breaches this check's own test is made of.
list(FILTER sources EXCLUDE REGEX "/CMakeFiles/|^tests/layering/breaches/")
set(breaches 0)
foreach(file ${sources})
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  row_of("${file}" row)
  if(NOT DEFINED allowed_${row})
    message("${file}: the folder '${row}' has no row in the layering rules (tests/layering/check_layering.cmake)")
    math(EXPR breaches "${breaches} + 1")
    continue()
  endif()
  set(os_ok FALSE)
  if(file MATCHES "^platform/" OR file MATCHES "_(win32|posix)(_test)?\\.(cpp|h)$")
    set(os_ok TRUE)
  endif()
  foreach(pattern ${os_header_allowed})
    if(file MATCHES "${pattern}")
      set(os_ok TRUE)
    endif()
  endforeach()
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*(<([^>]+)>|\"([^\"]+)\")")
      set(written "${CMAKE_MATCH_1}")  # with its brackets or quotes
      set(header "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      if(NOT os_ok AND header MATCHES "${os_header_regex}")
        message("${file}: includes the OS header ${written}; OS code belongs in platform/ or a name_win32/name_posix file")
        math(EXPR breaches "${breaches} + 1")
        continue()
      endif()
      # A system header, or one beside the file itself.
      if(written MATCHES "^<" OR NOT header MATCHES "/")
        continue()
      endif()
      include_allowed("${header}" "${allowed_${row}}" ok)
      if(NOT ok)
        message("${file}: includes \"${header}\", which the folder '${row}' may not use")
        math(EXPR breaches "${breaches} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "layering: ${breaches} breach(es)")
endif()
list(LENGTH sources count)
message("layering: ${count} files checked, no breach")
