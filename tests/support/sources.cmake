# The support library's QtCore-only sources, relative to tests/support/: the
# library here and the fuzz build (fuzz/CMakeLists.txt), which compiles them
# again with clang and the sanitizers, both take this list. Nothing in it may
# need Qt Test, Qt Widgets or moc. Generated save states, the hand-typed
# layout and the hand-worked expectations (knownlayout, states), the sample
# and edited texts of the boxes (boxes), whole files and a temporary folder
# (files), an outcome's facts (outcomefacts), the controls in memory
# (headless) and the counting fault seam over the file layer (faultseam).
set(tln_support_core_files
  knownlayout.h
  states.h states.cpp
  boxes.h boxes.cpp
  files.h files.cpp
  outcomefacts.h outcomefacts.cpp
  headless.h headless.cpp
  faultseam.h faultseam.cpp
)
