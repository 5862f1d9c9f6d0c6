# The oracles' sources, shared by the fuzz targets (fuzz/CMakeLists.txt) and
# the regression test (tests/fuzz-regressions), relative to fuzz/.
set(tln_fuzz_check_files
  checks.h checks_common.h checks_common.cpp
  numeric_checks.cpp hex_checks.cpp
  state_input.h state_input.cpp
  state_reference.h state_reference.cpp
  state_watch.h state_watch.cpp
  state_judges.h state_judges.cpp state_savejudge.cpp
  state_checks.cpp)
