# Audio archive, retention and interrupted-dictation recovery.
quillbox_test(audio_archive_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioArchiveTest.cpp
  DEPS QuillboxHistory QuillboxFiles)

quillbox_test(audio_retention_policy_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioRetentionPolicyTest.cpp
  DEPS QuillboxHistory)

quillbox_test(audio_retention_prune_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioRetentionPruneTest.cpp
  DEPS QuillboxHistory SQLite::SQLite3)

quillbox_test(dictation_recovery_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DictationRecoveryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DictationRecoveryCrashTest.cpp
  DEPS QuillboxHistory SQLite::SQLite3)
if(TARGET dictation_recovery_test)
  # The crash test runs this child and kills it mid-recording.
  add_executable(recovery_crash_child ${CMAKE_CURRENT_LIST_DIR}/RecoveryCrashChild.cpp)
  target_compile_options(recovery_crash_child PRIVATE ${QB_WARNINGS})
  target_link_libraries(recovery_crash_child PRIVATE QuillboxHistory)
  add_dependencies(dictation_recovery_test recovery_crash_child)
  target_compile_definitions(dictation_recovery_test PRIVATE
    QB_RECOVERY_CRASH_CHILD="$<TARGET_FILE:recovery_crash_child>")
endif()
