# Tests whose program connects to 127.0.0.1:9998 (the graphical mode's
# default) and which start a server there each run in a network namespace of
# their own (own_loopback in lib.sh), where root may make one: they then need
# no lock and run side by side. Elsewhere they take the lock port9998 as
# every other test on that port does, one at a time.
if(NOT DEFINED TAVROLINE_OWN_LOOPBACK)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND unshare -n true RESULT_VARIABLE unshared OUTPUT_QUIET ERROR_QUIET)
  if(uid STREQUAL "0" AND unshared EQUAL 0)
    set(own ON)
  else()
    set(own OFF)
  endif()
  set(TAVROLINE_OWN_LOOPBACK ${own} CACHE BOOL "The tests on port 9998 run each in a network namespace of its own")
endif()

# The tests named take the lock port9998 unless each has a namespace of its own.
function(tavroline_on_port_9998)
  if(NOT TAVROLINE_OWN_LOOPBACK)
    set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK port9998)
  endif()
endfunction()
