# Local days, the statistics timeline, the statistics engine and the statistics queries.
quillbox_test(stats_days_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalDaysTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StatsTimelineTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StatsEngineTest.cpp
  DEPS QuillboxHistory)
quillbox_test(stats_queries_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StatsQueriesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StatsParityTest.cpp
  DEPS QuillboxHistory)
quillbox_test(stats_observation_test LABELS integration concurrency
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StatsObservationTest.cpp
  DEPS QuillboxHistory)
