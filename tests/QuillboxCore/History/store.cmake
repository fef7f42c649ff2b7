# Record types, the history database and its writers, readers and observation.
quillbox_test(history_records_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HistoryRecordsTest.cpp
  DEPS QuillboxHistory)
quillbox_test(transcript_store_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranscriptStoreSchemaTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TranscriptStoreWritersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TranscriptStoreReadersTest.cpp
  DEPS QuillboxHistory QuillboxPaths SQLite::SQLite3)
quillbox_test(transcript_store_concurrency_test LABELS integration concurrency
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranscriptStoreConcurrencyTest.cpp
  DEPS QuillboxHistory)
