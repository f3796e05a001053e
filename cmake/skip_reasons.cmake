# Run by ctest after the tests (CTestCustom.cmake): prints, for every test of the run
# that skipped, the reason it gave, so that a run without an optional tool says what
# it did not check. Never fails the run.
if(NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" log)
string(REGEX MATCHALL ": Skipped\n[^\n]*\n\\[  SKIPPED \\] [A-Za-z0-9_./]+" skips "${log}")
if(NOT skips)
  return()
endif()
message("Why tests were skipped:")
foreach(skip IN LISTS skips)
  string(REGEX REPLACE ": Skipped\n([^\n]*)\n\\[  SKIPPED \\] ([A-Za-z0-9_./]+)" "  \\2: \\1"
         line "${skip}")
  message("${line}")
endforeach()
