# Local days, the statistics timeline, the statistics engine and the statistics queries.
quillbox_test(stats_days_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalDaysTest.cpp
  DEPS QuillboxHistory)
