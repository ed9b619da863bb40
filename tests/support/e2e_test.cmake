# A script that drives the built program from outside. It gets the program's
# path as its first argument and runs in its own working directory, with
# Debian's own folders first on PATH: the python3 (and its python3-*
# modules) and the tools the scripts install are what it runs, never a
# version manager's shim or another python3 first on the caller's PATH.
function(tavroline_e2e_test name script)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/work/${name})
  file(MAKE_DIRECTORY ${workdir})
  add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/${script} $<TARGET_FILE:tavroline> ${ARGN}
           WORKING_DIRECTORY ${workdir})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300
                       ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:/usr/sbin:/usr/bin:/sbin:/bin")
endfunction()
