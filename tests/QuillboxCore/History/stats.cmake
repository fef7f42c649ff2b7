# Local days, the statistics timeline, the statistics engine and the statistics queries.
quillbox_test(stats_days_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalDaysTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StatsTimelineTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StatsEngineTest.cpp
  DEPS QuillboxHistory)
